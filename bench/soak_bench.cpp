// The soak, long form: one session of the program making 2,000 plots of random kinds, degrees,
// modes, limits and stop columns, each loaded again, with every file compared with a fresh
// mavrelon-render of the same request and memory checked each time the session is back at the
// menu (tests/support/soak.h). Prints the seed, the figures and any fault; status 1 on a fault.
// Usage: mavrelon-bench-soak [--plots N] [--seed S] [--max-k K] [--max-degree D] [--threads T]
//                            [--slack KIB] [--trace]
//   --threads sets the engine's worker threads (default: all cores), --slack the growth of the
//   process's memory allowed over its warm peak, --trace prints the memory after every plot.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_host.h"
#include "support/soak.h"

namespace {

void print_pools(const char* when, const SoakPools& p) {
    std::printf("  %-22s %6u paragraphs in %zu DOS blocks, %8llu heap bytes in %zu blocks\n", when,
                p.paragraphs_used, p.dos_blocks, static_cast<unsigned long long>(p.heap_bytes_live),
                p.heap_blocks);
}

}  // namespace

int main(int argc, char** argv) {
    SoakOptions options;
    options.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--plots") == 0 && has_value) {
            options.plots = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seed") == 0 && has_value) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--max-k") == 0 && has_value) {
            options.max_k = std::clamp(std::atoi(argv[++i]), 0, 9999);
        } else if (std::strcmp(argv[i], "--threads") == 0 && has_value) {
            options.threads = std::clamp(std::atoi(argv[++i]), 0, 1024);
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            options.trace = true;
        } else if (std::strcmp(argv[i], "--slack") == 0 && has_value) {
            options.rss_slack_kib = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--max-degree") == 0 && has_value) {
            options.max_degree = std::clamp(std::atoi(argv[++i]), 2, 50);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--plots N] [--seed S] [--max-k K] [--max-degree D] [--threads T] "
                         "[--slack KIB] [--trace]\n",
                         argv[0]);
            return 2;
        }
    }
    options.render_tool = own_directory() + "/mavrelon-render";
    if (access(options.render_tool.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s: not found (build mavrelon-render)\n", options.render_tool.c_str());
        return 1;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "mavrelon-soak-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    options.folder                  = folder;
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::printf("Soak: %d plots, seed %llu, degrees 2 to %d, K 0 to %d, in %s\n", options.plots,
                static_cast<unsigned long long>(options.seed), options.max_degree, options.max_k,
                folder.c_str());
    std::fflush(stdout);
    const SoakReport r = soak_run(options);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(folder);

    std::printf(
        "Plots saved %d (%d stopped by q), loaded %d, in %.1f s (%.1f plots a second, each with a load and\n"
        "a mavrelon-render of its own to compare); the program ended with status %d\n",
        r.plots, r.stopped, r.loads, r.seconds, r.plots / r.seconds, r.exit_status);
    std::printf("Memory pools of the emulated PC:\n");
    print_pools("before the program", r.pools_before);
    print_pools("at the first menu", r.pools_start);
    print_pools("after the session", r.pools_end);
    std::printf("  and at the menu after every plot: the same as at the first menu%s\n",
                r.problem_count == 0 ? "" : " (see the faults)");
    std::printf(
        "Process memory: peak (ru_maxrss) %.1f MiB after the %d warm-up plots, %.1f MiB at the end;\n"
        "resident at the menu %.1f MiB after warming up, at most %.1f MiB after, %.1f MiB at the last\n",
        r.peak_warm_kib / 1024.0, SOAK_WARM_PLOTS, r.peak_end_kib / 1024.0, r.rss_warm_kib / 1024.0,
        r.rss_most_kib / 1024.0, r.rss_last_kib / 1024.0);
    std::printf("(allowed: %.1f MiB over the warm peak, for the engine's kept buffers and the allocator)\n",
                options.rss_slack_kib / 1024.0);
    std::printf("Faults: %d\n", r.problem_count);
    for (const std::string& p : r.problems) std::printf("  %s\n", p.c_str());
    return r.problem_count == 0 ? 0 : 1;
}
