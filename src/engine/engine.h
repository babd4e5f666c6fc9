// The fast plot engine: the reference computation's pictures, bit for bit, computed by vector
// kernels on a pool of worker threads and drawn column by column with a key check after each.
// Pixel (column, row) of a picture has row 0 at the bottom; the screen row of picture row r is
// top_row - r. Calls src/graphics, src/console (key codes) and src/machine only.
#pragma once

#include <atomic>
#include <cstdint>

// Lowest and highest degree the engine has kernels for.
constexpr int ENGINE_MIN_DEGREE = 2;
constexpr int ENGINE_MAX_DEGREE = 50;

// What the engine computes at every pixel, the same for a picture and for a tile of a grid: the
// map z^d + c by its terms, the limits of an orbit, and the plane (pixel (column, row) lies at
// column * step_x + min_x, row * step_y + min_y). The plot core builds it from the plot settings
// in one place (plot_engine_fractal).
struct EngineFractal {
    int degree;                           // ENGINE_MIN_DEGREE to ENGINE_MAX_DEGREE
    int16_t k;                            // K: the most steps of a pixel (below 1: one step)
    int16_t m;                            // M: a point escapes when its squared modulus is above
    int64_t coef[ENGINE_MAX_DEGREE + 1];  // term i is coef[i] * x^(degree-i) * y^i
    bool mandelbrot;                      // c varies per pixel and point 0 is (0, 0)
    double step_x, step_y;                // between neighbouring columns and rows
    double min_x, min_y;                  // column 0 and row 0
    double c_x, c_y;                      // the constant of a Julia set
};

// One picture to compute, with everything the reference computation reads for it.
struct EnginePicture {
    EngineFractal fractal;
    int columns, rows;  // pixels, as the reference's loops run them
    // The colour of a pixel whose orbit stopped after n steps is colours[n], n from 1 to
    // max(k, 1): the plot core's colour rule, which the engine does not know.
    const uint8_t* colours;
    int16_t top_row;  // screen row of picture row 0
    int threads;      // worker threads; 0 means one per core
    // The orbit tables the last pixels' orbits are left in, `orbit_points` entries each.
    double* orbit_x;
    double* orbit_y;
    int orbit_points;
};

// How a picture went. Screen, keys and orbit tables are left as the reference leaves them.
struct EngineOutcome {
    int result;          // what the reference returns: 1 for ESC, else 0
    bool stopped;        // a key (ESC or q) ended the picture
    int last_column;     // the last column drawn, -1 when none was
    double modulus_sq;   // of the last pixel computed (when a column was drawn)
    int32_t last_steps;  // the steps of that pixel's orbit
};

enum EngineStatus {
    ENGINE_DONE          = 0,  // the picture is drawn (or ended by a key)
    ENGINE_UNSUPPORTED   = 1,  // no kernel for it: nothing was drawn, the reference must run
    ENGINE_OUT_OF_MEMORY = 2,  // memory ran out: the picture ended where it was
};

// engine.cpp
EngineStatus engine_compute(const EnginePicture& picture, EngineOutcome* outcome);
// Program-start state: stops the worker threads and gives back every buffer the engine keeps.
void engine_reset(void);

// Starts a picture on the pool's threads alone, nothing drawn and no key checked, so that it is
// under way while the plotting thread still does something else (a dialog's closing effect).
// The next engine_compute of exactly the same picture (the same colours included) takes it over:
// it draws the columns already done and computes the rest, with the key checks where they always
// are; any other call of the engine stops it first. The colours are copied. Nothing is started
// (false) when the picture has no kernel, would compute on one thread, or the heap's fault
// counter is armed: the engine's allocations then keep their place among the program's.
bool engine_prefetch(const EnginePicture& picture);
// Stops a picture engine_prefetch started that nobody took over and gives back what it holds.
void engine_drop_prefetch(void);
// Where the program's code is compiled while it runs (WebAssembly in a browser), a function is
// first compiled quickly, and well only once it has run a while; the kernel of a picture is
// called once per thread and picture, so the first picture of a degree would run all through on
// its quick compile (five to six times slower at degree 50). engine_warm starts `picture`, a small
// stand-in of the degree and kind to come whose pixels all run their K steps, as engine_prefetch
// does, so that the kernel has run a while before the real picture; the picture after it stops
// it, as any picture stops a prefetched one. Elsewhere it starts nothing (false).
constexpr bool ENGINE_WARMS =
#if defined(__wasm__)
    true;
#else
    false;
#endif
bool engine_warm(const EnginePicture& picture);
// Turns engine_warm on or off (program start: ENGINE_WARMS), for tests of the warmed path.
void engine_set_warming(bool on);
// Test figures: pictures engine_prefetch started (those of engine_warm among them), taken over by
// engine_compute, and stopped, and those of engine_warm.
struct EnginePrefetchFigures {
    int64_t started, adopted, dropped, warming;
};
EnginePrefetchFigures engine_prefetch_figures(void);

// Test and benchmark figures of the last picture: the threads it ran on and the iterations its
// drawn pixels made.
int engine_last_threads(void);
int64_t engine_last_iterations(void);

// A tile of a grid of any size (a band of whole rows, or a part of one), without a screen or key
// checks: the step count of every pixel, exactly as the reference computes it for the pixel of
// that column and row (x = column * step_x + min_x, y = row * step_y + min_y; row 0 at the
// bottom, as in a picture), on the same kernels and worker pool as a picture.
struct EngineGrid {
    EngineFractal fractal;      // its minima those of column 0 and row 0 of the grid (not of the tile)
    int first_column, columns;  // the tile: columns first_column to first_column + columns - 1
    int first_row, rows;        // and rows first_row to first_row + rows - 1 of the grid
    int threads;                // worker threads; 0 means one per core
    // When this turns true (a signal handler may set it) the tile ends unfinished; may be null.
    const std::atomic<bool>* cancel;
};

enum EngineGridStatus {
    ENGINE_GRID_DONE          = 0,  // every step count of the tile is in the buffer
    ENGINE_GRID_UNSUPPORTED   = 1,  // no kernel for it: nothing was computed
    ENGINE_GRID_OUT_OF_MEMORY = 2,  // memory ran out: the buffer holds no whole tile
    ENGINE_GRID_CANCELLED     = 3,  // *cancel turned true: the buffer holds no whole tile
};

// Computes the step counts of the tile into `steps`: rows x columns of them, row by row from
// row first_row up, each row from column first_column. The engine's threads and buffers are
// kept for the next tile, as from picture to picture.
EngineGridStatus engine_compute_grid(const EngineGrid& grid, int32_t* steps);
// The same tile as colours: colour_of[n] of each pixel whose orbit stopped after n steps
// (colour_of holds max(k, 1) + 1 entries), row by row from row first_row up, row i of the tile
// starting at colours + i * stride. The plotting thread puts finished columns in place while the
// others still compute.
EngineGridStatus engine_compute_grid_colours(const EngineGrid& grid, const uint8_t* colour_of,
                                             uint8_t* colours, size_t stride);
