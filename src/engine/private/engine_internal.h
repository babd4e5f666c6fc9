// Inside the fast plot engine: the job its workers share, the per-instruction-set kernels and the
// scalar orbit replay. Pixel coordinates (column, row) with row 0 at the bottom of the picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/engine.h"

// Instruction sets a kernel is built for, narrowest first. ORDER: engine_isa_names.
enum EngineIsa { ENGINE_ISA_SCALAR = 0, ENGINE_ISA_SSE2 = 1, ENGINE_ISA_AVX2 = 2, ENGINE_ISA_COUNT = 3 };

// A pixel's step count as a column keeps it: n is at most max(K, 1), and K is 16 bits. Half the
// bytes of 32-bit counts, so that a picture's columns take 180 pages instead of 290, each first
// touched while the picture is computed and freed again at the end of a process.
using EngineStep = int16_t;
static_assert(std::numeric_limits<decltype(EngineFractal::k)>::max() <=
                  std::numeric_limits<EngineStep>::max(),
              "every n up to the largest K fits");

// One column's results, in the scratch of the worker that computed it: what that worker counts
// while it computes the column, then each pixel's n (its step count) and colour, row 0 first.
// Read by the plotting thread once the column is done. Each part starts a cache line.
struct alignas(64) EngineColumn {
    int32_t index;       // which column of the picture
    int32_t left;        // pixels still under way
    int32_t deepest;     // the largest n of its pixels
    int64_t iterations;  // the sum of the n of its pixels
    EngineStep* steps;
    uint8_t* colours;
};

// The columns one worker computes, kept from picture to picture. Each worker writes only into its
// own scratch, which therefore stays in its own core's cache: a buffer shared by all would have
// each picture's writes fetch every line from whichever core wrote it the picture before, and
// neighbouring columns of different workers would share lines.
struct alignas(64) EngineScratch {
    struct FreeBlock {
        void operator()(uint8_t* p) const;
    };
    std::vector<std::unique_ptr<uint8_t[], FreeBlock>> blocks;  // ENGINE_BLOCK_COLUMNS each
    int rows            = -1;                                   // the rows the blocks are laid out for
    size_t column_bytes = 0;
    int used            = 0;  // columns handed out in the current picture (the worker sets it to 0)
    // The plotting thread's only: a run of finished columns turned into rows of dots, the way the
    // screen takes them, top row first; `drawing_bytes` long.
    std::unique_ptr<uint8_t[], FreeBlock> drawing;
    size_t drawing_bytes = 0;

    // The next free column, laid out for `rows` rows, or null when memory ran out.
    EngineColumn* take(int rows);

    // A kernel's working memory beside the columns (too large for a thread's stack on the web
    // page), kept from picture to picture: at least `bytes`, 64-byte aligned, or null when
    // memory ran out.
    void* work_space(size_t bytes);
    std::unique_ptr<uint8_t[], FreeBlock> work;
    size_t work_bytes = 0;
};
constexpr int ENGINE_BLOCK_COLUMNS = 8;

// The coefficient of the last term, y^d, in the expansion of (x + iy)^d: 1 or -1, the real sign
// of i^d (the kernels are specialised for it).
constexpr int engine_last_coef(int degree) { return degree % 4 >= 2 ? -1 : 1; }

// Everything a worker needs to compute pixels, read-only while a picture is computed, plus the
// shared counters through which workers take columns and publish finished ones. Whole cache
// lines: every worker reads it all the time, so nothing that changes may share its lines.
struct alignas(64) EngineJob {
    EngineFractal fractal;  // what is computed, as the picture or the grid gives it
    int columns, rows;
    int first_row;     // the row number of row 0 (0 but in a tile of a grid)
    int first_column;  // the column number of column 0 (likewise)
    // The record's limits and terms as the kernels take them.
    int32_t limit;                       // iterations after which a pixel stops: K, at least 1
    double bound;                        // M as a double
    double coef[ENGINE_MAX_DEGREE + 1];  // the term coefficients as doubles
    const uint8_t* colours;              // colours[n]: the colour of a pixel after n steps
    double* orbit_x;                     // the orbit tables the final state goes into
    double* orbit_y;
    int orbit_points;

