// The fast plot engine: the reference computation's pictures, bit for bit, computed by vector
// kernels on a pool of worker threads. Workers take whole columns and leave each pixel's step
// count in a column-major scratch buffer of their own; the plotting thread computes too (all but
// the last few columns), and draws the finished columns in order, looking for a key after every
// column exactly where the reference does. Pixel (column, row) has row 0 at the bottom.
#include "engine/engine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33)) && \
    (defined(__x86_64__) || defined(__i386__))
#include <sys/platform/x86.h>
#define ENGINE_LIBC_CPU_FEATURES 1
#else
#define ENGINE_LIBC_CPU_FEATURES 0
#endif

#include "engine/private/engine_internal.h"
#include "engine/private/plotter.h"
#include "engine/private/pool.h"
#include "machine/pc.h"

namespace {

// ORDER: EngineIsa.
constexpr const char* engine_isa_names[] = {
    "scalar",
    "sse2",
    "avx2",
};
static_assert(sizeof(engine_isa_names) / sizeof(engine_isa_names[0]) == ENGINE_ISA_COUNT);

// A value alone on its cache line(s), so that writes to what lies beside it never slow down the
// cores that read it.
template <class T>
struct alignas(64) OwnLine {
    T value{};
};

// The counters the workers share while a picture is computed. Each on a cache line of its
// own: every worker takes columns from the one, and looks at the other after every few pixels;
// sharing a line, each taking of a column would cost all others a miss.
struct SharedCounters {
    OwnLine<std::atomic<int>> next_column;
    OwnLine<std::atomic<bool>> stop;
    std::atomic<bool> out_of_memory{false};
};

// A picture the pool computes ahead of its engine_compute: the job, its counters and a copy of
// its colours, which the workers read, kept here until the pool is through with them.
struct Prefetch {
    EnginePicture picture;  // as given, but its colours those below
    std::unique_ptr<uint8_t[]> colours;
    EngineJob job;
    SharedCounters counters;
    EngineWorkerFn kernel = nullptr;
    EngineIsa isa         = ENGINE_ISA_COUNT;
    int threads           = 0;  // the pool's threads on it, plus the plotting thread to come
    EnginePool* pool      = nullptr;

