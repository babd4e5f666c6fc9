// mavrelon: the fractal plotter in the terminal it is started from. Reads no command line.
#include <unistd.h>

#include <cstdio>

#include "app/app.h"
#include "platform/pc.h"
#include "platform/printer_file.h"

int main() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("mavrelon needs a terminal: standard input and output must not be redirected\n", stderr);
        return 2;
    }
    app_reset_all(&pc_frontend_terminal);
    // Print jobs become PRINTnnn.PRN files in the current directory. After the reset, which
    // clears the printer hook.
    printer_jobs_enable(".");
    return pc_run(app_main);
}
