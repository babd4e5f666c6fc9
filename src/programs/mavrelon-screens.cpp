// mavrelon-screens: pictures of the program made by its own screen renderer, for the README and
// the desktop icon. It runs the real program on the headless machine with the keys of a session
// queued, stops where the program waits for the next key, and writes what the screen shows:
//   mavrelon-screens menu OUT.png   the main menu (640 x 350)
//   mavrelon-screens help OUT.png   a Mandelbrot set in the 16-colour mode with the help window
//   mavrelon-screens help4 OUT.png  a Julia set in the 4-colour mode with the help window (640 x 400)
//   mavrelon-screens icon OUT.png   the Mandelbrot set, 128 x 128, for the desktop entry
// Pictures the session saves go to a fresh folder under /tmp, removed again. Status 0, 1 when
// the picture cannot be made, 2 on a wrong command line.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "machine/colours.h"
#include "machine/pc.h"
#include "frontends/render/render.h"
#include "tools/png_io.h"

namespace {

constexpr int ICON_SIZE = 128;

// Menu choice 2 (Mandelbrot), saved as SHOT.PIC, degree 2 over -2.1..0.7 x -1.2..1.2 (the region
// answered in the order the dialog asks), M = 4, K = 48, graphics choice 5 (640 x 350, 16 colours).
constexpr const char* MANDELBROT_KEYS = "2\rSHOT\r2\rY\r-2.1\r0.7\r-1.2\r1.2\rY\r4\r48\rY\r5\rY\r";
// Menu choice 1 (Julia), degree 2 over -1.6..1.6 x -1.2..1.2, c = -0.123 + 0.745i, M = 4, K = 60,
// graphics choice 1 (320 x 200, 4 colours).
constexpr const char* JULIA4_KEYS =
    "1\rSHOT\r2\rY\r-1.6\r1.6\r-1.2\r1.2\rY\r-0.123\r0.745\rY\r4\r60\rY\r1\rY\r";

void type(const char* keys) {
    for (const char* k = keys; *k != 0; ++k) pc_key_feed(uint8_t(*k));
}

// Runs `part` of the program until it waits for a key that is not queued; false when it ended.
bool run_until_waiting(void (*part)(void)) {
    try {
        part();
    } catch (const PcStarved&) {
        return true;
    } catch (const PcExit&) {
    }
    return false;
}

PngIndexed indexed(int width, int height) {
    PngIndexed img;
    img.width  = width;
    img.height = height;
    for (const PcRgb& c : PC_RGBI) img.palette.push_back({c.r, c.g, c.b});
    return img;
}

uint8_t colour_index(uint32_t dot) {
    for (int i = 0; i < 16; ++i)
        if (render_pack(PC_RGBI[i]) == dot) return uint8_t(i);
    return 0;
}

PngIndexed frame_png(const RenderFrame& f) {
    PngIndexed img = indexed(f.width, f.height);
    for (uint32_t d : f.dots) img.pixels.push_back(colour_index(d));
    return img;
}

// A square of the screen as the monitor shows it (the frame is 4:3 on the glass, so a square is
// three quarters of its width), nearest neighbour down to the icon's size.
PngIndexed icon_png(const RenderFrame& f) {
    PngIndexed img = indexed(ICON_SIZE, ICON_SIZE);
    const int w = f.width * 3 / 4, x0 = (f.width - w) / 2 - f.width / 16;
    for (int y = 0; y < ICON_SIZE; ++y)
        for (int x = 0; x < ICON_SIZE; ++x) {
            const int fx = x0 + (2 * x + 1) * w / (2 * ICON_SIZE);
            const int fy = (2 * y + 1) * f.height / (2 * ICON_SIZE);
            img.pixels.push_back(colour_index(f.dots[size_t(fy) * size_t(f.width) + size_t(fx)]));
        }
    return img;
}

int make(const std::string& what, PngIndexed* out, std::string* error) {
    app_reset_all(&pc_frontend_headless);
    if (what == "menu") {
        // The program at its first prompt.
    } else if (what == "help" || what == "help4") {
        // The picture, then "?" where the viewing waits (a key typed ahead would reach the
        // computation's key check instead).
        type(what == "help" ? MANDELBROT_KEYS : JULIA4_KEYS);
        if (!run_until_waiting([] { app_main(); })) {
            *error = "the program ended before the picture was shown";
            return 1;
        }
        type("?");
        if (!run_until_waiting([] { view_picture(pc_plane_height() - 1); })) {
            *error = "the viewing ended before the help window was shown";
            return 1;
        }
    } else if (what == "icon") {
        type(MANDELBROT_KEYS);
    } else {
        *error = "what to make: menu, help, help4 or icon, not '" + what + "'";
        return 2;
    }
    if (what != "help" && what != "help4" && !run_until_waiting([] { app_main(); })) {
        *error = "the program ended before the screen to take";
        return 1;
    }
    RenderState st;
    render_reset(&st);
    render_update(&st, render_screen_from_pc(), 0);
    *out = what == "icon" ? icon_png(st.frame) : frame_png(st.frame);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: mavrelon-screens menu|help|help4|icon OUT.png\n", stderr);
        return 2;
    }
    const std::string out = std::filesystem::absolute(argv[2]).string();
    char dir[]            = "/tmp/mavrelon-screens-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
        std::fprintf(stderr, "mavrelon-screens: no folder to work in: %s\n", std::strerror(errno));
        return 1;
    }
    PngIndexed img;
    std::string error;
    int status = make(argv[1], &img, &error);
    if (status == 0 && pngio_save(out.c_str(), img, &error) != 0) status = 1;
    std::filesystem::remove_all(dir);
    if (status != 0) std::fprintf(stderr, "mavrelon-screens: %s\n", error.c_str());
    return status;
}
