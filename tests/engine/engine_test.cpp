// The fast plot engine against the reference computation: whole pictures, the whole plot state
// and the whole orbit tables, byte for byte, for both kinds, every mode, every degree, odd
// regions and limits, several thread counts and instruction sets, and plots stopped by keys.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "console/console.h"
#include "engine/engine.h"
#include "engine/private/engine_internal.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "support/headless.h"

namespace {

// ---------------------------------------------------------------------------------------------
// A front end that types keys at chosen key checks: the plot looks for a key once per column,
// so a key typed at the n-th poll arrives right after column n - 1 has been drawn.
// ---------------------------------------------------------------------------------------------
struct KeyAt {
    int poll;  // 1 for the check after column 0
    int key;
};
struct ScriptState {
    std::vector<KeyAt> keys;
    int polls = 0;
};
ScriptState g_script;

bool scripted_poll(int timeout_ms) {
    if (timeout_ms != 0) return pc_frontend_headless.poll_input(timeout_ms);
    ++g_script.polls;
    for (const KeyAt& k : g_script.keys)
        if (k.poll == g_script.polls) pc_key_feed_code(k.key);
    return true;
}

PcFrontEnd scripted_frontend(void) {
    PcFrontEnd f = pc_frontend_headless;
    f.name       = "scripted";
    f.poll_input = scripted_poll;
    return f;
}
const PcFrontEnd kScripted = scripted_frontend();

// ---------------------------------------------------------------------------------------------
// One plot request and the state it leaves.
// ---------------------------------------------------------------------------------------------
struct Plot {
    const char* what;
    int frac_mode;  // 1 Julia, 2 Mandelbrot
    int degree;
    int16_t mode;                   // graphics mode
    double lo_x, hi_x, lo_y, hi_y;  // region (X or P, Y or Q)
    double c_x, c_y;                // Julia constant
    int16_t m, k;
    double columns, rows;  // H_RES and V_RES
};

std::string describe(const Plot& p) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%s: %s d=%d mode=%d x=[%g,%g] y=[%g,%g] c=(%g,%g) M=%d K=%d %gx%g",
                  p.what, plot_is_julia(p.frac_mode) ? "julia" : "mandelbrot", p.degree, p.mode, p.lo_x,
                  p.hi_x, p.lo_y, p.hi_y, p.c_x, p.c_y, p.m, p.k, p.columns, p.rows);
    return buf;
}

struct Engine {
    PlotEngine engine;
    int threads;
    EngineIsa isa;  // ENGINE_ISA_COUNT: the best this processor has
};

std::string describe(const Engine& e) {
    if (e.engine == ENGINE_REFERENCE) return "reference";
    return std::string("fast, ") + std::to_string(e.threads) + " threads, " +
           (e.isa == ENGINE_ISA_COUNT ? "best" : engine_isa_name(e.isa));
}

struct Outcome {
    int result = 0;
    std::vector<uint8_t> plane;
    PlotSettings plot{};
    std::vector<uint8_t> orbit;  // ORBIT_X then ORBIT_Y, as bytes
    size_t keys_left = 0;
    int polls        = 0;
};

