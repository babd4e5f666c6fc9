// mavrelon: the fractal plotter, in the terminal it is started from or, started without one, in a
// window of its own (MAVRELON_FRONTEND=terminal or window chooses). Reads no command line for its
// own work: it answers --help and --version, and refuses anything else.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "machine/pc.h"
#include "machine/printer_file.h"
#include "programs/programs.h"

namespace {

// The manual page's SYNOPSIS, OPTIONS and ENVIRONMENT are made from this text at build time.
constexpr const char HELP[] =
    "Draws Julia and Mandelbrot sets of F(z) = z^d + c on an emulated PC: in the terminal it is\n"
    "started from, or in a window of its own when started without one. It reads no command line:\n"
    "start it and answer its windows. Pictures (.PIC) and print jobs (PRINTnnn.PRN) go to the\n"
    "current directory.\n"
    "Usage: mavrelon [--help | --version]\n"
    "\n"
    "Options:\n"
    "  -h,--help                   print this help and exit\n"
    "  --version                   print the version and exit\n"
    "\n"
    "Environment:\n"
    "  MAVRELON_FRONTEND           window or terminal: where to run (default: the terminal when\n"
    "                              standard input and output are one, else a window)\n"
    "  MAVRELON_GRAPHICS           kitty, sixel, iterm, symbols or halfblocks: how the terminal\n"
    "                              draws pictures (default: the best it answers to)\n"
    "\n"
    "Exit status:\n"
    "  0                           quit from the main menu, the window closed, or q in the\n"
    "                              notice of a terminal smaller than 80 x 25\n"
    "  1                           a fatal error (TERMINAL ERROR: ...)\n"
    "  2                           a wrong argument, or neither a terminal nor a display\n"
    "  129                         the terminal went away\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const auto is   = [](const char* arg, const char* option) { return std::strcmp(arg, option) == 0; };
        const bool help = is(argv[1], "--help") || is(argv[1], "-h"), version = is(argv[1], "--version");
        if (argc == 2 && help) {
            std::fputs(HELP, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (argc == 2 && version) {
            std::puts("mavrelon " MAVRELON_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        // The first argument that is not a lone --help or --version is named.
        std::fprintf(stderr,
                     "mavrelon: unexpected argument '%s': it reads no command line (see mavrelon --help)\n",
                     help || version ? argv[2] : argv[1]);
        return 2;
    }
    std::string why;
    const PcFrontEnd* frontend = prog_choose_frontend(&why);
    if (frontend == nullptr) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    app_reset_all(frontend);
    // Print jobs become PRINTnnn.PRN files in the current directory. After the reset, which
    // clears the printer hook.
    printer_jobs_enable(".");
    return pc_run(app_main);
}
