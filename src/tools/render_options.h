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
};

// Results of render_parse.
constexpr int RENDER_PARSED = 0;  // *options filled: render them
constexpr int RENDER_HELP   = 1;  // usage was asked for and written to *message
constexpr int RENDER_USAGE  = 2;  // a wrong or missing option: *message is one line naming it

// render_options.cpp
// Reads the command line (argv[0] is the program) into *options.
int render_parse(int argc, const char* const* argv, RenderOptions* options, std::string* message);
// Resets the headless machine and the plot settings, sets them from `options` as the set-up
// dialogs do, and runs the plot as an interactive plot run does up to its saved picture. Returns
// 0, or -1 with a one-line reason in *error. The picture stays on the emulated screen (g_pc).
int render_picture(const RenderOptions& options, std::string* error);