// Program-start state with a picture set up as the plot run leaves it, plus leftovers of an
// earlier plot (screen, orbit tables, computation state) that must be kept or overwritten
// exactly as the reference does.
// With `keep_engine` the fast engine keeps its threads and buffers from the picture before, as
// the program keeps them from plot to plot; everything else starts afresh either way.
void set_up(const Plot& p, bool keep_engine = false) {
    if (keep_engine) {
        pc_reset(&pc_frontend_headless);
        app_reset();
        gfx_reset();
    } else {
        test_reset_all();
    }
    g_pc.frontend = &kScripted;
    gfx_set_mode(p.mode);
    // Straight into the plane: the same leftovers for every run, at no cost per pixel.
    for (int y = 0; y < PC_PLANE_HEIGHT; ++y)
        for (int x = 0; x < PC_PLANE_WIDTH; ++x) g_pc.plane[y][x] = static_cast<uint8_t>((x * 7 + y * 3) % 5);
    g_pc.plane_rows_set = PC_PLANE_HEIGHT;  // written past the machine: every row may hold a dot
    for (int i = 0; i < ORBIT_POINTS; ++i) {
        g_poly.ORBIT_X[i] = -1000.0 - i;
        g_poly.ORBIT_Y[i] = 0.5 * i;
    }
    g_plot.DEGREE = static_cast<int16_t>(p.degree);
    poly_setup(p.degree);
    if (plot_is_julia(p.frac_mode)) {
        g_plot.X_MIN = p.lo_x;
        g_plot.X_MAX = p.hi_x;
        g_plot.Y_MIN = p.lo_y;
        g_plot.Y_MAX = p.hi_y;
        g_plot.P     = p.c_x;
        g_plot.Q     = p.c_y;
    } else {
        g_plot.P_MIN = p.lo_x;
        g_plot.P_MAX = p.hi_x;
        g_plot.Q_MIN = p.lo_y;
        g_plot.Q_MAX = p.hi_y;
        g_plot.P     = 77.0;
        g_plot.Q     = -77.0;
    }
    g_plot.M           = p.m;
    g_plot.K           = p.k;
    g_plot.H_RES       = p.columns;
    g_plot.V_RES       = p.rows;
    g_plot.MODULUS_SQ  = 12345.0;
    g_plot.PIXEL_COLOR = 9;
    g_plot.ROW         = -3;
}

// With `ahead`, the picture is first handed to the engine ahead (compute_picture_prefetch, as
// the last set-up dialog does) and `ahead` then runs before compute_picture: it may change what
// the picture reads, as nothing in the program does in between.
Outcome run(const Plot& p, const Engine& e, const std::vector<KeyAt>& keys = {}, bool keep_engine = false,
            const std::function<void()>& ahead = nullptr) {
    set_up(p, keep_engine);
    g_script         = ScriptState{keys, 0};
    g_engine.engine  = e.engine;
    g_engine.threads = e.threads;
    engine_force_isa(e.isa);
    if (ahead) {
        compute_picture_prefetch(p.frac_mode);
        ahead();
    }
    Outcome o;
    o.result = compute_picture(p.frac_mode);
    engine_force_isa(ENGINE_ISA_COUNT);
    o.plane.assign(&g_pc.plane[0][0], &g_pc.plane[0][0] + sizeof g_pc.plane);
    o.plot            = g_plot;
    const uint8_t* ox = reinterpret_cast<const uint8_t*>(g_poly.ORBIT_X);
    const uint8_t* oy = reinterpret_cast<const uint8_t*>(g_poly.ORBIT_Y);
    o.orbit.assign(ox, ox + sizeof g_poly.ORBIT_X);
    o.orbit.insert(o.orbit.end(), oy, oy + sizeof g_poly.ORBIT_Y);
    o.keys_left = pc_keys_pending();
    o.polls     = g_script.polls;
    return o;
}

uint64_t bits(double v) {
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Every field of the plot settings, doubles by their bits.
void expect_same_plot(const PlotSettings& want, const PlotSettings& got) {
#define SAME_INT(f) EXPECT_EQ(want.f, got.f) << #f
#define SAME_DBL(f) EXPECT_EQ(bits(want.f), bits(got.f)) << #f << ": " << want.f << " vs " << got.f
    SAME_INT(PIXEL_COLOR);
    SAME_INT(COLUMN);
    SAME_INT(ROW);
    SAME_INT(M);
    SAME_INT(K);
    SAME_INT(BLANK_COL);
    SAME_INT(LAST_COL);
    SAME_INT(DEGREE);
    SAME_DBL(X_MAX);
    SAME_DBL(Y_MAX);
    SAME_DBL(X_MIN);
    SAME_DBL(Y_MIN);
    SAME_DBL(P);
    SAME_DBL(Q);
    SAME_DBL(P_MAX);
    SAME_DBL(P_MIN);
    SAME_DBL(H_RES);
    SAME_DBL(V_RES);
    SAME_DBL(Y_STEP);
    SAME_DBL(X_STEP);
    SAME_DBL(P_STEP);
    SAME_DBL(Q_STEP);
    SAME_DBL(MODULUS_SQ);
    SAME_DBL(Q_MIN);
    SAME_DBL(Q_MAX);
#undef SAME_INT
#undef SAME_DBL
}

// First differing pixel or orbit entry, for the failure message.
std::string first_difference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got,
                             int row_bytes) {
    for (size_t i = 0; i < want.size() && i < got.size(); ++i)
        if (want[i] != got[i])
            return "first difference at row " + std::to_string(i / row_bytes) + ", byte " +
                   std::to_string(i % row_bytes) + ": " + std::to_string(want[i]) + " vs " +
                   std::to_string(got[i]);
    return "sizes differ";
}

