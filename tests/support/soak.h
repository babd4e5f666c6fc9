// The soak: one session of the whole program on the headless machine, driven by keys as a user
// would type them (menu, name, set-up, plot, save, view, menu, load, view, menu, ...), for
// many plots of random kinds, degrees, modes, limits and stop columns from a seeded generator.
// After each plot its file is compared with a fresh render of the same request by
// mavrelon-render (a process of its own), after each load the screen with the file; every
// time the session is back at the menu, the emulated PC's memory pools must be at their start
// level and the process's memory at its level after the first plots. Header-only: the unit
// suite's short form and the benchmark's long one both include it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "machine/pc.h"
#include "machine/video_modes.h"

extern char** environ;

// Whether the process's own memory tells anything: AddressSanitizer keeps freed memory in its
// quarantine, so the resident size grows with every allocation (and its leak check at the end of
// the process looks after the host's heap instead).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SOAK_PROCESS_MEMORY_CHECKED = false;
#else
constexpr bool SOAK_PROCESS_MEMORY_CHECKED = true;
#endif

// The most the fast engine's kept buffers can grow to once warm: a whole largest picture for
// every worker thread but one.
inline long soak_engine_cache_kib(void) {
    const long threads = std::max(1u, std::thread::hardware_concurrency());
    return (threads - 1) * PC_PLANE_WIDTH * PC_PLANE_HEIGHT * 6 / 1024;
}

struct SoakOptions {
    int plots      = 2000;
    uint64_t seed  = 1;
    int max_degree = 50;
    int max_k      = 60;
    std::string folder;       // the session's current directory (made by the caller)
    std::string render_tool;  // mavrelon-render
    // How far the process's memory may grow over its peak after warming up: the fast engine keeps
    // each worker thread's buffers from picture to picture, as large as the most columns that
    // worker ever took (up to a whole picture each, about 6 bytes a pixel, when the others were
    // held up), and the allocator keeps some of what was given back. A leak of the plots grows
    // past this in a long soak.
    long rss_slack_kib = 4096 + soak_engine_cache_kib();
    bool trace         = false;  // print the memory at the menu after every plot
    int threads        = 0;      // the fast engine's worker threads (0: one per core, as at start)
};

// The emulated PC's memory pools at one moment.
struct SoakPools {
    uint32_t paragraphs_used                = 0;
    size_t dos_blocks                       = 0;
    uint64_t heap_bytes_live                = 0;
    size_t heap_blocks                      = 0;
    bool operator==(const SoakPools&) const = default;
};

struct SoakReport {
    int plots = 0, loads = 0, stopped = 0;  // plots saved, pictures loaded, plots stopped by q
    std::vector<std::string> problems;      // the first few, with the plot they came in
    int problem_count = 0;
    double seconds    = 0.0;
    // Before the program started, at the first menu, and after the session ended (the window
    // facility keeps its whole-screen buffer after it has ended).
    SoakPools pools_before, pools_start, pools_end;
    long rss_warm_kib = 0, rss_last_kib = 0, rss_most_kib = 0;  // resident at the menu
    long peak_warm_kib = 0, peak_end_kib = 0;                   // ru_maxrss
    int exit_status = -1;
};

// The plots that warm the program up (every mode, the deepest limit and degree) before the
// process's memory level is taken.
constexpr int SOAK_WARM_PLOTS     = PC_PLOT_MODE_COUNT;
constexpr long SOAK_RSS_SLACK_KIB = 4096;