    Prefetch()                           = default;
    Prefetch(const Prefetch&)            = delete;
    Prefetch& operator=(const Prefetch&) = delete;
    // The pool's threads must be through with the job before it goes.
    ~Prefetch() {
        if (!pool) return;
        counters.stop.value.store(true, std::memory_order_relaxed);
        pool->wait_idle();
    }
};

// The engine's state between pictures: the pool, the scratch buffers (kept to avoid
// reallocating them per picture), the column tables and the test figures.
struct EngineState {
    std::unique_ptr<EnginePool> pool;
    // One scratch per worker, the plotting thread's first; each worker keeps its own from
    // picture to picture.
    std::vector<std::unique_ptr<EngineScratch>> scratch;
    std::vector<EngineScratch*> scratch_list;
    std::vector<EngineColumn*> column_at;
    std::unique_ptr<std::atomic<int32_t>[]> done;
    size_t done_size        = 0;
    EngineIsa forced        = ENGINE_ISA_COUNT;
    int last_threads        = 0;
    EngineIsa last_isa      = ENGINE_ISA_COUNT;
    int64_t last_iterations = 0;
    EnginePrefetchFigures prefetch_figures{0, 0, 0, 0};
    bool warming = ENGINE_WARMS;  // engine_warm starts its picture
    // A picture under way on the pool that no engine_compute has taken over yet. Last: at the
    // end of the program it is stopped before the pool and the buffers its workers write go.
    std::unique_ptr<Prefetch> prefetch;
};
EngineState g_engine_state;

int core_count(void) { return pc_host_cores(); }

// How many of the last columns the plotting thread leaves to the other workers (see
// EngineJob::plotter_leaves): a few per worker, enough for it to draw what they finish meanwhile.
int plotter_leaves(int threads) { return threads == 1 ? 0 : 3 * threads; }

// ORDER: EngineIsa. The parts of each instruction set's kernels (see kernels_<isa>.cpp): the
// kernel of degree d is in the table of part engine_kernel_part(d). Each part's table is a
// constant the compiler builds, so reading it needs no lock.
using EnginePartFn                                             = const EngineWorkerFn* (*)(void);
constexpr EnginePartFn engine_isa_parts[][ENGINE_KERNEL_PARTS] = {
    {engine_kernels_scalar_0, engine_kernels_scalar_1, engine_kernels_scalar_2, engine_kernels_scalar_3,
     engine_kernels_scalar_4},
    {engine_kernels_sse2_0, engine_kernels_sse2_1, engine_kernels_sse2_2, engine_kernels_sse2_3,
     engine_kernels_sse2_4},
    {engine_kernels_avx2_0, engine_kernels_avx2_1, engine_kernels_avx2_2, engine_kernels_avx2_3,
     engine_kernels_avx2_4},
};
static_assert(sizeof(engine_isa_parts) / sizeof(engine_isa_parts[0]) == ENGINE_ISA_COUNT);
static_assert(ENGINE_KERNEL_PARTS == 5, "engine_isa_parts lists five parts per instruction set");

// Whether every part of an instruction set is built into this program. The AVX2 parts may be
// asked only when the processor runs AVX2.
bool isa_built(EngineIsa isa) {
    for (EnginePartFn part : engine_isa_parts[isa])
        if (!part()) return false;
    return true;
}

// Whether this processor runs the instruction set.
bool isa_runs(EngineIsa isa) {
#if defined(__x86_64__) || defined(__i386__)
#if ENGINE_LIBC_CPU_FEATURES
    // What the C library found at its start (the processor's and the system's support, the
    // vector registers saved): the compiler's runtime would ask the processor again at every
    // start of every program, which takes tens of microseconds on a virtual machine.
    if (isa == ENGINE_ISA_AVX2) return CPU_FEATURE_ACTIVE(AVX2);
#else
    if (isa == ENGINE_ISA_AVX2) return __builtin_cpu_supports("avx2");
#endif
    return true;
#else
    return isa != ENGINE_ISA_AVX2;
#endif
}

// Whether the picture's terms are those the kernels are specialised for: the first
// coefficient 1 and the last the real sign of i^d.
bool terms_fit_kernels(const EngineFractal& f) {
    return f.coef[0] == 1 && f.coef[f.degree] == engine_last_coef(f.degree);
}

// The kernel the picture runs on: that of the forced instruction set if it has one, else of
// the best; null when the picture is not made for the kernels.
EngineWorkerFn choose_kernel(const EnginePicture& picture, EngineIsa* isa) {
    const int degree = picture.fractal.degree;
    if (degree < ENGINE_MIN_DEGREE || degree > ENGINE_MAX_DEGREE) return nullptr;
    if (picture.columns < 0 || picture.rows < 0 || !terms_fit_kernels(picture.fractal)) return nullptr;
    const EngineState& e  = g_engine_state;
    *isa                  = e.forced < ENGINE_ISA_COUNT ? e.forced : engine_best_isa();
    EngineWorkerFn kernel = engine_kernel(*isa, degree);
    if (!kernel) {
        *isa   = engine_best_isa();
        kernel = engine_kernel(*isa, degree);
    }
    return kernel;
}

// What every worker reads of the picture.
EngineJob make_job(const EnginePicture& picture) {
    EngineJob job = {};
    job.fractal   = picture.fractal;
    job.columns   = picture.columns;
    job.rows      = picture.rows;
    job.limit     = std::max<int32_t>(picture.fractal.k, 1);
    job.bound     = static_cast<double>(picture.fractal.m);
    for (int i = 0; i <= ENGINE_MAX_DEGREE; ++i) job.coef[i] = static_cast<double>(picture.fractal.coef[i]);
    job.colours      = picture.colours;
    job.orbit_x      = picture.orbit_x;
    job.orbit_y      = picture.orbit_y;
    job.orbit_points = picture.orbit_points;
    return job;
}

int thread_count(const EnginePicture& picture) {
    const int wanted = picture.threads > 0 ? picture.threads : core_count();
    return std::max(1, std::min({wanted, picture.columns, 1024}));
}

// Room in the plotting thread's scratch for a run of `rows` rows as rows of dots; false when
// memory ran out.
bool room_for_drawing(EngineScratch& scratch, int rows) {
    const size_t bytes = static_cast<size_t>(rows) * ENGINE_DRAW_RUN;
    if (rows == 0 || (scratch.drawing && scratch.drawing_bytes >= bytes)) return true;
    scratch.drawing.reset(static_cast<uint8_t*>(pc_host_alloc(bytes)));
    scratch.drawing_bytes = scratch.drawing ? bytes : 0;
    return scratch.drawing != nullptr;
}

// A scratch for each of `threads` workers, room for the drawing, and the column tables for
// `columns` columns, all pending; false when memory ran out.
bool prepare_buffers(int threads, int columns, int rows) {
    EngineState& e = g_engine_state;
    try {
        while (static_cast<int>(e.scratch.size()) < threads) {
            e.scratch.push_back(std::make_unique<EngineScratch>());
            e.scratch_list.push_back(e.scratch.back().get());
        }
        // Not cleared: the worker that takes a column sets where its results are before the column
        // counts as done, and only done columns are read.
        e.column_at.resize(static_cast<size_t>(columns));
        if (e.done_size < static_cast<size_t>(columns) || !e.done) {
            e.done      = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(columns) + 1);
            e.done_size = static_cast<size_t>(columns) + 1;
        }
        for (int c = 0; c < columns; ++c)
            e.done[c].store(rows == 0 ? ENGINE_COLUMN_DONE : ENGINE_COLUMN_PENDING,
                            std::memory_order_relaxed);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return room_for_drawing(*e.scratch[0], rows);
}

void attach_counters(EngineJob& job, SharedCounters& counters) {
    EngineState& e = g_engine_state;
    counters.next_column.value.store(0, std::memory_order_relaxed);
    counters.stop.value.store(false, std::memory_order_relaxed);
    job.column_at     = e.column_at.data();
    job.done          = e.done.get();
    job.next_column   = &counters.next_column.value;
    job.stop          = &counters.stop.value;
    job.out_of_memory = &counters.out_of_memory;
}

// Makes sure the pool has stopped working on the job even if drawing throws (a test front end
// that runs out of keys, the end of the program): the workers must not outlive the buffers
// they write.
struct PoolGuard {
    EnginePool* pool        = nullptr;
    std::atomic<bool>* stop = nullptr;
    ~PoolGuard() {
        if (!pool) return;
        stop->store(true, std::memory_order_relaxed);
        pool->wait_idle();
    }
};

// Hands the job to the pool (when more than one thread computes), and returns how many threads
// compute it, the plotting thread included.
int start_pool(const EngineJob& job, EngineWorkerFn kernel, int threads, PoolGuard& guard) {
    if (threads == 1 || job.rows == 0) return threads;
    EngineState& e = g_engine_state;
    if (!e.pool) e.pool = std::make_unique<EnginePool>();
    guard.pool = e.pool.get();
    guard.stop = job.stop;
    return 1 + e.pool->start(&job, kernel, e.scratch_list.data() + 1, threads - 1);
}

// The number of colours a picture reads: colours[0] to colours[max(k, 1)].
size_t colour_count(const EngineFractal& f) { return static_cast<size_t>(std::max<int>(f.k, 1)) + 1; }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_fractal(const EngineFractal& a, const EngineFractal& b) {
    for (int i = 0; i <= ENGINE_MAX_DEGREE; ++i)
        if (a.coef[i] != b.coef[i]) return false;
    return a.degree == b.degree && a.k == b.k && a.m == b.m && a.mandelbrot == b.mandelbrot &&
           same_bits(a.step_x, b.step_x) && same_bits(a.step_y, b.step_y) && same_bits(a.min_x, b.min_x) &&
           same_bits(a.min_y, b.min_y) && same_bits(a.c_x, b.c_x) && same_bits(a.c_y, b.c_y);
}

// Whether the prefetched picture is `picture` in every value the engine reads, on the kernel it
// would choose now.
bool prefetch_matches(const Prefetch& ahead, const EnginePicture& picture, EngineWorkerFn kernel) {
    const EnginePicture& a = ahead.picture;
    return kernel == ahead.kernel && same_fractal(a.fractal, picture.fractal) &&
           a.columns == picture.columns && a.rows == picture.rows && a.top_row == picture.top_row &&
           a.threads == picture.threads && a.orbit_x == picture.orbit_x && a.orbit_y == picture.orbit_y &&
           a.orbit_points == picture.orbit_points &&
           std::memcmp(a.colours, picture.colours, colour_count(picture.fractal)) == 0;
}

// The prefetched picture when it is `picture` on `kernel`, else null (any other is stopped).
std::unique_ptr<Prefetch> take_prefetch(const EnginePicture& picture, EngineWorkerFn kernel) {
    EngineState& e = g_engine_state;
    if (!e.prefetch) return nullptr;
    if (kernel && prefetch_matches(*e.prefetch, picture, kernel) &&
        !e.prefetch->counters.out_of_memory.load(std::memory_order_relaxed)) {
        ++e.prefetch_figures.adopted;
        return std::move(e.prefetch);
    }
    engine_drop_prefetch();
    return nullptr;
}

// The plotting thread's share: its own columns, drawing the finished ones in between, then the
// rest of the columns as the other workers finish them.
void compute_and_draw(const EngineJob& job, EngineWorkerFn kernel, int threads, EnginePlotter& plotter) {
    if (job.rows > 0) {
        EngineJob own        = job;
        own.on_progress      = engine_draw_ready;
        own.progress_context = &plotter;
        own.plotter_leaves   = plotter_leaves(threads);
        kernel(own, *g_engine_state.scratch[0]);
    }
    while (!plotter.ended && plotter.next < job.columns) {
        if (job.out_of_memory->load(std::memory_order_relaxed)) break;
        engine_wait_while(job.done[plotter.next], ENGINE_COLUMN_PENDING);
        engine_draw_ready(&plotter);
    }
}

// The figures of the drawn columns, from the workers' tallies (the scratch buffers, written by
// other cores, are not walked again on this thread); returns the deepest n among them.
int32_t tally_drawn_columns(const EngineJob& job, int last_column) {
    EngineState& e    = g_engine_state;
    e.last_iterations = 0;
    int32_t deepest   = 0;
    for (int c = 0; job.rows > 0 && c <= last_column; ++c) {
        e.last_iterations += job.column_at[c]->iterations;
        deepest = std::max(deepest, job.column_at[c]->deepest);
    }
    return deepest;
}

// What the reference leaves after the drawn columns: the figures, the outcome and the final
// state.
void finish_picture(const EngineJob& job, const EnginePlotter& plotter, EngineIsa isa,
                    EngineOutcome* outcome) {
    EngineState& e        = g_engine_state;
    e.last_isa            = isa;
    const int32_t deepest = tally_drawn_columns(job, plotter.last_column);
    outcome->result       = plotter.result;
    outcome->stopped      = plotter.ended;
    outcome->last_column  = plotter.last_column;
    if (plotter.last_column >= 0 && job.rows > 0)
        engine_leave_final_state(job, plotter.last_column, deepest, outcome);
}

}  // namespace