void expect_same(const Outcome& want, const Outcome& got) {
    EXPECT_EQ(want.result, got.result) << "return value";
    EXPECT_EQ(want.polls, got.polls) << "key checks";
    EXPECT_EQ(want.keys_left, got.keys_left) << "keys left unread";
    EXPECT_TRUE(want.plane == got.plane)
        << "screen: " << first_difference(want.plane, got.plane, PC_PLANE_WIDTH);
    EXPECT_TRUE(want.orbit == got.orbit) << "orbit tables: " << first_difference(want.orbit, got.orbit, 8);
    expect_same_plot(want.plot, got.plot);
}

const Engine kReference = {ENGINE_REFERENCE, 1, ENGINE_ISA_COUNT};

// The fast engine in the shapes worth telling apart: one thread and many, each instruction set.
std::vector<Engine> fast_engines(void) {
    std::vector<Engine> list = {
        {ENGINE_FAST, 1, ENGINE_ISA_COUNT}, {ENGINE_FAST, 7, ENGINE_ISA_COUNT},
        {ENGINE_FAST, 0, ENGINE_ISA_COUNT}, {ENGINE_FAST, 1, ENGINE_ISA_SCALAR},
        {ENGINE_FAST, 3, ENGINE_ISA_SSE2},
    };
    if (engine_best_isa() == ENGINE_ISA_AVX2) list.push_back({ENGINE_FAST, 2, ENGINE_ISA_AVX2});
    return list;
}

void check_plot(const Plot& p, const std::vector<Engine>& engines, const std::vector<KeyAt>& keys = {}) {
    SCOPED_TRACE(describe(p));
    const Outcome want = run(p, kReference, keys);
    for (const Engine& e : engines) {
        SCOPED_TRACE(describe(e));
        expect_same(want, run(p, e, keys));
        if (::testing::Test::HasFailure()) return;  // one report per plot is enough
    }
}

// A region with some of everything for each kind: escapes after one step, slow escapes, and
// points that never escape.
Plot julia(int degree, int16_t mode, double columns, double rows, int16_t k) {
    return {
        "julia", 1, degree,  mode, -1.6, 1.6, -1.2, 1.2, degree == 2 ? -0.75 : 0.3, degree == 2 ? 0.11 : 0.5,
        100,     k, columns, rows};
}
Plot mandelbrot(int degree, int16_t mode, double columns, double rows, int16_t k) {
    return {"mandelbrot", 2, degree, mode, -2.1, 1.3, -1.3, 1.2, 0.0, 0.0, 100, k, columns, rows};
}

// ---------------------------------------------------------------------------------------------

TEST(EngineFast, EveryDegreeBothKinds) {
    // Each degree has its own kernel in each instruction set.
    const std::vector<Engine> engines = {
        {ENGINE_FAST, 1, ENGINE_ISA_COUNT},
        {ENGINE_FAST, 3, ENGINE_ISA_SCALAR},
        {ENGINE_FAST, 2, ENGINE_ISA_SSE2},
    };
    for (int d = ENGINE_MIN_DEGREE; d <= ENGINE_MAX_DEGREE; ++d) {
        const int16_t mode = d % 2 ? 16 : 4;
        check_plot(julia(d, mode, 7, 5, 12), engines);
        check_plot(mandelbrot(d, mode, 7, 5, 12), engines);
    }
}

