// The plot core's side of the fast engine: the plot settings and tables turned into a picture
// for the engine, and what the engine leaves turned back into them, exactly as the reference
// leaves them. Plane coordinates: x (or P) to the right, y (or Q) up the screen.
#include <algorithm>

#include "app/plot.h"
#include "console/console.h"
#include "engine/engine.h"
#include "graphics/graphics.h"

namespace {

// Number of non-negative integers i with i < limit, as a 16-bit counter would run them; -1 when
// the count does not fit a 16-bit counter (the reference's loop would not end).
int count_below(double limit) {
    if (!(limit > 0.0)) return 0;
    if (limit > 32767.0) return -1;
    int n = static_cast<int>(limit);
    if (static_cast<double>(n) < limit) ++n;
    return n;
}

// Whether the term tables hold the plain expansion of (x + iy)^d, the one the engine computes.
bool terms_expanded(int degree) {
    if (degree < 0 || degree >= TERM_COUNT) return false;
    for (int i = 0; i <= degree; ++i)
        if (g_poly.TERM_XEXP[i] != degree - i || g_poly.TERM_YEXP[i] != i) return false;
    return true;
}

// The colour of every step count a pixel can stop at, 1 to max(K, 1), by the plot's rule.
constexpr int MOST_STEPS = 32767;
void fill_colours(uint8_t (&colours)[MOST_STEPS + 1]) {
    const int last = std::max<int>(g_plot.K, 1);
    for (int n = 0; n <= last; ++n)
        colours[n] = static_cast<uint8_t>(plot_colour(n, g_plot.K, g_video.VIDEO_MODE));
}

EnginePicture make_picture(void) {
    EnginePicture picture = {};
    picture.columns       = count_below(g_plot.H_RES);
    picture.rows          = count_below(g_plot.V_RES);
    picture.top_row       = static_cast<int16_t>(g_plot.V_RES - 1);
    picture.threads       = g_engine.threads;
    picture.orbit_x       = g_poly.ORBIT_X;
    picture.orbit_y       = g_poly.ORBIT_Y;
    picture.orbit_points  = ORBIT_POINTS;
    return picture;
}

// The plot settings the reference leaves after the picture.
void leave_plot_settings(const EnginePicture& picture, const EngineOutcome& outcome) {
    g_plot.COLUMN = static_cast<int16_t>(outcome.stopped ? outcome.last_column : picture.columns);
    if (picture.columns > 0) g_plot.ROW = static_cast<int16_t>(picture.rows);
    if (outcome.last_column < 0 || picture.rows <= 0) return;
    g_plot.MODULUS_SQ      = outcome.modulus_sq;
    g_plot.PIXEL_COLOR     = plot_colour(outcome.last_steps, g_plot.K, g_video.VIDEO_MODE);
    const EngineFractal& f = picture.fractal;
    if (f.mandelbrot) {
        g_plot.P = static_cast<double>(outcome.last_column) * f.step_x + f.min_x;
        g_plot.Q = static_cast<double>(picture.rows - 1) * f.step_y + f.min_y;
    }
}

}  // namespace

void plot_engine_fractal(int frac_mode, EngineFractal* out) {
    EngineFractal f = {};
    f.degree        = g_plot.DEGREE;
    f.k             = g_plot.K;
    f.m             = g_plot.M;
    const int terms = std::clamp<int>(g_plot.DEGREE + 1, 0, ENGINE_MAX_DEGREE + 1);
    for (int i = 0; i < terms; ++i) f.coef[i] = g_poly.TERM_COEF[i];
    f.mandelbrot = !plot_is_julia(frac_mode);
    plot_plane_steps(frac_mode);
    const PlotPlane plane = plot_plane(frac_mode);
    f.step_x              = plane.x_step;
    f.step_y              = plane.y_step;
    f.min_x               = plane.x_min;
    f.min_y               = plane.y_min;
    if (!f.mandelbrot) {
        f.c_x = g_plot.P;
        f.c_y = g_plot.Q;
    }
    *out = f;
}

namespace {

// The term tables and the plot settings while a picture is made ahead for the engine: they are
// the plot run's to set, once the set-up window has closed, so they are made as it will make
// them and put back as they were when this goes.
struct SettingsKept {
    const PolyTables poly   = g_poly;
    const PlotSettings plot = g_plot;
    SettingsKept() { poly_setup(g_plot.DEGREE); }
    ~SettingsKept() {
        g_poly = poly;
        g_plot = plot;
    }
    SettingsKept(const SettingsKept&)            = delete;
    SettingsKept& operator=(const SettingsKept&) = delete;
};

}  // namespace

void compute_picture_prefetch(int frac_mode) {
    if (g_engine.engine == ENGINE_REFERENCE) return;
    EnginePicture picture = {};
    {
        const SettingsKept kept;
        picture = make_picture();
        if (!terms_expanded(g_plot.DEGREE) || picture.columns < 0 || picture.rows < 0) return;
        plot_engine_fractal(frac_mode, &picture.fractal);
    }
    uint8_t colours[MOST_STEPS + 1];
    fill_colours(colours);
    picture.colours = colours;
    engine_prefetch(picture);
}

void compute_kernel_warm(int frac_mode) {
    if (g_engine.engine == ENGINE_REFERENCE) return;
    // A square about the origin where every orbit stays small (c is 0 for Julia, at most a
    // quarter for Mandelbrot), so each pixel runs all K steps: about 80,000 steps of the kernel.
    constexpr int SIDE  = 20;
    constexpr int16_t K = 200;
    const SettingsKept kept;
    if (!terms_expanded(g_plot.DEGREE)) return;
    EnginePicture picture = make_picture();
    picture.columns       = SIDE;
    picture.rows          = SIDE;
    picture.top_row       = SIDE - 1;
    picture.threads       = 2;  // one of the pool's threads: it runs the kernel the longest
    EngineFractal& f      = picture.fractal;
    f.degree              = g_plot.DEGREE;
    f.k                   = K;
    f.m                   = 4;
    for (int i = 0; i <= g_plot.DEGREE; ++i) f.coef[i] = g_poly.TERM_COEF[i];
    f.mandelbrot = !plot_is_julia(frac_mode);
    f.step_x = f.step_y = 0.5 / SIDE;
    f.min_x = f.min_y = -0.25;
    g_plot.K          = K;
    uint8_t colours[MOST_STEPS + 1];
    fill_colours(colours);
    picture.colours = colours;
    engine_warm(picture);
}

int compute_picture_fast(int frac_mode) {
    EnginePicture picture = make_picture();
    // What the engine is not made for goes to the reference computation.
    if (!terms_expanded(g_plot.DEGREE) || picture.columns < 0 || picture.rows < 0)
        return compute_picture_reference(frac_mode);
    plot_engine_fractal(frac_mode, &picture.fractal);
    uint8_t colours[MOST_STEPS + 1];
    fill_colours(colours);
    picture.colours       = colours;
    EngineOutcome outcome = {};
    switch (engine_compute(picture, &outcome)) {
        case ENGINE_UNSUPPORTED:
            return compute_picture_reference(frac_mode);
        case ENGINE_OUT_OF_MEMORY:
            // As when any other memory the program needs cannot be had.
            fatal_error("compute_picture():  Not enough memory to compute the picture\n");
        case ENGINE_DONE:
            break;
    }
    leave_plot_settings(picture, outcome);
    return outcome.result;
}
