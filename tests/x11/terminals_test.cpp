// The real binary in real terminals that nobody here wrote (xterm with sixel, kitty with its
// graphics protocol), each on a virtual X display of its own: a mode-16 picture file is loaded,
// and screenshots are compared with the file: the picture's pixels sampled across its box
// through the scaling, the help window opaque in its own colour over it, and the picture whole
// again once the window has gone. Keys are typed through the X test extension.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/headless.h"
#include "support/tmux_pane.h"
#include "support/x_display.h"

namespace {

// The 16 colours of the EGA's default palette, by pixel value.
constexpr uint32_t EGA[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                              0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
constexpr uint32_t CYAN    = EGA[3];  // the Julia set's outer band, all along the picture's edges

// The blue of the program's text screen as a terminal shows it: exact in 24-bit colour, else
// the terminal's own ANSI blue.
bool bluish(uint32_t c) { return (c >> 16) < 40 && ((c >> 8) & 255) < 40 && (c & 255) >= 150; }
// Most of 80 x 25 cells of at least 6 x 13 pixels.
constexpr int64_t MENU_BLUE = 80000;
int64_t blue_pixels(const XShot& s) { return std::count_if(s.px.begin(), s.px.end(), bluish); }
uint32_t commonest_blue(const XShot& s) {
    std::map<uint32_t, int64_t> n;
    for (uint32_t p : s.px)
        if (bluish(p)) ++n[p];
    uint32_t best = 0;
    for (const auto& [c, k] : n)
        if (k > n[best]) best = c;
    return best;
}

int channel_gap(uint32_t a, uint32_t b) {
    int gap = 0;
    for (int shift : {0, 8, 16})
        gap = std::max(gap, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return gap;
}
// Sixel colours travel as percentages: a channel may be two off.
bool near(uint32_t a, uint32_t b) { return channel_gap(a, b) <= 3; }

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 past the end
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
    bool has(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A picture file: 38 header bytes, then the pixels column by column, each as 32 + value.
struct Pic {
    int w = 640, h = 350;
    std::string bytes;
    int at(int x, int y) const { return (uint8_t(bytes[38 + size_t(x) * size_t(h) + size_t(y)]) - 32) & 15; }
};

// The smallest rectangle holding every pixel of colour `c`.
Rect bounds_of(const XShot& s, uint32_t c) {
    Rect r{s.width, s.height, 0, 0};
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (near(s.at(x, y), c)) {
                r.x0 = std::min(r.x0, x);
                r.y0 = std::min(r.y0, y);
                r.x1 = std::max(r.x1, x + 1);
                r.y1 = std::max(r.y1, y + 1);
            }
    if (r.x1 <= r.x0) return Rect{};
    return r;
}

// The rectangle holding every pixel that differs between two shots.
Rect changed(const XShot& a, const XShot& b) {
    Rect r{a.width, a.height, 0, 0};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                r.x0 = std::min(r.x0, x);
                r.y0 = std::min(r.y0, y);
                r.x1 = std::max(r.x1, x + 1);
                r.y1 = std::max(r.y1, y + 1);
            }
    if (r.x1 <= r.x0) return Rect{};
    return r;
}

struct Samples {
    int taken = 0, matched = 0;
    std::string first_miss;
};

// Samples a grid across the picture's box and compares each with the picture file's pixel there
// (any of the file's pixels beside it, as a scaling may round either way); points inside
// `leave_out` are skipped.
Samples compare_picture(const XShot& s, const Rect& box, const Pic& pic, const Rect& leave_out) {
    Samples out;
    constexpr int GRID_X = 64, GRID_Y = 48;
    for (int gy = 0; gy < GRID_Y; ++gy)
        for (int gx = 0; gx < GRID_X; ++gx) {
            const int x = box.x0 + int((2 * gx + 1) * int64_t(box.w()) / (2 * GRID_X));
            const int y = box.y0 + int((2 * gy + 1) * int64_t(box.h()) / (2 * GRID_Y));
            if (leave_out.has(x, y)) continue;
            const int px = int(int64_t(x - box.x0) * pic.w / box.w());
            const int py = int(int64_t(y - box.y0) * pic.h / box.h());
            bool ok      = false;
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx) {
                    const int sx = std::clamp(px + dx, 0, pic.w - 1), sy = std::clamp(py + dy, 0, pic.h - 1);
                    ok = near(s.at(x, y), EGA[pic.at(sx, sy)]);
                }
            ++out.taken;
            if (ok)
                ++out.matched;
            else if (out.first_miss.empty())
                out.first_miss = "at " + std::to_string(x) + "," + std::to_string(y) + " the screen shows " +
                                 std::to_string(s.at(x, y)) + " where the file has colour " +
                                 std::to_string(pic.at(px, py));
        }
    return out;
}

// Writes a shot as a PPM file, for a look at what a failing test saw.
void save(const XShot& s, const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << s.width << " " << s.height << "\n255\n";
    for (uint32_t p : s.px) f << char(p >> 16) << char((p >> 8) & 255) << char(p & 255);
}

struct Terminal {
    const char* name;
    int screen_w, screen_h;         // the virtual display
    std::vector<std::string> argv;  // the terminal, before the script it runs
    int max_picture_w;              // the picture must not be wider (the sixel limit), 0 any
    int min_picture_w;              // nor narrower: it fills its box
};

void PrintTo(const Terminal& t, std::ostream* os) { *os << t.name; }

class RealTerminal : public ::testing::TestWithParam<Terminal> {
protected:
    void SetUp() override {
        dir_ = test_temp_dir("mavrelon-x11").string();
        // The picture, as an interactive plot would have saved it.
        int status = 0;
        run_command(sh_quote(std::string(MAVRELON_BIN_DIR) + "/mavrelon-render") +
                        " --kind julia --degree 2 --x -2:2 --y -1.5:1.5 --c -0.75:0.1 --m 100 --k 30 --mode "
                        "16 --out " +
                        sh_quote(dir_ + "/J16.PIC") + " 2>&1",
                    &status);
        ASSERT_EQ(status, 0) << "mavrelon-render failed";
        pic_.bytes = read_whole_file(dir_ + "/J16.PIC");
        ASSERT_EQ(pic_.bytes.size(), 38u + 640u * 350u);
        std::ofstream(dir_ + "/run.sh")
            << "cd " << sh_quote(dir_) << "\n"
            << "sh -c 'echo $$ > mavrelon.pid; exec \"$0\"' " << sh_quote(mavrelon_binary()) << "\n"
            << "echo $? > status.txt\n";
    }
    void TearDown() override {
        x_.stop();
        if (!HasFailure()) std::filesystem::remove_all(dir_);
    }

    // A shot, failing the test when none can be taken.
    bool shot(XShot* s) {
        const std::string why = x_.shot(s);
        EXPECT_EQ(why, "") << "no screenshot";
        return why.empty();
    }
    // Waits until `ready` holds for a shot that stays the same for 200 ms, up to `ms`.
    template <class Ready>
    bool settle(XShot* s, int ms, Ready ready) {
        XShot last;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!shot(s)) return false;
            if (ready(*s) && s->px == last.px) return true;
            last = *s;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    void keep(const XShot& s, const char* name) {
        save(s, dir_ + "/" + name + ".ppm");
        ADD_FAILURE() << "what the screen showed: " << dir_ << "/" << name << ".ppm";
    }

    std::string dir_;
    Pic pic_;
    XDisplay x_;
};

TEST_P(RealTerminal, PictureHelpWindowAndThePictureAgain) {
    const Terminal& t = GetParam();
    ASSERT_EQ(x_.start(t.screen_w, t.screen_h), "") << t.name;
    ASSERT_FALSE(run_command("command -v " + sh_quote(t.argv[0])).empty())
        << t.argv[0] << " is not installed (scripts/install-deps.sh test installs it)";
    // The terminal's own log (its standard error), read at the end: what the program sent that
    // the terminal could not take.
    const std::string log         = dir_ + "/terminal.log";
    std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" 2>" + sh_quote(log), "sh"};
    argv.insert(argv.end(), t.argv.begin(), t.argv.end());
    argv.push_back("sh");
    argv.push_back(dir_ + "/run.sh");
    const char* path = std::getenv("PATH");
    // Only what a desktop session would give: nothing of a terminal multiplexer around the test.
    ASSERT_EQ(x_.launch(argv, {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "HOME=" + dir_,
                               "XDG_CONFIG_HOME=" + dir_, "XDG_CACHE_HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_,
                               "LC_ALL=C.UTF-8", "COLORTERM=truecolor", "LIBGL_ALWAYS_SOFTWARE=1"}),
              "")
        << t.name;

    // The menu: the blue text screen.
    XShot menu;
    const bool up = settle(&menu, 20000, [](const XShot& m) { return blue_pixels(m) > MENU_BLUE; });
    if (!up) {
        ASSERT_TRUE(x_.client_running()) << t.name << " ended at once: it cannot run on this display";
        keep(menu, "menu");
        FAIL() << t.name << " started but never showed the program's menu";
    }
    const uint32_t text_blue = commonest_blue(menu);
    x_.pointer_to(40, 40);  // keys go to the window under the pointer
    x_.type("3");
    x_.key("Return");
    x_.type("Y");  // an EGA plot
    x_.key("Return");
    x_.type("J16.PIC");
    x_.key("Return");

    // The picture: its box is where the cyan edge band lies.
    XShot picture;
    Rect box;
    const bool shown = settle(&picture, 10000, [&](const XShot& s) {
        box = bounds_of(s, CYAN);
        return box.w() >= 200 && box.h() >= 150;
    });
    if (!shown) keep(picture, "picture");
    ASSERT_TRUE(shown) << t.name << ": no picture";
    EXPECT_NEAR(double(box.w()) / box.h(), 4.0 / 3.0, 0.03) << t.name << ": the picture's shape";
    if (t.max_picture_w > 0) {
        EXPECT_LE(box.w(), t.max_picture_w) << t.name;
    }
    EXPECT_GE(box.w(), t.min_picture_w) << t.name << ": the picture is smaller than its place";
    Samples s = compare_picture(picture, box, pic_, Rect{});
    // Where colours meet, a terminal that scales the image may blend two of them.
    EXPECT_GE(s.matched * 100, s.taken * 97)
        << t.name << ": " << s.matched << " of " << s.taken << " samples as in the file; " << s.first_miss;

    // The help window over it: opaque, in its own background colour.
    x_.type("?");
    XShot help;
    Rect window;
    const bool opened = settle(&help, 5000, [&](const XShot& h) {
        window = changed(picture, h);
        return window.w() > box.w() / 5 && window.h() > box.h() / 5;
    });
    if (!opened) keep(help, "help");
    ASSERT_TRUE(opened) << t.name << ": no help window";
    // Inside its frame, apart from the letters, the window's blue and nothing of the picture.
    const Rect inner{window.x0 + window.w() / 8, window.y0 + window.h() / 8, window.x1 - window.w() / 8,
                     window.y1 - window.h() / 8};
    int64_t blue = 0, all = 0;
    for (int y = inner.y0; y < inner.y1; ++y)
        for (int x = inner.x0; x < inner.x1; ++x, ++all) blue += help.at(x, y) == text_blue;
    if (blue * 100 < all * 75) keep(help, "help");
    EXPECT_GE(blue * 100, all * 75) << t.name << ": only " << blue << " of " << all
                                    << " pixels inside the help window show its background";
    s = compare_picture(help, box, pic_, window);
    EXPECT_GE(s.matched * 100, s.taken * 97) << t.name << ", help window open: " << s.first_miss;

    // Gone with any key: the picture as it was, pixel for pixel.
    x_.type("x");
    XShot after;
    const bool closed = settle(&after, 5000, [&](const XShot& a) { return changed(picture, a).w() == 0; });
    if (!closed) {
        keep(after, "after");
        keep(picture, "before");
    }
    EXPECT_TRUE(closed) << t.name << ": the picture differs from before the help window in "
                        << changed(picture, after).w() << " x " << changed(picture, after).h() << " pixels";

    // Back to the menu and out: the program ends well and the terminal closes.
    x_.key("Escape");
    XShot back;
    EXPECT_TRUE(settle(&back, 5000, [](const XShot& b) { return blue_pixels(b) > MENU_BLUE; }))
        << t.name << ": no menu after the picture";
    x_.type("Q");
    x_.key("Return");
    std::string status;
    for (int i = 0; i < 100 && status.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = read_whole_file(dir_ + "/status.txt");
    }
    EXPECT_EQ(status, "0\n") << t.name;
    // kitty logs a query it does not parse ("[PARSE ERROR] CSI code S has unsupported start
    // modifier") and a string terminator with no string ("Unknown char after ESC: 0x5c").
    for (int i = 0; i < 100 && x_.client_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string said = read_whole_file(log);
    for (const char* noise : {"PARSE ERROR", "Unknown char", "unknown", "Unknown"})
        EXPECT_EQ(said.find(noise), std::string::npos) << t.name << " logged:\n" << said;
}

// xterm opened at 80 x 24, one row short: the notice's r resizes the window where xterm allows
// programs to (allowWindowOps), and the program goes on in it; where it does not, r does nothing
// and q ends the program there with status 0.
TEST(SmallXterm, ResizedWhereAllowedElseLeftWithQ) {
    struct Case {
        const char* what;
        bool allowed;
    } const cases[] = {{"window operations allowed", true}, {"xterm as it comes", false}};
    for (const Case& c : cases) {
        const std::string dir = test_temp_dir("mavrelon-x11-small").string();
        std::ofstream(dir + "/run.sh")
            << "cd " << sh_quote(dir) << "\n"
            << "sh -c 'echo $$ > mavrelon.pid; exec \"$0\"' " << sh_quote(mavrelon_binary()) << "\n"
            << "echo $? > status.txt\n";
        XDisplay x;
        ASSERT_EQ(x.start(800, 600), "") << c.what;
        std::vector<std::string> argv = {"xterm", "-geometry", "80x24"};
        if (c.allowed) argv.insert(argv.end(), {"-xrm", "XTerm*allowWindowOps: true"});
        argv.insert(argv.end(), {"-e", "sh", dir + "/run.sh"});
        const char* path = std::getenv("PATH");
        ASSERT_EQ(x.launch(argv, {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "HOME=" + dir,
                                  "LC_ALL=C.UTF-8", "COLORTERM=truecolor"}),
                  "")
            << c.what;
        // The program is up once it has noted its pid and answered the terminal (the query
        // burst waits at most 400 ms).
        for (int i = 0; i < 200 && read_whole_file(dir + "/mavrelon.pid").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(read_whole_file(dir + "/mavrelon.pid").empty())
            << c.what << ": the program never started";
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        XShot shot;
        ASSERT_EQ(x.shot(&shot), "");
        EXPECT_LT(blue_pixels(shot), MENU_BLUE) << c.what << ": the menu shows at 80 x 24";
        x.pointer_to(40, 40);
        x.type("r");
        bool menu = false;
        for (int i = 0; i < 30 && !menu; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(x.shot(&shot), "");
            menu = blue_pixels(shot) > MENU_BLUE;
        }
        EXPECT_EQ(menu, c.allowed) << c.what;
        if (menu) {
            x.type("Q");
            x.key("Return");
        } else {
            x.type("q");
        }
        std::string status;
        for (int i = 0; i < 100 && status.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            status = read_whole_file(dir + "/status.txt");
        }
        EXPECT_EQ(status, "0\n") << c.what;
        x.stop();
        std::filesystem::remove_all(dir);
    }
}

// xterm started in a window of 100 x 32 cells, whose sixel limit is its window (554 x 415
// pixels of picture), then grown to 200 x 85 cells: the picture grows with it to the largest
// 4:3 picture of xterm's own limit of 1000 x 968, as a fresh start in that window gives.
TEST_F(RealTerminal, SixelPictureGrowsWithTheXtermWindow) {
    ASSERT_EQ(x_.start(1600, 1200), "");
    const char* path = std::getenv("PATH");
    ASSERT_EQ(x_.launch({"xterm", "-ti", "vt340", "-geometry", "100x32", "-e", "sh", dir_ + "/run.sh"},
                        {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "HOME=" + dir_,
                         "LC_ALL=C.UTF-8", "COLORTERM=truecolor"}),
              "");
    XShot s;
    if (!settle(&s, 20000, [](const XShot& m) { return blue_pixels(m) > MENU_BLUE; })) {
        keep(s, "menu");
        FAIL() << "no menu in xterm";
    }
    x_.pointer_to(40, 40);
    x_.type("3");
    x_.key("Return");
    x_.type("Y");
    x_.key("Return");
    x_.type("J16.PIC");
    x_.key("Return");
    Rect box;
    const bool shown = settle(&s, 10000, [&](const XShot& shot) {
        box = bounds_of(shot, CYAN);
        return box.w() >= 200 && box.h() >= 150;
    });
    if (!shown) keep(s, "picture");
    ASSERT_TRUE(shown) << "no picture";
    EXPECT_LT(box.w(), 700) << "the picture at the start fills more than the small window";
    const int small_w = box.w();

    int status = 0;
    const std::string out =
        run_command("DISPLAY=:" + std::to_string(x_.number()) +
                        " xdotool search --class XTerm windowsize --usehints %@ 200 85 2>&1",
                    &status);
    ASSERT_EQ(status, 0) << "xdotool could not resize xterm: " << out;
    const bool grown = settle(&s, 10000, [&](const XShot& shot) {
        box = bounds_of(shot, CYAN);
        return box.w() > small_w + 100;
    });
    if (!grown) keep(s, "grown");
    ASSERT_TRUE(grown) << "the picture stayed " << box.w() << " x " << box.h() << " after the window grew";
    EXPECT_GE(box.w(), 990);
    EXPECT_LE(box.w(), 1000);
    EXPECT_NEAR(double(box.w()) / box.h(), 4.0 / 3.0, 0.03);
    Samples samples = compare_picture(s, box, pic_, Rect{});
    EXPECT_GE(samples.matched * 100, samples.taken * 97) << samples.first_miss;
    x_.key("Escape");
    x_.type("Q");
    x_.key("Return");
}

const Terminal TERMINALS[] = {
    // xterm with sixel at 80 x 25 (6 x 13 cells): the picture fills the 24 rows above the last.
    {"xterm 80 x 25", 800, 600, {"xterm", "-ti", "vt340", "-geometry", "80x25", "-e"}, 0, 400},
    // A maximised xterm, 1380 x 1105 pixels: its sixel limit of 1000 x 968 makes the picture
    // 1000 x 750.
    {"xterm maximised", 1600, 1200, {"xterm", "-ti", "vt340", "-geometry", "230x85", "-e"}, 1000, 990},
    // kitty, software rendered: its own graphics protocol.
    {"kitty",
     1024,
     768,
     {"kitty", "--config", "NONE", "-o", "initial_window_width=800", "-o", "initial_window_height=500", "-o",
      "linux_display_server=x11"},
     0,
     600},
};

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminal, ::testing::ValuesIn(TERMINALS),
                         [](const ::testing::TestParamInfo<Terminal>& param) {
                             std::string n = param.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