TEST(EngineFast, SampleDegreesEveryModeAndEngine) {
    constexpr int16_t kModes[] = {4, 6, 13, 14, 16};
    constexpr int kDegrees[]   = {2, 3, 7, 20, 49, 50};
    for (int d : kDegrees) {
        // Fewer pixels for the high degrees: the reference pays d^2 per step.
        const double columns = d <= 7 ? 24 : 10;
        const double rows    = d <= 7 ? 18 : 8;
        for (int16_t mode : kModes) {
            if (d > 7 && mode != 4 && mode != 16) continue;  // the colour rule is the same
            check_plot(julia(d, mode, columns, rows, 40), fast_engines());
            check_plot(mandelbrot(d, mode, columns, rows, 40), fast_engines());
        }
    }
}

TEST(EngineFast, FullScreenDegreeTwo) {
    check_plot(mandelbrot(2, 4, 320, 200, 16), {{ENGINE_FAST, 0, ENGINE_ISA_COUNT}});
    check_plot(julia(2, 16, 640, 350, 8), {{ENGINE_FAST, 1, ENGINE_ISA_COUNT}});
}

TEST(EngineFast, OddRegionsAndLimits) {
    const double inf   = std::numeric_limits<double>::infinity();
    const Plot plots[] = {
        // what                    kind d  mode  x range          y range        c            M     K  columns
        // rows
        {"reversed bounds", 1, 2, 16, 1.5, -1.5, 1.1, -1.1, -0.75, 0.11, 100, 50, 23, 17},
        {"reversed bounds", 2, 5, 13, 1.2, -1.8, 1.2, -1.2, 0.0, 0.0, 100, 50, 23, 17},
        {"K zero", 2, 2, 16, -2.0, 1.0, -1.2, 1.2, 0.0, 0.0, 100, 0, 12, 9},
        {"K negative", 1, 3, 4, -1.5, 1.5, -1.2, 1.2, 0.3, 0.5, 100, -7, 12, 9},
        {"K one", 2, 4, 14, -2.0, 1.0, -1.2, 1.2, 0.0, 0.0, 100, 1, 12, 9},
        {"K 200", 1, 2, 16, -1.6, 1.6, -1.2, 1.2, -0.75, 0.11, 100, 200, 20, 14},
        {"K 9999, inside the set", 2, 2, 16, -0.6, 0.1, -0.4, 0.3, 0.0, 0.0, 100, 9999, 4, 3},
        {"K 9999, Julia", 1, 7, 13, -0.2, 0.2, -0.2, 0.2, 0.1, 0.2, 100, 9999, 2, 2},
        {"K 20000, beyond the table", 2, 2, 16, -0.2, 0.2, -0.2, 0.2, 0.0, 0.0, 100, 20000, 2, 2},
        {"M one", 2, 2, 4, -2.0, 1.0, -1.2, 1.2, 0.0, 0.0, 1, 50, 20, 15},
        {"M large", 1, 2, 16, -1.6, 1.6, -1.2, 1.2, -0.75, 0.11, 32000, 50, 20, 15},
        // c = (6, 8) has modulus exactly M = 100 after one step: that is no escape.
        {"modulus equal to M", 2, 2, 16, 6.0, 7.0, 8.0, 9.0, 0.0, 0.0, 100, 50, 2, 2},
        {"one column, one row", 1, 2, 16, -1.0, 1.0, -1.0, 1.0, 0.1, 0.1, 100, 50, 1, 1},
        {"huge points overflow", 1, 9, 16, -1e200, 1e200, -1e150, 1e150, 0.2, 0.1, 100, 30, 8, 6},
        {"infinite region", 2, 2, 16, -inf, inf, -1.0, 1.0, 0.0, 0.0, 100, 30, 5, 4},
        {"fractional resolution", 1, 2, 16, -1.6, 1.6, -1.2, 1.2, -0.75, 0.11, 100, 40, 10.5, 7.25},
        {"no rows", 2, 2, 16, -2.0, 1.0, -1.2, 1.2, 0.0, 0.0, 100, 40, 6, 0},
        {"no columns", 2, 2, 16, -2.0, 1.0, -1.2, 1.2, 0.0, 0.0, 100, 40, 0, 6},
        {"kind 0 plots a Mandelbrot set", 0, 3, 16, -1.5, 1.5, -1.2, 1.2, 0.0, 0.0, 100, 40, 10, 8},
        {"degree 1 (no kernel)", 1, 1, 16, -1.0, 1.0, -1.0, 1.0, 0.4, 0.1, 100, 40, 10, 8},
        // Orbits through signed zeros and NaNs, where the kernels' sums may carry other signs.
        {"signed zeros, M zero", 1, 2, 16, -1.0, 1.0, -1.0, 1.0, -0.0, -0.0, 0, 40, 3, 3},
        {"signed zeros, odd degree", 1, 3, 16, -1.0, 1.0, -1.0, 1.0, -0.0, -0.0, 0, 40, 5, 3},
        {"signed zeros, c on an axis", 1, 6, 13, -1.0, 1.0, -1.0, 1.0, -0.0, 0.5, 2, 40, 5, 5},
        {"M zero, Mandelbrot", 2, 4, 16, -1.0, 1.0, -1.0, 1.0, 0.0, 0.0, 0, 40, 3, 5},
        {"NaN orbits", 1, 4, 16, -1e300, 1e300, -1e300, 1e300, -0.0, 0.0, 9999, 60, 6, 5},
    };
    for (const Plot& p : plots) check_plot(p, fast_engines());
}

