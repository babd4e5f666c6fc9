// The plot core the rest of the program and the companion tools share: the plot settings, the
// window-number variables, the term and orbit tables, the fractal computation and picture files.
// Plane coordinates: x (or P) horizontal, y (or Q) vertical, pointing up the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/graphics.h"
#include "machine/video_modes.h"

// The kinds of fractal, the values of FRAC_MODE (the argument of set_plot, plot_fractal and
// compute_picture). The computation takes every value but FRAC_JULIA as a Mandelbrot set.
enum FracKind : int { FRAC_JULIA = 1, FRAC_MANDELBROT = 2 };
// Whether a FRAC_MODE value is a Julia set (the constant fixed, the point varying per pixel).
constexpr bool plot_is_julia(int frac_mode) { return frac_mode == FRAC_JULIA; }

// The plot settings, first group (the video state is g_video of the graphics layer).
struct PlotSettings {
    int16_t PIXEL_COLOR;
    int16_t COLUMN;
    int16_t ROW;
    int16_t M;
    int16_t K;
    int16_t BLANK_COL;
    int16_t LAST_COL;
    int16_t DEGREE;
    double X_MAX, Y_MAX, X_MIN, Y_MIN;
    double P, Q;
    double P_MAX, P_MIN;
    double H_RES, V_RES;
    double Y_STEP, X_STEP, P_STEP, Q_STEP;
    double MODULUS_SQ;
    double Q_MIN, Q_MAX;
};
extern PlotSettings g_plot;

// The plane of a kind in g_plot: the limits of the horizontal and vertical axis and their steps,
// X_ and Y_ for a Julia set, P_ and Q_ for any other kind (a Mandelbrot set).
struct PlotPlane {
    double& x_min;
    double& x_max;
    double& y_min;
    double& y_max;
    double& x_step;
    double& y_step;
};
inline PlotPlane plot_plane(int frac_mode) {
    PlotSettings& p = g_plot;
    if (plot_is_julia(frac_mode)) return {p.X_MIN, p.X_MAX, p.Y_MIN, p.Y_MAX, p.X_STEP, p.Y_STEP};
    return {p.P_MIN, p.P_MAX, p.Q_MIN, p.Q_MAX, p.P_STEP, p.Q_STEP};
}
// Sets the steps of the kind's plane from its limits and H_RES x V_RES pixels, so that pixel
// (0, 0) is the minimum and the last pixel the maximum of each axis (up to rounding).
inline void plot_plane_steps(int frac_mode) {
    const PlotPlane plane = plot_plane(frac_mode);
    plane.x_step          = (plane.x_max - plane.x_min) / (g_plot.H_RES - 1);
    plane.y_step          = (plane.y_max - plane.y_min) / (g_plot.V_RES - 1);
}

// The colour of a pixel whose orbit stopped after n steps: 0 when n is the iteration limit k,
// else one of the colours 1 to colour_mask of a mode the program plots in (1 in the
// black-and-white mode 6, 1 to 3 in mode 4, 1 to 15 in the EGA modes), 1 to 15 in any other mode.
constexpr int16_t plot_colour(int32_t n, int16_t k, int16_t video_mode) {
    if (n == k) return 0;
    const PcVideoMode* mode = pc_plot_mode(video_mode);
    const int colours       = mode != nullptr ? mode->colour_mask : 15;
    return static_cast<int16_t>(n % colours + 1);
}

// The window-number variables the application's dialogs share (0 at start).
struct AppWindows {
    int16_t WNO;
    int16_t WNO1;
    int16_t WNO2;
    int16_t ERRWNO;
};
extern AppWindows g_app_win;

// Term tables of the polynomial (index 0 to 50) and the orbit of the pixel being computed.
constexpr int TERM_COUNT = 51;
// The degrees the set-up dialog and the tools take: 2 to the highest power the tables hold.
constexpr int PLOT_MIN_DEGREE = 2;
constexpr int PLOT_MAX_DEGREE = TERM_COUNT - 1;
constexpr int ORBIT_POINTS    = 10000;  // points 0 to K for any K up to 9,999
struct PolyTables {
    int64_t TERM_COEF[TERM_COUNT];
    int16_t TERM_XEXP[TERM_COUNT];
    int16_t TERM_YEXP[TERM_COUNT];
    double ORBIT_X[ORBIT_POINTS];
    double ORBIT_Y[ORBIT_POINTS];
};
extern PolyTables g_poly;

