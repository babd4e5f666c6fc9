// From the typed Enter that starts a plot to the whole picture shown, through each native front
// end, beside the plot's own time: the terminal front end of the real `mavrelon` in a pty (each
// picture protocol, in an 80 x 25 and a 200 x 60 terminal), and the window front end in this
// process on SDL's offscreen display (or the X display when DISPLAY is set). The pictures are
// those of the engine benchmarks (640 x 350, mode 16, K = 200) at degrees 2 and 50, typed into
// the program's dialogs as a user types them. The page's figure comes from bench/web_bench.js.
// Usage: mavrelon-bench-latency [--repeats N] [--only window|terminal|PROTOCOL]
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "bench_host.h"
#include "bench_options.h"
#include "bench_pictures.h"
#include "engine/engine.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "frontends/window/window.h"
#include "tools/render_options.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The set-up choice of the benchmark's mode.
int bench_mode_choice(void) {
    for (int c = 1; c <= PC_PLOT_MODE_COUNT; ++c)
        if (pc_plot_mode_choice(c)->number == BENCH_MODE) return c;
    return 0;
}

// The keys of one plot request from the main menu: the kind and the file name, then the set-up
// dialogs up to the last Enter, which is typed apart (it starts the plot).
std::string menu_keys(const BenchPicture& b) { return b.frac_mode == FRAC_JULIA ? "1\r" : "2\r"; }

std::string request_keys(const BenchPicture& b, const std::string& name) {
    const BenchRegion r = bench_region(b);
    std::string keys    = name + "\r" + std::to_string(b.degree) + "\rY\r" + number(r.x_min) + "\r" +
                       number(r.x_max) + "\r" + number(r.y_min) + "\r" + number(r.y_max) + "\rY\r";
    if (b.frac_mode == FRAC_JULIA) keys += number(r.p) + "\r" + number(r.q) + "\rY\r";
    keys += std::to_string(BENCH_M) + "\r" + std::to_string(BENCH_K) + "\rY\r" +
            std::to_string(bench_mode_choice()) + "\rY";
    return keys;
}

std::string picture_name(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "LAT%03d.PIC", n % 1000);
    return buf;
}

// The plot's own picture on the fast engine, on all cores, as the program computes it (the
// engine keeps its threads from plot to plot): the best of `repeats`.
double plot_ms(const BenchPicture& b, int repeats) {
    const RenderOptions o = bench_render_options(b);
    double best           = 0.0;
    for (int i = 0; i < repeats; ++i) {
        pc_reset(&pc_frontend_headless);
        app_reset();
        render_settings(o);
        poly_setup(o.degree);
        gfx_set_mode(BENCH_MODE);
        g_engine.engine  = ENGINE_FAST;
        g_engine.threads = 0;
        const auto t0    = Clock::now();
        compute_picture(b.frac_mode);
        const double ms = ms_between(t0, Clock::now());
        best            = i == 0 ? ms : std::min(best, ms);
    }
    return best;
}

// mavrelon-render of the picture into a file, as a whole process: the best of `repeats`.
double tool_ms(const BenchPicture& b, const std::string& out, int repeats) {
    const BenchRegion r           = bench_region(b);
    std::vector<std::string> args = {"--kind",
                                     b.kind,
                                     "--degree",
                                     std::to_string(b.degree),
                                     "--x=" + number(r.x_min) + ":" + number(r.x_max),
                                     "--y=" + number(r.y_min) + ":" + number(r.y_max),
                                     "--m",
                                     std::to_string(BENCH_M),
                                     "--k",
                                     std::to_string(BENCH_K),
                                     "--mode",
                                     std::to_string(BENCH_MODE),
                                     "--out",
                                     out};
    if (b.frac_mode == FRAC_JULIA) args.push_back("--c=" + number(r.p) + ":" + number(r.q));
    double best = -1.0;
    for (int i = 0; i < repeats; ++i) {
        int status = 0;
        double s   = 0.0;
        if (render_child_peak_kib(args, &status, &s) < 0 || status != 0) return -1.0;
        best = best < 0 ? s * 1e3 : std::min(best, s * 1e3);
    }
    return best;
}