TEST(EngineFast, StopsAtTheSameColumn) {
    const Plot picture = mandelbrot(3, 16, 24, 10, 40);
    struct Stop {
        const char* what;
        std::vector<KeyAt> keys;
    };
    const std::vector<Stop> stops = {
        {"q after the first column", {{1, 'q'}}},
        {"Q in the middle", {{9, 'Q'}}},
        {"ESC in the middle", {{12, KEY_ESC}}},
        {"ESC after the last column", {{24, KEY_ESC}}},
        {"q after the last column", {{24, 'q'}}},
        {"other keys are dropped", {{2, 'x'}, {5, ' '}, {5, 'z'}}},
        {"other key, then q", {{3, 'a'}, {7, 'q'}}},
        {"two keys at once: the second is read one column later", {{4, 'b'}, {4, KEY_ESC}}},
        {"an extended key is two bytes, read one per column", {{6, 0x148}}},
        {"keys left after ESC stay queued", {{10, KEY_ESC}, {10, 'q'}, {10, 'r'}}},
    };
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.what);
        check_plot(picture, fast_engines(), s.keys);
        check_plot(julia(20, 13, 12, 6, 30),
                   {{ENGINE_FAST, 1, ENGINE_ISA_COUNT}, {ENGINE_FAST, 6, ENGINE_ISA_COUNT}}, s.keys);
    }
}

TEST(EngineFast, NothingPastTheStopReachesTheScreen) {
    // A stop after column 4: the columns after it keep what was on the screen.
    const Plot p    = julia(2, 16, 30, 20, 50);
    const Outcome o = run(p, {ENGINE_FAST, 8, ENGINE_ISA_COUNT}, {{5, 'q'}});
    EXPECT_EQ(0, o.result);
    EXPECT_EQ(4, o.plot.COLUMN);
    for (int y = 0; y < PC_PLANE_HEIGHT; ++y)
        for (int x = 5; x < PC_PLANE_WIDTH; ++x)
            ASSERT_EQ((x * 7 + y * 3) % 5, o.plane[y * PC_PLANE_WIDTH + x]) << x << "," << y;
}

