// The fast plot engine beside the reference computation on full 640 x 350 pictures, in one run:
// times, ratios, iterations per second per core and the share of the machine's arithmetic limit
// reached, with the limit measured here (clock from a dependent add chain under load, vector
// multiplies per cycle from independent chains), and the peak memory of a mavrelon-render run.
// Usage: mavrelon-bench-engine [--quick] [--only KIND:DEGREE] [--repeats N] [--profile THREADS]
//   --quick skips the reference at degrees above 5; --only runs one picture; --repeats sets how
//   many fast runs each figure is the best of (default 5); --profile runs only the fast engine on
//   THREADS threads (0: all), for a profiler, and prints its best and median times. "All cores"
//   are those the process may run on (taskset -c narrows them).
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench_host.h"
#include "bench_pictures.h"
#include "app/plot.h"
#include "engine/engine.h"
#include "engine/private/engine_internal.h"
#include "graphics/graphics.h"
#include "machine/pc.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// The machine's limit.
// ---------------------------------------------------------------------------------------------

// Cycles per second of one core: a chain of dependent integer additions takes one cycle each.
// The best of several short runs: a run the host interrupts only comes out slower.
double chain_clock(void) {
#if defined(__x86_64__)
    double best = 0.0;
    for (int run = 0; run < 7; ++run) {
        const uint64_t rounds = 8'000'000;
        uint64_t x            = 0;
        const auto t0         = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < rounds; ++i) {
            asm volatile(
                "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                : "+r"(x));
        }
        best = std::max(best, static_cast<double>(rounds) * 10.0 / seconds_since(t0));
    }
    return best;
#else
    return 0.0;
#endif
}

// The clock with every core running the chain at once (the median core).
double clock_under_load(int threads) {
    std::vector<double> clocks(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&clocks, t] { clocks[t] = chain_clock(); });
    for (std::thread& t : pool) t.join();
    std::sort(clocks.begin(), clocks.end());
    return clocks[clocks.size() / 2];
}

#if defined(__x86_64__)
// Vector multiplies per cycle: twelve independent chains, enough to cover any latency.
__attribute__((target("avx2"))) double avx2_muls_per_second(void) {
    const long rounds = 5'000'000;
    long n            = rounds;
    const double one  = 1.0;
    const auto t0     = std::chrono::steady_clock::now();
    asm volatile(
        "vbroadcastsd %1, %%ymm15\n\t"
        "vmovapd %%ymm15, %%ymm0\n\tvmovapd %%ymm15, %%ymm1\n\tvmovapd %%ymm15, %%ymm2\n\t"
        "vmovapd %%ymm15, %%ymm3\n\tvmovapd %%ymm15, %%ymm4\n\tvmovapd %%ymm15, %%ymm5\n\t"
        "vmovapd %%ymm15, %%ymm6\n\tvmovapd %%ymm15, %%ymm7\n\tvmovapd %%ymm15, %%ymm8\n\t"
        "vmovapd %%ymm15, %%ymm9\n\tvmovapd %%ymm15, %%ymm10\n\tvmovapd %%ymm15, %%ymm11\n\t"
        "1:\n\t"
        "vmulpd %%ymm15,%%ymm0,%%ymm0\n\tvmulpd %%ymm15,%%ymm1,%%ymm1\n\t"
        "vmulpd %%ymm15,%%ymm2,%%ymm2\n\tvmulpd %%ymm15,%%ymm3,%%ymm3\n\t"
        "vmulpd %%ymm15,%%ymm4,%%ymm4\n\tvmulpd %%ymm15,%%ymm5,%%ymm5\n\t"
        "vmulpd %%ymm15,%%ymm6,%%ymm6\n\tvmulpd %%ymm15,%%ymm7,%%ymm7\n\t"
        "vmulpd %%ymm15,%%ymm8,%%ymm8\n\tvmulpd %%ymm15,%%ymm9,%%ymm9\n\t"
        "vmulpd %%ymm15,%%ymm10,%%ymm10\n\tvmulpd %%ymm15,%%ymm11,%%ymm11\n\t"
        "dec %0\n\tjnz 1b\n\t"
        "vzeroupper\n\t"
        : "+r"(n)
        : "m"(one)
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
          "xmm15", "cc");
    return static_cast<double>(rounds) * 12.0 / seconds_since(t0);
}
#endif