void EngineScratch::FreeBlock::operator()(uint8_t* p) const { pc_host_free(p); }

EngineColumn* EngineScratch::take(int column_rows) {
    const auto whole_lines   = [](size_t bytes) { return (bytes + 63) / 64 * 64; };
    const size_t steps_bytes = whole_lines(sizeof(EngineStep) * static_cast<size_t>(column_rows));
    if (column_rows != rows) {
        // Laid out for pictures of another height: start afresh.
        blocks.clear();
        rows         = column_rows;
        column_bytes = sizeof(EngineColumn) + steps_bytes + whole_lines(static_cast<size_t>(rows));
        used         = 0;
    }
    const size_t block = static_cast<size_t>(used / ENGINE_BLOCK_COLUMNS);
    if (block == blocks.size()) {
        void* p = pc_host_alloc(column_bytes * ENGINE_BLOCK_COLUMNS);
        if (!p) return nullptr;
        try {
            blocks.emplace_back(static_cast<uint8_t*>(p));
        } catch (const std::bad_alloc&) {
            pc_host_free(p);
            return nullptr;
        }
    }
    uint8_t* at = blocks[block].get() + column_bytes * static_cast<size_t>(used % ENGINE_BLOCK_COLUMNS);
    ++used;
    EngineColumn* column = new (at) EngineColumn{};
    column->steps        = reinterpret_cast<EngineStep*>(at + sizeof(EngineColumn));
    column->colours      = at + sizeof(EngineColumn) + steps_bytes;
    return column;
}