TEST(EngineFast, NoMemoryForAColumnEndsTheProgramWithTheError) {
    // The emulated PC's heap refuses the engine's memory: the plotting thread's row buffer (its
    // first allocation) or some worker's next block of columns. The picture ends as soon as the others have
    // stopped (never a wait for a column nobody computes), and the program ends through fatal_error with its
    // message and status 1. The next picture is whole again. At degree 2 on many threads the plotting thread
    // only draws: it is waiting for a column when another thread finds no memory.
    struct Case {
        int degree;
        int threads;
        int64_t blocks;  // allocations the heap still gives: the row buffer, then blocks of columns
    };
    for (const Case c : {Case{4, 1, 3}, Case{4, 4, 4}, Case{2, 8, 5}, Case{3, 3, 0}}) {
        SCOPED_TRACE("degree " + std::to_string(c.degree) + ", threads " + std::to_string(c.threads) +
                     ", blocks " + std::to_string(c.blocks));
        const Plot p       = mandelbrot(c.degree, 16, 40, 30, 50);
        const Outcome want = run(p, kReference);
        set_up(p);
        engine_reset();  // no blocks kept from earlier pictures
        g_engine.engine         = ENGINE_FAST;
        g_engine.threads        = c.threads;
        g_pc.heap_alloc_fail_at = c.blocks;
        const int status        = test_run([&] { return compute_picture(p.frac_mode); });
        EXPECT_EQ(1, status);
        EXPECT_EQ(-1, g_pc.heap_alloc_fail_at) << "the refusal was reached";
        EXPECT_NE(std::string::npos,
                  g_pc.console_out.find("\nTERMINAL ERROR: compute_picture():  Not enough memory"))
            << g_pc.console_out;
        expect_same(want, run(p, {ENGINE_FAST, c.threads, ENGINE_ISA_COUNT}));
    }
}

TEST(EngineFast, RepeatedPicturesReuseThePool) {
    // Several pictures in a row on the same worker threads, with thread counts that change.
    const Plot p       = mandelbrot(5, 14, 30, 20, 60);
    const Outcome want = run(p, kReference);
    for (int threads : {3, 9, 1, 9, 2}) {
        SCOPED_TRACE(threads);
        expect_same(want, run(p, {ENGINE_FAST, threads, ENGINE_ISA_COUNT}, {}, true));
        EXPECT_EQ(std::min(threads, 30), engine_last_threads());
    }
}

#if defined(__linux__)
TEST(EngineFast, AllCoresAreTheCoresTheProgramMayRunOn) {
    // A program held to fewer cores (taskset, a container's share) starts no more threads than it
    // has cores for: with threads = 0 a picture takes the affinity mask's cores, not the
    // machine's. This thread is held to two cores of its mask (one where it has only one).
    cpu_set_t before;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
    struct Restore {
        const cpu_set_t& mask;
        ~Restore() {
            sched_setaffinity(0, sizeof mask, &mask);
            engine_reset();  // the pool's threads took the narrow mask: later tests get new ones
        }
    } restore{before};
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &before)) continue;
        CPU_SET(cpu, &fewer);
        ++kept;
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof fewer, &fewer));
    EXPECT_EQ(kept, pc_host_cores());
    const Plot p       = mandelbrot(5, 14, 30, 20, 60);
    const Outcome want = run(p, kReference);
    expect_same(want, run(p, {ENGINE_FAST, 0, ENGINE_ISA_COUNT}));
    EXPECT_EQ(kept, engine_last_threads());
    ASSERT_EQ(0, sched_setaffinity(0, sizeof before, &before));
    EXPECT_EQ(CPU_COUNT(&before), pc_host_cores());
}
#endif

// A run with the picture handed to the engine ahead, then `change`, and what the engine did
// with the picture: started, taken over, stopped.
struct AheadRun {
    Outcome outcome;
    EnginePrefetchFigures figures;
};
AheadRun run_ahead(
    const Plot& p, const Engine& e, const std::vector<KeyAt>& keys = {},
    const std::function<void()>& change = [] {}) {
    test_reset_all();
    const EnginePrefetchFigures before = engine_prefetch_figures();
    AheadRun r;
    r.outcome                       = run(p, e, keys, true, change);
    const EnginePrefetchFigures now = engine_prefetch_figures();
    r.figures = {now.started - before.started, now.adopted - before.adopted, now.dropped - before.dropped,
                 now.warming - before.warming};
    return r;
}