double sse2_muls_per_second(void) {
#if defined(__x86_64__)
    const long rounds = 5'000'000;
    __m128d a0 = _mm_set1_pd(1.0), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0, a8 = a0,
            a9 = a0, a10 = a0, a11 = a0;
    const __m128d one = _mm_set1_pd(1.0);
    const auto t0     = std::chrono::steady_clock::now();
    for (long i = 0; i < rounds; ++i) {
        a0  = _mm_mul_pd(a0, one);
        a1  = _mm_mul_pd(a1, one);
        a2  = _mm_mul_pd(a2, one);
        a3  = _mm_mul_pd(a3, one);
        a4  = _mm_mul_pd(a4, one);
        a5  = _mm_mul_pd(a5, one);
        a6  = _mm_mul_pd(a6, one);
        a7  = _mm_mul_pd(a7, one);
        a8  = _mm_mul_pd(a8, one);
        a9  = _mm_mul_pd(a9, one);
        a10 = _mm_mul_pd(a10, one);
        a11 = _mm_mul_pd(a11, one);
        asm volatile(""
                     : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3), "+x"(a4), "+x"(a5), "+x"(a6), "+x"(a7),
                       "+x"(a8), "+x"(a9), "+x"(a10), "+x"(a11));
    }
    return static_cast<double>(rounds) * 12.0 / seconds_since(t0);
#else
    return 0.0;
#endif
}

// ---------------------------------------------------------------------------------------------
// Pictures.
// ---------------------------------------------------------------------------------------------
using Picture = BenchPicture;

struct Run {
    double seconds = 0.0;
    int result     = 0;
    std::vector<uint8_t> plane;
    int64_t iterations = 0;
    int threads        = 0;
};

// The machine and the plot settings at their start, the engine kept as the program keeps it from
// plot to plot (its threads and buffers stay): the whole-program reset would time the start of
// the threads and the first touch of the buffers into every run.
void set_up(const Picture& p) {
    pc_reset(&pc_frontend_headless);
    app_reset();
    bench_plot_settings(p);
}

// The best of at least `repeats` runs, more while they have taken less than `min_seconds` in
// all (at most 1000): a short picture is easily slowed by whatever else the host runs, and the
// best of many is the engine's own time. The same rule for both engines.
Run run(const Picture& p, PlotEngine engine, int threads, int repeats, double min_seconds = 0.0) {
    Run best;
    double spent = 0.0;
    for (int r = 0; r < repeats || (spent < min_seconds && r < 1000); ++r) {
        set_up(p);
        g_engine.engine  = engine;
        g_engine.threads = threads;
        const auto t0    = std::chrono::steady_clock::now();
        const int result = compute_picture(p.frac_mode);
        const double s   = seconds_since(t0);
        spent += s;
        if (r == 0 || s < best.seconds) {
            best.seconds    = s;
            best.result     = result;
            best.iterations = engine_last_iterations();
            best.threads    = engine == ENGINE_FAST ? engine_last_threads() : 1;
        }
    }
    best.plane.assign(&g_pc.plane[0][0], &g_pc.plane[0][0] + sizeof g_pc.plane);
    return best;
}

// The cores this process may run on (taskset narrows them): the all-core figures use that many
// threads, and the limit that many cores.
int usable_cores(void) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Each figure is the best of runs until they took this long in all (see run).
constexpr double MIN_SECONDS = 2.0;

bool picture_chosen(const Picture& p, const char* only) {
    return only == nullptr || std::string(p.kind) + ":" + std::to_string(p.degree) == only;
}

// The fast engine alone, `repeats` times per picture: best and median time.
int profile(const char* only, int threads, int repeats) {
    for (const Picture& p : BENCH_PICTURES) {
        if (!picture_chosen(p, only)) continue;
        std::vector<double> times;
        for (int r = 0; r < repeats; ++r) times.push_back(run(p, ENGINE_FAST, threads, 1).seconds);
        std::sort(times.begin(), times.end());
        std::printf("%-10s %3d  threads %d  best %.3f ms  median %.3f ms  (%d runs)\n", p.kind, p.degree,
                    threads, 1e3 * times.front(), 1e3 * times[times.size() / 2], repeats);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick          = false;
    const char* only    = nullptr;
    int repeats         = 5;
    int profile_threads = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            profile_threads = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--only KIND:DEGREE] [--repeats N] [--profile THREADS]\n",
                         argv[0]);
            return 2;
        }
    }
    const int cores     = usable_cores();
    const EngineIsa isa = engine_best_isa();
    const int lanes     = engine_isa_lanes(isa);

    if (profile_threads >= 0) return profile(only, profile_threads > 0 ? profile_threads : cores, repeats);

    std::printf("Machine: %d cores, kernels: %s (%d doubles per vector); load average at the start: %.2f\n",
                cores, engine_isa_name(isa), lanes, load_average());
    double clock1    = chain_clock();
    double clock_all = clock_under_load(cores);
    double vmuls     = 0.0;