void* EngineScratch::work_space(size_t bytes) {
    if (!work || work_bytes < bytes) {
        work.reset(static_cast<uint8_t*>(pc_host_alloc(bytes)));
        work_bytes = work ? bytes : 0;
    }
    return work.get();
}

const char* engine_isa_name(EngineIsa isa) {
    return isa >= 0 && isa < ENGINE_ISA_COUNT ? engine_isa_names[isa] : "none";
}

EngineIsa engine_best_isa(void) {
    if (isa_runs(ENGINE_ISA_AVX2) && isa_built(ENGINE_ISA_AVX2)) return ENGINE_ISA_AVX2;
    if (isa_built(ENGINE_ISA_SSE2)) return ENGINE_ISA_SSE2;
    return ENGINE_ISA_SCALAR;
}

EngineWorkerFn engine_kernel(EngineIsa isa, int degree) {
    if (degree < ENGINE_MIN_DEGREE || degree > ENGINE_MAX_DEGREE) return nullptr;
    if (isa < 0 || isa >= ENGINE_ISA_COUNT || !isa_runs(isa)) return nullptr;
    const EngineWorkerFn* table = engine_isa_parts[isa][engine_kernel_part(degree)]();
    return table ? table[degree] : nullptr;
}

int engine_isa_lanes(EngineIsa isa) { return isa == ENGINE_ISA_AVX2 ? 4 : isa == ENGINE_ISA_SSE2 ? 2 : 1; }

