// mavrelon-render's settings: parsed from the command line, then rendered on the headless
// machine exactly as an interactive plot with the same settings computes and saves its picture.
#pragma once

#include <string>

#include "app/plot.h"

struct RenderOptions {
    int frac_mode = 0;                // FRAC_JULIA or FRAC_MANDELBROT
    int degree    = 0;                // 2 to 50
    double x_min = 0.0, x_max = 0.0;  // X (Julia) or P (Mandelbrot) range, as given
    double y_min = 0.0, y_max = 0.0;  // Y (Julia) or Q (Mandelbrot) range, as given
    double p = 0.0, q = 0.0;          // the Julia constant
    int m    = 0;                     // escape bound, 0 to 9,999
    int k    = 0;                     // iteration limit, 0 to 9,999
    int mode = 0;                     // 4, 6, 13, 14 or 16
    std::string out;                  // picture file to write (empty: none)
    std::string png;                  // PNG of the picture as the adapter shows it (empty: none)
    int stop_after    = 0;            // columns before stopping as the q key would; 0: all
    PlotEngine engine = ENGINE_FAST;
    int threads       = 0;  // 0: one per core
    // A PNG beyond the screen (render_size.h): width x height pixels; 0 x 0 for the mode's
    // picture and screen.
    int width = 0, height = 0;
    int supersample = 0;  // N x N samples per pixel into RGB; 0: indexed, one sample per pixel
    int palette     = 1;  // the CGA palette and background the PNG shows in mode 4
    int background  = 0;
    bool quiet      = false;  // no progress bar
};

// The largest side of a picture rendered with --size, and the most samples across a pixel.
constexpr int RENDER_MAX_SIDE        = 65535;
constexpr int RENDER_MAX_SUPERSAMPLE = 8;

// Results of render_parse.
constexpr int RENDER_PARSED = 0;  // *options filled: render them
constexpr int RENDER_HELP   = 1;  // usage was asked for and written to *message
constexpr int RENDER_USAGE  = 2;  // a wrong or missing option: *message is one line naming it

// render_options.cpp
// Reads the command line (argv[0] is the program) into *options.
int render_parse(int argc, const char* const* argv, RenderOptions* options, std::string* message);
// Sets the plot settings from `options` as the set-up dialogs store them (the plane of the kind,
// P and Q of a Julia set, M, K, degree, mode and the mode's H_RES x V_RES).
void render_settings(const RenderOptions& options);
// Resets the headless machine and the plot settings, sets them from `options` as the set-up
// dialogs do, and runs the plot as an interactive plot run does up to its saved picture. Returns
// 0, or -1 with a one-line reason in *error. The picture stays on the emulated screen (g_pc).
int render_picture(const RenderOptions& options, std::string* error);
