// The real mavrelon binary started as from a desktop launcher (no terminal, a display set) on an
// X server of its own (Xvfb, a free display number it picks itself): the main menu's text cells
// against the font through the scaling, a whole plot request typed with xdotool, the picture in
// the window against the colours of the saved picture file, and the window closed as a window
// manager closes it (status 0). A server or client that cannot start fails the test with the
// reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "machine/colours.h"
#include "frontends/render/render.h"
#include "frontends/window/window.h"
#include "tools/png_io.h"

// Xlib last: its macros (None, Bool, Status, ...) would reach into the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::string BIN = std::string(MAVRELON_BIN_DIR) + "/mavrelon";

// A child process with its environment and standard streams given; returns its pid or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
            const std::string& out, int keep_fd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Ends with the test, however the test ends: no server or program is left behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int o  = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(o, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keep_fd) close(fd);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

int64_t file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Waits up to `ms` for the child to end; its status, or -1 when it is still running.
int wait_exit(pid_t pid, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end);
    return -1;
}

// What an X window shows, as 0xRRGGBB.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

class Xvfb : public ::testing::Test {
public:
    struct Shot take_shot() {
        return shot();
    }
    // The window named Mavrelon again, focused, when SDL has put a new one in place of the one
    // found first (it makes and drops windows while it starts).
    void find_again() {
        const Window w = find_window();
        if (w == 0 || w == window_) return;
        window_ = w;
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mavrelon-xvfb-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr) << std::strerror(errno);
        dir_ = tmpl;
        // The server picks a free display number and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24",
                         "-nolisten", "tcp", "-noreset"},
                        {}, "", dir_ + "/xvfb.log", fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos && Clock::now() < end) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos)
            << "Xvfb did not start (is the xvfb package installed?): " << read_file(dir_ + "/xvfb.log");
        display_name_ = ":" + number.substr(0, number.find('\n'));
        display_      = XOpenDisplay(display_name_.c_str());
        ASSERT_NE(display_, nullptr) << "cannot open the display " << display_name_ << " of Xvfb";
        // A window looked at may be gone a moment later (SDL makes and drops windows while it
        // starts): such a request fails and the look goes on, rather than Xlib ending the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (program_ > 0 && wait_exit(program_, 0) == -1) {
            kill(program_, SIGKILL);
            waitpid(program_, nullptr, 0);
        }
        if (display_ != nullptr) XCloseDisplay(display_);
        if (server_ > 0) {
            kill(server_, SIGTERM);
            if (wait_exit(server_, 5000) == -1) {
                kill(server_, SIGKILL);
                waitpid(server_, nullptr, 0);
            }
        }
        if (!HasFailure()) std::filesystem::remove_all(dir_);
    }

    // mavrelon as a launcher starts it: no terminal, the display set, nothing forced.
    void start_program() {
        program_ =
            spawn({BIN},
                  {"DISPLAY=" + display_name_, "WAYLAND_DISPLAY=", "MAVRELON_FRONTEND=", "SDL_VIDEODRIVER=",
                   "SDL_RENDER_DRIVER=", "SDL_FRAMEBUFFER_ACCELERATION=", "SDL_AUDIODRIVER=dummy",
                   // A sanitizer build: the GL driver's own allocations are not ours to report.
                   "ASAN_OPTIONS=detect_leaks=0"},
                  dir_, dir_ + "/program.log");
        ASSERT_GT(program_, 0);
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (window_ == 0 && Clock::now() < end) {
            window_ = find_window();
            if (window_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(wait_exit(program_, 0), -1) << "mavrelon ended: " << read_file(dir_ + "/program.log");
        }
        ASSERT_NE(window_, 0u) << "no window named Mavrelon appeared: " << read_file(dir_ + "/program.log");
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    Window find_window() {
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned n   = 0;
        Window found = 0;
        if (XQueryTree(display_, root, &root, &parent, &children, &n) == 0) return 0;
        for (unsigned i = 0; i < n && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes a;
            if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
                if (std::strcmp(name, "Mavrelon") == 0 &&
                    XGetWindowAttributes(display_, children[i], &a) != 0 && a.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    Shot shot() {
        Shot s;
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, window_, &a) == 0) return s;
        XImage* img =
            XGetImage(display_, window_, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (img == nullptr) return s;
        s.w = a.width;
        s.h = a.height;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) s.px.push_back(uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF);
        XDestroyImage(img);
        return s;
    }

    // Saves a screenshot beside the test's other files, for a failure message.
    std::string keep(const Shot& s, const char* name) {
        PngIndexed img;
        img.width  = s.w;
        img.height = s.h;
        for (const PcRgb& c : PC_RGBI) img.palette.push_back({c.r, c.g, c.b});
        img.palette.push_back({0xFF, 0x00, 0xFF});  // a colour the adapter cannot show
        for (uint32_t p : s.px) {
            uint8_t idx = 16;
            for (int i = 0; i < 16; ++i)
                if ((uint32_t(PC_RGBI[i].r) << 16 | uint32_t(PC_RGBI[i].g) << 8 | PC_RGBI[i].b) == p)
                    idx = uint8_t(i);
            img.pixels.push_back(idx);
        }
        const std::string path = dir_ + "/" + name + ".png";
        std::string error;
        return pngio_save(path.c_str(), img, &error) == 0 ? path : error;
    }

    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = spawn(argv, {"DISPLAY=" + display_name_}, "", dir_ + "/xdotool.log");
        ASSERT_GT(pid, 0);
        const int status = wait_exit(pid, 30000);
        ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "xdotool " << args[0]
            << " failed (is the xdotool package installed?): " << read_file(dir_ + "/xdotool.log");
    }
    // Waits until the window shows something other than `before` and then the same twice in a
    // row: the program has taken the keys typed and waits for more (the cursor blinks every
    // 133 ms, longer than two looks). A picture being computed changes all the time; after 10 s
    // the wait gives up and the test's own checks speak.
    void settle_after(const Shot& before) {
        Shot last = before;
        int still = 0;
        for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end && still < 1;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Shot now           = shot();
            const bool changed = now.w != before.w || now.h != before.h || now.px != before.px;
            still              = changed && now.px == last.px ? still + 1 : 0;
            last               = std::move(now);
        }
    }
    // Types `text` and Enter, then waits until the program has taken them, so each answer is
    // typed once the dialog that asks for it shows, as a user types.
    void answer(const std::string& text) {
        const Shot before = shot();
        ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "15", "--", text}));
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
        settle_after(before);
    }

    // What a window manager does when the user closes the window.
    void close_window() {
        XEvent ev{};
        ev.xclient.type         = ClientMessage;
        ev.xclient.window       = window_;
        ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        ev.xclient.format       = 32;
        ev.xclient.data.l[0]    = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1]    = CurrentTime;
        XSendEvent(display_, window_, False, NoEventMask, &ev);
        XSync(display_, False);
    }

    std::string dir_, display_name_;
    pid_t server_ = -1, program_ = -1;
    Display* display_ = nullptr;
    Window window_    = 0;
};

