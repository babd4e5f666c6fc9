// The driver of the end-to-end tests: the real mavrelon binary in an 80 x 25 tmux pane on a
// server of its own, started in a fresh folder of the test's own by a script that notes the
// terminal settings before and after the program and its exit status, read back with
// capture-pane.
#pragma once

#include <string>
#include <vector>

// Quotes `s` for sh -c.
std::string sh_quote(const std::string& s);
// Runs `command` with sh and gives its standard output; `status` gets what pclose gave.
std::string run_command(const std::string& command, int* status = nullptr);
// The whole content of a file, empty when there is none.
std::string read_whole_file(const std::string& path);

// The mavrelon binary the build made.
std::string mavrelon_binary(void);

// The length in bytes of the block symbol starting at s[i] (a block element U+2580-U+259F or a
// sextant U+1FB00-U+1FB3B, in UTF-8), 0 when none starts there.
size_t pane_block_symbol_at(const std::string& s, size_t i);
// Whether `s` holds a block symbol anywhere.
bool pane_shows_block_symbols(const std::string& s);

// One cell of capture-pane -e: its character and colours as canonical tokens ("d" default,
// "R,G,B" 24-bit, "cN" 256-colour index, "aN" ANSI colour 0-15); a blank's foreground, which
// shows nowhere, is "-".
struct PaneCell {
    std::string ch, fg, bg;
    bool operator==(const PaneCell&) const = default;
};
// The cells of a capture-pane -e, row by row.
std::vector<std::vector<PaneCell>> pane_cells(const std::string& capture);

struct TmuxPaneOptions {
    const char* dir_prefix = "mavrelon-e2e";  // the folder's name before its six random characters
    const char* env        = "";              // "NAME=value" given to the pane, or ""
    const char* term       = "";              // TERM for the program, or "" for tmux's own
    int wait_ms            = 5000;            // how long wait_for and wait_gone wait at most
    // The pane's shell has no job control, so the program's process group would be orphaned
    // and the kernel would discard SIGTSTP; with own_group the program runs in a process group
    // of its own in the foreground, as a job-control shell starts it.
    bool own_group = false;
    int rows       = 25;  // the pane's height (its width is 80)
};

// One pane with the program running in it. The folder holds the script, the terminal settings
// before.txt and after.txt (written whole, by a rename), the program's process id in mavrelon.pid, and
// whatever the program writes. The pane's script prints STATUS=n once the program has ended, then stays.
class TmuxPane {
public:
    // Starts the server and the program. Gives "" or the reason it could not start (no binary,
    // no tmux, no folder), which the caller reports as a failure.
    std::string start(const TmuxPaneOptions& options = {});
    // Stops the server and removes the folder. Also done by the destructor.
    void stop(void);
    ~TmuxPane() { stop(); }

    std::string tmux(const std::string& args);  // a tmux command on this pane's server
    // Resizes the window and waits until the pane's terminal has that size, as the program sees
    // it: tmux applies a pane's resizes on a timer and drops one that comes back to a size
    // before the one in between was applied. False when it does not happen within 5 s.
    bool resize(int cols, int rows);
    std::string screen(void);  // capture-pane -p: the pane's text
    // capture-pane -e once the pane has settled (the same for a quarter of a second).
    std::string settled_capture(void);
    // Waits until the pane shows `text` (or no longer shows it); fails with the screen when it
    // does not happen in time. ms < 0 waits the options' time.
    bool wait_for(const std::string& text, int ms = -1);
    bool wait_gone(const std::string& text, int ms = -1);

    void keys(const std::string& key_names);  // send-keys: tmux key names such as Enter
    void type(const std::string& text);       // send-keys -l: the text as typed
    void answer(const std::string& text);     // the text and Enter

    // The terminal settings the pane's script noted after the program ended (stty -a), waited
    // for: the script prints STATUS=n before it notes them. Fails the test when they never come.
    std::string settings_after(void);
    // The program's process id, once the script has noted it (-1 if it never does).
    int program_pid(void);
    const std::string& dir(void) const { return dir_; }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
    std::string socket_;
    int wait_ms_  = 5000;
    bool started_ = false;
};
