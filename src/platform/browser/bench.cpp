// The engine's speed on the page: the pictures of the native engine benchmark (640 x 350,
// K = 200, M = 100) at degrees 2 and 50, on one thread and on all the page may use, each time
// the best of runs that take at least a second in all. Run instead of the program when the
// page asks for it (bench/web_bench.js); the results go back to the page as JSON.
#include <emscripten.h>

#include <algorithm>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/plot.h"
#include "graphics/graphics.h"
#include "platform/browser/browser.h"
#include "platform/browser/private/bridge.h"
#include "platform/pc.h"

namespace {

struct BenchPicture {
    const char* kind;
    int frac_mode;
    int degree;
};
constexpr BenchPicture BENCH_PICTURES[] = {
    {"mandelbrot", 2, 2},
    {"mandelbrot", 2, 50},
    {"julia", 1, 2},
    {"julia", 1, 50},
};

constexpr double MIN_MS = 1000.0;
constexpr int MIN_RUNS  = 3;
constexpr int MAX_RUNS  = 1000;

// The settings the dialogs would store for the picture (those of mavrelon-bench-engine).
void set_up(const BenchPicture& p) {
    app_reset_all(&pc_frontend_headless);
    gfx_set_mode(16);
    g_plot.DEGREE = static_cast<int16_t>(p.degree);
    poly_setup(p.degree);
    g_plot.M     = 100;
    g_plot.K     = 200;
    g_plot.H_RES = 640;
    g_plot.V_RES = 350;
    if (p.frac_mode == 1) {
        g_plot.X_MIN = -1.6;
        g_plot.X_MAX = 1.6;
        g_plot.Y_MIN = -1.2;
        g_plot.Y_MAX = 1.2;
        g_plot.P     = p.degree == 2 ? -0.75 : 0.3;
        g_plot.Q     = p.degree == 2 ? 0.11 : 0.5;
    } else {
        g_plot.P_MIN = p.degree == 2 ? -2.1 : -1.5;
        g_plot.P_MAX = p.degree == 2 ? 0.9 : 1.5;
        g_plot.Q_MIN = -1.2;
        g_plot.Q_MAX = 1.2;
    }
}

}  // namespace

int browser_bench_run(void) {
    const int all    = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::string json = "{\"threads_all\":" + std::to_string(all) + ",\"results\":[";
    bool first       = true;
    for (const BenchPicture& p : BENCH_PICTURES) {
        for (int threads : {1, all}) {
            double best = 0, spent = 0;
            int runs = 0;
            for (; runs < MIN_RUNS || (spent < MIN_MS && runs < MAX_RUNS); ++runs) {
                set_up(p);
                g_engine.engine  = ENGINE_FAST;
                g_engine.threads = threads;
                const double t0  = emscripten_get_now();
                compute_picture(p.frac_mode);
                const double ms = emscripten_get_now() - t0;
                spent += ms;
                if (runs == 0 || ms < best) best = ms;
            }
            json += std::string(first ? "" : ",") + "{\"kind\":\"" + p.kind +
                    "\",\"degree\":" + std::to_string(p.degree) + ",\"threads\":" + std::to_string(threads) +
                    ",\"best_ms\":" + std::to_string(best) + ",\"runs\":" + std::to_string(runs) + "}";
            first = false;
            if (all == 1) break;  // one thread is all there is
        }
    }
    json += "]}";
    bridge_bench_result(json.c_str());
    return 0;
}