    // Where each column's results are, set by the worker that takes the column (before its
    // done flag).
    EngineColumn** column_at;

    std::atomic<int>* next_column;     // the next column no worker has taken yet
    std::atomic<int32_t>* done;        // one flag per column: ENGINE_COLUMN_* below
    std::atomic<bool>* stop;           // set when the picture is abandoned: workers drop their work
    std::atomic<bool>* out_of_memory;  // set with stop when a worker found no memory for a column

    // Called by the worker running on the plotting thread whenever it has finished a column (and
    // now and then while a long column is under way), so that finished columns reach the screen
    // in order while that thread computes too. Null for the other workers.
    void (*on_progress)(void* context);
    void* progress_context;
    // The plotting thread takes no new column once fewer than this are left: its own columns
    // hold up the drawing of all later ones, and at the end of a picture it has to draw those
    // the others finish, so it leaves them the last few and is free to draw them at once.
    int plotter_leaves;
    // A worker of the pool takes no more than this many columns of the job (0: no bound), so that
    // no worker's scratch grows to a whole tile when the others are held up; the thread that
    // hands out the tile has no bound and takes what is left.
    int column_cap;
};

// The states of a column's done flag. A picture ended by a worker that found no memory marks
// every column not done as abandoned, so that the plotting thread, which may be waiting for
// any of them, wakes up and ends the picture too.
constexpr int32_t ENGINE_COLUMN_PENDING   = 0;
constexpr int32_t ENGINE_COLUMN_DONE      = 1;  // set (release) once all its pixels are in
constexpr int32_t ENGINE_COLUMN_ABANDONED = -1;

inline void engine_abandon_columns(const EngineJob& job) {
    for (int c = 0; c < job.columns; ++c) {
        int32_t pending = ENGINE_COLUMN_PENDING;
        if (job.done[c].compare_exchange_strong(pending, ENGINE_COLUMN_ABANDONED, std::memory_order_release))
            job.done[c].notify_all();
    }
}

// One worker's share: takes columns from job.next_column until none is left or job.stop is set,
// and computes them into its own scratch.
using EngineWorkerFn = void (*)(const EngineJob& job, EngineScratch& scratch);

// The kernel of instruction set `isa` for `degree` (ENGINE_MIN_DEGREE to ENGINE_MAX_DEGREE), or
// null when that set was not built into this program.
EngineWorkerFn engine_kernel(EngineIsa isa, int degree);

// kernels_<isa>.cpp: each instruction set's kernels are one source file compiled in
// ENGINE_KERNEL_PARTS parts (the build defines ENGINE_PART for each), part engine_kernel_part(d)
// holding degree d, so that a build compiles them in parallel (every degree is its own large
// instantiation). Each part returns its table, indexed by degree and null outside the part, or
// null when its instruction set is not built into this program.
constexpr int ENGINE_KERNEL_PARTS = 5;
// Degree 2, whose kernel is a worker of its own, alone in the last part: the compiler's budget
// for inlining is a file's, so that in a part of its own its code leaves the choices made for
// the other degrees as they are. The others by d % 4.
constexpr int engine_kernel_part(int degree) {
    return degree == 2 ? ENGINE_KERNEL_PARTS - 1 : degree % (ENGINE_KERNEL_PARTS - 1);
}
const EngineWorkerFn* engine_kernels_scalar_0(void);
const EngineWorkerFn* engine_kernels_scalar_1(void);
const EngineWorkerFn* engine_kernels_scalar_2(void);
const EngineWorkerFn* engine_kernels_scalar_3(void);
const EngineWorkerFn* engine_kernels_scalar_4(void);
const EngineWorkerFn* engine_kernels_sse2_0(void);
const EngineWorkerFn* engine_kernels_sse2_1(void);
const EngineWorkerFn* engine_kernels_sse2_2(void);
const EngineWorkerFn* engine_kernels_sse2_3(void);
const EngineWorkerFn* engine_kernels_sse2_4(void);
const EngineWorkerFn* engine_kernels_avx2_0(void);
const EngineWorkerFn* engine_kernels_avx2_1(void);
const EngineWorkerFn* engine_kernels_avx2_2(void);
const EngineWorkerFn* engine_kernels_avx2_3(void);
const EngineWorkerFn* engine_kernels_avx2_4(void);

