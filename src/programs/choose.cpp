// Which front end `mavrelon` runs on: MAVRELON_FRONTEND when set, else the terminal it was started
// from, else a window where there is a display (started from a desktop launcher).
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "frontends/terminal/terminal.h"
#include "frontends/window/window.h"
#include "programs/programs.h"

namespace {

// An empty value counts as unset, so MAVRELON_FRONTEND="" falls through to the automatic choice
// instead of being refused as a wrong name.
bool set(const char* v) { return v != nullptr && v[0] != '\0'; }

}  // namespace

ProgChoice prog_choose(const char* forced, bool terminal, bool display, std::string* why) {
    if (set(forced)) {
        if (std::strcmp(forced, "window") == 0) return PROG_CHOOSE_WINDOW;
        if (std::strcmp(forced, "terminal") == 0) return PROG_CHOOSE_TERMINAL;
        *why = std::string("mavrelon: MAVRELON_FRONTEND must be window or terminal, not '") + forced + "'";
        // A wrong forced name ends the choice here, even when a terminal or display is present, so
        // a typing mistake is reported rather than silently ignored.
        return PROG_CHOOSE_NONE;
    }
    if (terminal) return PROG_CHOOSE_TERMINAL;
    if (display) return PROG_CHOOSE_WINDOW;
    *why =
        "mavrelon needs a terminal or a display: standard input and output are not a terminal, "
        "and no display is set (DISPLAY, WAYLAND_DISPLAY)";
    return PROG_CHOOSE_NONE;
}

const PcFrontEnd* prog_choose_frontend(std::string* why) {
    // Both streams must be terminals: with output piped to a file this is false, and a display, if
    // set, selects the window.
    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    // SDL_VIDEODRIVER counts as a display too, so naming an SDL driver permits the window without
    // DISPLAY or WAYLAND_DISPLAY.
    const bool display  = set(std::getenv("DISPLAY")) || set(std::getenv("WAYLAND_DISPLAY")) ||
                         set(std::getenv("SDL_VIDEODRIVER"));
    switch (prog_choose(std::getenv("MAVRELON_FRONTEND"), terminal, display, why)) {
        case PROG_CHOOSE_TERMINAL:
            return &pc_frontend_terminal;
        case PROG_CHOOSE_WINDOW:
            return &pc_frontend_window;
        case PROG_CHOOSE_NONE:
            break;
    }
    return nullptr;
}
