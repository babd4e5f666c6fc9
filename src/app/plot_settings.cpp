// The plot settings, the window-number variables, the term and orbit tables and the engine
// choice, with their program-start values.
#include "app/plot.h"

PlotSettings g_plot;
AppWindows g_app_win;
PolyTables g_poly;
EngineSettings g_engine;

namespace {
// Everything 0 but the escape bound, the iteration limit and the last column of the four-colour
// mode's screen.
constexpr PlotSettings PLOT_START = {
    .PIXEL_COLOR = 0,
    .COLUMN      = 0,
    .ROW         = 0,
    .M           = 100,
    .K           = 200,
    .BLANK_COL   = 0,
    .LAST_COL    = static_cast<int16_t>(pc_video_mode(4)->columns - 1),
    .DEGREE      = 0,
    .X_MAX       = 0.0,
    .Y_MAX       = 0.0,
    .X_MIN       = 0.0,
    .Y_MIN       = 0.0,
    .P           = 0.0,
    .Q           = 0.0,
    .P_MAX       = 0.0,
    .P_MIN       = 0.0,
    .H_RES       = 0.0,
    .V_RES       = 0.0,
    .Y_STEP      = 0.0,
    .X_STEP      = 0.0,
    .P_STEP      = 0.0,
    .Q_STEP      = 0.0,
    .MODULUS_SQ  = 0.0,
    .Q_MIN       = 0.0,
    .Q_MAX       = 0.0,
};

const bool g_plot_started = (plot_reset(), true);
}  // namespace

void plot_reset(void) {
    g_plot   = PLOT_START;
    g_poly   = PolyTables{};
    g_engine = EngineSettings{ENGINE_FAST, 0};
}
