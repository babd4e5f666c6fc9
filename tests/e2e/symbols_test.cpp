// The picture in terminal symbols, end to end: the real mavrelon in a tmux pane of 80 x 25 loads
// a mode-4 Julia picture made by mavrelon-render and shows it in block, quadrant and sextant
// symbols whose colours are those of the picture's pixels under each cell, in 24-bit, 256 and 16
// colours. The help window over it is opaque text, and once it has gone every cell of the pane
// shows exactly what it showed before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tmux_pane.h"

namespace {

using Cell = PaneCell;

// Code point of a UTF-8 character.
char32_t code_point(const std::string& s) {
    const unsigned char b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) return b;
    char32_t cp = b >= 0xF0 ? b & 7 : b >= 0xE0 ? b & 15 : b & 31;
    for (size_t i = 1; i < s.size(); ++i) cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 63);
    return cp;
}
bool is_block(char32_t cp) {
    return cp == ' ' || (cp >= 0x2580 && cp <= 0x259F) || (cp >= 0x1FB00 && cp <= 0x1FB3B);
}
bool is_quadrant_or_sextant(char32_t cp) {
    return (cp >= 0x2596 && cp <= 0x259F) || (cp >= 0x1FB00 && cp <= 0x1FB3B);
}

// The CGA/EGA colours and the 256-colour index nearest to each (cube or grey ramp).
constexpr int RGB[16][3]   = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                              {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                              {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                              {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
constexpr int INDEX256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

enum Depth { TRUECOLOR, COLOURS256, COLOURS16 };
std::string token(Depth d, int pc) {
    if (d == TRUECOLOR)
        return std::to_string(RGB[pc][0]) + "," + std::to_string(RGB[pc][1]) + "," +
               std::to_string(RGB[pc][2]);
    if (d == COLOURS256) return "c" + std::to_string(INDEX256[pc]);
    return "a" + std::to_string(((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8));  // ANSI order
}

struct Run {
    const char* name;
    const char* term;       // TERM as the program sees it inside the pane
    const char* colorterm;  // COLORTERM given to the pane
    Depth depth;
};

class Symbols : public ::testing::TestWithParam<Run>, protected TmuxPane {
protected:
    void SetUp() override {
        const std::string colorterm = std::string("COLORTERM=") + GetParam().colorterm;
        const std::string failed    = start({.dir_prefix = "mavrelon-symbols",
                                             .env        = colorterm.c_str(),
                                             .term       = GetParam().term,
                                             .wait_ms    = 8000});
        if (!failed.empty()) FAIL() << failed;
        // The picture of the README's example, mode 4.
        const std::string render = std::string(MAVRELON_BIN_DIR) + "/mavrelon-render";
        const std::string out    = run_command(
               sh_quote(render) +
               " --kind julia --degree 3 --x=-1.5:1.5 --y=-1.2:1.2 --c=-0.4:0.6 --m 100 --k 50 --mode 4 --out " +
               sh_quote(file("JULIA.PIC")) + " 2>&1");
        pic_ = read_whole_file(file("JULIA.PIC"));
        ASSERT_EQ(pic_.size(), 64038u) << "mavrelon-render made no picture: " << out;
    }
    void TearDown() override { stop(); }
    // The pane as it settles (the same for a quarter of a second).
    std::vector<std::vector<Cell>> settled() { return pane_cells(settled_capture()); }
    // The mode-4 pixel value at (x, y) of the picture file: column by column after the header,
    // each byte signed less 32, as the program draws it.
    int pixel(int x, int y) const {
        const int8_t b = static_cast<int8_t>(pic_[38 + size_t(x) * 200 + size_t(y)]);
        return (b - 32) & 3;
    }

    // Every cell of the picture's box is a block symbol whose colours are among those of the
    // picture's pixels under it (palette `palette`, background black); many are quadrants or
    // sextants. The box is where the background is not the terminal's own.
    void check_picture(const std::vector<std::vector<Cell>>& cells, int palette, const char* when) {
        const Depth d = GetParam().depth;
        ASSERT_EQ(cells.size(), 25u) << when;
        int first = -1, last = -1;
        for (int c = 0; c < int(cells[0].size()); ++c)
            if (cells[0][size_t(c)].bg != "d") {
                if (first < 0) first = c;
                last = c;
            }
        ASSERT_GE(first, 0) << when << ": no picture on the first row\n" << screen();
        const int cols = last - first + 1;
        // 4:3 on cells of 1:2: 67 cells across 25 rows (a cell size reported by tmux may differ).
        EXPECT_NEAR(cols, 67, 3) << when;
        const int pc_of[4] = {0, palette ? 3 : 2, palette ? 5 : 4, palette ? 7 : 6};
        const int w = cols * 8, h = 25 * 8;
        int detailed = 0;
        for (int r = 0; r < 25; ++r) {
            for (int c = 0; c < cols; ++c) {
                const Cell& cell  = cells[size_t(r)][size_t(first + c)];
                const char32_t cp = code_point(cell.ch);
                ASSERT_TRUE(is_block(cp))
                    << when << ": cell " << r << "," << first + c << " shows '" << cell.ch << "'\n"
                    << screen();
                if (is_quadrant_or_sextant(cp)) ++detailed;
                // The colours of the pixels under the cell, one source pixel of slack at its edges.
                std::set<std::string> allowed;
                const int x0 = std::max(0, c * 8 * 320 / w - 1),
                          x1 = std::min(319, ((c + 1) * 8 - 1) * 320 / w + 1);
                const int y0 = std::max(0, r * 8 * 200 / h - 1),
                          y1 = std::min(199, ((r + 1) * 8 - 1) * 200 / h + 1);
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) allowed.insert(token(d, pc_of[pixel(x, y)]));
                EXPECT_TRUE(allowed.count(cell.bg))
                    << when << ": background " << cell.bg << " at " << r << "," << first + c;
                if (cell.ch != " ") {
                    EXPECT_TRUE(allowed.count(cell.fg))
                        << when << ": foreground " << cell.fg << " at " << r << "," << first + c;
                }
            }
        }
        // A Julia set's edges cross most cells of its outline: far more than a few show detail.
        EXPECT_GT(detailed, 150) << when << ": too few quadrant and sextant cells\n" << screen();
    }

    std::string pic_;
};

TEST_P(Symbols, PictureInSymbolsAndHelpWindowRestoredExactly) {
    ASSERT_TRUE(wait_for("Enter your choice (1, 2, 3, 4 or Q)"));
    answer("3");
    ASSERT_TRUE(wait_for("Is this an EGA plot (Y or N)?"));
    answer("N");
    ASSERT_TRUE(wait_for("Enter filename to load:"));
    answer("JULIA.PIC");
    ASSERT_TRUE(wait_gone("Enter filename to load:"));
    const auto picture = settled();
    ASSERT_NO_FATAL_FAILURE(check_picture(picture, 1, "loaded"));

    for (int round = 0; round < 2; ++round) {
        type("?");
        ASSERT_TRUE(wait_for("Display this menu"));
        const auto help = settled();
        // The window (rows 5-17, columns 20-58) is text on blue, nothing of the picture in it.
        for (int r = 5; r <= 17; ++r)
            for (int c = 20; c <= 58; ++c) {
                const Cell& cell = help[size_t(r)][size_t(c)];
                EXPECT_EQ(cell.bg, token(GetParam().depth, 1)) << "help window at " << r << "," << c;
                EXPECT_FALSE(is_quadrant_or_sextant(code_point(cell.ch)))
                    << "help window at " << r << "," << c;
            }
        type("x");
        ASSERT_TRUE(wait_gone("Display this menu"));
        const auto after = settled();
        ASSERT_EQ(after.size(), picture.size());
        for (size_t r = 0; r < picture.size(); ++r) {
            ASSERT_EQ(after[r].size(), picture[r].size()) << "row " << r;
            for (size_t c = 0; c < picture[r].size(); ++c)
                EXPECT_EQ(after[r][c], picture[r][c])
                    << "round " << round << ": cell " << r << "," << c << " shows '" << after[r][c].ch << "' "
                    << after[r][c].fg << "/" << after[r][c].bg << " instead of '" << picture[r][c].ch << "' "
                    << picture[r][c].fg << "/" << picture[r][c].bg;
        }
    }
    // The other palette: green, red and brown.
    // The pane is looked at once it has changed from the picture in palette 1 and settled.
    const std::string before = tmux("capture-pane -p -e -N -t 0");
    type("P");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tmux("capture-pane -p -e -N -t 0") == before && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_NO_FATAL_FAILURE(check_picture(settled(), 0, "palette 0"));
}

INSTANTIATE_TEST_SUITE_P(Colours, Symbols,
                         ::testing::Values(Run{"truecolor", "xterm-256color", "truecolor", TRUECOLOR},
                                           Run{"colours256", "xterm-256color", "", COLOURS256},
                                           Run{"colours16", "xterm", "", COLOURS16}),
                         [](const ::testing::TestParamInfo<Run>& p) { return std::string(p.param.name); });

}  // namespace