namespace soak_detail {

// One plot request, as typed and as mavrelon-render takes it.
struct Request {
    int kind;  // FRAC_JULIA or FRAC_MANDELBROT
    int degree;
    int mode_choice;  // 1 to 5, the set-up dialog's
    std::string x_min, x_max, y_min, y_max, p, q;
    int m, k;
    int stop;  // the key check that types q (1: after the first column), 0: none
    std::string name;
};

// The session's phases, each ended by the program waiting for a key with none left.
enum Phase {
    AT_MENU,
    NAME_ASKED,
    VIEWING_PLOT,
    MENU_AFTER_PLOT,
    EGA_ASKED,
    LOAD_NAME_ASKED,
    VIEWING_LOAD,
    QUITTING
};

struct Soak {
    SoakOptions options;
    SoakReport report;
    std::mt19937_64 random;
    Phase phase = AT_MENU;
    int plot    = 0;  // the plot under way, from 0
    Request request{};
    bool plotting = false;
    int checks    = 0;
    bool started  = false;
    std::chrono::steady_clock::time_point t0;
};
inline Soak g_soak;

struct Abort {};

inline void problem(const std::string& what) {
    Soak& s = g_soak;
    ++s.report.problem_count;
    if (s.report.problems.size() < 8)
        s.report.problems.push_back("plot " + std::to_string(s.plot) + " (seed " +
                                    std::to_string(s.options.seed) + "): " + what);
}

inline SoakPools pools_now(void) {
    return {g_pc.paragraphs_used, g_pc.dos_blocks.size(), g_pc.heap_bytes_live, g_pc.heap_blocks.size()};
}

inline long rss_kib(void) {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

inline long peak_kib(void) {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A number the set-up's real fields take as typed: thousandths from -2.5 to 2.5.
inline std::string random_real(std::mt19937_64& r, int most_thousandths) {
    const long v = static_cast<long>(r() % (2 * most_thousandths + 1)) - most_thousandths;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%ld.%03ld", v < 0 ? "-" : "", std::labs(v) / 1000, std::labs(v) % 1000);
    return buf;
}

inline Request next_request(Soak& s) {
    std::mt19937_64& r = s.random;
    Request q{};
    const bool warm   = s.plot < SOAK_WARM_PLOTS;
    q.kind            = r() % 2 ? FRAC_JULIA : FRAC_MANDELBROT;
    q.degree          = warm ? s.options.max_degree : 2 + static_cast<int>(r() % (s.options.max_degree - 1));
    q.mode_choice     = warm ? s.plot + 1 : 1 + static_cast<int>(r() % PC_PLOT_MODE_COUNT);
    q.x_min           = random_real(r, 2500);
    q.x_max           = random_real(r, 2500);
    q.y_min           = random_real(r, 2500);
    q.y_max           = random_real(r, 2500);
    q.p               = random_real(r, 1500);
    q.q               = random_real(r, 1500);
    q.m               = static_cast<int>(r() % 1000);
    q.k               = warm ? s.options.max_k : static_cast<int>(r() % (s.options.max_k + 1));
    const int columns = pc_plot_mode_choice(q.mode_choice)->columns;
    q.stop            = warm || r() % 2 ? 0 : 1 + static_cast<int>(r() % columns);
    q.name            = "SOAK" + std::to_string(s.plot % 4) + ".PIC";
    return q;
}

inline std::string setup_keys(const Request& q) {
    std::string keys = std::to_string(q.degree) + "\rY\r" + q.x_min + "\r" + q.x_max + "\r" + q.y_min + "\r" +
                       q.y_max + "\rY\r";
    if (plot_is_julia(q.kind)) keys += q.p + "\r" + q.q + "\rY\r";
    keys +=
        std::to_string(q.m) + "\r" + std::to_string(q.k) + "\rY\r" + std::to_string(q.mode_choice) + "\rY\r";
    return keys;
}

inline const PcVideoMode& mode_of(const Request& q) { return *pc_plot_mode_choice(q.mode_choice); }

// mavrelon-render's picture of the request, in a process of its own, into `out`.
inline bool fresh_render(const Soak& s, const Request& q, const std::string& out, std::string* why) {
    std::vector<std::string> args = {s.options.render_tool,
                                     "--kind",
                                     plot_is_julia(q.kind) ? "julia" : "mandelbrot",
                                     "--degree",
                                     std::to_string(q.degree),
                                     "--x=" + q.x_min + ":" + q.x_max,
                                     "--y=" + q.y_min + ":" + q.y_max,
                                     "--m",
                                     std::to_string(q.m),
                                     "--k",
                                     std::to_string(q.k),
                                     "--mode",
                                     std::to_string(mode_of(q).number),
                                     "--out",
                                     out};
    if (plot_is_julia(q.kind)) args.push_back("--c=" + q.p + ":" + q.q);
    if (q.stop > 0) {
        args.push_back("--stop-after");
        args.push_back(std::to_string(q.stop));
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid        = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        *why = "cannot start " + s.options.render_tool;
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "mavrelon-render failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

inline std::string path_in(const Soak& s, const std::string& name) { return s.options.folder + "/" + name; }

// The picture just saved against mavrelon-render's.
inline void check_saved(Soak& s) {
    const Request& q                 = s.request;
    const std::vector<uint8_t> saved = file_bytes(path_in(s, q.name));
    const PcVideoMode& mode          = mode_of(q);
    if (saved.size() != static_cast<size_t>(pic_file_bytes(mode))) {
        problem("the saved file has " + std::to_string(saved.size()) + " bytes");
        return;
    }
    std::string why;
    const std::string fresh = path_in(s, "FRESH.PIC");
    if (!fresh_render(s, q, fresh, &why)) {
        problem(why);
        return;
    }
    if (file_bytes(fresh) != saved) problem("the saved file differs from mavrelon-render's");
    std::remove(fresh.c_str());
}

// The loaded picture on the screen against its file.
inline void check_loaded(Soak& s) {
    const Request& q                 = s.request;
    const std::vector<uint8_t> saved = file_bytes(path_in(s, q.name));
    const PcVideoMode& mode          = mode_of(q);
    if (g_pc.video_mode != mode.number) {
        problem("the picture was loaded in mode " + std::to_string(g_pc.video_mode));
        return;
    }
    for (int x = 0; x < mode.columns; ++x)
        for (int y = 0; y < mode.rows; ++y) {
            const uint8_t stored = saved[PIC_HEADER_BYTES + static_cast<size_t>(x) * mode.rows + y];
            if (g_pc.plane[y][x] != ((stored - PIC_COLOUR_BASE) & mode.colour_mask)) {
                problem("the loaded picture differs from its file at (" + std::to_string(x) + ", " +
                        std::to_string(y) + ")");
                return;
            }
        }
}

// Back at the menu: the pools at their start level, the process at its level after warming up.
inline void check_memory(Soak& s) {
    SoakReport& r  = s.report;
    const long rss = rss_kib();
    r.rss_last_kib = rss;
    if (s.options.trace) std::printf("plot %d: resident %ld KiB, peak %ld KiB\n", s.plot, rss, peak_kib());
    if (!s.started) {
        r.pools_start = pools_now();
        s.started     = true;
        return;
    }
    if (!(pools_now() == r.pools_start)) {
        const SoakPools p = pools_now();
        problem("memory pools not back at the menu: " + std::to_string(p.paragraphs_used) +
                " paragraphs in " + std::to_string(p.dos_blocks) + " DOS blocks, " +
                std::to_string(p.heap_bytes_live) + " heap bytes in " + std::to_string(p.heap_blocks) +
                " blocks");
    }
    if (s.plot == SOAK_WARM_PLOTS) {
        r.rss_warm_kib  = rss;
        r.peak_warm_kib = peak_kib();
    } else if (s.plot > SOAK_WARM_PLOTS && SOAK_PROCESS_MEMORY_CHECKED) {
        r.rss_most_kib = std::max(r.rss_most_kib, rss);
        if (rss > r.peak_warm_kib + s.options.rss_slack_kib)
            problem("resident memory " + std::to_string(rss) + " KiB, more than " +
                    std::to_string(s.options.rss_slack_kib) + " KiB above the peak of " +
                    std::to_string(r.peak_warm_kib) + " KiB after warming up");
        if (peak_kib() > r.peak_warm_kib + s.options.rss_slack_kib)
            problem("peak memory " + std::to_string(peak_kib()) + " KiB, more than " +
                    std::to_string(s.options.rss_slack_kib) + " KiB above the " +
                    std::to_string(r.peak_warm_kib) + " KiB after warming up");
    }
}

inline void type(const std::string& keys) {
    for (char c : keys) pc_key_feed(static_cast<uint8_t>(c));
}

// The next stage of the session, typed when the program waits for a key and none is left.
inline void next_stage(Soak& s) {
    switch (s.phase) {
        case AT_MENU:
            check_memory(s);
            // The last plot done, or a fault found: the user quits.
            if (s.plot >= s.options.plots || s.report.problem_count > 0) {
                s.phase = QUITTING;
                type("q\r");
                return;
            }
            s.request = next_request(s);
            type(plot_is_julia(s.request.kind) ? "1\r" : "2\r");
            s.phase = NAME_ASKED;
            return;
        case NAME_ASKED:
            type(s.request.name + "\r" + setup_keys(s.request));
            s.plotting = true;
            s.checks   = 0;
            s.phase    = VIEWING_PLOT;
            return;
        case VIEWING_PLOT:
            if (g_pc.video_mode != mode_of(s.request).number) {
                problem("no picture shown after the plot (mode " + std::to_string(g_pc.video_mode) + ")");
                throw Abort{};
            }
            ++s.report.plots;
            s.report.stopped += s.request.stop > 0 && s.request.stop < mode_of(s.request).columns;
            check_saved(s);
            type("\r");
            s.phase = MENU_AFTER_PLOT;
            return;
        case MENU_AFTER_PLOT:
            type("3\r");
            s.phase = EGA_ASKED;
            return;
        case EGA_ASKED:
            type(mode_of(s.request).ega ? "Y\r" : "N\r");
            s.phase = LOAD_NAME_ASKED;
            return;
        case LOAD_NAME_ASKED:
            type(s.request.name + "\r");
            s.phase = VIEWING_LOAD;
            return;
        case VIEWING_LOAD:
            ++s.report.loads;
            check_loaded(s);
            type("\r");
            ++s.plot;
            s.phase = AT_MENU;
            return;
        case QUITTING:
            problem("the program did not end at q");
            throw Abort{};
    }
}

inline bool poll_input(int timeout_ms) {
    Soak& s = g_soak;
    if (timeout_ms == 0) {
        // A key check of the plot: q at the chosen one stops it there.
        if (s.plotting && ++s.checks == s.request.stop) pc_key_feed('q');
        return true;
    }
    if (pc_keys_pending() > 0) return true;
    s.plotting = false;
    next_stage(s);
    return true;
}

inline const PcFrontEnd& frontend(void) {
    static const PcFrontEnd fe = {
        .name       = "soak",
        .start      = pc_frontend_headless.start,
        .present    = pc_frontend_headless.present,
        .poll_input = poll_input,
        .bell       = pc_frontend_headless.bell,
        .pause      = pc_frontend_headless.pause,
        .stop       = pc_frontend_headless.stop,
    };
    return fe;
}

}  // namespace soak_detail

// Runs the soak in the current directory, which must be options.folder; the program's state is
// reset once, at the start, as when it is started.
inline SoakReport soak_run(const SoakOptions& options) {
    using namespace soak_detail;
    g_soak         = Soak{};
    g_soak.options = options;
    g_soak.random.seed(options.seed);
    g_soak.t0 = std::chrono::steady_clock::now();
    app_reset_all(&frontend());
    g_engine.threads           = options.threads;
    g_soak.report.pools_before = pools_now();
    try {
        g_soak.report.exit_status = app_main();
    } catch (const PcExit& e) {
        g_soak.report.exit_status = e.status;
    } catch (const PcStarved&) {
        problem("the program waited for a key the soak did not give");
    } catch (const Abort&) {
    }
    SoakReport& r  = g_soak.report;
    r.pools_end    = pools_now();
    r.peak_end_kib = peak_kib();
    r.seconds      = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_soak.t0).count();
    if (r.exit_status != 0) problem("the program ended with status " + std::to_string(r.exit_status));

    return r;
}