uint32_t rgb(PcRgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// The main menu as the program draws it, from a headless run of it in this process.
void headless_menu(uint8_t text[PC_TEXT_BYTES], int* title_row, int* title_col, int* cursor_cell) {
    app_reset_all(&pc_frontend_headless);
    try {
        app_main();
    } catch (const PcStarved&) {
    }
    std::memcpy(text, g_pc.text, PC_TEXT_BYTES);
    *cursor_cell      = g_pc.cursor_row * PC_TEXT_COLS + g_pc.cursor_col;
    const char* title = "Main Selection Menu";
    *title_row = *title_col = -1;
    for (int r = 0; r < PC_TEXT_ROWS && *title_row < 0; ++r)
        for (int c = 0; c + 19 <= PC_TEXT_COLS; ++c) {
            bool match = true;
            for (int i = 0; i < 19 && match; ++i) match = text[(r * 80 + c + i) * 2] == uint8_t(title[i]);
            if (match) {
                *title_row = r;
                *title_col = c;
                break;
            }
        }
    app_reset_all(&pc_frontend_headless);
}

// Cell (row, col) in the window: every pixel the glyph's colour at the frame dot it shows.
// In a 400-line frame (a 200-line mode) a cell is 16 lines, drawn in the 8 x 16 face.
int cell_mismatches(const Shot& s, const WndScaler& sc, int row, int col, uint8_t ch, uint8_t attr) {
    const int lines      = sc.frame_h / 25;
    const uint8_t* glyph = lines == 16 ? RENDER_FONT_16[ch] : RENDER_FONT[ch];
    int bad              = 0;
    // Only the window lines and columns that show the cell's dots are looked at: the help
    // window's hundreds of cells are compared many times while the test waits for them.
    for (int y = sc.box.y; y < sc.box.y + sc.box.h; ++y) {
        const int fy = sc.dot_y[size_t(y - sc.box.y)];
        if (fy / lines != row) continue;
        for (int x = sc.box.x; x < sc.box.x + sc.box.w; ++x) {
            const int fx = sc.dot_x[size_t(x - sc.box.x)];
            if (fx / 8 != col) continue;
            const bool on       = (glyph[fy % lines] & (0x80 >> (fx % 8))) != 0;
            const uint32_t want = rgb(PC_RGBI[on ? (attr & 15) : ((attr >> 4) & 7)]);
            if (s.at(x, y) != want) ++bad;
        }
    }
    return bad;
}

// Waits up to 15 s for the window to show the menu title (19 cells from (row, col)) of `menu`
// through the scaling of its present size; the pixels that still differ.
int wait_for_title(Xvfb* t, const uint8_t* menu, int row, int col, Shot* s, WndScaler* sc) {
    int bad = -1;
    for (auto end = Clock::now() + std::chrono::seconds(15); bad != 0 && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        *s = t->take_shot();
        if (s->w == 0) {
            t->find_again();
            continue;
        }
        wnd_scaler_set(sc, s->w, s->h, 640, 350);
        bad = 0;
        for (int i = 0; i < 19; ++i) {
            const int cell = row * 80 + col + i;
            bad += cell_mismatches(*s, *sc, row, col + i, menu[cell * 2], menu[cell * 2 + 1]);
        }
    }
    return bad;
}

TEST_F(Xvfb, StartedWithoutATerminalTypedToAPictureAndClosed) {
    ASSERT_NO_FATAL_FAILURE(start_program());

    // The main menu: the cells of its title through the scaling, against the font's glyphs.
    uint8_t menu[PC_TEXT_BYTES];
    int row = -1, col = -1, cursor = -1;
    headless_menu(menu, &row, &col, &cursor);
    ASSERT_GE(row, 0) << "the headless run shows no main menu";
    Shot s;
    WndScaler sc;
    int bad = wait_for_title(this, menu, row, col, &s, &sc);
    ASSERT_EQ(bad, 0) << "pixels of the menu title differ from the font; the window is in "
                      << keep(s, "menu");
    EXPECT_EQ(int64_t(sc.box.w) * 3, int64_t(sc.box.h) * 4) << s.w << " x " << s.h;
    // The rest of the screen too, but for the cell the cursor may be blinking in.
    int screen_bad = 0;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            if (r * 80 + c != cursor)
                screen_bad +=
                    cell_mismatches(s, sc, r, c, menu[(r * 80 + c) * 2], menu[(r * 80 + c) * 2 + 1]);
    EXPECT_EQ(screen_bad, 0) << "the menu differs from the headless one; the window is in "
                             << keep(s, "menu");

    // A whole plot request: a Mandelbrot set in the EGA 640 x 350 mode, saved as WINDOW.PIC.
    for (const char* a :
         {"2", "WINDOW.PIC", "2", "Y", "-2", "0.5", "-1.25", "1.25", "Y", "4", "24", "Y", "5", "Y"})
        ASSERT_NO_FATAL_FAILURE(answer(a));
    const std::string pic = dir_ + "/WINDOW.PIC";
    for (auto end = Clock::now() + std::chrono::seconds(30); file_size(pic) != 224038 && Clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(file_size(pic), 224038) << "no picture file; the window is in " << keep(shot(), "request");

    // The window shows the picture file's colours, dot for dot through the scaling.
    const std::string bytes = read_file(pic);
    auto picture_bad        = [&](const Shot& w, const WndScaler& m, int* first_x, int* first_y) {
        int n = 0;
        for (int y = 0; y < w.h; ++y)
            for (int x = 0; x < w.w; ++x) {
                uint32_t want = 0;
                if (x >= m.box.x && x < m.box.x + m.box.w && y >= m.box.y && y < m.box.y + m.box.h) {
                    int px = 0, py = 0;
                    render_plane_at(640, 350, m.dot_x[size_t(x - m.box.x)], m.dot_y[size_t(y - m.box.y)], &px,
                                           &py);
                    want = rgb(PC_RGBI[uint8_t(bytes[38 + size_t(px) * 350 + size_t(py)]) & 15]);
                }
                if (w.at(x, y) != want && n++ == 0) {
                    *first_x = x;
                    *first_y = y;
                }
            }
        return n;
    };
    int fx = -1, fy = -1;
    bad = -1;
    for (auto end = Clock::now() + std::chrono::seconds(10); bad != 0 && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s = shot();
        wnd_scaler_set(&sc, s.w, s.h, 640, 350);
        bad = picture_bad(s, sc, &fx, &fy);
    }
    EXPECT_EQ(bad, 0) << "window pixels differ from the picture file, the first at " << fx << ", " << fy
                      << "; the window is in " << keep(s, "picture");

    // Closed as a window manager closes it: the program ends at once with status 0 and leaves
    // the picture file alone.
    close_window();
    const int status = wait_exit(program_, 15000);
    ASSERT_NE(status, -1) << "mavrelon did not end when its window was closed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << ": " << read_file(dir_ + "/program.log");
    EXPECT_EQ(file_size(pic), 224038);
}

TEST_F(Xvfb, ForcedTerminalWithoutOneAndNoDisplayAtAll) {
    // MAVRELON_FRONTEND=terminal on a display but with no terminal: the terminal's refusal.
    pid_t pid  = spawn({BIN}, {"DISPLAY=" + display_name_, "MAVRELON_FRONTEND=terminal", "SDL_VIDEODRIVER="},
                       dir_, dir_ + "/forced.log");
    int status = wait_exit(pid, 15000);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(read_file(dir_ + "/forced.log").find("needs a terminal"), std::string::npos)
        << read_file(dir_ + "/forced.log");
    EXPECT_EQ(find_window(), 0u);
    // MAVRELON_FRONTEND=window where no display can be opened: the reason, status 2 (SDL's
    // display in memory, which it would fall back on, shows nothing to anyone), as the only
    // line: nothing of the display libraries before it, with XDG_RUNTIME_DIR unset too (a
    // name without '=' is taken out of the environment).
    for (const char* display : {"DISPLAY=:99999", "DISPLAY"}) {
        pid    = spawn({BIN},
                       {display, "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "MAVRELON_FRONTEND=window",
                        "SDL_VIDEODRIVER=", "ASAN_OPTIONS=detect_leaks=0"},
                       dir_, dir_ + "/nodisplay.log");
        status = wait_exit(pid, 15000);
        ASSERT_NE(status, -1) << display;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << display << ": " << status;
        const std::string said = read_file(dir_ + "/nodisplay.log");
        EXPECT_EQ(said.rfind("mavrelon: cannot open a window: ", 0), 0u) << display << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << display << ": " << said;
    }
}

}  // namespace

namespace {

TEST_F(Xvfb, ResizedThenClosedInTheMiddleOfADialog) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    uint8_t menu[PC_TEXT_BYTES];
    int row = -1, col = -1, cursor = -1;
    headless_menu(menu, &row, &col, &cursor);
    Shot s;
    WndScaler sc;
    ASSERT_EQ(wait_for_title(this, menu, row, col, &s, &sc), 0)
        << "no menu; the window is in " << keep(s, "menu");
    // A wide window: the screen in a 4:3 box in the middle, black beside it, the cells again.
    XResizeWindow(display_, window_, 1000, 500);
    XSync(display_, False);
    int bad = -1;
    for (auto end = Clock::now() + std::chrono::seconds(15); Clock::now() < end && (s.w != 1000 || bad != 0);)
        bad = wait_for_title(this, menu, row, col, &s, &sc);
    ASSERT_EQ(s.w, 1000) << "the window was not resized";
    ASSERT_EQ(bad, 0) << "the menu title after the resize; the window is in " << keep(s, "resized");
    EXPECT_EQ(sc.box, (WndBox{167, 0, 666, 500}));
    int bars = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x : {0, 100, 166, 833, 999}) bars += s.at(x, y) != 0;
    EXPECT_EQ(bars, 0) << "the bars beside the screen are not black; the window is in " << keep(s, "resized");
    // A Julia set asked for, and the window closed while the degree is asked: status 0, no file.
    ASSERT_NO_FATAL_FAILURE(answer("1"));
    ASSERT_NO_FATAL_FAILURE(answer("HALF.PIC"));
    {
        const Shot before = shot();
        ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "15", "--", "1"}));
        settle_after(before);  // the 1 shows in the degree's field
    }
    close_window();
    const int status = wait_exit(program_, 15000);
    ASSERT_NE(status, -1) << "mavrelon did not end when its window was closed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
        const std::string name = e.path().filename().string();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) left.push_back(name);
    }
    EXPECT_TRUE(left.empty()) << "files left: " << left.front();
}