#if defined(__x86_64__)
    for (int run = 0; run < 5; ++run)
        vmuls = std::max(vmuls, isa == ENGINE_ISA_AVX2 ? avx2_muls_per_second() : sse2_muls_per_second());
#endif
    // The same multiplies on every core at once: where the host shares the vector units of its
    // cores, each core gets less than alone, and no engine can scale past that.
    double vmuls_all = 0.0;
#if defined(__x86_64__)
    {
        std::vector<double> rates(static_cast<size_t>(cores));
        std::vector<std::thread> pool;
        for (int t = 0; t < cores; ++t)
            pool.emplace_back([&rates, t, isa] {
                for (int run = 0; run < 3; ++run)
                    rates[t] = std::max(
                        rates[t], isa == ENGINE_ISA_AVX2 ? avx2_muls_per_second() : sse2_muls_per_second());
            });
        for (std::thread& t : pool) t.join();
        for (double r : rates) vmuls_all += r / cores;
    }
#endif
    const double pipes_measured = clock1 > 0 ? vmuls / clock1 : 0.0;
    const double pipes          = std::max(1.0, static_cast<double>(static_cast<long>(pipes_measured + 0.5)));
    std::printf("Clock under load (dependent add chain): %.3f GHz on one core, %.3f GHz with all %d\n",
                clock1 / 1e9, clock_all / 1e9, cores);
    std::printf("Vector multiplies per cycle (independent chains): %.2f measured, %.0f used\n",
                pipes_measured, pipes);
    std::printf(
        "Vector multiplies per second per core: %.2f G alone, %.2f G with all %d cores "
        "multiplying (%.0f%%)\n",
        vmuls / 1e9, vmuls_all / 1e9, cores, vmuls > 0 ? 100.0 * vmuls_all / vmuls : 0.0);
    std::printf("Limit: cores x %d lanes x %.0f pipes x clock; an iteration costs max(mul, add).\n", lanes,
                pipes);
    // What drawing alone costs, on the plotting thread in both engines (no thread count makes
    // it shorter): the reference puts every pixel through gfx_put_pixel, the fast engine a block
    // of rows of dots per run of finished columns; here blocks one column wide and sixteen wide.
    // Each run changes every pixel, as a new picture does.
    double dot_s = 0.0, column_s = 0.0, run_s = 0.0;
    static uint8_t block[2][350 * 16];
    for (int r = 0; r < 4; ++r) {
        set_up(Picture{"mandelbrot", FRAC_MANDELBROT, 2});
        auto t0 = std::chrono::steady_clock::now();
        for (int x = 0; x < 640; ++x)
            for (int y = 349; y >= 0; --y)
                gfx_put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                              static_cast<int16_t>((x + y + 2 * r) % 15 + 1));
        double s = seconds_since(t0);
        dot_s    = r == 0 ? s : std::min(dot_s, s);
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < 350 * 16; ++i)
                block[b][i] = static_cast<uint8_t>((i / 16 + i % 16 + b + r) % 15 + 1);
        t0 = std::chrono::steady_clock::now();
        for (int x = 0; x < 640; ++x) gfx_put_dot_block(static_cast<int16_t>(x), 0, 1, 350, block[x % 2], 1);
        s        = seconds_since(t0);
        column_s = r == 0 ? s : std::min(column_s, s);
        t0       = std::chrono::steady_clock::now();
        for (int x = 0; x < 640; x += 16)
            gfx_put_dot_block(static_cast<int16_t>(x), 0, 16, 350, block[(x / 16 + r + 1) % 2], 16);
        s     = seconds_since(t0);
        run_s = r == 0 ? s : std::min(run_s, s);
    }
    std::printf(
        "Drawing 640 x 350 pixels: %.2f ms one by one (reference), %.2f ms by blocks of 1 column, %.2f ms "
        "by blocks of 16 columns (fast)\n",
        dot_s * 1e3, column_s * 1e3, run_s * 1e3);
    std::printf(
        "Pictures: 640 x 350, K = 200, M = 100; each time the best of %d runs or more, while the runs "
        "took less than %.2f s in all\n(the reference: at least 1 run).\n\n",
        repeats, MIN_SECONDS);

    struct Row {
        Picture picture;
        bool skip_reference;
        Run ref, one, all;
    };
    std::vector<Row> rows;
    for (const Picture& p : BENCH_PICTURES) {
        if (!picture_chosen(p, only)) continue;
        std::fprintf(stderr, "%s %d...\n", p.kind, p.degree);
        Row row{p, quick && p.degree > 5, {}, {}, {}};
        if (!row.skip_reference) row.ref = run(p, ENGINE_REFERENCE, 1, 1, MIN_SECONDS);
        row.one = run(p, ENGINE_FAST, 1, repeats, MIN_SECONDS);
        row.all = run(p, ENGINE_FAST, cores, repeats, MIN_SECONDS);
        rows.push_back(std::move(row));
    }
    // The clock once more: a host busy with other work at the start makes it look slower than it
    // is, and the times are the best of many runs, so the limit takes the higher of the two.
    const double clock1_end    = chain_clock();
    const double clock_all_end = clock_under_load(cores);
    std::printf(
        "Clock again at the end: %.3f GHz on one core, %.3f GHz with all %d; the limits use "
        "the higher of each\n\n",
        clock1_end / 1e9, clock_all_end / 1e9, cores);
    clock1    = std::max(clock1, clock1_end);
    clock_all = std::max(clock_all, clock_all_end);

    std::printf("%-10s %3s %9s %9s %9s %7s %7s %7s %10s %6s %6s %5s %5s\n", "kind", "d", "ref s", "fast1 s",
                "fastN s", "x1", "xN", "N/1", "Miter/s/c", "lim1", "limN", "thr", "same");
    bool all_same = true;
    for (const Row& row : rows) {
        const Picture& p          = row.picture;
        const bool skip_reference = row.skip_reference;
        const Run& ref            = row.ref;
        const Run& one            = row.one;
        const Run& all            = row.all;
        const bool same =
            (skip_reference || one.plane == ref.plane) && one.plane == all.plane && one.result == all.result;
        all_same = all_same && same;
        const double per_iter =
            std::max(engine_muls_per_iteration(p.degree), engine_adds_per_iteration(p.degree));
        const double limit1    = lanes * pipes * clock1;
        const double limit_all = all.threads * lanes * pipes * clock_all;
        const double frac1     = static_cast<double>(one.iterations) * per_iter / one.seconds / limit1;
        const double frac_all  = static_cast<double>(all.iterations) * per_iter / all.seconds / limit_all;
        char ref_s[16] = "-", x1[16] = "-", xn[16] = "-";
        if (!skip_reference) {
            std::snprintf(ref_s, sizeof ref_s, "%.3f", ref.seconds);
            std::snprintf(x1, sizeof x1, "%.1f", ref.seconds / one.seconds);
            std::snprintf(xn, sizeof xn, "%.0f", ref.seconds / all.seconds);
        }
        std::printf("%-10s %3d %9s %9.4f %9.4f %7s %7s %7.2f %10.1f %5.0f%% %5.0f%% %5d %5s\n", p.kind,
                    p.degree, ref_s, one.seconds, all.seconds, x1, xn, one.seconds / all.seconds,
                    static_cast<double>(all.iterations) / all.seconds / all.threads / 1e6, frac1 * 100.0,
                    frac_all * 100.0, all.threads, same ? "yes" : "NO");
    }
    std::printf(
        "\nx1, xN: reference time over fast time on 1 and N threads; N/1: all-core speed-up "
        "(target >= %.1f);\nlim1, limN: share of the arithmetic limit; Miter/s/c: million "
        "pixel iterations per second per core (N threads).\n",
        0.8 * cores);

    std::printf(
        "Load average at the end: %.2f (a load near or above %d means other programs "
        "shared the cores)\n",
        load_average(), cores);

    int status            = 0;
    const std::string out = "/tmp/mavrelon-bench-" + std::to_string(getpid()) + ".pic";
    const long kib =
        render_child_peak_kib({"--kind", "mandelbrot", "--degree", "50", "--x=-1.5:1.5", "--y=-1.2:1.2",
                               "--m", "100", "--k", "200", "--mode", "16", "--out", out},
                              &status);
    unlink(out.c_str());
    if (kib < 0)
        std::printf("mavrelon-render peak memory: not measured (mavrelon-render not found)\n");
    else
        std::printf(
            "mavrelon-render peak memory (VmHWM, degree 50, 640 x 350, all cores): %.1f MiB "
            "(status %d, limit 32 MiB)\n",
            static_cast<double>(kib) / 1024.0, status);
    return all_same ? 0 : 1;
}
