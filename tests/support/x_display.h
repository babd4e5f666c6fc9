// A virtual X display of a test's own, with one program (a terminal) on it: started on a free
// display number that the X server picks itself, driven with synthesized keys, looked at with
// screenshots of the whole screen. Everything it runs is stopped with it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A screenshot: 0xRRGGBB per pixel, row by row.
struct XShot {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
};

// Decodes an X window dump (ZPixmap, 24 or 32 bits a pixel, either byte order) into `out`.
// Gives "" or what is wrong with it.
std::string xwd_decode(const std::string& dump, XShot* out);

class XDisplay {
public:
    // Starts an X server with one screen of `width` x `height` pixels on a display number it
    // finds free. Gives "" or the reason it could not start.
    std::string start(int width, int height);
    // Starts `argv` on the display with exactly the environment `env` ("NAME=value", DISPLAY is
    // added). Gives "" or the reason.
    std::string launch(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    // Whether the program launched is still running.
    bool client_running(void);
    // A screenshot of the whole screen; "" or the reason it could not be taken.
    std::string shot(XShot* out);
    // Keys through the X test extension, to the window under the pointer.
    void type(const std::string& text);  // characters as typed
    void key(const std::string& name);   // a key by its X name, such as Return or Escape
    void pointer_to(int x, int y);
    // Stops the program and the server. Also done by the destructor.
    void stop(void);
    ~XDisplay() { stop(); }

    int number(void) const { return display_; }

private:
    std::string xrun(const std::string& command);
    pid_t server_ = -1, client_ = -1;
    int display_ = -1;
};
