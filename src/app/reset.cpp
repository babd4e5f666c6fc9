// The reset of the application and of the whole program: every subsystem's record back to its
// program-start state, the layers above the machine first.
#include "app/app.h"
#include "app/plot.h"
#include "console/console.h"
#include "engine/engine.h"
#include "forms/forms.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "windows/windows.h"

void app_reset(void) {
    g_app_win = AppWindows{};
    plot_reset();
}

void app_reset_all(const PcFrontEnd* frontend) {
    app_reset();
    engine_reset();
    form_reset();
    win_reset();
    con_reset();
    gfx_reset();
    pc_reset(frontend != nullptr ? frontend : &pc_frontend_headless);
}
