// The screen renderer: given screens -> expected dots. Glyphs at cells, the 16 attribute colours,
// the cursor and its blinking, the colours of each graphics mode at their dots, text cells over
// a picture, what is drawn again after a change, and one golden frame per kind of screen (PNG files under
// tests/render/golden).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/app.h"
#include "machine/colours.h"
#include "machine/cp437.h"
#include "frontends/render/render.h"
#include "machine/video_modes.h"
#include "support/headless.h"
#include "tools/png_io.h"

namespace {

constexpr int CELLS = PC_TEXT_ROWS * PC_TEXT_COLS;

// The colours a standard colour monitor shows, by PC colour number, written out here so that a
// wrong entry in the adapter's table shows.
constexpr uint32_t MONITOR[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

uint32_t hex_of(PcRgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
uint32_t dot(const RenderState& st, int x, int y) { return hex_of(render_dot(st.frame, x, y)); }

// A machine screen of the test's own.
struct Machine {
    uint8_t text[PC_TEXT_BYTES];
    bool overlay[CELLS];
    uint8_t plane[PC_PLANE_HEIGHT][PC_PLANE_WIDTH];
    RenderScreen scr;

    Machine() { text_mode(); }
    void text_mode() {
        std::memset(text, 0, sizeof text);
        for (int i = 0; i < CELLS; ++i) text[i * 2 + 1] = 0x07;
        std::memset(overlay, 0, sizeof overlay);
        std::memset(plane, 0, sizeof plane);
        scr              = RenderScreen{};
        scr.text         = text;
        scr.overlay      = overlay;
        scr.plane        = plane;
        scr.cursor_row   = 25;  // hidden, as the window layer leaves it
        scr.cursor_col   = 81;
        scr.cursor_start = 6;
        scr.cursor_end   = 7;
        pc_mode_colours(3, 0, 0, scr.colours);
    }
    void graphics(int mode, int palette = 0, int background = 0) {
        text_mode();
        const int w      = mode == 4 || mode == 13 ? 320 : 640;
        const int h      = mode == 16 ? 350 : 200;
        scr.plane_width  = w;
        scr.plane_height = h;
        pc_mode_colours(mode, palette, background, scr.colours);
    }
    void put(int row, int col, uint8_t ch, uint8_t attr) {
        text[(row * PC_TEXT_COLS + col) * 2]     = ch;
        text[(row * PC_TEXT_COLS + col) * 2 + 1] = attr;
    }
    void put_over(int row, int col, uint8_t ch, uint8_t attr) {
        put(row, col, ch, attr);
        overlay[row * PC_TEXT_COLS + col] = true;
    }
};

class Render : public ::testing::Test {
protected:
    void SetUp() override { render_reset(&st); }
    bool update(uint64_t t = 0) { return render_update(&st, m->scr, t); }
    // The frame a consumer that never drew anything makes of the same screen.
    std::vector<uint32_t> fresh(uint64_t t = 0) {
        RenderState other;
        render_reset(&other);
        render_update(&other, m->scr, t);
        return other.frame.dots;
    }
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    RenderState st;
};

// Every dot of cell (row, col) is the glyph of `ch` in fg over bg, with the lines first..last
// (if any) in cursor colour; reports the first dot that is not.
::testing::AssertionResult cell_shows(const RenderState& st, int row, int col, uint8_t ch, uint32_t fg,
                                      uint32_t bg, int first = -1, int last = -1) {
    const int lines      = render_cell_lines(st.frame.height);
    const uint8_t* glyph = lines == RENDER_CELL_H_16 ? RENDER_FONT_16[ch] : RENDER_FONT[ch];
    for (int l = 0; l < lines; ++l) {
        const uint8_t b = glyph[l];
        for (int x = 0; x < RENDER_CELL_W; ++x) {
            const bool lit      = (first >= 0 && l >= first && l <= last) || (b & (0x80 >> x));
            const uint32_t want = lit ? fg : bg;
            const uint32_t got  = dot(st, col * RENDER_CELL_W + x, row * lines + l);
            if (got != want)
                return ::testing::AssertionFailure()
                       << "cell (" << row << ", " << col << ") char " << int(ch) << ": dot (" << x << ", "
                       << l << ") is " << std::hex << got << ", not " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

// The glyph lines of `ch` in the face of `lines` (14 or 16) lines.
const uint8_t* glyph_of(int lines, int ch) { return lines == 14 ? RENDER_FONT[ch] : RENDER_FONT_16[ch]; }

TEST(RenderFont, EachGlyphIsTheCodePage437CharacterOfItsByte) {
    for (int i = 0; i < 256; ++i) EXPECT_EQ(RENDER_FONT_UNICODE[i], CP437_TO_UNICODE[i]) << "byte " << i;
    for (int lines : {14, 16}) {
        auto dots = [lines](int ch) {
            int n = 0;
            for (int l = 0; l < lines; ++l) n += __builtin_popcount(glyph_of(lines, ch)[l]);
            return n;
        };
        for (int blank : {0x00, 0x20, 0xFF}) EXPECT_EQ(dots(blank), 0) << "byte " << blank << ", " << lines;
        for (int i = 1; i < 255; ++i)
            if (i != 0x20) {
                EXPECT_GT(dots(i), 0) << "byte " << i << " has an empty glyph, " << lines << " lines";
            }
        for (int l = 0; l < lines; ++l) {
            EXPECT_EQ(glyph_of(lines, 0xDB)[l], 0xFF) << "full block, line " << l;
            // The half blocks split the cell: upper 0xDF, lower 0xDC, left 0xDD, right 0xDE.
            EXPECT_EQ(glyph_of(lines, 0xDD)[l], 0xF0) << "line " << l;
            EXPECT_EQ(glyph_of(lines, 0xDE)[l], 0x0F) << "line " << l;
            EXPECT_EQ(glyph_of(lines, 0xDF)[l] | glyph_of(lines, 0xDC)[l], 0xFF) << "line " << l;
            EXPECT_EQ(glyph_of(lines, 0xDF)[l] & glyph_of(lines, 0xDC)[l], 0x00) << "line " << l;
        }
    }
}

// Code page 437 tells every code but the three blanks (00, 20, FF) from every other: no two of
// them may look alike, in either face.
TEST(RenderFont, NoTwoCodesShareAGlyph) {
    for (int lines : {14, 16})
        for (int a = 1; a < 255; ++a)
            for (int b = a + 1; b < 255; ++b)
                if (a != 0x20 && b != 0x20) {
                    EXPECT_NE(std::memcmp(glyph_of(lines, a), glyph_of(lines, b), size_t(lines)), 0)
                        << "bytes " << std::hex << a << " and " << b << " look alike, " << std::dec << lines
                        << " lines";
                }
}

// How many strokes of the box-drawing character leave the cell through each edge: 0 none,
// 1 a single line, 2 a double line.
struct BoxEdges {
    uint8_t ch;
    int up, down, left, right;
};
constexpr BoxEdges BOX[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0}, {0xB7, 0, 2, 1, 0},
    {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
    {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1},
    {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2}, {0xCB, 0, 2, 2, 2},
    {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1},
    {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1}, {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2},
    {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

// Runs of lit dots along a cell edge, `lit(i)` telling dot i of `n`.
template <class Lit>
int runs(int n, Lit lit) {
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (lit(i) && (i == 0 || !lit(i - 1))) ++count;
    return count;
}

// The strokes that cross the edges of a cell whose dot (x, y) is lit when `lit(x, y)`.
template <class Lit>
BoxEdges edges_of(uint8_t ch, int lines, Lit lit) {
    return {ch, runs(RENDER_CELL_W, [&](int x) { return lit(x, 0); }),
            runs(RENDER_CELL_W, [&](int x) { return lit(x, lines - 1); }),
            runs(lines, [&](int y) { return lit(0, y); }),
            runs(lines, [&](int y) { return lit(RENDER_CELL_W - 1, y); })};
}

std::string edges_text(const BoxEdges& e) {
    return "up " + std::to_string(e.up) + " down " + std::to_string(e.down) + " left " +
           std::to_string(e.left) + " right " + std::to_string(e.right);
}

// Single and double lines as the adapter draws them: each box character meets its neighbours
// with the strokes its name says, at the edges of both cell heights, so frames join.
TEST(RenderFont, BoxDrawingLeavesTheCellWithItsSingleAndDoubleStrokes) {
    for (int lines : {14, 16})
        for (const BoxEdges& want : BOX) {
            const uint8_t* g = glyph_of(lines, want.ch);
            const BoxEdges got =
                edges_of(want.ch, lines, [&](int x, int y) { return (g[y] & (0x80 >> x)) != 0; });
            EXPECT_EQ(edges_text(got), edges_text(want))
                << "byte " << std::hex << int(want.ch) << std::dec << ", " << lines << " lines";
        }
    // The triangles are not the arrows.
    for (int lines : {14, 16}) {
        EXPECT_NE(std::memcmp(glyph_of(lines, 0x1E), glyph_of(lines, 0x18), size_t(lines)), 0);
        EXPECT_NE(std::memcmp(glyph_of(lines, 0x1F), glyph_of(lines, 0x19), size_t(lines)), 0);
    }
}

// The program's main screen through the renderer: the main window's double frame, read back
// from the frame's dots, leaves every corner and edge cell with double strokes.
TEST(RenderFont, TheMainScreensFrameIsDrawnWithDoubleStrokes) {
    app_reset_all(&pc_frontend_headless);
    try {
        app_main();
    } catch (const PcStarved&) {
    }
    RenderState st;
    render_reset(&st);
    render_update(&st, render_screen_from_pc(), 0);
    ASSERT_EQ(st.frame.height, 350);
    // The main window fills the screen, its corners at the screen's corners; every box cell of
    // the screen (the menu window's single frame too) shows the strokes of its character.
    EXPECT_EQ(g_pc.text[0], 0xC9);
    EXPECT_EQ(g_pc.text[79 * 2], 0xBB);
    EXPECT_EQ(g_pc.text[24 * 80 * 2], 0xC8);
    EXPECT_EQ(g_pc.text[(24 * 80 + 79) * 2], 0xBC);
    int doubles = 0;
    for (int cell = 0; cell < CELLS; ++cell) {
        const uint8_t ch     = g_pc.text[cell * 2];
        const BoxEdges* want = nullptr;
        for (const BoxEdges& b : BOX)
            if (b.ch == ch) want = &b;
        if (want == nullptr) continue;
        if (want->up == 2 || want->down == 2 || want->left == 2 || want->right == 2) ++doubles;
        const int row = cell / 80, col = cell % 80;
        const uint32_t fg  = render_pack(PC_RGBI[g_pc.text[cell * 2 + 1] & 15]);
        const BoxEdges got = edges_of(ch, 14, [&](int x, int y) {
            return st.frame.dots[size_t(row * 14 + y) * 640 + size_t(col * 8 + x)] == fg;
        });
        EXPECT_EQ(edges_text(got), edges_text(*want)) << "cell " << row << ", " << col << " byte " << int(ch);
    }
    EXPECT_GT(doubles, 100) << "the main window's frame";
    app_reset_all(&pc_frontend_headless);
}

// The help window over a picture of each graphics choice, as the program draws it (a
// Mandelbrot set computed on the headless machine in a folder of the test's own, then ?),
// through the renderer. Its side borders are followed line by line from the top corner's last
// line to the bottom corner's first: in the 16-line cells over a 200-line picture, as in the
// 14-line cells over the 350-line one, every line shows the same stroke, so the lines
// join from cell to cell and into the corners; so does the bottom border, dot column by column.
TEST(RenderHelpWindow, BordersRunUnbrokenOverEveryGraphicsMode) {
    const std::filesystem::path dir  = test_temp_dir("render-help");
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (const char* choice : {"1", "2", "3", "4", "5"}) {
        app_reset_all(&pc_frontend_headless);
        const std::string keys =
            std::string("2\rHELP\r2\rY\r-2\r0.5\r-1.25\r1.25\rY\r4\r12\rY\r") + choice + "\rY\r";
        for (char k : keys) pc_key_feed(uint8_t(k));
        try {
            app_main();
        } catch (const PcStarved&) {
        }
        ASSERT_GT(pc_plane_height(), 0) << "choice " << choice << ": no picture shown";
        pc_key_feed('?');
        try {
            view_picture(pc_plane_height() - 1);
        } catch (const PcStarved&) {
        }
        RenderState st;
        render_reset(&st);
        render_update(&st, render_screen_from_pc(), 0);
        const int lines = render_cell_lines(st.frame.height);
        EXPECT_EQ(lines, pc_plane_height() == 350 ? 14 : 16) << "choice " << choice;
        // The help window: the box of the cells over the picture.
        int r0 = 99, r1 = -1, c0 = 99, c1 = -1;
        for (int cell = 0; cell < CELLS; ++cell)
            if (g_pc.overlay[cell]) {
                r0 = std::min(r0, cell / 80), r1 = std::max(r1, cell / 80);
                c0 = std::min(c0, cell % 80), c1 = std::max(c1, cell % 80);
            }
        ASSERT_GT(r1 - r0, 4) << "choice " << choice << ": no help window";
        // The strokes its border characters have (single sides, double top and bottom).
        auto edges = [](int r, int c) {
            for (const BoxEdges& b : BOX)
                if (b.ch == g_pc.text[(r * 80 + c) * 2]) return b;
            return BoxEdges{0, 0, 0, 0, 0};
        };
        const int side = edges(r0 + 1, c0).up, bottom = edges(r1, c0 + 1).left;
        ASSERT_GT(side, 0) << "choice " << choice;
        ASSERT_GT(bottom, 0) << "choice " << choice;
        const uint32_t fg = render_pack(PC_RGBI[g_pc.text[(r0 * 80 + c0) * 2 + 1] & 15]);
        // The dots of a frame line within one cell column, and of a dot column within a cell row,
        // lit in the border colour.
        auto line_at = [&](int col, int y) {
            std::string d;
            for (int x = 0; x < 8; ++x)
                d += st.frame.dots[size_t(y) * 640 + size_t(col * 8 + x)] == fg ? '#' : '.';
            return d;
        };
        auto column_at = [&](int row, int x) {
            std::string d;
            for (int l = 0; l < lines; ++l)
                d += st.frame.dots[size_t(row * lines + l) * 640 + size_t(x)] == fg ? '#' : '.';
            return d;
        };
        for (int col : {c0, c1}) {
            const std::string stroke = line_at(col, (r0 + 1) * lines);
            EXPECT_EQ(runs(8, [&](int x) { return stroke[size_t(x)] == '#'; }), side) << stroke;
            for (int y = (r0 + 1) * lines - 1; y <= r1 * lines; ++y)
                ASSERT_EQ(line_at(col, y), stroke) << "choice " << choice << ": the border in cell column "
                                                   << col << " breaks at frame line " << y << " (cell row "
                                                   << y / lines << ", line " << y % lines << ")";
        }
        const std::string stroke = column_at(r1, (c0 + 1) * 8);
        EXPECT_EQ(runs(lines, [&](int l) { return stroke[size_t(l)] == '#'; }), bottom) << stroke;
        for (int x = (c0 + 1) * 8 - 1; x <= c1 * 8; ++x)
            ASSERT_EQ(column_at(r1, x), stroke)
                << "choice " << choice << ": the bottom border breaks at dot " << x;
    }
    app_reset_all(&pc_frontend_headless);
    std::filesystem::current_path(here);
    std::filesystem::remove_all(dir);
}

TEST_F(Render, TextFrameIs640By350AndEachGlyphStandsInItsCell) {
    struct Case {
        int row, col;
        uint8_t ch, attr;
        uint32_t fg, bg;
    };
    const Case cases[] = {
        {0, 0, 'M', 0x1E, 0xFFFF55, 0x0000AA},    {0, 79, 0xBB, 0x17, 0xAAAAAA, 0x0000AA},
        {24, 0, 0xC8, 0x1F, 0xFFFFFF, 0x0000AA},  {24, 79, 'g', 0x70, 0x000000, 0xAAAAAA},
        {12, 40, 0x01, 0x4E, 0xFFFF55, 0xAA0000}, {7, 13, 0xB1, 0x2A, 0x55FF55, 0x00AA00},
    };
    for (const Case& c : cases) m->put(c.row, c.col, c.ch, c.attr);
    ASSERT_TRUE(update());
    EXPECT_EQ(st.frame.width, 640);
    EXPECT_EQ(st.frame.height, 350);
    for (const Case& c : cases) EXPECT_TRUE(cell_shows(st, c.row, c.col, c.ch, c.fg, c.bg));
    // A blank cell of attribute 07 is black.
    EXPECT_TRUE(cell_shows(st, 3, 3, 0, 0x000000, 0x000000));
}

TEST_F(Render, SixteenAttributeColoursAndTheBlinkBit) {
    for (int c = 0; c < 16; ++c) m->put(0, c, 0xDB, uint8_t(c));          // foreground
    for (int c = 0; c < 8; ++c) m->put(1, c, ' ', uint8_t(c << 4 | 15));  // background
    m->put(2, 0, 0xDB, 0x9E);  // blinking yellow on blue: the blink bit is not a bright background
    update(0);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(dot(st, c * 8 + 3, 5), MONITOR[c]) << "foreground " << c;
    for (int c = 0; c < 8; ++c) EXPECT_EQ(dot(st, c * 8 + 3, 14 + 5), MONITOR[c]) << "background " << c;
    EXPECT_TRUE(cell_shows(st, 2, 0, 0xDB, 0xFFFF55, 0x0000AA));
    // 16 fields later (267 ms) the blinking character shows only its background, then again.
    EXPECT_EQ(render_next_blink_ms(&st, 0), 267);
    ASSERT_TRUE(update(267));
    EXPECT_TRUE(cell_shows(st, 2, 0, 0xDB, 0x0000AA, 0x0000AA));
    EXPECT_EQ(st.dirty, (std::vector<RenderRect>{{0, 28, 8, 14}}));
    ASSERT_TRUE(update(534));
    EXPECT_TRUE(cell_shows(st, 2, 0, 0xDB, 0xFFFF55, 0x0000AA));
}

TEST(RenderCursorLines, FromTheBiosStartAndEndLines) {
    struct Case {
        uint8_t start, end;
        bool shown;
        int first, last;
    };
    const Case cases[] = {
        {6, 7, true, 11, 12},      // the underline of the 8-line cell, as the EGA shows it
        {0, 12, true, 0, 12},      // the block the program sets for insert mode
        {0, 7, true, 0, 12},       // a CGA block
        {11, 12, true, 11, 12},    // EGA lines are taken as they are
        {12, 20, true, 12, 13},    // clipped to the cell
        {0x26, 7, false, -1, -1},  // start bit 5: off
        {7, 6, false, -1, -1},    {14, 15, false, -1, -1},
    };
    for (const Case& c : cases) {
        int first = 99, last = 99;
        EXPECT_EQ(render_cursor_lines(c.start, c.end, &first, &last), c.shown)
            << int(c.start) << "-" << int(c.end);
        EXPECT_EQ(first, c.first) << int(c.start) << "-" << int(c.end);
        EXPECT_EQ(last, c.last) << int(c.start) << "-" << int(c.end);
    }
}

TEST_F(Render, CursorShapeBlinkAndMove) {
    m->put(10, 20, 'x', 0x1E);
    m->put(10, 21, 'y', 0x1F);
    m->scr.cursor_row = 10;
    m->scr.cursor_col = 20;
    update(0);
    EXPECT_TRUE(cell_shows(st, 10, 20, 'x', 0xFFFF55, 0x0000AA, 11, 12));  // underline, in the foreground
    // Dark from field 8 (134 ms) to field 16, lit again from 267 ms.
    EXPECT_EQ(render_next_blink_ms(&st, 0), 134);
    ASSERT_TRUE(update(134));
    EXPECT_TRUE(cell_shows(st, 10, 20, 'x', 0xFFFF55, 0x0000AA));
    EXPECT_EQ(st.dirty, (std::vector<RenderRect>{{160, 140, 8, 14}}));
    EXPECT_FALSE(update(200));
    EXPECT_EQ(render_next_blink_ms(&st, 200), 67);
    ASSERT_TRUE(update(267));
    EXPECT_TRUE(cell_shows(st, 10, 20, 'x', 0xFFFF55, 0x0000AA, 11, 12));
    // Insert mode: a block; the move redraws the cell left and the cell reached.
    m->scr.cursor_start = 0;
    m->scr.cursor_end   = 12;
    m->scr.cursor_col   = 21;
    ASSERT_TRUE(update(267));
    EXPECT_EQ(st.dirty, (std::vector<RenderRect>{{160, 140, 16, 14}}));
    EXPECT_TRUE(cell_shows(st, 10, 20, 'x', 0xFFFF55, 0x0000AA));
    EXPECT_TRUE(cell_shows(st, 10, 21, 'y', 0xFFFFFF, 0x0000AA, 0, 12));
    // Hidden at row 25: nothing blinks any more.
    m->scr.cursor_row = 25;
    ASSERT_TRUE(update(267));
    EXPECT_TRUE(cell_shows(st, 10, 21, 'y', 0xFFFFFF, 0x0000AA));
    EXPECT_EQ(render_next_blink_ms(&st, 267), -1);
    EXPECT_EQ(st.frame.dots, fresh(267));
}

TEST_F(Render, ColoursOfEachGraphicsModeAtTheirDots) {
    struct Case {
        int mode, palette, background;
        uint8_t value;
        uint32_t rgb;
    };
    const Case cases[] = {
        {4, 0, 0, 0, 0x000000},   {4, 0, 0, 1, 0x00AA00},  {4, 0, 0, 2, 0xAA0000},  {4, 0, 0, 3, 0xAA5500},
        {4, 1, 1, 0, 0x0000AA},   {4, 1, 1, 1, 0x00AAAA},  {4, 1, 1, 2, 0xAA00AA},  {4, 1, 1, 3, 0xAAAAAA},
        {4, 1, 9, 0, 0x5555FF},   {4, 0, 14, 0, 0xFFFF55}, {6, 0, 0, 0, 0x000000},  {6, 0, 0, 1, 0xFFFFFF},
        {13, 0, 0, 6, 0xAA5500},  {13, 0, 0, 9, 0x5555FF}, {14, 0, 0, 8, 0x555555}, {14, 0, 0, 15, 0xFFFFFF},
        {16, 0, 0, 12, 0xFF5555}, {16, 0, 0, 1, 0x0000AA},
    };
    for (const Case& c : cases) {
        m->graphics(c.mode, c.palette, c.background);
        // One pixel of the value at (x, y) near the middle, in a plane of another value.
        const uint8_t other = c.value == 0 ? 1 : 0;
        for (int y = 0; y < m->scr.plane_height; ++y)
            std::memset(m->plane[y], other, size_t(m->scr.plane_width));
        const int x = m->scr.plane_width / 2 + 1, y = m->scr.plane_height / 2 + 1;
        m->plane[y][x] = c.value;
        render_reset(&st);
        update();
        const int sx = 640 / m->scr.plane_width, sy = m->scr.plane_height == 200 ? 2 : 1;
        EXPECT_EQ(st.frame.height, m->scr.plane_height * sy) << "mode " << c.mode;
        for (int dy = 0; dy < sy; ++dy)
            for (int dx = 0; dx < sx; ++dx)
                EXPECT_EQ(dot(st, x * sx + dx, y * sy + dy), c.rgb)
                    << "mode " << c.mode << " palette " << c.palette << " background " << c.background
                    << " value " << int(c.value);
        EXPECT_NE(dot(st, x * sx - 1, y * sy), c.rgb) << "mode " << c.mode << ": the dot left of the pixel";
        EXPECT_NE(dot(st, x * sx + sx, y * sy), c.rgb) << "mode " << c.mode << ": the dot right of it";
        EXPECT_NE(dot(st, x * sx, y * sy - 1), c.rgb) << "mode " << c.mode << ": the line above it";
        EXPECT_NE(dot(st, x * sx, y * sy + sy), c.rgb) << "mode " << c.mode << ": the line below it";
        int px = -1, py = -1;
        render_plane_at(m->scr.plane_width, m->scr.plane_height, x * sx + sx - 1, y * sy + sy - 1, &px, &py);
        EXPECT_EQ(px, x);
        EXPECT_EQ(py, y);
    }
}

TEST_F(Render, PaletteOrBackgroundChangeRedrawsThePicture) {
    m->graphics(4, 0, 0);
    m->plane[10][10] = 3;
    update();
    EXPECT_EQ(dot(st, 20, 20), 0xAA5500);
    pc_mode_colours(4, 1, 2, m->scr.colours);
    ASSERT_TRUE(update());
    EXPECT_EQ(dot(st, 20, 20), 0xAAAAAA);
    EXPECT_EQ(dot(st, 0, 0), 0x00AA00);
    EXPECT_EQ(st.dirty, (std::vector<RenderRect>{{0, 0, 640, 400}}));
}

TEST_F(Render, CellsOverAPictureAreOpaqueAndThePictureComesBackWhenTheyGo) {
    for (int mode : {16, 4}) {
        m->graphics(mode);
        for (int y = 0; y < m->scr.plane_height; ++y) std::memset(m->plane[y], 1, size_t(m->scr.plane_width));
        render_reset(&st);
        update();
        const int lines = render_cell_lines(st.frame.height);
        EXPECT_EQ(lines, mode == 16 ? 14 : 16);
        // The help window: a frame corner and a letter, cells of its own colours.
        m->put_over(5, 20, 0xC9, 0x4E);
        m->put_over(6, 21, 'H', 0x4F);
        m->put(7, 22, 'X', 0x1F);  // written in text memory but not over the picture: not shown
        ASSERT_TRUE(update());
        EXPECT_TRUE(cell_shows(st, 5, 20, 0xC9, 0xFFFF55, 0xAA0000)) << "mode " << mode;
        EXPECT_TRUE(cell_shows(st, 6, 21, 'H', 0xFFFFFF, 0xAA0000)) << "mode " << mode;
        EXPECT_EQ(dot(st, 22 * 8 + 3, 7 * lines + 5), mode == 16 ? 0x0000AA : 0x00AA00) << "mode " << mode;
        // The picture changing under the window leaves the window standing.
        for (int y = 0; y < m->scr.plane_height; ++y) std::memset(m->plane[y], 2, size_t(m->scr.plane_width));
        ASSERT_TRUE(update());
        EXPECT_TRUE(cell_shows(st, 6, 21, 'H', 0xFFFFFF, 0xAA0000)) << "mode " << mode;
        EXPECT_EQ(dot(st, 0, 0), mode == 16 ? 0x00AA00 : 0xAA0000);
        // The window goes: the picture is there again, dot for dot.
        std::memset(m->overlay, 0, sizeof m->overlay);
        ASSERT_TRUE(update());
        EXPECT_EQ(st.dirty,
                  (std::vector<RenderRect>{{160, 5 * lines, 8, lines}, {168, 6 * lines, 8, lines}}));
        EXPECT_EQ(st.frame.dots, fresh()) << "mode " << mode;
        const uint32_t under = mode == 16 ? 0x00AA00 : 0xAA0000;
        EXPECT_TRUE(cell_shows(st, 6, 21, 0, under, under)) << "mode " << mode;
    }
}

TEST_F(Render, OnlyWhatChangedIsDrawnAgain) {
    update();
    EXPECT_FALSE(update());
    EXPECT_TRUE(st.dirty.empty());
    // One character typed: its cell alone.
    m->put(3, 7, 'Q', 0x1E);
    ASSERT_TRUE(update());
    EXPECT_EQ(st.dirty, (std::vector<RenderRect>{{56, 42, 8, 14}}));
    // Two runs on two rows: one rectangle per row, from the first to the last changed cell.
    m->put(4, 2, 'a', 0x1E);
    m->put(4, 9, 'b', 0x1E);
    m->put(20, 79, 'c', 0x1E);
    ASSERT_TRUE(update());
    EXPECT_EQ(st.dirty, (std::vector<RenderRect>{{16, 56, 64, 14}, {632, 280, 8, 14}}));
    EXPECT_EQ(st.frame.dots, fresh());

    // A finished column of a picture: that column of dots, over the rows it changed.
    m->graphics(4, 1, 0);
    update();
    for (int y = 50; y < 120; ++y) m->plane[y][100] = 2;
    ASSERT_TRUE(update());
    EXPECT_EQ(st.dirty, (std::vector<RenderRect>{{200, 100, 2, 140}}));
    EXPECT_EQ(st.frame.dots, fresh());
    m->graphics(16);
    update();
    for (int y = 0; y < 350; ++y) m->plane[y][639] = 9;
    ASSERT_TRUE(update());
    EXPECT_EQ(st.dirty, (std::vector<RenderRect>{{639, 0, 1, 350}}));
    EXPECT_FALSE(update());
}

// Whatever happens between two updates, the frame drawn piecewise is the frame drawn whole; and
// two consumers drawing at different moments each get there.
TEST_F(Render, PiecewiseFramesEqualWholeFramesForTwoConsumers) {
    std::mt19937 rng(17);
    RenderState other;
    render_reset(&other);
    const int modes[] = {3, 16, 4, 13, 6, 14};
    for (int mode : modes) {
        if (mode == 3)
            m->text_mode();
        else
            m->graphics(mode, mode == 4 ? 1 : 0, mode == 4 ? 3 : 0);
        const uint8_t mask = mode == 4 ? 3 : mode == 6 ? 1 : 15;
        for (int step = 0; step < 60; ++step) {
            const int what = int(rng() % 4);
            if (what == 0 && m->scr.plane_width > 0) {
                const int x = int(rng() % uint32_t(m->scr.plane_width));
                for (int y = 0; y < m->scr.plane_height; ++y) m->plane[y][x] = uint8_t(rng()) & mask;
            } else if (what == 1) {
                const int cell = int(rng() % CELLS);
                m->put(cell / 80, cell % 80, uint8_t(rng()), uint8_t(rng()));
                m->overlay[cell] = m->scr.plane_width > 0 && rng() % 2;
            } else if (what == 2) {
                m->scr.cursor_row   = uint8_t(rng() % 26);
                m->scr.cursor_col   = uint8_t(rng() % 81);
                m->scr.cursor_start = rng() % 2 ? 6 : 0;
                m->scr.cursor_end   = m->scr.cursor_start == 6 ? 7 : 12;
            } else if (m->scr.plane_width > 0) {
                std::memset(m->overlay, 0, sizeof m->overlay);
            }
            const uint64_t t = uint64_t(step) * 37;
            render_update(&st, m->scr, t);
            if (step % 3 == 0) render_update(&other, m->scr, t);
            ASSERT_EQ(st.frame.dots, fresh(t)) << "mode " << mode << " step " << step;
        }
        render_update(&other, m->scr, 60 * 37);
        ASSERT_EQ(other.frame.dots, fresh(60 * 37)) << "mode " << mode;
    }
}

TEST_F(Render, NothingBlinksInGraphicsModes) {
    m->graphics(16);
    m->scr.cursor_row = 3;
    m->scr.cursor_col = 3;
    m->put_over(3, 3, 'A', 0x9F);
    update(0);
    EXPECT_EQ(render_next_blink_ms(&st, 0), -1);
    EXPECT_TRUE(cell_shows(st, 3, 3, 'A', 0xFFFFFF, 0x0000AA));
}

// ---------------------------------------------------------------------------------------------
// Golden frames: each kind of screen as a PNG under tests/render/golden, to be looked at by eye.
// A mismatch writes the frame and a difference image (red where a dot differs) into the test's
// own folder. MAVRELON_UPDATE_GOLDEN=1 writes the goldens from the frames instead.
// ---------------------------------------------------------------------------------------------
PcRgb unpack(uint32_t dot) {
    uint8_t b[4];
    std::memcpy(b, &dot, 4);
    return PcRgb{b[0], b[1], b[2]};
}

// The frame as an indexed PNG, its palette the frame's colours in the order they first appear.
PngIndexed frame_png(const RenderFrame& f) {
    PngIndexed img;
    img.width  = f.width;
    img.height = f.height;
    std::vector<uint32_t> colours;
    for (uint32_t d : f.dots) {
        size_t idx = 0;
        while (idx < colours.size() && colours[idx] != d) ++idx;
        if (idx == colours.size()) {
            colours.push_back(d);
            const PcRgb c = unpack(d);
            img.palette.push_back({c.r, c.g, c.b});
        }
        img.pixels.push_back(uint8_t(idx));
    }
    return img;
}

// The dots of a golden PNG as the renderer packs them.
std::vector<uint32_t> png_dots(const PngIndexed& img) {
    std::vector<uint32_t> dots;
    for (uint8_t i : img.pixels) {
        const PngRgb c = img.palette.at(i);
        dots.push_back(render_pack(PcRgb{c.r, c.g, c.b}));
    }
    return dots;
}

// Compares the frame with the golden `name`; "" when they match, else what differs and where
// the frame and the difference image were written.
std::string compare_with_golden(const RenderFrame& f, const std::string& name, const std::string& out_dir) {
    const std::string golden = std::string(MAVRELON_SOURCE_DIR) + "/tests/render/golden/" + name + ".png";
    std::string error;
    const char* update = std::getenv("MAVRELON_UPDATE_GOLDEN");
    if (update != nullptr && std::strcmp(update, "1") == 0 &&
        pngio_save(golden.c_str(), frame_png(f), &error) != 0)
        return "cannot write " + golden + ": " + error;
    PngIndexed want;
    std::string said;
    if (pngio_load(golden.c_str(), &want, &error) != 0) {
        said = "no golden frame (" + error + ")";
    } else if (want.width != f.width || want.height != f.height) {
        said = "golden " + std::to_string(want.width) + " x " + std::to_string(want.height) + ", frame " +
               std::to_string(f.width) + " x " + std::to_string(f.height);
    } else {
        const std::vector<uint32_t> dots = png_dots(want);
        PngIndexed diff;
        diff.width    = f.width;
        diff.height   = f.height;
        diff.palette  = {{0, 0, 0}, {0xFF, 0, 0}};
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < dots.size(); ++i) {
            const bool bad = dots[i] != f.dots[i];
            if (bad && differ++ == 0) first = i;
            diff.pixels.push_back(bad ? 1 : 0);
        }
        if (differ == 0) return "";
        said = std::to_string(differ) + " dots differ, the first at (" +
               std::to_string(first % size_t(f.width)) + ", " + std::to_string(first / size_t(f.width)) + ")";
        const std::string diff_path = out_dir + "/" + name + "-diff.png";
        said += pngio_save(diff_path.c_str(), diff, &error) == 0 ? "; the differences are in " + diff_path
                                                                 : "; no difference image: " + error;
    }
    const std::string frame_path = out_dir + "/" + name + ".png";
    said += pngio_save(frame_path.c_str(), frame_png(f), &error) == 0
                ? "; the frame is in " + frame_path
                : "; the frame could not be written: " + error;
    return said + " (golden " + golden + ")";
}

void fill_pattern(Machine* m, uint8_t mask) {
    for (int y = 0; y < m->scr.plane_height; ++y)
        for (int x = 0; x < m->scr.plane_width; ++x)
            m->plane[y][x] = uint8_t((x / 9 + y / 7 + (x * y) / 97) & mask);
}

void help_window(Machine* m) {
    const char* lines[] = {"  ?  this help", "  P  palette", "  B  background", "  Esc  back"};
    for (int r = 5; r <= 10; ++r)
        for (int c = 20; c <= 45; ++c) {
            const bool edge = r == 5 || r == 10 || c == 20 || c == 45;
            uint8_t ch      = edge ? (r == 5 || r == 10 ? 0xCD : 0xBA) : ' ';
            const int li    = r - 6;
            if (!edge && li < 4 && c - 21 < int(std::strlen(lines[li]))) ch = uint8_t(lines[li][c - 21]);
            m->put_over(r, c, ch, edge ? 0x4E : 0x4F);
        }
}

TEST_F(Render, GoldenFrameOfEachKindOfScreen) {
    struct Kind {
        const char* name;
        void (*set_up)(Machine*);
    };
    const Kind kinds[] = {
        {"text",
         [](Machine* s) {
             for (int i = 0; i < CELLS; ++i) s->put(i / 80, i % 80, uint8_t(i), uint8_t(i * 7 / 3));
             s->scr.cursor_row = 12;
             s->scr.cursor_col = 40;
         }},
        {"mode4-palette0", [](Machine* s) { s->graphics(4, 0, 0), fill_pattern(s, 3); }},
        {"mode4-palette1-blue", [](Machine* s) { s->graphics(4, 1, 1), fill_pattern(s, 3); }},
        {"mode6", [](Machine* s) { s->graphics(6), fill_pattern(s, 1); }},
        {"mode13", [](Machine* s) { s->graphics(13), fill_pattern(s, 15); }},
        {"mode14", [](Machine* s) { s->graphics(14), fill_pattern(s, 15); }},
        {"mode16", [](Machine* s) { s->graphics(16), fill_pattern(s, 15); }},
        {"mode16-help", [](Machine* s) { s->graphics(16), fill_pattern(s, 15), help_window(s); }},
        {"mode4-help", [](Machine* s) { s->graphics(4, 1, 0), fill_pattern(s, 3), help_window(s); }},
    };
    const std::filesystem::path dir = test_temp_dir("mavrelon-render-golden");
    bool all_match                  = true;
    for (const Kind& k : kinds) {
        k.set_up(m.get());
        render_reset(&st);
        update(0);
        const std::string differs = compare_with_golden(st.frame, k.name, dir.string());
        if (!differs.empty()) {
            ADD_FAILURE() << k.name << ": " << differs;
            all_match = false;
        }
    }
    if (all_match) std::filesystem::remove_all(dir);
}

}  // namespace
