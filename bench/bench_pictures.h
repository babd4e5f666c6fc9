// The pictures the speed benchmarks time, natively (mavrelon-bench-engine, mavrelon-bench-render)
// and on the page (src/programs/page_bench.cpp): 640 x 350 in mode 16, K = 200, M = 100, over
// one region for each kind and degree, so the figures of all of them compare.
#pragma once

#include <cstdint>

#include "app/plot.h"
#include "graphics/graphics.h"

struct BenchPicture {
    const char* kind;  // as mavrelon-render names it
    int frac_mode;     // FRAC_JULIA or FRAC_MANDELBROT
    int degree;
};

// Every kind at degrees 2, 5, 20 and 50 (mavrelon-bench-engine).
inline constexpr BenchPicture BENCH_PICTURES[] = {
    {"mandelbrot", FRAC_MANDELBROT, 2},
    {"mandelbrot", FRAC_MANDELBROT, 5},
    {"mandelbrot", FRAC_MANDELBROT, 20},
    {"mandelbrot", FRAC_MANDELBROT, 50},
    {"julia", FRAC_JULIA, 2},
    {"julia", FRAC_JULIA, 5},
    {"julia", FRAC_JULIA, 20},
    {"julia", FRAC_JULIA, 50},
};
// The lowest and highest degree of each kind, for the benchmarks that time each picture in
// several ways (mavrelon-bench-render, the page).
inline constexpr BenchPicture BENCH_PICTURES_2_AND_50[] = {
    {"mandelbrot", FRAC_MANDELBROT, 2},
    {"mandelbrot", FRAC_MANDELBROT, 50},
    {"julia", FRAC_JULIA, 2},
    {"julia", FRAC_JULIA, 50},
};

constexpr int BENCH_MODE    = 16;
constexpr int BENCH_COLUMNS = 640;
constexpr int BENCH_ROWS    = 350;
constexpr int BENCH_M       = 100;
constexpr int BENCH_K       = 200;

// The region of the plane a picture covers (Julia: X and Y, with the constant c = p + qi;
// Mandelbrot: P and Q).
struct BenchRegion {
    double x_min, x_max, y_min, y_max;
    double p, q;
};

constexpr BenchRegion bench_region(const BenchPicture& b) {
    if (plot_is_julia(b.frac_mode))
        return {-1.6, 1.6, -1.2, 1.2, b.degree == 2 ? -0.75 : 0.3, b.degree == 2 ? 0.11 : 0.5};
    return {b.degree == 2 ? -2.1 : -1.5, b.degree == 2 ? 0.9 : 1.5, -1.2, 1.2, 0.0, 0.0};
}

// The settings the dialogs would store for the picture, on a machine and plot just reset.
inline void bench_plot_settings(const BenchPicture& b) {
    gfx_set_mode(BENCH_MODE);
    g_plot.DEGREE = static_cast<int16_t>(b.degree);
    poly_setup(b.degree);
    g_plot.M            = BENCH_M;
    g_plot.K            = BENCH_K;
    g_plot.H_RES        = BENCH_COLUMNS;
    g_plot.V_RES        = BENCH_ROWS;
    const BenchRegion r = bench_region(b);
    if (plot_is_julia(b.frac_mode)) {
        g_plot.X_MIN = r.x_min;
        g_plot.X_MAX = r.x_max;
        g_plot.Y_MIN = r.y_min;
        g_plot.Y_MAX = r.y_max;
        g_plot.P     = r.p;
        g_plot.Q     = r.q;
    } else {
        g_plot.P_MIN = r.x_min;
        g_plot.P_MAX = r.x_max;
        g_plot.Q_MIN = r.y_min;
        g_plot.Q_MAX = r.y_max;
    }
}
