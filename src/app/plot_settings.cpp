// The plot settings, the window-number variables, the term and orbit tables and the engine
// choice, with their program-start values.
#include "app/plot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

constexpr EngineSettings ENGINE_START = {ENGINE_FAST, 0};

// Zeroes the bytes at `at`, a block of 4 KiB at a time, but only the blocks that hold something:
// the orbit tables (160 KB) are seldom written all over, and never before the first plot, and
// writing zeros over memory never touched costs the first touch of each of its pages, where
// reading it costs a fraction of that.
void zero_where_set(unsigned char* at, size_t bytes) {
    constexpr size_t BLOCK = 4096;
    for (size_t from = 0; from < bytes; from += BLOCK) {
        const size_t n    = std::min(BLOCK, bytes - from);
        unsigned char any = 0;
        for (size_t i = 0; i < n; ++i) any |= at[from + i];
        if (any != 0) std::memset(at + from, 0, n);
    }
}
}  // namespace

// The program-start values, constant (nothing runs before main to set them). g_poly is all
// zeros: its pages are the system's zero pages until something is written there.
PlotSettings g_plot = PLOT_START;
AppWindows g_app_win;
PolyTables g_poly;
EngineSettings g_engine = ENGINE_START;

void plot_reset(void) {
    g_plot = PLOT_START;
    // All bytes zero is PolyTables{} (integers 0, doubles +0.0).
    static_assert(std::is_trivially_copyable_v<PolyTables>);
    zero_where_set(reinterpret_cast<unsigned char*>(&g_poly), sizeof g_poly);
    g_engine = ENGINE_START;
}