// The four-colour mode through the window: the picture in the colours of the palette and
// background in force, P and B changing them as the viewing commands do, and the help window's
// cells over the picture as the program draws them (from a headless run of the same request).
TEST_F(Xvfb, ViewingKeysInTheFourColourMode) {
    const std::vector<const char*> request = {"2",    "FOUR.PIC", "2", "Y",  "-2", "0.5", "-1.25",
                                              "1.25", "Y",        "4", "24", "Y",  "1",   "Y"};
    // The help window as the program draws it over this picture, from a headless run of it in
    // a folder of its own (it saves the picture too).
    uint8_t text[PC_TEXT_BYTES];
    bool overlay[PC_TEXT_ROWS * PC_TEXT_COLS];
    {
        const std::string here = std::filesystem::current_path().string();
        std::filesystem::create_directory(dir_ + "/headless");
        std::filesystem::current_path(dir_ + "/headless");
        app_reset_all(&pc_frontend_headless);
        for (const char* a : request) {
            for (const char* k = a; *k != 0; ++k) pc_key_feed(uint8_t(*k));
            pc_key_feed('\r');
        }
        try {
            app_main();
        } catch (const PcStarved&) {
        }
        pc_key_feed('?');
        try {
            view_picture(pc_plane_height() - 1);
        } catch (const PcStarved&) {
        }
        std::memcpy(text, g_pc.text, sizeof text);
        std::memcpy(overlay, g_pc.overlay, sizeof overlay);
        app_reset_all(&pc_frontend_headless);
        std::filesystem::current_path(here);
        std::filesystem::remove_all(dir_ + "/headless");
    }

    ASSERT_NO_FATAL_FAILURE(start_program());
    {
        // Typed once the menu shows, in the window that stays.
        uint8_t menu[PC_TEXT_BYTES];
        int row = -1, col = -1, cursor = -1;
        headless_menu(menu, &row, &col, &cursor);
        Shot s;
        WndScaler sc;
        ASSERT_EQ(wait_for_title(this, menu, row, col, &s, &sc), 0)
            << "no menu; the window is in " << keep(s, "menu");
    }
    for (const char* a : request) ASSERT_NO_FATAL_FAILURE(answer(a));
    const std::string pic = dir_ + "/FOUR.PIC";
    for (auto end = Clock::now() + std::chrono::seconds(30); file_size(pic) != 64038 && Clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(file_size(pic), 64038) << "no picture file; the window is in " << keep(shot(), "request");
    const std::string bytes = read_file(pic);

    // The palette and background the window shows the file in (-1, -1: none of the 32).
    auto shown_colours = [&](int* palette, int* background, Shot* s) {
        *palette = *background = -1;
        *s                     = shot();
        WndScaler sc;
        wnd_scaler_set(&sc, s->w, s->h, 640, 400);
        for (int p = 0; p < 2 && *palette < 0; ++p)
            for (int b = 0; b < 16 && *palette < 0; ++b) {
                uint8_t colours[16];
                pc_mode_colours(4, p, b, colours);
                bool all = true;
                for (int y = sc.box.y; y < sc.box.y + sc.box.h && all; y += 2)
                    for (int x = sc.box.x; x < sc.box.x + sc.box.w && all; x += 3) {
                        int px = 0, py = 0;
                        render_plane_at(320, 200, sc.dot_x[size_t(x - sc.box.x)],
                                        sc.dot_y[size_t(y - sc.box.y)], &px, &py);
                        all = s->at(x, y) ==
                              rgb(PC_RGBI[colours[uint8_t(bytes[38 + size_t(px) * 200 + size_t(py)]) & 3]]);
                    }
                if (all) {
                    *palette    = p;
                    *background = b;
                }
            }
    };
    auto wait_colours = [&](int palette, int background) {
        int p = -1, b = -1;
        Shot s;
        for (auto end = Clock::now() + std::chrono::seconds(10);
             (p != palette || b != background) && Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            shown_colours(&p, &b, &s);
        }
        EXPECT_EQ(p, palette) << "the window is in " << keep(s, "colours");
        EXPECT_EQ(b, background) << "the window is in " << keep(s, "colours");
    };
    int palette = -1, background = -1;
    Shot s;
    for (auto end = Clock::now() + std::chrono::seconds(10); palette < 0 && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shown_colours(&palette, &background, &s);
    }
    ASSERT_GE(palette, 0) << "the picture is in none of the mode's colours; the window is in "
                          << keep(s, "picture");
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "p"}));
    wait_colours(1 - palette, background);
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "B"}));
    wait_colours(1 - palette, (background + 1) % 16);
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "pb"}));
    wait_colours(palette, (background + 2) % 16);

    // D prints: the window's title says where the job went for a few seconds, then it is the
    // program's own again.
    const auto title = [this] {
        char* name = nullptr;
        std::string t;
        if (XFetchName(display_, window_, &name) != 0 && name != nullptr) t = name;
        if (name != nullptr) XFree(name);
        return t;
    };
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "D"}));
    const std::string printed =
        "Mavrelon: printed to " + (std::filesystem::canonical(dir_) / "PRINT001.PRN").string();
    std::string now = title();
    for (auto end = Clock::now() + std::chrono::seconds(10); now != printed && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = title();
    }
    EXPECT_EQ(now, printed);
    for (auto end = Clock::now() + std::chrono::seconds(10); now != "Mavrelon" && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = title();
    }
    EXPECT_EQ(now, "Mavrelon") << "the title did not come back";

    // The help window: its cells as the headless program drew them, in 16-line cells.
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "?"}));
    int bad = -1, cells = 0;
    for (auto end = Clock::now() + std::chrono::seconds(10); bad != 0 && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s = shot();
        WndScaler sc;
        wnd_scaler_set(&sc, s.w, s.h, 640, 400);
        bad   = 0;
        cells = 0;
        for (int cell = 0; cell < PC_TEXT_ROWS * PC_TEXT_COLS; ++cell)
            if (overlay[cell]) {
                ++cells;
                bad += cell_mismatches(s, sc, cell / 80, cell % 80, text[cell * 2], text[cell * 2 + 1]);
            }
    }
    EXPECT_GT(cells, 300) << "the headless run shows no help window";
    EXPECT_EQ(bad, 0) << "the help window differs; the window is in " << keep(s, "help");
    close_window();
    EXPECT_NE(wait_exit(program_, 15000), -1);
}

}  // namespace

