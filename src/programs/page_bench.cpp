// The engine's speed on the page: the pictures of the native benchmarks (bench/bench_pictures.h)
// at degrees 2 and 50, on one thread and on all the page may use, each time the best of runs
// that take at least a second in all. Run instead of the program when the
// page asks for it (bench/web_bench.js); the results go back to the page as JSON.
#include <emscripten.h>

#include <algorithm>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/plot.h"
#include "bench_pictures.h"
#include "frontends/browser/browser.h"
#include "machine/pc.h"

namespace {

constexpr double MIN_MS = 1000.0;
constexpr int MIN_RUNS  = 3;
constexpr int MAX_RUNS  = 1000;

// The machine, the program and the settings the dialogs would store for the picture.
void set_up(const BenchPicture& p) {
    app_reset_all(&pc_frontend_headless);
    bench_plot_settings(p);
}

}  // namespace

int browser_bench_run(void) {
    const int all    = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::string json = "{\"threads_all\":" + std::to_string(all) + ",\"results\":[";
    bool first       = true;
    for (const BenchPicture& p : BENCH_PICTURES_2_AND_50) {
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