// The threads on which a picture handed ahead runs: the pool's, then the plotting thread too.
std::vector<Engine> pooled_engines(void) {
    std::vector<Engine> list = {{ENGINE_FAST, 7, ENGINE_ISA_COUNT},
                                {ENGINE_FAST, 0, ENGINE_ISA_COUNT},
                                {ENGINE_FAST, 3, ENGINE_ISA_SSE2},
                                {ENGINE_FAST, 2, ENGINE_ISA_SCALAR}};
    return list;
}

TEST(EngineAhead, APictureHandedAheadIsTakenOverAndEndsAsEver) {
    // The same screen, key checks, stop column, orbit tables and settings as the reference,
    // whether the key that stops it comes at the first column, in the middle or after the last.
    const std::vector<Plot> plots = {julia(2, 16, 40, 30, 50), mandelbrot(50, 13, 24, 12, 30),
                                     mandelbrot(3, 4, 64, 40, 200)};
    const std::vector<std::vector<KeyAt>> key_lists = {
        {}, {{1, 'q'}}, {{9, KEY_ESC}}, {{3, 'x'}, {7, 'Q'}}, {{24, KEY_ESC}}};
    for (const Plot& p : plots) {
        SCOPED_TRACE(describe(p));
        for (const std::vector<KeyAt>& keys : key_lists) {
            SCOPED_TRACE("keys: " + std::to_string(keys.size()) +
                         (keys.empty() ? "" : ", first at poll " + std::to_string(keys[0].poll)));
            const Outcome want = run(p, kReference, keys);
            for (const Engine& e : pooled_engines()) {
                SCOPED_TRACE(describe(e));
                const AheadRun got = run_ahead(p, e, keys);
                expect_same(want, got.outcome);
                EXPECT_EQ(1, got.figures.started);
                EXPECT_EQ(1, got.figures.adopted);
                EXPECT_EQ(0, got.figures.dropped);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(EngineAhead, AnythingChangedInBetweenDropsIt) {
    // Whatever the picture reads that differs from what was handed ahead: that picture is
    // stopped and the new one computed as if nothing had been handed ahead.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"K", [] { g_plot.K = 31; }},
        {"M", [] { g_plot.M = 3; }},
        {"a limit", [] { g_plot.X_MAX = 1.25; }},
        {"the constant", [] { g_plot.Q = 0.125; }},
        {"the columns", [] { g_plot.H_RES = 33; }},
        {"the rows", [] { g_plot.V_RES = 21; }},
        {"the degree",
         [] {
             g_plot.DEGREE = 3;
             poly_setup(3);
         }},
        {"the mode's colours", [] { g_video.VIDEO_MODE = 4; }},
        {"the threads", [] { g_engine.threads = 5; }},
        {"the instruction set", [] { engine_force_isa(ENGINE_ISA_SCALAR); }},
    };
    const Plot p = julia(2, 16, 40, 30, 50);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        for (const std::vector<KeyAt>& keys : {std::vector<KeyAt>{}, std::vector<KeyAt>{{4, 'q'}}}) {
            const AheadRun want = run_ahead(p, kReference, keys, c.apply);
            EXPECT_EQ(0, want.figures.started) << "the reference is never handed a picture ahead";
            const AheadRun got = run_ahead(p, {ENGINE_FAST, 6, ENGINE_ISA_COUNT}, keys, c.apply);
            expect_same(want.outcome, got.outcome);
            EXPECT_EQ(1, got.figures.started);
            EXPECT_EQ(0, got.figures.adopted);
            EXPECT_EQ(1, got.figures.dropped);
        }
    }
}

TEST(EngineAhead, NothingIsHandedAheadWhereItCannotHelpOrWouldMoveAnAllocation) {
    struct Case {
        const char* what;
        Plot plot;
        Engine engine;
        int64_t fail_at;  // the heap's fault counter
    };
    const Case cases[] = {
        {"one thread", julia(2, 16, 40, 30, 50), {ENGINE_FAST, 1, ENGINE_ISA_COUNT}, -1},
        {"one column", julia(2, 16, 1, 30, 50), {ENGINE_FAST, 4, ENGINE_ISA_COUNT}, -1},
        {"no kernel for degree 1", julia(1, 16, 40, 30, 50), {ENGINE_FAST, 4, ENGINE_ISA_COUNT}, -1},
        {"the reference", julia(2, 16, 40, 30, 50), kReference, -1},
        {"a fault armed", julia(2, 16, 40, 30, 50), {ENGINE_FAST, 4, ENGINE_ISA_COUNT}, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_up(c.plot);
        g_engine.engine         = c.engine.engine;
        g_engine.threads        = c.engine.threads;
        g_pc.heap_alloc_fail_at = c.fail_at;
        compute_picture_prefetch(c.plot.frac_mode);
        EXPECT_EQ(c.fail_at, g_pc.heap_alloc_fail_at) << "no allocation was counted";
        g_pc.heap_alloc_fail_at = -1;
        EXPECT_EQ(0, engine_prefetch_figures().started);
        // The picture is then computed as if nothing had been handed ahead.
        g_script         = ScriptState{};
        const int result = compute_picture(c.plot.frac_mode);
        EXPECT_EQ(0, result);
        EXPECT_EQ(0, engine_prefetch_figures().adopted);
    }
}

TEST(EngineAhead, TheEnginesOtherCallsStopIt) {
    // A picture handed ahead and never drawn (the program ends, or the engine starts afresh, or
    // computes a grid in between): its threads stop before the buffers they write go.
    const Plot p = mandelbrot(20, 16, 200, 120, 500);
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "engine_reset" : "engine_compute_grid");
        set_up(p);
        g_engine.engine  = ENGINE_FAST;
        g_engine.threads = 0;
        compute_picture_prefetch(p.frac_mode);
        ASSERT_EQ(1, engine_prefetch_figures().started);
        if (how == 0) {
            engine_reset();
            EXPECT_EQ(0, engine_prefetch_figures().started) << "a fresh start";
        } else {
            EngineGrid grid = {};
            plot_engine_fractal(p.frac_mode, &grid.fractal);
            grid.columns = 16;
            grid.rows    = 8;
            std::vector<int32_t> steps(16 * 8);
            EXPECT_EQ(ENGINE_GRID_DONE, engine_compute_grid(grid, steps.data()));
            EXPECT_EQ(1, engine_prefetch_figures().dropped);
            EXPECT_EQ(0, engine_prefetch_figures().adopted);
        }
        expect_same(run(p, kReference), run(p, {ENGINE_FAST, 0, ENGINE_ISA_COUNT}, {}, true));
    }
}

TEST(EngineFast, ColourRule) {
    struct Case {
        int32_t n;
        int16_t k;
        int16_t mode;
        int16_t colour;
    };
    const Case cases[] = {
        {5, 5, 16, 0},     {5, 5, 4, 0},     {1, 0, 16, 2},     {1, -3, 4, 2},  {1, 0, 6, 1},
        {14, 200, 13, 15}, {15, 200, 14, 1}, {29, 200, 16, 15}, {3, 200, 4, 1}, {5, 200, 4, 3},
        {7, 200, 6, 1},    {200, 200, 6, 0}, {16, 200, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.colour, plot_colour(c.n, c.k, c.mode))
            << "n=" << c.n << " K=" << c.k << " mode=" << c.mode;
}

TEST(EngineFast, KernelsForEveryDegree) {
    for (int d = ENGINE_MIN_DEGREE; d <= ENGINE_MAX_DEGREE; ++d) {
        EXPECT_NE(nullptr, engine_kernel(ENGINE_ISA_SCALAR, d)) << d;
        EXPECT_NE(nullptr, engine_kernel(engine_best_isa(), d)) << d;
    }
    EXPECT_EQ(nullptr, engine_kernel(engine_best_isa(), 1));
    EXPECT_EQ(nullptr, engine_kernel(engine_best_isa(), 51));
}

}  // namespace
