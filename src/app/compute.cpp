// The fractal computation as the straightforward reference: term tables of z^d, the evaluation
// of F by repeated multiplication, and the column-by-column plot with a key check per column.
// Plane coordinates: x (or P) to the right, y (or Q) up the screen; ROW counts from the bottom.
#include <algorithm>

#include "app/plot.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "machine/pc.h"

namespace {

// Sum of the terms i = first, first + 2, ... up to DEGREE, in ascending order.
double term_sum(double x, double y, int first) {
    const int degree = std::min<int>(g_plot.DEGREE, PLOT_MAX_DEGREE);
    double sum       = 0.0;
    for (int i = first; i <= degree; i += 2) {
        double term = (static_cast<double>(g_poly.TERM_COEF[i]) * ipow(x, g_poly.TERM_XEXP[i])) *
                      ipow(y, g_poly.TERM_YEXP[i]);
        sum = sum + term;
    }
    return sum;
}
}  // namespace

void poly_setup(int degree) {
    // The tables hold powers 0 to 50; a degree beyond them leaves the tables as they were.
    if (degree < 0 || degree > PLOT_MAX_DEGREE) return;
    const int d         = degree;
    g_poly.TERM_COEF[0] = 1;
    g_poly.TERM_XEXP[0] = static_cast<int16_t>(d);
    g_poly.TERM_YEXP[0] = 0;
    // binom(d, i) from binom(d, i - 1): the products stay far below 2^63 for d <= 50.
    int64_t binom = 1;
    for (int i = 1; i <= d - 1; ++i) {
        binom               = binom * (d - i + 1) / i;
        g_poly.TERM_COEF[i] = binom;
        g_poly.TERM_XEXP[i] = static_cast<int16_t>(d - i);
        g_poly.TERM_YEXP[i] = static_cast<int16_t>(i);
    }
    g_poly.TERM_COEF[d] = 1;
    g_poly.TERM_XEXP[d] = 0;
    g_poly.TERM_YEXP[d] = static_cast<int16_t>(d);
    // The real sign of i^i: + for i mod 4 in {0, 1}, - for {2, 3}.
    for (int k = 2; k <= d; k += 4) {
        g_poly.TERM_COEF[k] = -g_poly.TERM_COEF[k];
        if (k + 1 <= d) g_poly.TERM_COEF[k + 1] = -g_poly.TERM_COEF[k + 1];
    }
}

double ipow(double x, int n) {
    double r = 1.0;
    for (int i = 0; i < n; ++i) r = x * r;
    return r;
}

double poly_real(double x, double y) { return g_plot.P + term_sum(x, y, 0); }

double poly_imag(double x, double y) { return g_plot.Q + term_sum(x, y, 1); }

int compute_picture(int frac_mode) {
    if (g_engine.engine == ENGINE_REFERENCE) return compute_picture_reference(frac_mode);
    return compute_picture_fast(frac_mode);
}

int compute_picture_reference(int frac_mode) {
    PlotSettings& p       = g_plot;
    const bool julia      = plot_is_julia(frac_mode);
    const PlotPlane plane = plot_plane(frac_mode);
    plot_plane_steps(frac_mode);

    for (p.COLUMN = 0; p.COLUMN < p.H_RES; ++p.COLUMN) {
        for (p.ROW = 0; p.ROW < p.V_RES; ++p.ROW) {
            double x, y;
            const double column_x = p.COLUMN * plane.x_step + plane.x_min;
            const double row_y    = p.ROW * plane.y_step + plane.y_min;
            if (julia) {
                x = column_x;
                y = row_y;
            } else {
                x   = 0.0;
                y   = 0.0;
                p.P = column_x;
                p.Q = row_y;
            }
            g_poly.ORBIT_X[0] = x;
            g_poly.ORBIT_Y[0] = y;
            // Point n + 1 needs only point n: the tables keep the orbit as far as they reach,
            // so any K is served.
            int n = 0;
            for (;;) {
                double nx = poly_real(x, y);
                double ny = poly_imag(x, y);
                x         = nx;
                y         = ny;
                ++n;
                if (n < ORBIT_POINTS) {
                    g_poly.ORBIT_X[n] = x;
                    g_poly.ORBIT_Y[n] = y;
                }
                p.MODULUS_SQ = x * x + y * y;
                if (p.MODULUS_SQ > static_cast<double>(p.M)) break;
                if (n >= p.K) break;
            }
            p.PIXEL_COLOR = plot_colour(n, p.K, g_video.VIDEO_MODE);
            gfx_put_pixel(p.COLUMN, static_cast<int16_t>(p.V_RES - p.ROW - 1), p.PIXEL_COLOR);
        }
        if (pc_dos_key_ready()) {
            const int result = key_stops_picture(pc_dos_getc());
            if (result >= 0) return result;
        }
    }
    return 0;
}
