// The fast plot engine: the reference computation's pictures, bit for bit, computed by vector
// kernels on a pool of worker threads. Workers take whole columns and leave each pixel's step
// count in a column-major scratch buffer; the plotting thread computes too (all but the last few
// columns), and draws the finished columns in order, left to right and each bottom to top,
// looking for a key after every column exactly where the reference does. Pixel (column, row)
// has row 0 at the bottom.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "app/plot.h"
#include "app/private/engine_fast.h"
#include "graphics/graphics.h"
#include "platform/pc.h"

namespace {

constexpr int KEY_ESC = 27;

// How long a thread that has run out of work keeps looking for more before it sleeps. Waking a
// sleeping thread takes the system a long while on some machines (a tenth of a millisecond on
// a virtual one), as long as a whole small picture; a thread still looking starts at once.
constexpr auto SPIN_BEFORE_SLEEP = std::chrono::milliseconds(3);

// Waits until `flag` no longer holds `old`: looks for a while, then sleeps on it. Between the
// looks it lets other threads of this core run, so that spinning never holds up work.
template <class A, class T>
void spin_then_wait(const A& flag, T old) {
    const auto give_up = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
    for (int round = 0;; ++round) {
        for (int i = 0; i < 64; ++i) {
            if (flag.load(std::memory_order_acquire) != old) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (round % 16 == 15) {
            if (std::chrono::steady_clock::now() >= give_up) break;
            std::this_thread::yield();
        }
    }
    while (flag.load(std::memory_order_acquire) == old) flag.wait(old, std::memory_order_acquire);
}

// ORDER: EngineIsa.
constexpr const char* engine_isa_names[] = {
    "scalar",
    "sse2",
    "avx2",
};
static_assert(sizeof(engine_isa_names) / sizeof(engine_isa_names[0]) == ENGINE_ISA_COUNT);

// Worker threads kept alive between pictures. The plotting thread is worker 0 and is not here.
// A picture is handed out by publishing its job and bumping `generation`, and reported back
// through `running`. The sleeping threads are woken as a tree: the plotting thread wakes two and
// goes on computing, each thread woken wakes two more. One thread waking them all would spend
// most of a small picture in the wake-ups (and be preempted by those it woke).
struct WorkerPool {
    std::vector<std::thread> threads;
    std::atomic<int> generation{0};  // int: waited on directly, so one wake wakes one thread
    std::atomic<int> running{0};     // pool threads not through the current generation yet
    std::atomic<int> wakes_left{0};  // wake-ups still to hand out for the current generation
    // Written only while every pool thread is through the previous generation, read after the
    // generation that publishes them.
    const EngineJob* job          = nullptr;
    EngineWorkerFn kernel         = nullptr;
    EngineScratch* const* scratch = nullptr;  // pool thread i works in scratch[i]
    int wanted                    = 0;        // how many pool threads take part in the current picture
    bool quit                     = false;

    ~WorkerPool() {
        quit = true;
        publish();
        for (std::thread& t : threads) t.join();
    }

    // Each wake-up goes to a thread still asleep, so as long as any sleeps the budget (one per
    // thread) is not used up and the tree goes on.
    void wake_two() {
        for (int i = 0; i < 2; ++i) {
            if (wakes_left.fetch_sub(1, std::memory_order_relaxed) <= 0) return;
            generation.notify_one();
        }
    }

    void publish() {
        const int count = static_cast<int>(threads.size());
        running.store(count, std::memory_order_relaxed);
        wakes_left.store(count, std::memory_order_relaxed);
        generation.fetch_add(1, std::memory_order_release);
        wake_two();
    }

    void worker(int index, int seen) {
        for (;;) {
            spin_then_wait(generation, seen);
            seen = generation.load(std::memory_order_acquire);
            wake_two();
            if (quit) return;
            if (index < wanted) kernel(*job, *scratch[index]);
            if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) running.notify_all();
        }
    }

    // Hands `job` to `count` pool threads, starting threads the pool does not have yet. The pool
    // is idle here (wait_idle ran after the previous picture).
    void start(const EngineJob* j, EngineWorkerFn fn, EngineScratch* const* s, int count) {
        while (static_cast<int>(threads.size()) < count) {
            const int index = static_cast<int>(threads.size());
            const int now   = generation.load(std::memory_order_relaxed);
            threads.emplace_back([this, index, now] { worker(index, now); });
        }
        job     = j;
        kernel  = fn;
        scratch = s;
        wanted  = count;
        publish();
    }

    void wait_idle() {
        for (int r = running.load(std::memory_order_acquire); r != 0;
             r     = running.load(std::memory_order_acquire))
            running.wait(r, std::memory_order_acquire);
    }
};

// The engine's state between pictures: the pool, the scratch buffers (kept to avoid
// reallocating them per picture) and the test hooks.
struct FastEngine {
    std::unique_ptr<WorkerPool> pool;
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
};
FastEngine g_fast;

// Number of non-negative integers i with i < limit, as a 16-bit counter would run them; -1 when
// the count does not fit a 16-bit counter (the reference's loop would not end).
int count_below(double limit) {
    if (!(limit > 0.0)) return 0;
    if (limit > 32767.0) return -1;
    int n = static_cast<int>(limit);
    if (static_cast<double>(n) < limit) ++n;
    return n;
}

// Whether the term tables hold the expansion the kernels are specialised for.
bool terms_canonical(int degree) {
    if (degree < ENGINE_MIN_DEGREE || degree > ENGINE_MAX_DEGREE) return false;
    if (g_poly.TERM_COEF[0] != 1 || g_poly.TERM_COEF[degree] != engine_last_coef(degree)) return false;
    for (int i = 0; i <= degree; ++i)
        if (g_poly.TERM_XEXP[i] != degree - i || g_poly.TERM_YEXP[i] != i) return false;
    return true;
}

int core_count(void) {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

// A value alone on its cache line(s), so that writes to what lies beside it never slow down the
// cores that read it.
template <class T>
struct alignas(64) OwnLine {
    T value{};
};

// The plotting thread's side: draws finished columns in order and looks for keys. On lines of
// its own: it changes with every column drawn, while the workers read the job beside it.
struct alignas(64) Plotter {
    const EngineJob* job = nullptr;
    double v_res         = 0.0;
    int next             = 0;      // next column to draw
    bool ended           = false;  // a key ended the picture
    int result           = 0;      // what compute_picture returns
    int last_column      = -1;     // last column drawn
};

// How many of the last columns the plotting thread leaves to the other workers (see
// EngineJob::plotter_leaves): a few per worker, enough for it to draw what they finish meanwhile.
int plotter_leaves(int threads) { return threads == 1 ? 0 : 3 * threads; }

// The most finished columns the plotting thread draws in one go.
constexpr int DRAW_RUN = 32;

// The key check the reference makes after each column: true when the key ends the picture.
bool key_ends_picture(Plotter& p) {
    if (!pc_dos_key_ready()) return false;
    const int ch = pc_dos_getc();
    if (ch != KEY_ESC && ch != 'q' && ch != 'Q') return false;
    p.ended  = true;
    p.result = ch == KEY_ESC ? 1 : 0;
    p.job->stop->store(true, std::memory_order_relaxed);
    return true;
}

bool column_done(const EngineJob& job, int column) {
    return job.done[column].load(std::memory_order_acquire) == ENGINE_COLUMN_DONE;
}

// Draws every finished column that is next in line, each with the key check after it. A run of
// finished columns is drawn in one call once the checks that follow its columns are made: a key
// that ends the picture ends the run at the column it follows, so nothing beyond that column
// reaches the screen, and the keys are read exactly as column by column.
void draw_ready(void* context) {
    Plotter& p           = *static_cast<Plotter*>(context);
    const EngineJob& job = *p.job;
    while (!p.ended && p.next < job.columns && column_done(job, p.next)) {
        int end = p.next + 1;
        while (end < job.columns && end - p.next < DRAW_RUN && column_done(job, end)) ++end;
        // Their results were written on other cores: ask for all of them at once rather than
        // wait for each column's in turn.
        const uint8_t* colours[DRAW_RUN] = {};
        for (int c = p.next; job.rows > 0 && c < end; ++c) {
            colours[c - p.next] = job.column_at[c]->colours;
            for (int r = 0; r < job.rows; r += 64) __builtin_prefetch(colours[c - p.next] + r);
        }
        int last = end - 1;
        for (int c = p.next; c < end; ++c) {
            if (key_ends_picture(p)) {
                last = c;
                break;
            }
        }
        if (job.rows > 0)
            gfx_put_columns_up(static_cast<int16_t>(p.next), last - p.next + 1,
                               static_cast<int16_t>(p.v_res - 1), colours, job.rows);
        p.last_column = last;
        p.next        = last + 1;
    }
}

// Makes sure the pool has stopped working on `job` even if drawing throws (a test front end
// that runs out of keys): the workers must not outlive the buffers they write.
struct PoolGuard {
    WorkerPool* pool        = nullptr;
    std::atomic<bool>* stop = nullptr;
    ~PoolGuard() {
        if (!pool) return;
        stop->store(true, std::memory_order_relaxed);
        pool->wait_idle();
    }
};

// The reference's final state: the values of the last pixel computed, and orbit tables whose
// entry j comes from the last pixel (in computing order) whose orbit reached point j. Walks
// back from the last pixel, replaying only the pixels that reach further than all later ones,
// and passing over whole columns whose deepest pixel does not. `deepest` is the largest n of
// the pixels up to the last one.
void leave_final_state(const EngineJob& job, int last_column, int32_t deepest) {
    const int last_row = job.rows - 1;
    double modulus     = 0.0;
    int32_t covered    = engine_replay_pixel(job, last_column, last_row, 0, &modulus);
    for (int c = last_column; c >= 0 && covered < deepest; --c) {
        const EngineColumn& column = *job.column_at[c];
        if (column.deepest <= covered) continue;
        for (int r = c == last_column ? last_row - 1 : last_row; r >= 0 && covered < deepest; --r) {
            if (column.steps[r] <= covered) continue;
            double ignored = 0.0;
            covered        = engine_replay_pixel(job, c, r, covered + 1, &ignored);
        }
    }

    g_plot.MODULUS_SQ  = modulus;
    g_plot.PIXEL_COLOR = engine_colour(job.column_at[last_column]->steps[last_row], job.k, job.video_mode);
    if (job.mandelbrot) {
        g_plot.P = static_cast<double>(last_column) * job.step_x + job.min_x;
        g_plot.Q = static_cast<double>(last_row) * job.step_y + job.min_y;
    }
}

}  // namespace

void EngineScratch::FreeBlock::operator()(uint8_t* p) const { std::free(p); }

namespace {
std::atomic<int> g_scratch_columns_left{-1};  // test hook: columns before memory runs out
}  // namespace

void engine_fail_scratch_after(int columns) { g_scratch_columns_left.store(columns); }

EngineColumn* EngineScratch::take(int column_rows) {
    if (g_scratch_columns_left.load(std::memory_order_relaxed) >= 0 &&
        g_scratch_columns_left.fetch_sub(1, std::memory_order_relaxed) <= 0)
        return nullptr;
    const auto whole_lines   = [](size_t bytes) { return (bytes + 63) / 64 * 64; };
    const size_t steps_bytes = whole_lines(sizeof(int32_t) * static_cast<size_t>(column_rows));
    if (column_rows != rows) {
        // Laid out for pictures of another height: start afresh.
        blocks.clear();
        rows         = column_rows;
        column_bytes = sizeof(EngineColumn) + steps_bytes + whole_lines(static_cast<size_t>(rows));
        used         = 0;
    }
    const size_t block = static_cast<size_t>(used / ENGINE_BLOCK_COLUMNS);
    if (block == blocks.size()) {
        void* p = std::aligned_alloc(64, column_bytes * ENGINE_BLOCK_COLUMNS);
        if (!p) return nullptr;
        try {
            blocks.emplace_back(static_cast<uint8_t*>(p));
        } catch (const std::bad_alloc&) {
            std::free(p);
            return nullptr;
        }
    }
    uint8_t* at = blocks[block].get() + column_bytes * static_cast<size_t>(used % ENGINE_BLOCK_COLUMNS);
    ++used;
    EngineColumn* column = new (at) EngineColumn{};
    column->steps        = reinterpret_cast<int32_t*>(at + sizeof(EngineColumn));
    column->colours      = at + sizeof(EngineColumn) + steps_bytes;
    return column;
}

const char* engine_isa_name(EngineIsa isa) {
    return isa >= 0 && isa < ENGINE_ISA_COUNT ? engine_isa_names[isa] : "none";
}

EngineIsa engine_best_isa(void) {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2") && engine_kernels_avx2()) return ENGINE_ISA_AVX2;
#endif
    if (engine_kernels_sse2()) return ENGINE_ISA_SSE2;
    return ENGINE_ISA_SCALAR;
}

const EngineWorkerFn* engine_merge_parts(const EngineWorkerFn* const (&parts)[ENGINE_KERNEL_PARTS],
                                         EngineWorkerFn (&merged)[ENGINE_MAX_DEGREE + 1]) {
    for (const EngineWorkerFn* part : parts)
        if (!part) return nullptr;
    for (int d = 0; d <= ENGINE_MAX_DEGREE; ++d) merged[d] = parts[d % ENGINE_KERNEL_PARTS][d];
    return merged;
}

EngineWorkerFn engine_kernel(EngineIsa isa, int degree) {
    if (degree < ENGINE_MIN_DEGREE || degree > ENGINE_MAX_DEGREE) return nullptr;
    const EngineWorkerFn* table = nullptr;
    switch (isa) {
        case ENGINE_ISA_SCALAR:
            table = engine_kernels_scalar();
            break;
        case ENGINE_ISA_SSE2:
            table = engine_kernels_sse2();
            break;
        case ENGINE_ISA_AVX2:
#if defined(__x86_64__) || defined(__i386__)
            if (__builtin_cpu_supports("avx2")) table = engine_kernels_avx2();
#endif
            break;
        default:
            break;
    }
    return table ? table[degree] : nullptr;
}

void engine_force_isa(EngineIsa isa) { g_fast.forced = isa; }

int engine_last_threads(void) { return g_fast.last_threads; }

EngineIsa engine_last_isa(void) { return g_fast.last_isa; }

int64_t engine_last_iterations(void) { return g_fast.last_iterations; }

int32_t engine_replay_pixel(const EngineJob& job, int column, int row, int32_t keep_below,
                            double* modulus_sq) {
    double x = 0.0, y = 0.0, cx = job.c_x, cy = job.c_y;
    if (job.mandelbrot) {
        cx = static_cast<double>(column) * job.step_x + job.min_x;
        cy = static_cast<double>(row) * job.step_y + job.min_y;
    } else {
        x = static_cast<double>(column) * job.step_x + job.min_x;
        y = static_cast<double>(row) * job.step_y + job.min_y;
    }
    if (keep_below <= 0) {
        g_poly.ORBIT_X[0] = x;
        g_poly.ORBIT_Y[0] = y;
    }
    const int d = job.degree;
    double xp[TERM_COUNT], yp[TERM_COUNT];
    xp[0]          = 1.0;
    yp[0]          = 1.0;
    int32_t n      = 0;
    double modulus = 0.0;
    do {
        for (int k = 1; k <= d; ++k) {
            xp[k] = x * xp[k - 1];
            yp[k] = y * yp[k - 1];
        }
        double re = 0.0, im = 0.0;
        for (int i = 0; i <= d; ++i) {
            const double term = (job.coef[i] * xp[d - i]) * yp[i];
            if (i % 2 == 0)
                re = re + term;
            else
                im = im + term;
        }
        x = cx + re;
        y = cy + im;
        ++n;
        if (n >= keep_below && n < ORBIT_POINTS) {
            g_poly.ORBIT_X[n] = x;
            g_poly.ORBIT_Y[n] = y;
        }
        modulus = x * x + y * y;
    } while (!(modulus > job.bound) && n < job.limit);
    *modulus_sq = modulus;
    return n;
}

int engine_isa_lanes(EngineIsa isa) { return isa == ENGINE_ISA_AVX2 ? 4 : isa == ENGINE_ISA_SSE2 ? 2 : 1; }

int engine_kernel_width(EngineIsa isa, int degree) {
    return engine_isa_lanes(isa) * engine_vectors(degree, engine_isa_lanes(isa));
}

int compute_picture_fast(int frac_mode) {
    const int degree      = g_plot.DEGREE;
    const int columns     = count_below(g_plot.H_RES);
    const int rows        = count_below(g_plot.V_RES);
    EngineIsa isa         = g_fast.forced < ENGINE_ISA_COUNT ? g_fast.forced : engine_best_isa();
    EngineWorkerFn kernel = engine_kernel(isa, degree);
    if (!kernel) {
        isa    = engine_best_isa();
        kernel = engine_kernel(isa, degree);
    }
    // What the kernels are not made for goes to the reference computation.
    if (!kernel || !terms_canonical(degree) || columns < 0 || rows < 0)
        return compute_picture_reference(frac_mode);

    EngineJob job  = {};
    job.degree     = degree;
    job.columns    = columns;
    job.rows       = rows;
    job.k          = g_plot.K;
    job.limit      = std::max<int32_t>(g_plot.K, 1);
    job.video_mode = g_video.VIDEO_MODE;
    job.bound      = static_cast<double>(g_plot.M);
    for (int i = 0; i < TERM_COUNT; ++i) job.coef[i] = static_cast<double>(g_poly.TERM_COEF[i]);
    job.mandelbrot = frac_mode != 1;  // anything but a Julia set is a Mandelbrot set
    if (job.mandelbrot) {
        g_plot.P_STEP = (g_plot.P_MAX - g_plot.P_MIN) / (g_plot.H_RES - 1);
        g_plot.Q_STEP = (g_plot.Q_MAX - g_plot.Q_MIN) / (g_plot.V_RES - 1);
        job.step_x    = g_plot.P_STEP;
        job.step_y    = g_plot.Q_STEP;
        job.min_x     = g_plot.P_MIN;
        job.min_y     = g_plot.Q_MIN;
    } else {
        g_plot.X_STEP = (g_plot.X_MAX - g_plot.X_MIN) / (g_plot.H_RES - 1);
        g_plot.Y_STEP = (g_plot.Y_MAX - g_plot.Y_MIN) / (g_plot.V_RES - 1);
        job.step_x    = g_plot.X_STEP;
        job.step_y    = g_plot.Y_STEP;
        job.min_x     = g_plot.X_MIN;
        job.min_y     = g_plot.Y_MIN;
        job.c_x       = g_plot.P;
        job.c_y       = g_plot.Q;
    }

    const int wanted    = g_engine.threads > 0 ? g_engine.threads : core_count();
    const int threads   = std::max(1, std::min({wanted, columns, 1024}));
    g_fast.last_threads = threads;
    while (static_cast<int>(g_fast.scratch.size()) < threads) {
        g_fast.scratch.push_back(std::make_unique<EngineScratch>());
        g_fast.scratch_list.push_back(g_fast.scratch.back().get());
    }
    // Not cleared: the worker that takes a column sets where its results are before the column
    // counts as done, and only done columns are read.
    g_fast.column_at.resize(static_cast<size_t>(columns));
    if (g_fast.done_size < static_cast<size_t>(columns) || !g_fast.done) {
        g_fast.done      = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(columns) + 1);
        g_fast.done_size = static_cast<size_t>(columns) + 1;
    }
    for (int c = 0; c < columns; ++c)
        g_fast.done[c].store(rows == 0 ? ENGINE_COLUMN_DONE : ENGINE_COLUMN_PENDING,
                             std::memory_order_relaxed);
    // Each on a cache line of its own: every worker takes columns from the one, and looks at the
    // other after every few pixels; sharing a line, each taking of a column would cost all
    // others a miss.
    OwnLine<std::atomic<int>> next_column_line;
    OwnLine<std::atomic<bool>> stop_line;
    std::atomic<int>& next_column = next_column_line.value;
    std::atomic<bool>& stop       = stop_line.value;
    std::atomic<bool> out_of_memory{false};
    next_column.store(0, std::memory_order_relaxed);
    stop.store(false, std::memory_order_relaxed);
    job.column_at     = g_fast.column_at.data();
    job.done          = g_fast.done.get();
    job.next_column   = &next_column;
    job.stop          = &stop;
    job.out_of_memory = &out_of_memory;

