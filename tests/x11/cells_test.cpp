// Pictures placed in cells in real terminals, each on a virtual X display of its own: symbols in
// xterm with its default settings (no sixel there) but TERM xterm-256color, with its own font and
// an outline one, and iTerm2's inline images and sixel in mlterm. A mode-4 picture file is loaded and
// screenshots show every pixel of the picture's box in the mode's four colours (in xterm the
// 256-colour entries nearest to them), each where the file has that colour near it, the help
// window opaque over it, and, once the window has gone, the screen as it was before, pixel for
// pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/headless.h"
#include "support/tmux_pane.h"
#include "support/x_display.h"

namespace {

// Mode 4 with palette 1 over a black background, as a load shows it: pixel value to colour.
constexpr uint32_t MODE4[4]  = {0x000000, 0x00AAAA, 0xAA00AA, 0xAAAAAA};
constexpr uint32_t TEXT_BLUE = 0x0000AA;  // the program's text screen

// In 256 colours AA shows as AF (the cube) or A8 (the grey ramp): a channel may be a few off.
bool near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 6) return false;
    return true;
}
// The mode's colour value a screen colour shows, 4 for none.
int value_of(uint32_t c) {
    for (int v = 0; v < 4; ++v)
        if (near(c, MODE4[v])) return v;
    return 4;
}

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 past the end
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
};

// The smallest box holding every pixel for which `pick` holds.
template <class Pick>
Box bounds(const XShot& s, Pick pick) {
    Box b{s.width, s.height, 0, 0};
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (pick(s.at(x, y))) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1);
                b.y1 = std::max(b.y1, y + 1);
            }
    return b.x1 > b.x0 ? b : Box{};
}

struct Terminal {
    const char* name;
    std::vector<std::string> argv;  // before -e and the script
    const char* graphics;           // MAVRELON_GRAPHICS, "" for the program's own choice
    int blended_percent;            // of the box's pixels, where a font smooths a glyph's edges
};

class CellPictures : public ::testing::TestWithParam<Terminal> {
protected:
    void SetUp() override {
        dir_       = test_temp_dir("mavrelon-cells").string();
        int status = 0;
        run_command(sh_quote(std::string(MAVRELON_BIN_DIR) + "/mavrelon-render") +
                        " --kind julia --degree 3 --x=-1.5:1.5 --y=-1.2:1.2 --c=-0.4:0.6 --m 100 --k 50 "
                        "--mode 4 --out " +
                        sh_quote(dir_ + "/JULIA.PIC") + " 2>&1",
                    &status);
        ASSERT_EQ(status, 0) << "mavrelon-render failed";
        pic_ = read_whole_file(dir_ + "/JULIA.PIC");
        ASSERT_EQ(pic_.size(), 64038u);
        std::ofstream(dir_ + "/run.sh") << "cd " << sh_quote(dir_) << "\n"
                                        << "exec " << sh_quote(mavrelon_binary()) << "\n";
    }
    void TearDown() override {
        x_.stop();
        if (!HasFailure()) std::filesystem::remove_all(dir_);
    }
    // The picture file's pixel value at (x, y): column by column after the header, 32 + value.
    int pixel(int x, int y) const { return (uint8_t(pic_[38 + size_t(x) * 200 + size_t(y)]) - 32) & 3; }
    // A shot that stays the same for 200 ms and for which `ready` holds, within `ms`.
    template <class Ready>
    bool settle(XShot* s, int ms, Ready ready) {
        XShot last;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (x_.shot(s) != "") return false;
            if (ready(*s) && s->px == last.px) return true;
            last = *s;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    std::string dir_, pic_;
    XDisplay x_;
};

TEST_P(CellPictures, PictureHelpWindowAndNoTraceOfIt) {
    ASSERT_EQ(x_.start(1024, 768), "");
    const char* path = std::getenv("PATH");
    // xterm drops COLORTERM from its children's environment: with TERM xterm-256color the
    // program writes the 256-colour palette's entries, which xterm has as everyone does.
    std::vector<std::string> argv = GetParam().argv;
    argv.insert(argv.end(), {"-e", "sh", dir_ + "/run.sh"});
    std::vector<std::string> env = {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "HOME=" + dir_,
                                    "XDG_CONFIG_HOME=" + dir_, "LC_ALL=C.UTF-8", "COLORTERM=truecolor"};
    if (*GetParam().graphics) env.push_back(std::string("MAVRELON_GRAPHICS=") + GetParam().graphics);
    ASSERT_EQ(x_.launch(argv, env), "") << GetParam().name;
    XShot menu;
    ASSERT_TRUE(settle(&menu, 20000,
                       [](const XShot& m) {
                           return std::count_if(m.px.begin(), m.px.end(),
                                                [](uint32_t c) { return near(c, TEXT_BLUE); }) > 80000;
                       }))
        << GetParam().name
        << (x_.client_running() ? ": no menu of the program" : ": the terminal could not start");
    x_.pointer_to(40, 40);
    x_.type("3");
    x_.key("Return");
    x_.type("N");  // not an EGA plot: mode 4
    x_.key("Return");
    x_.type("JULIA.PIC");
    x_.key("Return");

    // The picture's box: where its colours other than black are.
    auto in_picture = [](uint32_t c) { return value_of(c) >= 1 && value_of(c) <= 3; };
    XShot picture;
    Box box;
    ASSERT_TRUE(settle(&picture, 10000, [&](const XShot& s) {
        box = bounds(s, in_picture);
        return box.w() > 300 && box.h() > 250;
    })) << "no picture";
    EXPECT_NEAR(double(box.w()) / box.h(), 4.0 / 3.0, 0.04);
    // Every pixel in one of the four colours (no blend, nothing of a missing glyph), and each
    // where the file has that colour within about a cell (72 x 25 cells on 320 x 200 pixels).
    int64_t wrong = 0, misplaced = 0;
    std::string first;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const int v = value_of(picture.at(x, y));
            if (v == 4) {
                ++wrong;
                continue;
            }
            const int px = int(int64_t(x - box.x0) * 320 / box.w()),
                      py = int(int64_t(y - box.y0) * 200 / box.h());
            bool near    = false;
            for (int dy = -9; dy <= 9 && !near; ++dy)
                for (int dx = -5; dx <= 5 && !near; ++dx)
                    near = pixel(std::clamp(px + dx, 0, 319), std::clamp(py + dy, 0, 199)) == v;
            if (!near && ++misplaced == 1) first = std::to_string(x) + "," + std::to_string(y);
        }
    EXPECT_LE(wrong * 100, int64_t(box.w()) * box.h() * GetParam().blended_percent)
        << wrong << " pixels in other colours than the picture's";
    EXPECT_EQ(misplaced, 0) << "colours far from where the file has them, first at " << first;

