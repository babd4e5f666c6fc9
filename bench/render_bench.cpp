// Pictures beyond the screen: pixels per second per core of mavrelon-render --size 3840 x 2160
// (computed in tiles on the fast engine and written to a PNG) beside the plot's own 640 x 350
// picture, at degrees 2 and 50, on one thread and on all cores; and the peak memory of renders
// up to 65,535 pixels a side in a child process (its ru_maxrss).
// Usage: mavrelon-bench-render [--repeats N] [--threads N] [--only KIND:DEGREE] [--no-peak] [--no-huge]
// (--threads: the all-core figures' threads, by default the machine's cores)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "bench_host.h"
#include "bench_options.h"
#include "bench_pictures.h"
#include "engine/engine.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "tools/render_options.h"
#include "tools/render_size.h"

namespace {

using Picture = BenchPicture;

// The plot's own picture on the fast engine, as the program computes it: the best of `repeats`.
double plot_seconds(const Picture& p, int threads, int repeats) {
    const RenderOptions o = bench_render_options(p);
    double best           = 0.0;
    for (int r = 0; r < repeats; ++r) {
        // The engine keeps its threads and buffers from plot to plot, as in the program.
        pc_reset(&pc_frontend_headless);
        app_reset();
        render_settings(o);
        poly_setup(o.degree);
        gfx_set_mode(BENCH_MODE);
        g_engine.engine  = ENGINE_FAST;
        g_engine.threads = threads;
        const auto t0    = std::chrono::steady_clock::now();
        compute_picture(p.frac_mode);
        const double s = seconds_since(t0);
        best           = r == 0 ? s : std::min(best, s);
    }
    return best;
}

// mavrelon-render --size width x height --png into a file of its own: the best of `repeats`.
double size_seconds(const Picture& p, int width, int height, int threads, int repeats,
                    const std::string& png) {
    RenderOptions o = bench_render_options(p);
    o.width         = width;
    o.height        = height;
    o.threads       = threads;
    o.quiet         = true;
    o.png           = png;
    double best     = 0.0;
    for (int r = 0; r < repeats; ++r) {
        std::string error;
        const auto t0 = std::chrono::steady_clock::now();
        if (render_size(o, nullptr, &error) != RENDER_SIZE_DONE) {
            std::fprintf(stderr, "render failed: %s\n", error.c_str());
            std::exit(1);
        }
        const double s = seconds_since(t0);
        best           = r == 0 ? s : std::min(best, s);
    }
    return best;
}

// One mavrelon-render --size run in a child process for its peak memory: the size, the
// supersampling and what the figure shows.
struct PeakRun {
    const char* size;
    const char* supersample;  // null: none
    const char* degree;
    const char* k;
};

void print_peak(const PeakRun& run, const std::string& png) {
    std::vector<std::string> args = {
        "--kind", "mandelbrot", "--degree", run.degree, "--x=-2.1:0.9", "--y=-1.2:1.2", "--m",   "100", "--k",
        run.k,    "--mode",     "16",       "--size",   run.size,       "--quiet",      "--png", png};
    if (run.supersample) {
        args.push_back("--supersample");
        args.push_back(run.supersample);
    }
    int status     = 0;
    double seconds = 0.0;
    const long kib = render_child_peak_kib(args, &status, &seconds);
    struct stat st {};
    const long long bytes = stat(png.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    unlink(png.c_str());
    if (kib < 0) {
        std::printf("%-12s %-4s  not measured (mavrelon-render not found)\n", run.size,
                    run.supersample ? run.supersample : "-");
        return;
    }
    int w = 0, h = 0;
    std::sscanf(run.size, "%dx%d", &w, &h);
    const int n = run.supersample ? std::atoi(run.supersample) : 1;
    std::printf("%-12s %4s %4s %9.2f %10.1f %9.1f %10.1f %7d\n", run.size,
                run.supersample ? run.supersample : "-", run.k, double(w) * h * n * n / 1e9, seconds,
                static_cast<double>(kib) / 1024.0, static_cast<double>(bytes) / (1 << 20), status);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int repeats      = 3;
    bool peak        = true;
    bool huge        = true;
    int threads_all  = 0;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads_all = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--no-peak") == 0) {
            peak = false;
        } else if (std::strcmp(argv[i], "--no-huge") == 0) {
            huge = false;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--repeats N] [--threads N] [--only KIND:DEGREE] [--no-peak] [--no-huge]\n",
                argv[0]);
            return 2;
        }
    }
    const int machine     = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int cores       = threads_all > 0 ? threads_all : machine;
    const std::string png = "/tmp/mavrelon-bench-render-" + std::to_string(getpid()) + ".png";
    std::printf("Machine: %d cores, %d threads on all cores; load average at the start: %.2f\n", machine,
                cores, load_average());
    std::printf(
        "Pictures: K = 200, M = 100, mode 16 colours; the plot's 640 x 350 picture on the fast engine, and\n"
        "mavrelon-render --size 3840 x 2160 --png (tiles on the same engine, the bands deflated side by\n"
        "side by compressor threads while the next bands are computed); each the best of %d runs (the\n"
        "plot: of at least 5). Mpx/s/c: million pixels per second per computing thread.\n\n",
        repeats);
    std::printf("%-10s %3s %-11s %8s %10s %10s %10s %8s %8s\n", "kind", "d", "size", "threads", "seconds",
                "Mpx/s", "Mpx/s/c", "vs plot", "N / 1");

    for (const Picture& p : BENCH_PICTURES_2_AND_50) {
        if (only && std::string(p.kind) + ":" + std::to_string(p.degree) != only) continue;
        double big_one = 0.0;
        for (int threads : {1, cores}) {
            std::fprintf(stderr, "%s %d, %d threads...\n", p.kind, p.degree, threads);
            const double plot      = plot_seconds(p, threads, std::max(repeats, 5));
            const double big       = size_seconds(p, 3840, 2160, threads, repeats, png);
            const double plot_rate = double(BENCH_COLUMNS) * BENCH_ROWS / plot / 1e6;
            const double big_rate  = 3840.0 * 2160.0 / big / 1e6;
            if (threads == 1) big_one = big;
            char speedup[16] = "";
            if (threads > 1) std::snprintf(speedup, sizeof speedup, "%.1f", big_one / big);
            std::printf("%-10s %3d %-11s %8d %10.4f %10.1f %10.2f %8s %8s\n", p.kind, p.degree, "640x350",
                        threads, plot, plot_rate, plot_rate / threads, "", "");
            std::printf("%-10s %3d %-11s %8d %10.4f %10.1f %10.2f %7.0f%% %8s\n", p.kind, p.degree,
                        "3840x2160", threads, big, big_rate, big_rate / threads, 100.0 * big_rate / plot_rate,
                        speedup);
            std::fflush(stdout);
        }
    }
    unlink(png.c_str());
    std::printf(
        "\nvs plot: pixels per second of the 3840 x 2160 render as a share of the plot's; N / 1: its "
        "speed-up\non all cores over one thread.\n");
    std::printf("Load average at the end: %.2f (near or above %d: other programs shared the cores)\n",
                load_average(), machine);

    if (peak) {
        // The memory goes with the width (a band of rows across the picture, and a few of them
        // under way) and the supersampling, not with the height.
        std::printf(
            "\nPeak memory (ru_maxrss) of mavrelon-render --size (Mandelbrot, degree 2, all cores, in a "
            "child process):\n");
        std::printf("%-12s %4s %4s %9s %10s %9s %10s %7s\n", "size", "ss", "K", "Gsamples", "seconds", "MiB",
                    "PNG MiB", "status");
        std::vector<PeakRun> runs = {{"3840x2160", nullptr, "2", "200"},
                                     {"16384x16384", nullptr, "2", "20"},
                                     {"16384x2048", "8", "2", "20"},
                                     {"65535x1024", nullptr, "2", "20"},
                                     {"65535x256", "8", "2", "20"}};
        if (huge) {
            runs.push_back({"42520x30324", nullptr, "2", "20"});
            runs.push_back({"65535x65535", nullptr, "2", "20"});
        }
        for (const PeakRun& run : runs) print_peak(run, png);
    }
    return 0;
}