    Plotter plotter;
    plotter.job   = &job;
    plotter.v_res = g_plot.V_RES;

    {
        PoolGuard guard;
        if (threads > 1 && rows > 0) {
            if (!g_fast.pool) g_fast.pool = std::make_unique<WorkerPool>();
            guard.pool = g_fast.pool.get();
            guard.stop = &stop;
            g_fast.pool->start(&job, kernel, g_fast.scratch_list.data() + 1, threads - 1);
        }
        if (rows > 0) {
            EngineJob own        = job;
            own.on_progress      = draw_ready;
            own.progress_context = &plotter;
            own.plotter_leaves   = plotter_leaves(threads);
            kernel(own, *g_fast.scratch[0]);
        }
        // The rest of the columns, as the other workers finish them.
        while (!plotter.ended && plotter.next < columns) {
            if (out_of_memory.load(std::memory_order_relaxed)) break;
            spin_then_wait(job.done[plotter.next], ENGINE_COLUMN_PENDING);
            draw_ready(&plotter);
        }
    }
    // As when any other buffer of the program cannot be had.
    if (out_of_memory.load(std::memory_order_relaxed)) throw std::bad_alloc();

    g_fast.last_isa = isa;
    // From the workers' tallies of the drawn columns: the scratch buffers, written by other
    // cores, are not walked again on this thread.
    g_fast.last_iterations = 0;
    int32_t deepest        = 0;
    for (int c = 0; rows > 0 && c <= plotter.last_column; ++c) {
        g_fast.last_iterations += job.column_at[c]->iterations;
        deepest = std::max(deepest, job.column_at[c]->deepest);
    }

    g_plot.COLUMN = static_cast<int16_t>(plotter.ended ? plotter.last_column : columns);
    if (columns > 0) g_plot.ROW = static_cast<int16_t>(rows);
    if (plotter.last_column >= 0 && rows > 0) leave_final_state(job, plotter.last_column, deepest);
    return plotter.result;
}