    // The help window: opaque, the text screen's blue inside it.
    x_.type("?");
    XShot help;
    Box window;
    ASSERT_TRUE(settle(&help, 5000, [&](const XShot& h) {
        window = bounds(h, [](uint32_t c) { return near(c, TEXT_BLUE); });
        return window.w() > 150 && window.h() > 100;
    })) << "no help window";
    // Its letters are in white and yellow, its frame in white: the picture's magenta is nowhere.
    int64_t blue = 0, all = 0, picture_colours = 0;
    for (int y = window.y0 + window.h() / 8; y < window.y1 - window.h() / 8; ++y)
        for (int x = window.x0 + window.w() / 8; x < window.x1 - window.w() / 8; ++x, ++all) {
            blue += near(help.at(x, y), TEXT_BLUE);
            picture_colours += value_of(help.at(x, y)) == 2;  // magenta: the window's text has none
        }
    EXPECT_GE(blue * 100, all * 75) << blue << " of " << all << " pixels in the window are its blue";
    EXPECT_EQ(picture_colours, 0) << "the picture shows through the help window";

    // Gone: the screen exactly as before it opened.
    x_.type("x");
    XShot after;
    const bool same = settle(&after, 5000, [&](const XShot& a) { return a.px == picture.px; });
    int64_t differ  = 0;
    for (size_t i = 0; i < after.px.size() && i < picture.px.size(); ++i)
        differ += after.px[i] != picture.px[i];
    EXPECT_TRUE(same) << differ << " pixels differ from before the help window";
}

// xterm drops COLORTERM from its children's environment: with TERM xterm-256color the program
// writes the 256-colour palette's entries, which xterm has as everyone does. xterm's own font is
// a bitmap; an outline font's block glyphs are smoothed at their edges and may reach into the
// next cell.
const Terminal TERMINALS[] = {
    {"xterm_symbols", {"xterm", "-tn", "xterm-256color", "-geometry", "80x25+0+0"}, "", 0},
    {"xterm_symbols_outline_font",
     {"xterm", "-tn", "xterm-256color", "-geometry", "80x25+0+0", "-fa", "DejaVu Sans Mono", "-fs", "10"},
     "",
     8},
    // mlterm shows iTerm2's inline images, and sixel, which the program chooses itself there; a
    // sixel picture ends inside its last column of cells, whose rest mlterm paints in the
    // background colour in force when the picture comes back after the help window.
    {"mlterm_iterm_images", {"mlterm", "--geometry", "80x25+0+0"}, "iterm", 0},
    {"mlterm_sixel", {"mlterm", "--geometry", "80x25+0+0"}, "", 0},
    {"mlterm_sixel_100x32", {"mlterm", "--geometry", "100x32+0+0"}, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Terminals, CellPictures, ::testing::ValuesIn(TERMINALS),
                         [](const ::testing::TestParamInfo<Terminal>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
