// mavrelon-render as a whole process beside the kernel alone: the time from starting the program
// to its end (its picture file written and made durable) for the benchmarks' 640 x 350 pictures
// at degree 50 and with K = 1, beside the same picture computed in this process on the fast
// engine with its threads kept (the kernel's time), and beside a process that does nothing
// (/bin/true). The runs take turns, so that whatever else the host does falls on all alike, and
// each figure is the best of them. With --before PROGRAM another build of mavrelon-render (an
// earlier one) takes its turns too, so that both are measured in the same minutes.
// Usage: mavrelon-bench-process [--repeats N] [--before PROGRAM]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "bench_host.h"
#include "bench_pictures.h"
#include "engine/engine.h"
#include "graphics/graphics.h"
#include "machine/pc.h"

namespace {

struct Case {
    BenchPicture picture;
    int k;
};

constexpr Case CASES[] = {
    {{"mandelbrot", FRAC_MANDELBROT, 50}, BENCH_K},
    {{"julia", FRAC_JULIA, 50}, BENCH_K},
    {{"mandelbrot", FRAC_MANDELBROT, 50}, 1},
    {{"mandelbrot", FRAC_MANDELBROT, 2}, BENCH_K},
};

// The picture in this process, the engine's threads and buffers kept from the run before.
double kernel_seconds(const Case& c) {
    pc_reset(&pc_frontend_headless);
    app_reset();
    bench_plot_settings(c.picture);
    g_plot.K         = static_cast<int16_t>(c.k);
    g_engine.engine  = ENGINE_FAST;
    g_engine.threads = 0;
    const auto t0    = std::chrono::steady_clock::now();
    compute_picture(c.picture.frac_mode);
    return seconds_since(t0);
}

// A program run to its end: its wall time, or -1 when it failed.
double process_seconds(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0   = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return -1.0;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1.0;
    const double s = seconds_since(t0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1.0;
}

std::vector<std::string> render_args(const Case& c, const std::string& program, const std::string& out) {
    const BenchRegion r = bench_region(c.picture);
    const auto text     = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
    };
    std::vector<std::string> args = {program,
                                     "--kind",
                                     c.picture.kind,
                                     "--degree",
                                     std::to_string(c.picture.degree),
                                     "--x=" + text(r.x_min) + ":" + text(r.x_max),
                                     "--y=" + text(r.y_min) + ":" + text(r.y_max),
                                     "--m",
                                     std::to_string(BENCH_M),
                                     "--k",
                                     std::to_string(c.k),
                                     "--mode",
                                     std::to_string(BENCH_MODE),
                                     "--out",
                                     out};
    if (plot_is_julia(c.picture.frac_mode)) args.push_back("--c=" + text(r.p) + ":" + text(r.q));
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 40;
    std::string before;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
            before = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--repeats N] [--before PROGRAM]\n", argv[0]);
            return 2;
        }
    }
    const int cores       = pc_host_cores();  // as many as the engine starts threads for
    const std::string out = "/tmp/mavrelon-bench-process-" + std::to_string(getpid()) + ".PIC";
    std::printf("%d cores for the engine (its affinity mask); load average at the start: %.2f\n", cores,
                load_average());
    std::printf(
        "640 x 350 pictures in mode 16, M = 100, all cores; each time the best of %d runs taken in turns.\n"
        "kernel: the picture in this process on the fast engine, its threads kept; process: mavrelon-render\n"
        "--out FILE from its start to its end (the file written and made durable); nothing: /bin/true.\n",
        repeats);
    if (!before.empty()) std::printf("before: %s, in the same turns.\n", before.c_str());
    std::printf("\n%-10s %3s %4s %10s %10s %10s %8s %10s", "kind", "d", "K", "kernel ms", "process ms",
                "nothing ms", "x kernel", "extra ms");
    if (!before.empty()) std::printf(" %10s %8s %10s", "before ms", "x kernel", "extra ms");
    std::printf("\n");
    for (const Case& c : CASES) {
        std::fprintf(stderr, "%s %d, K = %d...\n", c.picture.kind, c.picture.degree, c.k);
        const std::vector<std::string> args = render_args(c, own_directory() + "/mavrelon-render", out);
        const std::vector<std::string> before_args = render_args(c, before, out);
        double kernel = 1e9, process = 1e9, nothing = 1e9, earlier = 1e9;
        kernel_seconds(c);  // the threads started and the buffers touched
        for (int r = 0; r < repeats; ++r) {
            kernel = std::min(kernel, kernel_seconds(c));
            // The engine's threads here look for work for a few milliseconds after a picture:
            // the programs start once they sleep, and the two builds take turns at going first.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const bool before_first = !before.empty() && r % 2 == 1;
            const double b0         = before_first ? process_seconds(before_args) : 0.0;
            const double p          = process_seconds(args);
            const double n          = process_seconds({"/bin/true"});
            const double b          = before.empty() ? 0.0 : before_first ? b0 : process_seconds(before_args);
            if (p < 0 || b < 0) {
                std::fprintf(stderr, "%s failed\n", p < 0 ? "mavrelon-render" : before.c_str());
                return 1;
            }
            process = std::min(process, p);
            earlier = std::min(earlier, b);
            if (n >= 0) nothing = std::min(nothing, n);
        }
        std::printf("%-10s %3d %4d %10.2f %10.2f %10.2f %8.2f %10.2f", c.picture.kind, c.picture.degree, c.k,
                    kernel * 1e3, process * 1e3, nothing * 1e3, process / kernel, (process - kernel) * 1e3);
        if (!before.empty())
            std::printf(" %10.2f %8.2f %10.2f", earlier * 1e3, earlier / kernel, (earlier - kernel) * 1e3);
        std::printf("\n");
        std::fflush(stdout);
    }
    unlink(out.c_str());
    std::printf("\nx kernel: the whole process over the kernel's time; extra: the difference.\n");
    std::printf("Load average at the end: %.2f (near or above %d: other programs shared the cores)\n",
                load_average(), cores);
    return 0;
}
