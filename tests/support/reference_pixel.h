// The reference computation of one pixel, as compute_picture_reference makes it, for checks of
// computations that do not go through a plot: the step count of the orbit that starts at the
// plane point of (column, row) of a grid, with the term tables and F of the plot core.
#pragma once

#include <cstdint>

#include "app/plot.h"

// The plane step between neighbouring pixels of `pixels` across min to max, as the plot sets
// it from H_RES or V_RES.
inline double reference_step(double min, double max, int pixels) {
    return (max - min) / (static_cast<double>(pixels) - 1);
}

// The step count of the pixel whose plane point is (index_x * step_x + min_x, index_y * step_y +
// min_y), for a Julia set of constant (c_x, c_y) or a Mandelbrot set, degree `degree`, escape
// bound m and limit k, with the term tables as they are. Leaves g_plot.P, Q, DEGREE and
// MODULUS_SQ changed.
inline int32_t reference_orbit_steps(int frac_mode, int degree, int index_x, int index_y, double step_x,
                                     double step_y, double min_x, double min_y, double c_x, double c_y,
                                     int16_t m, int16_t k) {
    g_plot.DEGREE   = static_cast<int16_t>(degree);
    const double px = index_x * step_x + min_x;
    const double py = index_y * step_y + min_y;
    double x = px, y = py;
    if (plot_is_julia(frac_mode)) {
        g_plot.P = c_x;
        g_plot.Q = c_y;
    } else {
        x        = 0.0;
        y        = 0.0;
        g_plot.P = px;
        g_plot.Q = py;
    }
    int32_t n = 0;
    for (;;) {
        const double nx = poly_real(x, y);
        const double ny = poly_imag(x, y);
        x               = nx;
        y               = ny;
        ++n;
        g_plot.MODULUS_SQ = x * x + y * y;
        if (g_plot.MODULUS_SQ > static_cast<double>(m)) break;
        if (n >= k) break;
    }
    return n;
}

// The same with the term tables of z^degree: sets them up too.
inline int32_t reference_pixel_steps(int frac_mode, int degree, int index_x, int index_y, double step_x,
                                     double step_y, double min_x, double min_y, double c_x, double c_y,
                                     int16_t m, int16_t k) {
    poly_setup(degree);
    return reference_orbit_steps(frac_mode, degree, index_x, index_y, step_x, step_y, min_x, min_y, c_x, c_y,
                                 m, k);
}