// The widest instruction set this processor runs, and its name ("scalar", "sse2", "avx2").
EngineIsa engine_best_isa(void);
const char* engine_isa_name(EngineIsa isa);

// How many vectors of `lanes` pixels one worker interleaves for `degree`: more for low degrees,
// whose single step is too short to hide the latency of its dependency chain. At degree 2 the
// kernel holds three values per vector rather than four, which leaves room for a fourth vector.
constexpr int engine_vectors(int degree, int lanes) {
    if (lanes == 1) return degree <= 6 ? 8 : 4;
#if defined(__wasm__)
    // On the page the browser keeps the values in 16 vector registers: above degree 10, five
    // vectors hold 20 through the sums (y, its power and two sums each) and it spills six sums at
    // every term; four spill two, as fast on one thread and faster on all workers; three leave
    // the latency of the chains unhidden.
    if (lanes == 2) return degree <= 10 ? 6 : 4;
#endif
    if (lanes == 2) return degree <= 10 ? 6 : 5;
    return degree == 2 ? 4 : degree <= 10 ? 3 : degree <= 30 ? 5 : 4;
}

// How many of a worker's `width` lanes must have escaped before it stops stepping to give them
// new pixels (see EngineKernel::run_steps). At degree 2 or 3 a step is so short that handing out
// pixels costs more than lanes idling: most lanes; at high degrees each lane at once. Measured.
constexpr int engine_stop_batch(int degree, int width) {
    const int batch = degree <= 3 ? width * 5 / 6 : degree <= 8 ? width / 4 : 1;
    return batch > 0 ? batch : 1;
}

// Lanes per vector of `isa`, and pixels its kernel computes side by side on one thread.
int engine_isa_lanes(EngineIsa isa);
int engine_kernel_width(EngineIsa isa, int degree);

// final_state.cpp: replays one pixel's orbit one point at a time with the same roundings as the
// kernels. Writes the points with index above `keep_below - 1`, i.e. keep_below to n, into the
// job's orbit tables (points already there from a later pixel stay), and returns n; *modulus_sq
// gets the squared modulus of the last point.
int32_t engine_replay_pixel(const EngineJob& job, int column, int row, int32_t keep_below,
                            double* modulus_sq);
// Leaves the reference's final state of a picture whose columns up to `last_column` are done:
// the orbit tables, and the last pixel's squared modulus and colour in *outcome. `deepest` is
// the largest n of the pixels up to the last one.
void engine_leave_final_state(const EngineJob& job, int last_column, int32_t deepest, EngineOutcome* outcome);

// Test and benchmark hooks (engine.cpp): force an instruction set (ENGINE_ISA_COUNT: the best
// one, the default); the instruction set the last fast picture ran on.
void engine_force_isa(EngineIsa isa);
EngineIsa engine_last_isa(void);

// Multiplications and additions one iteration of a degree-d kernel makes per pixel: the powers
// x^3..x^d and y^3..y^d, coef * x^(d-i) and its product with y^i, the squares of the new point
// (which are next step's x^2 and y^2); the term additions, P + and Q +, and the modulus.
constexpr int engine_muls_per_iteration(int degree) { return 4 * degree - 3; }
constexpr int engine_adds_per_iteration(int degree) { return degree + 4 - (degree % 2 == 0 ? 1 : 0); }
