// Colours, characters, the text renderer (only changed cells written) and the cursor shape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/cp437.h"
#include "frontends/terminal/terminal.h"

namespace {

// Checks the terminal front end's pure conversions against tables of expected values, from PC
// colour numbers to terminal ones, from code page 437 bytes to UTF-8 and back, and from cursor
// registers to a shape number. The renderer tests fill a Screen with character and attribute
// pairs, reset a TermText to a terminal size and colour depth, and compare the escape sequences
// that rendering produces. The TermText carries what the terminal already shows from one render to
// the next, so the order of calls within a test matters.
TEST(TermColour, AnsiNumbersSwapRedAndBlue) {
    // The two numberings hold red and blue in opposite bits, so bits 0 and 2 trade places while
    // green (bit 1) and brightness (bit 3) stay. For example 3 (011) becomes 6 (110), and 9 (1001)
    // becomes 12 (1100).
    struct {
        int pc, ansi;
    } const cases[] = {
        {0, 0}, {1, 4},  {2, 2},   {3, 6},   {4, 1},  {5, 5},   {6, 3},   {7, 7},
        {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15},
    };
    for (const auto& c : cases) EXPECT_EQ(term_ansi_colour(c.pc), c.ansi) << "PC colour " << c.pc;
}

TEST(TermColour, AdapterRgbValues) {
    EXPECT_EQ(TERM_PC_RGB[1], (TermRgb{0x00, 0x00, 0xAA}));
    EXPECT_EQ(TERM_PC_RGB[6], (TermRgb{0xAA, 0x55, 0x00}));  // brown, not dark yellow
    EXPECT_EQ(TERM_PC_RGB[8], (TermRgb{0x55, 0x55, 0x55}));
    EXPECT_EQ(TERM_PC_RGB[14], (TermRgb{0xFF, 0xFF, 0x55}));
    // Every bright colour is its dark one plus 0x55 in each component.
    for (int i = 0; i < 8; ++i) {
        // Brown breaks the rule in green: 0x55 + 0x55 is 0xAA, but colour 14 has 0xFF there.
        if (i == 6) continue;
        EXPECT_EQ(TERM_PC_RGB[i + 8].r, TERM_PC_RGB[i].r + 0x55) << i;
        EXPECT_EQ(TERM_PC_RGB[i + 8].g, TERM_PC_RGB[i].g + 0x55) << i;
        EXPECT_EQ(TERM_PC_RGB[i + 8].b, TERM_PC_RGB[i].b + 0x55) << i;
    }
}

TEST(TermColour, ModePalettes) {
    struct {
        int mode, palette, background;
        // The PC colours expected for pixel values 0 to 3. Palette and background matter only in
        // the mode 4 rows, where the background replaces value 0 alone; modes 13 and 16 map each
        // value to itself.
        uint8_t want[4];
    } const cases[] = {
        {4, 0, 0, {0, 2, 4, 6}},   {4, 1, 0, {0, 3, 5, 7}},  {4, 1, 9, {9, 3, 5, 7}},
        {4, 0, 15, {15, 2, 4, 6}}, {6, 1, 9, {0, 15, 0, 0}},  // black and white whatever the registers hold
        {13, 1, 9, {0, 1, 2, 3}},  {16, 0, 0, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        uint8_t pc[16];
        term_mode_colours(c.mode, c.palette, c.background, pc);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pc[i], c.want[i]) << "mode " << c.mode << " palette " << c.palette << " background "
                                        << c.background << " value " << i;
        TermRgb rgb[16];
        term_mode_palette(c.mode, c.palette, c.background, rgb);
        // The RGB palette must agree with the colour numbers: value 1 in mode 4, palette 1, is PC
        // colour 3, so its RGB is entry 3 of the adapter's table.
        EXPECT_EQ(rgb[1], TERM_PC_RGB[c.want[1]]) << "mode " << c.mode;
    }
    // The table above stops at value 3, so the top of the sixteen-colour range is checked here.
    uint8_t ega[16];
    term_mode_colours(14, 0, 0, ega);
    EXPECT_EQ(ega[15], 15);
}

TEST(TermChars, CodePage437BothWays) {
    struct {
        uint8_t ch;
        const char* utf8;
    } const cases[] = {
        {0, " "},    {'A', "A"},  {0x01, "☺"}, {0xB3, "│"}, {0xC9, "╔"},
        {0xDB, "█"}, {0xB0, "░"}, {0xE1, "ß"}, {0xFE, "■"}, {0x7F, "⌂"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(term_cell_utf8(c.ch), c.utf8) << "byte " << int(c.ch);
    }
    // Every byte from 0x80 maps back to itself from the character typed.
    for (int b = 0x80; b < 0x100; ++b) {
        std::string s      = term_cell_utf8(uint8_t(b));
        char32_t cp        = 0;
        unsigned char lead = static_cast<unsigned char>(s[0]);
        // The lead byte of a UTF-8 sequence gives its length: 0xE2, for example, starts three
        // bytes.
        size_t len         = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The mask drops the length marker from the lead byte: for three bytes 0x7F >> 3 is 0x0F,
        // which keeps its four payload bits.
        cp                 = len == 1 ? lead : lead & (0x7F >> len);
        // Each continuation byte adds six bits. Byte 0xB3 is E2 94 82 in UTF-8: 0x2, then 0x94,
        // then 0x2502.
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
        EXPECT_EQ(cp437_from_unicode(cp), b) << "byte " << b;
    }
    // Zero means that no byte stands for the character.
    EXPECT_EQ(cp437_from_unicode(U'€'), 0);
    EXPECT_EQ(cp437_from_unicode(U'☺'), 0);  // a control byte is never typed as a glyph
}

// A text page as the renderer reads it: row by row, two bytes a cell, character first and
// attribute second, with one dirty flag per cell.
struct Screen {
    uint8_t text[PC_TEXT_BYTES];
    bool dirty[PC_TEXT_ROWS * PC_TEXT_COLS];
    Screen() {
        for (int i = 0; i < PC_TEXT_ROWS * PC_TEXT_COLS; ++i) {
            text[2 * i]     = ' ';
            // Light grey (7) on blue (1): the low four bits are the foreground, the high four the
            // background.
            text[2 * i + 1] = 0x17;
        }
        std::memset(dirty, 0, sizeof dirty);
    }
    // Marks each cell it writes as dirty, and nothing here clears the flags again. The text must
    // fit in the page from the given cell; past the last column it runs on into the next row.
    void put(int row, int col, const char* s, uint8_t attr) {
        for (; *s; ++s, ++col) {
            int i           = row * PC_TEXT_COLS + col;
            text[2 * i]     = uint8_t(*s);
            text[2 * i + 1] = attr;
            dirty[i]        = true;
        }
    }
};

TEST(TermText, FirstFrameDrawsEverythingThenOnlyChanges) {
    Screen s;
    TermText t;
    term_text_reset(&t, 25, 80, TERM_COLOURS_24BIT);
    std::string out;
    // Without dirty flags every cell counts as changed, and the result is the number of cells
    // written: 25 * 80 = 2000.
    EXPECT_EQ(term_text_render(&t, s.text, nullptr, nullptr, &out), 2000);
    // One colour change for the whole screen, one move per row.
    size_t sgr = 0, moves = 0;
    for (size_t at = 0; (at = out.find("\x1b[38;2;170;170;170;48;2;0;0;170m", at)) != out.npos; ++at) ++sgr;
    // Counting the letter H counts cursor moves, because the page holds only blanks.
    for (size_t at = 0; (at = out.find('H', at)) != out.npos; ++at) ++moves;
    EXPECT_EQ(sgr, 1u);
    EXPECT_EQ(moves, 25u);
    out.clear();
    EXPECT_EQ(term_text_render(&t, s.text, s.dirty, nullptr, &out), 0);
    EXPECT_EQ(out, "");
    // A typed character costs a move and the character.
    s.put(10, 20, "X", 0x17);
    EXPECT_EQ(term_text_render(&t, s.text, s.dirty, nullptr, &out), 1);
    // Positions in the sequence start at 1, so row 10, column 20 is 11;21. No colour is sent,
    // since 0x17 is still set from the first frame.
    EXPECT_EQ(out, "\x1b[11;21HX");
    // A cell marked dirty that shows what the terminal has is not written again.
    out.clear();
    // The flag from put is still set, so only the comparison with what was last written can keep
    // this frame empty.
    EXPECT_EQ(term_text_render(&t, s.text, s.dirty, nullptr, &out), 0);
    EXPECT_EQ(out, "");
}

TEST(TermText, AttributesBlinkAndEachColourDepth) {
    // The attribute's top bit counts as background brightness. In 16 colours, 0x9F has background
    // 9, which is ANSI 12 and so 100 + 4 = 104; 0x1E has foreground 14, ANSI 11, so 90 + 3 = 93.
    struct {
        TermColours colours;
        uint8_t attr;
        const char* sgr;
    } const cases[] = {
        {TERM_COLOURS_16, 0x17, "\x1b[37;44m"},
        {TERM_COLOURS_16, 0x1E, "\x1b[93;44m"},
        {TERM_COLOURS_16, 0x4F, "\x1b[97;41m"},
        {TERM_COLOURS_16, 0x9F, "\x1b[97;104m"},  // blink: bright blue background
        {TERM_COLOURS_16, 0x70, "\x1b[30;47m"},
        {TERM_COLOURS_16, 0x06, "\x1b[33;40m"},
        {TERM_COLOURS_24BIT, 0x06, "\x1b[38;2;170;85;0;48;2;0;0;0m"},
        {TERM_COLOURS_24BIT, 0xC0, "\x1b[38;2;0;0;0;48;2;255;85;85m"},
        // 256 colours: brown and CGA blue from the cube, grey from the ramp.
        {TERM_COLOURS_256, 0x16, "\x1b[38;5;130;48;5;19m"},
        {TERM_COLOURS_256, 0x78, "\x1b[38;5;240;48;5;248m"},
        {TERM_COLOURS_256, 0x9F, "\x1b[38;5;231;48;5;63m"},  // blink: bright blue background
    };
    for (const auto& c : cases) {
        Screen s;
        // Only the first cell takes the attribute, so only the first colour sequence is of
        // interest.
        s.text[1] = c.attr;
        TermText t;
        term_text_reset(&t, 25, 80, c.colours);
        std::string out;
        term_text_render(&t, s.text, nullptr, nullptr, &out);
        // Everything up to the first 'm' is the move to the top left and the first colour change.
        // The move for column 1 leaves the column out.
        EXPECT_EQ(out.substr(0, out.find('m') + 1), std::string("\x1b[1H") + c.sgr)
            << "attr " << int(c.attr) << " colours " << int(c.colours);
    }
}

// Each CGA/EGA colour and the nearest entry of the 256-colour palette's cube or grey ramp, with
// the colour that entry shows: brown stays brown (not the terminal's yellow), CGA blue its own.
TEST(TermColour, NearestOfThe256) {
    // Component levels of the 6x6x6 cube, whose index is 16 + 36r + 6g + b. Index 130 leaves 114,
    // which splits into 3, 1 and 0, so it shows 175, 95, 0.
    constexpr int LEVELS[6] = {0, 95, 135, 175, 215, 255};
    struct {
        int pc, index;
        TermRgb shows;
    } const cases[] = {
        {0, 16, {0, 0, 0}},         {1, 19, {0, 0, 175}},      {2, 34, {0, 175, 0}},
        {3, 37, {0, 175, 175}},     {4, 124, {175, 0, 0}},     {5, 127, {175, 0, 175}},
        {6, 130, {175, 95, 0}},     {7, 248, {168, 168, 168}}, {8, 240, {88, 88, 88}},
        {9, 63, {95, 95, 255}},     {10, 83, {95, 255, 95}},   {11, 87, {95, 255, 255}},
        {12, 203, {255, 95, 95}},   {13, 207, {255, 95, 255}}, {14, 227, {255, 255, 95}},
        {15, 231, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        const int i = term_colour256(c.pc);
        EXPECT_EQ(i, c.index) << "PC colour " << c.pc;
        // Must stop the test here, because a smaller index would give negative subscripts into
        // LEVELS below.
        ASSERT_GE(i, 16) << "PC colour " << c.pc << ": the terminal's own colours are not exact";
        // From 232 on the entries are the grey ramp in steps of 10: 248 gives 8 + 10 * 16 = 168.
        const TermRgb got = i >= 232
                                ? TermRgb{uint8_t(8 + 10 * (i - 232)), uint8_t(8 + 10 * (i - 232)),
                                          uint8_t(8 + 10 * (i - 232))}
                                : TermRgb{uint8_t(LEVELS[(i - 16) / 36]), uint8_t(LEVELS[(i - 16) / 6 % 6]),
                                          uint8_t(LEVELS[(i - 16) % 6])};
        EXPECT_EQ(got.r, c.shows.r) << "PC colour " << c.pc;
        EXPECT_EQ(got.g, c.shows.g) << "PC colour " << c.pc;
        EXPECT_EQ(got.b, c.shows.b) << "PC colour " << c.pc;
        // No entry of the cube or the ramp is nearer to the adapter's colour.
        const TermRgb& want = TERM_PC_RGB[c.pc];
        // Squared distance is enough to rank the candidates, and it keeps the arithmetic in
        // integers.
        auto d2             = [&](int r, int g, int b) {
            return (r - want.r) * (r - want.r) + (g - want.g) * (g - want.g) + (b - want.b) * (b - want.b);
        };
        const int best = d2(got.r, got.g, got.b);
        // Together the two loops try all 240 cube and ramp entries; an equally near one is
        // accepted.
        for (int k = 0; k < 216; ++k)
            EXPECT_GE(d2(LEVELS[k / 36], LEVELS[k / 6 % 6], LEVELS[k % 6]), best)
                << "PC colour " << c.pc << " cube " << k;
        for (int k = 0; k < 24; ++k)
            EXPECT_GE(d2(8 + 10 * k, 8 + 10 * k, 8 + 10 * k), best) << "PC colour " << c.pc;
    }
}

TEST(TermText, LargerTerminalIsCentredAndCharactersMapped) {
    Screen s;
    s.put(0, 0, "\xC9\xCD", 0x17);
    TermText t;
    term_text_reset(&t, 41, 120, TERM_COLOURS_16);
    // Half the spare space goes before the page: (41 - 25) / 2 = 8 rows and (120 - 80) / 2 = 20
    // columns.
    EXPECT_EQ(t.top, 8);
    EXPECT_EQ(t.left, 20);
    std::string out;
    term_text_render(&t, s.text, nullptr, nullptr, &out);
    // The length is in bytes: 7 for the move, 8 for the colours and 3 for each of the two glyphs.
    // The second glyph needs neither a move nor a colour of its own.
    EXPECT_EQ(out.substr(0, 21), "\x1b[9;21H\x1b[37;44m╔═");
}

TEST(TermText, SkippedCellsAreLeftAlone) {
    Screen s;
    bool skip[PC_TEXT_ROWS * PC_TEXT_COLS];
    // A true entry holds a cell back even on a first frame, so just the one cell cleared below is
    // drawn.
    for (bool& b : skip) b = true;
    skip[5 * 80 + 7] = false;
    TermText t;
    term_text_reset(&t, 25, 80, TERM_COLOURS_16);
    std::string out;
    EXPECT_EQ(term_text_render(&t, s.text, nullptr, skip, &out), 1);
    EXPECT_EQ(out, "\x1b[6;8H\x1b[37;44m ");
}

TEST(TermText, CursorShape) {
    // Row 24 is the last one that shows a cursor. In the final case the start line's low bits are
    // 0, so the disable bit alone must hide it.
    struct {
        uint8_t row, start, end;
        int want;
    } const cases[] = {
        {0, 6, 7, 4},                    // underline
        {0, 0, 12, 2},                   // block (insert mode)
        {24, 6, 7, 4},   {25, 6, 7, 0},  // row 25: hidden
        {0, 0x20, 7, 0},                 // the disable bit
    };
    for (const auto& c : cases)
        EXPECT_EQ(term_cursor_shape(c.row, c.start, c.end), c.want)
            << "row " << int(c.row) << " lines " << int(c.start) << "-" << int(c.end);
}

}  // namespace
