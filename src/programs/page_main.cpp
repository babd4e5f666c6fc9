// mavrelon on a web page: the program on the browser front end, its files in the browser's
// storage. Reads no command line. When the program ends the page shows its last words and a
// button that starts it again, from program-start state, on the same page.
#include <unistd.h>

#include "app/app.h"
#include "frontends/browser/browser.h"
#include "machine/pc.h"
#include "machine/printer_file.h"
#include "programs/programs.h"

int main() {
    if (bridge_bench_requested()) return browser_bench_run();
    // The page has put the stored files there before the program starts.
    if (chdir(BROWSER_STORAGE_DIR) != 0) return 1;
    for (;;) {
        app_reset_all(&pc_frontend_browser);
        g_pc.files = &pc_file_service_browser;
        // Print jobs become PRINTnnn.PRN files beside the pictures. After the reset, which
        // clears the printer hook.
        printer_jobs_enable(".");
        const int status = pc_run(app_main);
        printer_jobs_disable();
        bridge_exit(status);
        browser_wait_restart();
    }
}
