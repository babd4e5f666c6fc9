// The engine's speed on the page: the pictures of the native benchmarks (bench/bench_pictures.h)
// at degrees 2 and 50, on one thread and on all the page may use (also with the workers asleep
// before each picture), each time the best of runs. Run instead of the program when the
// page asks for it (bench/web_bench.js); the results go back to the page as JSON.
#include <emscripten.h>

#include <algorithm>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/app.h"
#include "app/plot.h"
#include "bench_pictures.h"
#include "frontends/browser/browser.h"
#include "machine/pc.h"

namespace {

// As natively: the best of runs until they took this long in all, at least MIN_RUNS. Long enough
// too for the browser to have compiled a kernel with its optimising compiler: it starts each
// function with a quick one and swaps it in later, from the next call on.
constexpr double MIN_MS = 2000.0;
constexpr int MIN_RUNS  = 3;
constexpr int MAX_RUNS  = 1000;
// Pictures on all workers after the workers have gone to sleep, as they have when a user types
// the next request: a pause longer than the workers look for work before they sleep.
constexpr int PAUSED_RUNS     = 20;
constexpr useconds_t PAUSE_US = 50000;

// The machine, the program and the settings the dialogs would store for the picture, as the
// native benchmark sets them up from plot to plot: the engine's threads and buffers stay, as
// they do between two pictures of the program. The whole program's reset would start the
// workers again for every picture, which on a page takes longer than a small picture.
void set_up(const BenchPicture& p) {
    pc_reset(&pc_frontend_headless);
    app_reset();
    bench_plot_settings(p);
}

}  // namespace

int browser_bench_run(void) {
    const int all = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    app_reset_all(&pc_frontend_headless);
    std::string json = "{\"threads_all\":" + std::to_string(all) + ",\"results\":[";
    bool first       = true;
    for (const BenchPicture& p : BENCH_PICTURES_2_AND_50) {
        struct Way {
            int threads;
            bool paused;
        };
        for (const Way way : {Way{1, false}, Way{all, false}, Way{all, true}}) {
            double best = 0, spent = 0;
            int runs = 0;
            for (; way.paused ? runs < PAUSED_RUNS : runs < MIN_RUNS || (spent < MIN_MS && runs < MAX_RUNS);
                 ++runs) {
                set_up(p);
                if (way.paused) usleep(PAUSE_US);
                g_engine.engine  = ENGINE_FAST;
                g_engine.threads = way.threads;
                const double t0  = emscripten_get_now();
                compute_picture(p.frac_mode);
                const double ms = emscripten_get_now() - t0;
                spent += ms;
                if (runs == 0 || ms < best) best = ms;
            }
            json += std::string(first ? "" : ",") + "{\"kind\":\"" + p.kind +
                    "\",\"degree\":" + std::to_string(p.degree) +
                    ",\"threads\":" + std::to_string(way.threads) +
                    ",\"paused\":" + (way.paused ? "true" : "false") +
                    ",\"best_ms\":" + std::to_string(best) + ",\"runs\":" + std::to_string(runs) + "}";
            first = false;
            if (all == 1) break;  // one thread is all there is
        }
    }
    json += "]}";
    bridge_bench_result(json.c_str());
    return 0;
}
