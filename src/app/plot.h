// The plot core the rest of the program and the companion tools share: the plot settings, the
// window-number variables, the term and orbit tables, the fractal computation and picture files.
// Plane coordinates: x (or P) horizontal, y (or Q) vertical, pointing up the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/graphics.h"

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

// The window-number variables the application's dialogs share (0 at start).
struct AppWindows {
    int16_t WNO;
    int16_t WNO1;
    int16_t WNO2;
    int16_t ERRWNO;
};
extern AppWindows g_app_win;

// Term tables of the polynomial (index 0 to 50) and the orbit of the pixel being computed.
constexpr int TERM_COUNT   = 51;
constexpr int ORBIT_POINTS = 10000;  // points 0 to K for any K up to 9,999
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

// engine_fast.cpp
int compute_picture_fast(int frac_mode);

// picfile.cpp: the 38-byte header is four doubles and three 16-bit integers, little-endian.
// Both return 0 on success and -1 when the file could not be written or read in full.
int pic_save(const char* file_name, const double limits[4], const int16_t integers[3]);
int pic_load(const char* file_name);
// The two halves of pic_load, so a caller can check a whole file before switching modes:
// pic_read takes the whole file (header included); pic_draw puts its pixels on the screen of
// the mode in force (bytes outside 32 to 47 are drawn as the adapter takes them).
int pic_read(const char* file_name, std::vector<uint8_t>* bytes);
void pic_draw(const uint8_t* file_bytes, size_t size);