long file_size(const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

std::string make_folder(const std::string& what) {
    std::string path = "/tmp/mavrelon-bench-latency-" + what + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return path;
}

void remove_folder(const std::string& dir) {
    const std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// ---------------------------------------------------------------------------------------------
// The terminal: the real program in a pty, read as fast as it writes.
// ---------------------------------------------------------------------------------------------
struct TerminalSize {
    int rows, cols, cell_w, cell_h;
};
constexpr TerminalSize TERMINAL_SIZES[] = {{25, 80, 8, 16}, {60, 200, 10, 20}};
constexpr const char* PROTOCOLS[]       = {"kitty", "sixel", "iterm", "symbols", "halfblocks"};

constexpr int SETTLED_MS = 150;  // no output for this long: the program waits for a key
constexpr int SHOWN_MS   = 400;  // after a plot: the picture is whole and the program waits

struct PtySession {
    int fd    = -1;
    pid_t pid = -1;
    std::string tail;  // the last bytes read, where a query may stand split across two reads
};

// Reads until the program has written nothing for `quiet_ms` (at most `most_ms` in all); the
// time of the last byte read. Answers the query burst's DA1 at once, as a terminal does.
Clock::time_point read_until_quiet(PtySession& s, int quiet_ms, int most_ms, size_t* bytes = nullptr) {
    static char buf[1 << 16];
    auto last       = Clock::now();
    const auto stop = last + std::chrono::milliseconds(most_ms);
    for (;;) {
        const auto now = Clock::now();
        if (now >= stop) return last;
        const int wait = int(std::min<double>(quiet_ms - ms_between(last, now), ms_between(now, stop)));
        if (wait <= 0) return last;
        struct pollfd pfd = {s.fd, POLLIN, 0};
        if (::poll(&pfd, 1, wait) <= 0) continue;
        const ssize_t n = ::read(s.fd, buf, sizeof buf);
        if (n <= 0) return last;  // the program ended
        last = Clock::now();
        if (bytes != nullptr) *bytes += size_t(n);
        s.tail.append(buf, size_t(n));
        if (s.tail.find("\x1b[c") != std::string::npos) {
            const char da1[] = "\x1b[?62;22c";
            if (::write(s.fd, da1, sizeof da1 - 1) < 0) return last;
            s.tail.clear();
        }
        if (s.tail.size() > 8) s.tail.erase(0, s.tail.size() - 8);
    }
}

bool type_keys(PtySession& s, const std::string& keys) {
    return ::write(s.fd, keys.data(), keys.size()) == ssize_t(keys.size());
}

PtySession start_terminal(const std::string& program, const std::string& dir, const TerminalSize& size,
                          const char* protocol) {
    PtySession s;
    struct winsize ws = {};
    ws.ws_row         = uint16_t(size.rows);
    ws.ws_col         = uint16_t(size.cols);
    ws.ws_xpixel      = uint16_t(size.cols * size.cell_w);
    ws.ws_ypixel      = uint16_t(size.rows * size.cell_h);
    s.pid             = forkpty(&s.fd, nullptr, nullptr, &ws);
    if (s.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const std::string graphics = std::string("MAVRELON_GRAPHICS=") + protocol;
        const std::string home     = "HOME=" + dir;
        const char* path           = std::getenv("PATH");
        const std::string path_env = std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
        const char* env[]          = {
                     "TERM=xterm-256color", "COLORTERM=truecolor", graphics.c_str(), "MAVRELON_FRONTEND=terminal",
                     home.c_str(),          path_env.c_str(),      nullptr};
        const char* argv[] = {program.c_str(), nullptr};
        execve(program.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(env));
        _exit(127);
    }
    return s;
}

struct Figure {
    std::vector<double> ms;  // Enter to the whole picture, one per plot
    size_t bytes = 0;        // written by the program in the last of them
};

// One session of the program per terminal size and protocol: each picture plotted `repeats`
// times. Returns false when the program did not plot as asked.
bool terminal_session(const std::string& program, const TerminalSize& size, const char* protocol, int repeats,
                      std::vector<Figure>* figures) {
    const std::string dir = make_folder("terminal");
    PtySession s          = start_terminal(program, dir, size, protocol);
    bool ok               = s.pid > 0;
    read_until_quiet(s, SETTLED_MS, 5000);
    int n = 0;
    figures->assign(std::size(BENCH_PICTURES_2_AND_50), Figure{});
    for (int r = 0; ok && r < repeats; ++r)
        for (size_t i = 0; ok && i < std::size(BENCH_PICTURES_2_AND_50); ++i) {
            const BenchPicture& b  = BENCH_PICTURES_2_AND_50[i];
            const std::string name = picture_name(n++);
            ok                     = type_keys(s, menu_keys(b));
            read_until_quiet(s, SETTLED_MS, 5000);
            ok = ok && type_keys(s, request_keys(b, name));
            read_until_quiet(s, SETTLED_MS, 5000);
            const auto enter = Clock::now();
            ok               = ok && type_keys(s, "\r");
            size_t bytes     = 0;
            auto shown       = read_until_quiet(s, SHOWN_MS, 20000, &bytes);
            // The picture is shown before it is saved, and a busy disk may hold the save up.
            for (int waited = 0; file_size(dir + "/" + name) != pic_file_bytes(640, 350) && waited < 10000;
                 waited += 50) {
                const size_t before = bytes;
                const auto last     = read_until_quiet(s, 50, 50, &bytes);
                if (bytes != before) shown = last;
            }
            if (ok && file_size(dir + "/" + name) != pic_file_bytes(640, 350)) {
                std::fprintf(stderr, "%s %dx%d: no picture %s after the plot\n", protocol, size.cols,
                             size.rows, name.c_str());
                ok = false;
            }
            (*figures)[i].ms.push_back(ms_between(enter, shown));
            (*figures)[i].bytes = bytes;
            ok                  = ok && type_keys(s, "\r");  // back to the menu
            read_until_quiet(s, SETTLED_MS, 5000);
        }
    if (s.pid > 0) {
        type_keys(s, "q\r");
        read_until_quiet(s, SETTLED_MS, 2000);
        int status = 0;
        if (waitpid(s.pid, &status, WNOHANG) == 0) {
            kill(s.pid, SIGTERM);
            waitpid(s.pid, &status, 0);
        }
    }
    if (s.fd >= 0) close(s.fd);
    remove_folder(dir);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// The window: the program in this process on the window front end, its keys typed whenever it
// waits for one, every frame's time noted.
// ---------------------------------------------------------------------------------------------
struct WindowRun {
    std::vector<std::string> steps;  // typed one by one, each when the program waits for a key
    std::vector<int> timed;          // the steps that start a plot
    size_t next    = 0;
    bool measuring = false;
    Clock::time_point enter;
    struct Shown {
        Clock::time_point at;
        uint64_t changes;
    };
    std::vector<Shown> shown;  // frames since the Enter after which nothing was left to show
    std::vector<double> ms;    // Enter to the whole picture, in the order of the timed steps
    uint64_t paused_at_enter = 0;
    std::string driver       = "?";
    bool plotting            = false;
    std::vector<double> effect_ms;  // the pauses between the Enter and the plot's graphics mode
};
WindowRun g_run;

void window_present(bool force) {
    if (g_run.measuring && !g_run.plotting && g_pc.video_mode == BENCH_MODE) {
        g_run.plotting = true;
        g_run.effect_ms.push_back(double(g_pc.paused_us - g_run.paused_at_enter) / 1e3);
    }
    pc_frontend_window.present(force);
    if (g_run.measuring && !g_pc.plane_dirty && !g_pc.text_any_dirty && !g_pc.mode_changed)
        g_run.shown.push_back({Clock::now(), g_pc.change_count});
}

bool window_poll_input(int timeout_ms) {
    if (timeout_ms == 0 || pc_keys_pending() > 0) return pc_frontend_window.poll_input(timeout_ms);
    WindowRun& r = g_run;
    if (r.measuring) {
        // The plot has ended and the picture waits for a key: the first frame after which
        // the screen as it stands now was shown.
        r.measuring = false;
        double ms   = -1.0;
        for (const WindowRun::Shown& s : r.shown)
            if (s.changes == g_pc.change_count) {
                ms = ms_between(r.enter, s.at);
                break;
            }
        r.ms.push_back(ms);
    }
    if (r.next >= r.steps.size()) return false;
    pc_frontend_window.poll_input(0);
    const std::string& keys = r.steps[r.next];
    if (std::find(r.timed.begin(), r.timed.end(), int(r.next)) != r.timed.end()) {
        r.shown.clear();
        r.measuring       = true;
        r.plotting        = false;
        r.paused_at_enter = g_pc.paused_us;
        r.enter           = Clock::now();
    }
    for (char c : keys) pc_key_feed(uint8_t(c));
    ++r.next;
    return true;
}

int window_start(void) {
    const int status = pc_frontend_window.start();
    if (status == 0) {
        SDL_SetWindowSize(wnd_sdl_window(), 1280, 960);
        if (SDL_GetCurrentVideoDriver() != nullptr) g_run.driver = SDL_GetCurrentVideoDriver();
        pc_frontend_window.poll_input(0);
    }
    return status;
}

const PcFrontEnd WINDOW_TIMED = {
    .name       = "window, timed",
    .start      = window_start,
    .present    = window_present,
    .poll_input = window_poll_input,
    .bell       = pc_frontend_window.bell,
    .pause      = pc_frontend_window.pause,
    .stop       = pc_frontend_window.stop,
};

bool window_session(int repeats, std::vector<Figure>* figures, std::vector<double>* effect_ms,
                    std::string* driver) {
    const std::string dir = make_folder("window");
    char here[4096]       = {};
    if (getcwd(here, sizeof here) == nullptr || chdir(dir.c_str()) != 0) return false;
    g_run   = WindowRun{};
    int n   = 0;
    auto at = [](const WindowRun& r) { return int(r.steps.size()); };
    for (int r = 0; r < repeats; ++r)
        for (const BenchPicture& b : BENCH_PICTURES_2_AND_50) {
            g_run.steps.push_back(menu_keys(b));
            g_run.steps.push_back(request_keys(b, picture_name(n++)));
            g_run.timed.push_back(at(g_run));
            g_run.steps.push_back("\r");
            g_run.steps.push_back("\r");
        }
    g_run.steps.push_back("q\r");
    app_reset_all(&WINDOW_TIMED);
    const int status = pc_run(app_main);
    *driver          = g_run.driver;
    *effect_ms       = g_run.effect_ms;
    bool ok          = status == 0 && g_run.ms.size() == g_run.timed.size();
    for (int i = 0; ok && i < n; ++i) ok = file_size(picture_name(i)) == pic_file_bytes(640, 350);
    if (chdir(here) != 0) ok = false;
    remove_folder(dir);
    figures->assign(std::size(BENCH_PICTURES_2_AND_50), Figure{});
    for (size_t i = 0; i < g_run.ms.size(); ++i) {
        if (g_run.ms[i] < 0) ok = false;
        (*figures)[i % figures->size()].ms.push_back(g_run.ms[i]);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats      = 5;
    std::string only = "";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repeats") == 0) repeats = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    }
    const bool real_display = std::getenv("DISPLAY") != nullptr && std::getenv("SDL_VIDEODRIVER") == nullptr;
    if (!real_display) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string program = own_directory() + "/mavrelon";
    if (access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "mavrelon-bench-latency: %s is missing\n", program.c_str());
        return 1;
    }

    // The plot's own time and the tool's, on all cores.
    const std::string tool_dir = make_folder("tool");
    std::vector<double> plot, tool;
    for (const BenchPicture& b : BENCH_PICTURES_2_AND_50) {
        plot.push_back(plot_ms(b, std::max(repeats, 5)));
        tool.push_back(tool_ms(b, tool_dir + "/TOOL.PIC", std::max(repeats, 5)));
    }
    remove_folder(tool_dir);
    engine_reset();

    struct Row {
        std::string front_end;
        std::vector<Figure> figures;
    };
    std::vector<Row> rows;
    std::vector<double> effect_ms;
    bool ok = true;
    if (only.empty() || only == "window") {
        Row row;
        std::string driver = "?";
        if (!window_session(repeats, &row.figures, &effect_ms, &driver)) {
            std::fprintf(stderr, "mavrelon-bench-latency: the window session did not plot as asked\n");
            ok = false;
        }
        row.front_end = "window 1280 x 960 (" + driver + ")";
        rows.push_back(row);
    }
    if (only != "window")
        for (const TerminalSize& size : TERMINAL_SIZES)
            for (const char* protocol : PROTOCOLS) {
                if (!only.empty() && only != "terminal" && only != protocol) continue;
                Row row;
                if (!terminal_session(program, size, protocol, repeats, &row.figures)) {
                    std::fprintf(stderr,
                                 "mavrelon-bench-latency: the terminal session (%s) did not plot as asked\n",
                                 protocol);
                    ok = false;
                }
                row.front_end = "terminal " + std::to_string(size.cols) + " x " + std::to_string(size.rows) +
                                ", " + protocol;
                rows.push_back(row);
            }

    std::printf("Typed Enter to the whole picture shown (median of %d; ms), load average %.1f:\n\n", repeats,
                load_average());
    std::printf("| front end |");
    for (const BenchPicture& b : BENCH_PICTURES_2_AND_50) std::printf(" %s %d |", b.kind, b.degree);
    std::printf("\n|---|");
    for (size_t i = 0; i < std::size(BENCH_PICTURES_2_AND_50); ++i) std::printf("---|");
    std::printf("\n| plot alone (compute_picture, best) |");
    for (double v : plot) std::printf(" %.1f |", v);
    std::printf("\n| mavrelon-render, whole process (best) |");
    for (double v : tool) std::printf(" %.1f |", v);
    std::printf("\n");
    if (!effect_ms.empty())
        std::printf("| the last dialog's closing effect (its pauses, in every front end) | %.1f | | | |\n",
                    median(effect_ms));
    for (const Row& row : rows) {
        std::printf("| %s |", row.front_end.c_str());
        for (const Figure& f : row.figures) std::printf(" %.1f |", median(f.ms));
        std::printf("\n");
    }
    return ok ? 0 : 1;
}
