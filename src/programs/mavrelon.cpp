// mavrelon: the fractal plotter, in the terminal it is started from or, started without one, in a
// window of its own (MAVRELON_FRONTEND=terminal or window chooses). Reads no command line.
#include <cstdio>
#include <string>

#include "app/app.h"
#include "machine/pc.h"
#include "machine/printer_file.h"
#include "programs/programs.h"

int main() {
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