// Which engine compute_picture runs; both give the same bits.
enum PlotEngine { ENGINE_REFERENCE = 0, ENGINE_FAST = 1 };
struct EngineSettings {
    PlotEngine engine;  // ENGINE_FAST at start
    int threads;        // worker threads; 0 means one per core
};
extern EngineSettings g_engine;

// Program-start state of the plot core: g_plot, g_poly and g_engine.
void plot_reset(void);

// compute.cpp
void poly_setup(int degree);
double ipow(double x, int n);
double poly_real(double x, double y);
double poly_imag(double x, double y);
int compute_picture(int frac_mode);            // dispatches on g_engine.engine
int compute_picture_reference(int frac_mode);  // the straightforward computation

// compute_fast.cpp: the same picture from the fast engine (src/engine), the reference where the
// engine has no kernel for it
int compute_picture_fast(int frac_mode);
// With the fast engine, hands the picture the plot settings describe to the engine's threads,
// which compute it while the caller still does other things (the last set-up dialog closes);
// compute_picture then takes it over if nothing it reads has changed. Changes no setting or
// table and draws nothing; with the reference, or where the engine cannot, it does nothing.
void compute_picture_prefetch(int frac_mode);
// With the fast engine, once the degree is chosen: where the engine's kernels are compiled while
// they run, has the kernel of that degree and kind run a while on a small picture in the
// background (engine_warm), so that the picture to come runs on its good compile. Changes no
// setting or table and draws nothing.
void compute_kernel_warm(int frac_mode);
// What the engine computes for the plot settings of a kind, as the reference reads them: the
// degree, K, M and terms, the kind, and the plane with its steps, which it sets as the reference
// does for H_RES x V_RES pixels. The one place the engine's record is made from the settings.
struct EngineFractal;
void plot_engine_fractal(int frac_mode, EngineFractal* out);

// Picture files: a 38-byte header of four doubles and three 16-bit integers, little-endian, and
// one byte per pixel, its colour plus 32, column by column.
constexpr int PIC_HEADER_BYTES    = 38;
constexpr uint8_t PIC_COLOUR_BASE = 32;
// The size of the picture file of a geometry (64,038, 128,038 or 224,038 bytes for the modes).
constexpr int64_t pic_file_bytes(int columns, int rows) { return PIC_HEADER_BYTES + int64_t{columns} * rows; }
constexpr int64_t pic_file_bytes(const PcVideoMode& mode) { return pic_file_bytes(mode.columns, mode.rows); }

// The header: the plane limits (X_MIN, X_MAX, Y_MIN, Y_MAX, or P and Q for a Mandelbrot set),
// then columns, rows and the mode.
struct PicHeader {
    double limits[4];
    int16_t columns;
    int16_t rows;
    int16_t mode;
};

// picfile.cpp
// The PIC_HEADER_BYTES of `header` appended to *out.
void pic_header_write(const PicHeader& header, std::vector<uint8_t>* out);
// The header at the start of a file of `size` bytes; -1 when it is shorter than the header.
int pic_header_read(const uint8_t* data, size_t size, PicHeader* out);
// The whole picture file of the screen as it stands: header and pixels, as pic_save writes it.
void pic_file_image(const double limits[4], const int16_t integers[3], std::vector<uint8_t>* bytes);
// The pixel bytes of the file for `count` columns of the screen from `first`: gfx_rows() bytes
// a column, as pic_file_image lays them out after the header.
void pic_file_columns(int first, int count, uint8_t* out);
// Both return 0 on success and -1 when the file could not be written or read in full.
int pic_save(const char* file_name, const double limits[4], const int16_t integers[3]);
int pic_load(const char* file_name);
// The two halves of pic_load, so a caller can check a whole file before switching modes:
// pic_read takes the whole file (header included); pic_draw puts its pixels on the screen of
// the mode in force (bytes outside 32 to 47 are drawn as the adapter takes them).
int pic_read(const char* file_name, std::vector<uint8_t>* bytes);
void pic_draw(const uint8_t* file_bytes, size_t size);