int engine_kernel_width(EngineIsa isa, int degree) {
    return engine_isa_lanes(isa) * engine_vectors(degree, engine_isa_lanes(isa));
}

void engine_force_isa(EngineIsa isa) { g_engine_state.forced = isa; }

EngineIsa engine_last_isa(void) { return g_engine_state.last_isa; }

int engine_last_threads(void) { return g_engine_state.last_threads; }

int64_t engine_last_iterations(void) { return g_engine_state.last_iterations; }

void engine_reset(void) {
    // The pool's threads stop working on a prefetched picture before the pool and its buffers go.
    engine_drop_prefetch();
    g_engine_state = EngineState{};
}

bool engine_prefetch(const EnginePicture& picture) {
    engine_drop_prefetch();
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A page without worker threads: the plotting thread is the only one to compute.
    (void)picture;
    return false;
#else
    // An armed fault counter refuses the n-th allocation from now: the engine's allocations must
    // come where they always come, in engine_compute.
    if (g_pc.heap_alloc_fail_at >= 0) return false;
    EngineIsa isa       = ENGINE_ISA_COUNT;
    EngineWorkerFn kern = choose_kernel(picture, &isa);
    const int threads   = kern ? thread_count(picture) : 1;
    if (threads == 1 || picture.rows == 0) return false;
    EngineState& e = g_engine_state;
    std::unique_ptr<Prefetch> ahead;
    try {
        ahead          = std::make_unique<Prefetch>();
        const size_t n = colour_count(picture.fractal);
        ahead->colours = std::make_unique<uint8_t[]>(n);
        std::memcpy(ahead->colours.get(), picture.colours, n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ahead->picture         = picture;
    ahead->picture.colours = ahead->colours.get();
    ahead->kernel          = kern;
    ahead->isa             = isa;
    ahead->job             = make_job(ahead->picture);
    if (!prepare_buffers(threads, ahead->job.columns, ahead->job.rows)) return false;
    attach_counters(ahead->job, ahead->counters);
    if (!e.pool) {
        try {
            e.pool = std::make_unique<EnginePool>();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    ahead->pool = e.pool.get();
    try {
        ahead->threads = 1 + e.pool->start(&ahead->job, kern, e.scratch_list.data() + 1, threads - 1);
    } catch (const std::bad_alloc&) {
        return false;  // the threads already on it are stopped as `ahead` goes
    }
    e.prefetch = std::move(ahead);
    ++e.prefetch_figures.started;
    return true;
#endif
}

bool engine_warm(const EnginePicture& picture) {
    if (!g_engine_state.warming) return false;
    const bool started = engine_prefetch(picture);
    if (started) ++g_engine_state.prefetch_figures.warming;
    return started;
}

void engine_set_warming(bool on) { g_engine_state.warming = on; }

void engine_drop_prefetch(void) {
    EngineState& e = g_engine_state;
    if (!e.prefetch) return;
    e.prefetch.reset();  // stops the pool's threads on it and waits for them
    ++e.prefetch_figures.dropped;
}

EnginePrefetchFigures engine_prefetch_figures(void) { return g_engine_state.prefetch_figures; }

namespace {

// The rest of a picture the pool has been computing since engine_prefetch: the plotting
// thread's share and the drawing, as when the picture starts here.
EngineStatus draw_prefetched(Prefetch& ahead, const EnginePicture& picture, EngineOutcome* outcome) {
    EngineState& e = g_engine_state;
    EngineJob& job = ahead.job;
    EnginePlotter plotter;
    plotter.job     = &job;
    plotter.block   = e.scratch[0]->drawing.get();
    plotter.top_row = picture.top_row;
    {
        PoolGuard guard;
        guard.pool     = ahead.pool;
        guard.stop     = job.stop;
        e.last_threads = ahead.threads;
        compute_and_draw(job, ahead.kernel, ahead.threads, plotter);
    }
    if (ahead.counters.out_of_memory.load(std::memory_order_relaxed)) return ENGINE_OUT_OF_MEMORY;
    finish_picture(job, plotter, ahead.isa, outcome);
    return ENGINE_DONE;
}

}  // namespace

EngineStatus engine_compute(const EnginePicture& picture, EngineOutcome* outcome) {
    *outcome                        = EngineOutcome{0, false, -1, 0.0, 0};
    EngineIsa isa                   = ENGINE_ISA_COUNT;
    EngineWorkerFn kern             = choose_kernel(picture, &isa);
    std::unique_ptr<Prefetch> ahead = take_prefetch(picture, kern);
    if (ahead) return draw_prefetched(*ahead, picture, outcome);
    if (!kern) return ENGINE_UNSUPPORTED;

    EngineJob job  = make_job(picture);
    int threads    = thread_count(picture);
    EngineState& e = g_engine_state;
    if (!prepare_buffers(threads, job.columns, job.rows)) return ENGINE_OUT_OF_MEMORY;
    SharedCounters counters;
    attach_counters(job, counters);
    EnginePlotter plotter;
    plotter.job     = &job;
    plotter.block   = e.scratch[0]->drawing.get();
    plotter.top_row = picture.top_row;
    {
        PoolGuard guard;
        try {
            threads = start_pool(job, kern, threads, guard);
        } catch (const std::bad_alloc&) {
            return ENGINE_OUT_OF_MEMORY;
        }
        e.last_threads = threads;
        compute_and_draw(job, kern, threads, plotter);
    }
    if (counters.out_of_memory.load(std::memory_order_relaxed)) return ENGINE_OUT_OF_MEMORY;
    finish_picture(job, plotter, isa, outcome);
    return ENGINE_DONE;
}

namespace {

// The tile's columns, each computed bottom to top into a worker's scratch, put in place as rows,
// sixteen columns at a time (so that each row's stores fill whole cache lines while each column
// is read straight down), as soon as all of them are done: by the thread that hands out the
// tile, between its own columns and while it waits for the others'.
struct GridCopy {
    static constexpr int GROUP      = 16;
    const EngineJob* job            = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    int32_t* steps                  = nullptr;  // the step counts, or
    uint8_t* colours                = nullptr;  // the colours, row i at colours + i * stride
    size_t stride                   = 0;
    int next                        = 0;  // the columns before it are in place
    int64_t iterations              = 0;

    // Whether columns c0 to c0 + count - 1 are all done.
    bool group_done(int c0, int count) const {
        for (int i = 0; i < count; ++i)
            if (job->done[c0 + i].load(std::memory_order_acquire) != ENGINE_COLUMN_DONE) return false;
        return true;
    }

    void copy_group(int c0, int count) {
        const EngineJob& j = *job;
        if (colours) {
            const uint8_t* from[GROUP];
            for (int i = 0; i < count; ++i) {
                from[i] = j.column_at[c0 + i]->colours;
                iterations += j.column_at[c0 + i]->iterations;
            }
            for (int r = 0; r < j.rows; ++r) {
                uint8_t* to = colours + static_cast<size_t>(r) * stride + c0;
                for (int i = 0; i < count; ++i) to[i] = from[i][r];
            }
            return;
        }
        const EngineStep* from[GROUP];
        for (int i = 0; i < count; ++i) {
            from[i] = j.column_at[c0 + i]->steps;
            iterations += j.column_at[c0 + i]->iterations;
        }
        for (int r = 0; r < j.rows; ++r) {
            int32_t* to = steps + static_cast<size_t>(r) * j.columns + c0;
            for (int i = 0; i < count; ++i) to[i] = from[i][r];
        }
    }

    // Puts every group whose columns are all done in place, in order.
    void copy_ready() {
        while (next < job->columns) {
            const int count = std::min(GROUP, job->columns - next);
            if (!group_done(next, count)) return;
            copy_group(next, count);
            next += count;
        }
    }
};

// Called by the kernel of the thread that hands out the tile after each of its columns: the
// caller's cancel flag passed on to the workers as the job's stop, and the finished columns put
// in place.
void watch_grid(void* context) {
    GridCopy& copy = *static_cast<GridCopy*>(context);
    if (copy.cancel->load(std::memory_order_relaxed)) copy.job->stop->store(true, std::memory_order_relaxed);
    copy.copy_ready();
}

// The picture a tile is computed as: the tile's columns and rows, the grid's plane, and the
// colours of its step counts (or colours the kernels write but nobody reads).
EnginePicture grid_picture(const EngineGrid& grid, const uint8_t* colour_of) {
    static const uint8_t unused_colours[INT16_MAX + 1] = {};
    EnginePicture picture                              = {};
    picture.fractal                                    = grid.fractal;
    picture.columns                                    = grid.columns;
    picture.rows                                       = grid.rows;
    picture.colours                                    = colour_of ? colour_of : unused_colours;
    picture.threads                                    = grid.threads;
    return picture;
}

// The tile into `copy`'s output (its steps or colours set).
EngineGridStatus compute_grid(const EngineGrid& grid, const uint8_t* colour_of, GridCopy& copy) {
    engine_drop_prefetch();  // the pool and the column tables are the tile's now
    if (grid.first_row < 0 || grid.rows > INT_MAX - grid.first_row || grid.first_column < 0 ||
        grid.columns > INT_MAX - grid.first_column)
        return ENGINE_GRID_UNSUPPORTED;
    const EnginePicture picture = grid_picture(grid, colour_of);
    EngineIsa isa               = ENGINE_ISA_COUNT;
    EngineWorkerFn kern         = choose_kernel(picture, &isa);
    if (!kern) return ENGINE_GRID_UNSUPPORTED;
    if (grid.columns == 0 || grid.rows == 0) return ENGINE_GRID_DONE;

    EngineJob job    = make_job(picture);
    job.first_row    = grid.first_row;
    job.first_column = grid.first_column;
    int threads      = thread_count(picture);
    EngineState& e   = g_engine_state;
    if (!prepare_buffers(threads, job.columns, job.rows)) return ENGINE_GRID_OUT_OF_MEMORY;
    // The pool's workers take at most twice their share (and whole blocks of their scratch): the
    // scratch of all workers together stays within about three tiles' columns whatever the host
    // does to the threads, as this thread takes what is left.
    job.column_cap = 2 * ((job.columns + threads - 1) / threads) + ENGINE_BLOCK_COLUMNS;
    SharedCounters counters;
    attach_counters(job, counters);
    static const std::atomic<bool> never{false};
    copy.job     = &job;
    copy.cancel  = grid.cancel ? grid.cancel : &never;
    bool stopped = false;
    {
        PoolGuard guard;
        try {
            threads = start_pool(job, kern, threads, guard);
        } catch (const std::bad_alloc&) {
            return ENGINE_GRID_OUT_OF_MEMORY;
        }
        e.last_threads       = threads;
        EngineJob own        = job;
        own.on_progress      = watch_grid;
        own.progress_context = &copy;
        own.column_cap       = 0;
        kern(own, *e.scratch[0]);
        while (copy.next < job.columns && !job.stop->load(std::memory_order_relaxed)) {
            const int count = std::min(GridCopy::GROUP, job.columns - copy.next);
            for (int c = copy.next; c < copy.next + count; ++c)
                engine_wait_while(job.done[c], ENGINE_COLUMN_PENDING);
            if (!copy.group_done(copy.next, count)) break;  // abandoned: memory ran out
            copy.copy_ready();
        }
        // Read before the guard stops the pool, which sets the flag in any case.
        stopped = job.stop->load(std::memory_order_relaxed);
    }
    if (counters.out_of_memory.load(std::memory_order_relaxed)) return ENGINE_GRID_OUT_OF_MEMORY;
    if (stopped) return ENGINE_GRID_CANCELLED;
    e.last_isa        = isa;
    e.last_iterations = copy.iterations;
    return ENGINE_GRID_DONE;
}

}  // namespace

EngineGridStatus engine_compute_grid(const EngineGrid& grid, int32_t* steps) {
    GridCopy copy;
    copy.steps = steps;
    return compute_grid(grid, nullptr, copy);
}

EngineGridStatus engine_compute_grid_colours(const EngineGrid& grid, const uint8_t* colour_of,
                                             uint8_t* colours, size_t stride) {
    GridCopy copy;
    copy.colours = colours;
    copy.stride  = stride;
    return compute_grid(grid, colour_of, copy);
}
