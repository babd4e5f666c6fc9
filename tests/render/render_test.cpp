// The screen renderer: given screens -> expected dots. Glyphs at cells, the 16 attribute colours,
// the cursor and its blinking, the colours of each graphics mode at their dots, text cells over
// a picture, what is drawn again after a change, and one golden frame per kind of screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "machine/colours.h"
#include "machine/cp437.h"
#include "frontends/render/render.h"
#include "machine/video_modes.h"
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
    const int lines = render_cell_lines(st.frame.height);
    const int top   = (lines - RENDER_CELL_H) / 2;
    for (int l = 0; l < lines; ++l) {
        const int gl    = l - top;
        const uint8_t b = gl >= 0 && gl < RENDER_CELL_H ? RENDER_FONT[ch][gl] : 0;
        for (int x = 0; x < RENDER_CELL_W; ++x) {
            const bool lit      = (first >= 0 && gl >= first && gl <= last) || (b & (0x80 >> x));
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

TEST(RenderFont, EachGlyphIsTheCodePage437CharacterOfItsByte) {
    for (int i = 0; i < 256; ++i) EXPECT_EQ(RENDER_FONT_UNICODE[i], CP437_TO_UNICODE[i]) << "byte " << i;
    auto dots = [](int ch) {
        int n = 0;
        for (uint8_t b : RENDER_FONT[ch]) n += __builtin_popcount(b);
        return n;
    };
    for (int blank : {0x00, 0x20, 0xFF}) EXPECT_EQ(dots(blank), 0) << "byte " << blank;
    for (int i = 1; i < 255; ++i)
        if (i != 0x20) {
            EXPECT_GT(dots(i), 0) << "byte " << i << " has an empty glyph";
        }
    for (uint8_t b : RENDER_FONT[0xDB]) EXPECT_EQ(b, 0xFF);  // full block
    // The half blocks split the cell: upper 0xDF, lower 0xDC, left 0xDD, right 0xDE.
    for (int l = 0; l < RENDER_CELL_H; ++l) {
        EXPECT_EQ(RENDER_FONT[0xDD][l], 0xF0) << "line " << l;
        EXPECT_EQ(RENDER_FONT[0xDE][l], 0x0F) << "line " << l;
        EXPECT_EQ(RENDER_FONT[0xDF][l] | RENDER_FONT[0xDC][l], 0xFF) << "line " << l;
        EXPECT_EQ(RENDER_FONT[0xDF][l] & RENDER_FONT[0xDC][l], 0x00) << "line " << l;
    }
    // Box drawing joins across cells: the double vertical line reaches the top and bottom lines.
    EXPECT_NE(RENDER_FONT[0xBA][0], 0);
    EXPECT_EQ(RENDER_FONT[0xBA][0], RENDER_FONT[0xBA][RENDER_CELL_H - 1]);
    EXPECT_NE(std::memcmp(RENDER_FONT['A'], RENDER_FONT['B'], RENDER_CELL_H), 0);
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
// Golden frames: a hash of each kind of screen; a mismatch writes the frame as a PNG to look at.
// ---------------------------------------------------------------------------------------------
uint64_t fnv1a(const std::vector<uint32_t>& dots) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t d : dots) {
        uint8_t b[4];
        std::memcpy(b, &d, 4);
        for (uint8_t x : b) h = (h ^ x) * 0x100000001b3ull;
    }
    return h;
}

std::string save_png(const RenderFrame& f, const std::string& name) {
    char dir[] = "/tmp/mavrelon-render-XXXXXX";
    if (mkdtemp(dir) == nullptr) return "(no folder for the picture)";
    PngIndexed img;
    img.width  = f.width;
    img.height = f.height;
    for (int i = 0; i < 16; ++i) img.palette.push_back({PC_RGBI[i].r, PC_RGBI[i].g, PC_RGBI[i].b});
    for (uint32_t d : f.dots) {
        int idx = 0;
        while (idx < 15 && render_pack(PC_RGBI[idx]) != d) ++idx;
        img.pixels.push_back(uint8_t(idx));
    }
    const std::string path = std::string(dir) + "/" + name + ".png";
    std::string error;
    return pngio_save(path.c_str(), img, &error) == 0 ? path : error;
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
        uint64_t hash;
    };
    const Kind kinds[] = {
        {"text",
         [](Machine* s) {
             for (int i = 0; i < CELLS; ++i) s->put(i / 80, i % 80, uint8_t(i), uint8_t(i * 7 / 3));
             s->scr.cursor_row = 12;
             s->scr.cursor_col = 40;
         },
         0xbe4a9c8681aacae5},
        {"mode4-palette0", [](Machine* s) { s->graphics(4, 0, 0), fill_pattern(s, 3); }, 0x2d0bff7731bba62d},
        {"mode4-palette1-blue", [](Machine* s) { s->graphics(4, 1, 1), fill_pattern(s, 3); },
         0xe33d269961843335},
        {"mode6", [](Machine* s) { s->graphics(6), fill_pattern(s, 1); }, 0xbc2619aa8d52ad05},
        {"mode13", [](Machine* s) { s->graphics(13), fill_pattern(s, 15); }, 0x7e4f5a83eb88cde5},
        {"mode14", [](Machine* s) { s->graphics(14), fill_pattern(s, 15); }, 0x6185388657c4c245},
        {"mode16", [](Machine* s) { s->graphics(16), fill_pattern(s, 15); }, 0x421db49a23a01686},
        {"mode16-help", [](Machine* s) { s->graphics(16), fill_pattern(s, 15), help_window(s); },
         0xcdd3621943b4ffe8},
        {"mode4-help", [](Machine* s) { s->graphics(4, 1, 0), fill_pattern(s, 3), help_window(s); },
         0x43aa3e631b45c029},
    };
    for (const Kind& k : kinds) {
        k.set_up(m.get());
        render_reset(&st);
        update(0);
        const uint64_t h = fnv1a(st.frame.dots);
        if (h != k.hash)
            ADD_FAILURE() << k.name << ": frame hash 0x" << std::hex << h << ", golden 0x" << k.hash
                          << "; the frame is in " << save_png(st.frame, k.name);
    }
}

}  // namespace