namespace {

// A close request ends the program at any moment of viewing, as Q from the main menu would:
// a 4-colour picture loaded (menu 3), then at each point the close comes, keys typed before it
// with or without a pause for them to be handled. One close must do; a second one sent when
// the first was not enough tells the two apart in the message.
// Where a close may come while a loaded 4-colour picture is viewed; each point a test of its own,
// so that they run side by side.
using Typing = std::vector<std::vector<std::string>>;  // xdotool commands
Typing typed(const char* keys) { return Typing{{"type", "--delay", "1", "--", keys}}; }
struct Point {
    const char* name;
    Typing keys;  // after the picture shows
    bool settle;  // the keys handled before the close comes
};
const Point CLOSE_POINTS[] = {
    {"the picture shown", {}, true},
    {"the help window shown", typed("?"), true},
    {"after ?, P", typed("?p"), true},
    {"after ?, P and B", typed("?pb"), true},
    {"after ?, P, B and ? again", typed("?pb?"), true},
    {"?, P and B typed, the close at once", typed("?pb"), false},
    {"palette and background keys typed, the close at once", typed("pbpbpbpbpbpbpbpb"), false},
    {"the help window asked for, the close at once", typed("?"), false},
    {"a key held down", {{"keydown", "p"}}, false},
    {"Shift held down", {{"keydown", "Shift_L"}}, true},
    {"back at the main menu", {{"key", "Escape"}}, true},
    {"back at the main menu, the close at once", {{"key", "Escape"}}, false},
};

class XvfbClose : public Xvfb, public ::testing::WithParamInterface<size_t> {};

TEST_P(XvfbClose, EndsTheProgram) {
    const Point& p = CLOSE_POINTS[GetParam()];
    SCOPED_TRACE(p.name);
    const std::string render = std::string(MAVRELON_BIN_DIR) + "/mavrelon-render";
    const pid_t made = spawn({render, "--kind", "julia", "--degree", "2", "--x=-1.6:1.6", "--y=-1.2:1.2",
                              "--c=-0.4:0.6", "--m", "100", "--k", "24", "--mode", "4", "--out", "FOUR.PIC"},
                             {}, dir_, dir_ + "/render.log");
    ASSERT_GT(made, 0);
    const int made_status = wait_exit(made, 30000);
    ASSERT_TRUE(made_status != -1 && WIFEXITED(made_status) && WEXITSTATUS(made_status) == 0)
        << read_file(dir_ + "/render.log");
    uint8_t menu[PC_TEXT_BYTES];
    int row = -1, col = -1, cursor = -1;
    headless_menu(menu, &row, &col, &cursor);
    window_ = 0;
    ASSERT_NO_FATAL_FAILURE(start_program());
    Shot s;
    WndScaler sc;
    ASSERT_EQ(wait_for_title(this, menu, row, col, &s, &sc), 0)
        << "no menu; the window is in " << keep(s, "menu");
    for (const char* a : {"3", "N", "FOUR.PIC"}) ASSERT_NO_FATAL_FAILURE(answer(a));
    // The picture shows once the frame is 400 lines: no text of the menu in the middle.
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
        s = shot();
        wnd_scaler_set(&sc, s.w, s.h, 640, 400);
        if (s.w > 0 &&
            cell_mismatches(s, sc, row, col, menu[(row * 80 + col) * 2], menu[(row * 80 + col) * 2 + 1]) > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const std::vector<std::string>& command : p.keys) ASSERT_NO_FATAL_FAILURE(xdotool(command));
    if (p.settle) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    close_window();
    int status = wait_exit(program_, 5000);
    if (status == -1) {
        close_window();
        status = wait_exit(program_, 5000);
        ADD_FAILURE() << "the first close did not end the program"
                      << (status != -1 ? "; a second one did" : ", nor did a second");
        if (status == -1) {
            kill(program_, SIGKILL);
            waitpid(program_, nullptr, 0);
        }
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    program_ = -1;
}

INSTANTIATE_TEST_SUITE_P(AtEveryPointOfViewing, XvfbClose,
                         ::testing::Range(size_t(0), std::size(CLOSE_POINTS)));

}  // namespace

namespace {

// Alt+Enter on a display with no window manager, which cannot make the window full screen: the
// window stays as it is and shows the whole screen in its 4:3 box, every cell through the
// scaling of the window's own size, after the switch and after the switch back.
TEST_F(Xvfb, AltEnterWithoutAWindowManagerKeepsTheWholeScreenInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    uint8_t menu[PC_TEXT_BYTES];
    int row = -1, col = -1, cursor = -1;
    headless_menu(menu, &row, &col, &cursor);
    Shot s;
    WndScaler sc;
    ASSERT_EQ(wait_for_title(this, menu, row, col, &s, &sc), 0)
        << "no menu; the window is in " << keep(s, "menu");
    const int w = s.w, h = s.h;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "Alt+Enter" : "Alt+Enter again");
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", "alt+Return"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        int bad = -1;
        for (auto end = Clock::now() + std::chrono::seconds(5); bad != 0 && Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            s = shot();
            if (s.w == 0) continue;
            wnd_scaler_set(&sc, s.w, s.h, 640, 350);
            bad = 0;
            for (int cell = 0; cell < PC_TEXT_ROWS * PC_TEXT_COLS; ++cell)
                if (cell != cursor)
                    bad += cell_mismatches(s, sc, cell / 80, cell % 80, menu[cell * 2], menu[cell * 2 + 1]);
        }
        EXPECT_EQ(bad, 0) << "the screen is not whole in the " << s.w << " x " << s.h << " window; it is in "
                          << keep(s, "altenter");
        EXPECT_EQ(s.w, w);
        EXPECT_EQ(s.h, h);
    }
    close_window();
    EXPECT_NE(wait_exit(program_, 15000), -1);
}

}  // namespace
