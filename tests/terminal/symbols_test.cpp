// The picture in block, quadrant and sextant symbols, and in iTerm2's inline images: the symbols
// of each cell carry only the colours of the pixels under it, a picture chosen bit by bit as it
// is computed ends as the one chosen at once, and the images' PNGs and rectangles give back the
// picture's pixels exactly where they belong.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frontends/terminal/terminal.h"
#include "vterm.h"

namespace {

struct Plane {
    uint8_t px[PC_PLANE_HEIGHT][PC_PLANE_WIDTH];
};

// A mode-4 picture with curved edges of all four colours: rings around a point off the centre.
std::unique_ptr<Plane> rings() {
    auto p = std::make_unique<Plane>();
    for (int y = 0; y < PC_PLANE_HEIGHT; ++y)
        for (int x = 0; x < PC_PLANE_WIDTH; ++x) {
            const int dx = x - 140, dy = (y - 90) * 8 / 5;
            p->px[y][x] = uint8_t((dx * dx + dy * dy) / 700 % 4);
        }
    return p;
}

char32_t cp_of(int key) { return char32_t(key >> 8); }
bool quadrant_or_sextant(char32_t cp) {
    return (cp >= 0x2596 && cp <= 0x259F) || (cp >= 0x1FB00 && cp <= 0x1FB3B);
}

TEST(TermSymbols, EachCellShowsColoursOfItsOwnPixels) {
    const TermPictureBox box = term_picture_box(TERM_GFX_SYMBOLS, 25, 80, 8, 16, false);
    auto plane               = rings();
    std::vector<uint8_t> px;
    term_scale_plane(plane->px, 320, 200, box.width, box.height, &px);
    for (int palette : {0, 1}) {
        uint8_t pc[16];
        term_mode_colours(4, palette, 1, pc);  // background blue
        TermSymbols s;
        term_symbols_reset(&s, box);
        ASSERT_EQ(term_symbols_choose(&s, px, pc), box.rows * box.cols);
        int detailed = 0;
        for (int r = 0; r < box.rows; ++r)
            for (int c = 0; c < box.cols; ++c) {
                std::set<int> present;
                for (int y = 0; y < TERM_SYMBOL_CELL_PX; ++y)
                    for (int x = 0; x < TERM_SYMBOL_CELL_PX; ++x)
                        present.insert(pc[px[size_t(r * 8 + y) * size_t(box.width) + size_t(c * 8 + x)]]);
                const int key     = s.want[size_t(r) * size_t(box.cols) + size_t(c)];
                const char32_t cp = cp_of(key);
                const int fg = key >> 4 & 15, bg = key & 15;
                ASSERT_TRUE(cp == U' ' || (cp >= 0x2580 && cp <= 0x259F) || (cp >= 0x1FB00 && cp <= 0x1FB3B))
                    << "cell " << r << "," << c << ": U+" << std::hex << uint32_t(cp);
                EXPECT_TRUE(present.count(bg))
                    << "palette " << palette << " cell " << r << "," << c << " bg " << bg;
                if (cp != U' ') {
                    EXPECT_TRUE(present.count(fg)) << "palette " << palette << " cell " << r << "," << c;
                    EXPECT_NE(fg, bg) << "cell " << r << "," << c << ": a symbol in one colour";
                }
                // A cell of one colour is a blank of it.
                if (present.size() == 1) {
                    EXPECT_EQ(key, term_symbol_key(U' ', bg, bg)) << r << "," << c;
                }
                if (quadrant_or_sextant(cp)) ++detailed;
            }
        // The rings' edges cross a good part of the cells: they show in quadrants and sextants.
        EXPECT_GT(detailed, box.rows * box.cols / 8) << "palette " << palette;
    }
}

// Where the terminal's font lacks the sextants (xterm), quadrants and blocks carry the detail.
TEST(TermSymbols, WithoutSextants) {
    const TermPictureBox box = term_picture_box(TERM_GFX_SYMBOLS, 25, 80, 8, 16, false);
    auto plane               = rings();
    std::vector<uint8_t> px;
    term_scale_plane(plane->px, 320, 200, box.width, box.height, &px);
    uint8_t pc[16];
    term_mode_colours(4, 1, 0, pc);
    TermSymbols s;
    term_symbols_reset(&s, box);
    s.sextants = false;
    ASSERT_GT(term_symbols_choose(&s, px, pc), 0);
    int quadrants = 0;
    for (int key : s.want) {
        const char32_t cp = cp_of(key);
        ASSERT_TRUE(cp == U' ' || (cp >= 0x2580 && cp <= 0x259F)) << "U+" << std::hex << uint32_t(cp);
        if (cp >= 0x2596) ++quadrants;
    }
    EXPECT_GT(quadrants, 50);
}

// A picture computed column by column, its symbols chosen after every few columns (only where
// pixels changed), ends with the symbols of the whole picture chosen at once; a palette change
// chooses every cell again. On one thread and on several (the box's rows in parts).
TEST(TermSymbols, ChosenBitByBitAsChosenAtOnce) {
    const TermPictureBox box = term_picture_box(TERM_GFX_SYMBOLS, 31, 100, 8, 16, false);
    auto full                = rings();
    for (int threads : {1, 4}) {
        auto growing = std::make_unique<Plane>();
        std::memset(growing->px, 0, sizeof growing->px);
        uint8_t pc[16];
        term_mode_colours(4, 1, 0, pc);
        TermSymbols s;
        term_symbols_reset(&s, box);
        s.threads = threads;
        std::vector<uint8_t> px;
        int chosen = 0;
        for (int x0 = 0; x0 < 320; x0 += 23) {
            for (int x = x0; x < std::min(320, x0 + 23); ++x)
                for (int y = 0; y < 200; ++y) growing->px[y][x] = full->px[y][x];
            term_scale_plane(growing->px, 320, 200, box.width, box.height, &px);
            const int n = term_symbols_choose(&s, px, pc);
            ASSERT_GE(n, 0) << threads << " threads";
            chosen += n;
        }
        EXPECT_LT(chosen, 3 * box.rows * box.cols)
            << threads << " threads: cells chosen again that did not change";
        TermSymbols once;
        term_symbols_reset(&once, box);
        ASSERT_GT(term_symbols_choose(&once, px, pc), 0);
        EXPECT_EQ(s.want, once.want) << threads << " threads";
        EXPECT_EQ(term_symbols_choose(&s, px, pc), 0) << threads << " threads: nothing changed";
        uint8_t pc0[16];
        term_mode_colours(4, 0, 0, pc0);
        EXPECT_GT(term_symbols_choose(&s, px, pc0), 0);
        TermSymbols other;
        term_symbols_reset(&other, box);
        term_symbols_choose(&other, px, pc0);
        EXPECT_EQ(s.want, other.want) << threads << " threads";
    }
}

// A mode-16 picture of the Mandelbrot set in sixteen colours of escape counts.
std::unique_ptr<Plane> escapes() {
    auto p = std::make_unique<Plane>();
    for (int y = 0; y < PC_PLANE_HEIGHT; ++y)
        for (int x = 0; x < PC_PLANE_WIDTH; ++x) {
            const double cr = -2.0 + 3.0 * x / PC_PLANE_WIDTH, ci = -1.2 + 2.4 * y / PC_PLANE_HEIGHT;
            double zr = 0, zi = 0;
            int k = 0;
            for (; k < 64 && zr * zr + zi * zi < 4.0; ++k) {
                const double t = zr * zr - zi * zi + cr;
                zi             = 2 * zr * zi + ci;
                zr             = t;
            }
            p->px[y][x] = uint8_t(k % 16);
        }
    return p;
}

// Chafa is given only the cells of more than one colour, packed side by side: every cell still
// gets the look chafa gives it in the whole box as one picture, with and without sextants, in
// small and large terminals.
TEST(TermSymbols, PackedCellsAsInTheWholePicture) {
    struct Case {
        int rows, cols, mode, width, height;
        bool sextants;
    };
    for (const Case& c : {Case{25, 80, 4, 320, 200, true}, Case{60, 200, 16, 640, 350, true},
                          Case{60, 200, 16, 640, 350, false}, Case{31, 100, 16, 640, 350, true}}) {
        const TermPictureBox box = term_picture_box(TERM_GFX_SYMBOLS, c.rows, c.cols, 8, 16, false);
        auto plane               = c.mode == 4 ? rings() : escapes();
        std::vector<uint8_t> px;
        term_scale_plane(plane->px, c.width, c.height, box.width, box.height, &px);
        uint8_t pc[16];
        term_mode_colours(c.mode, 1, 0, pc);
        TermSymbols s;
        term_symbols_reset(&s, box);
        s.sextants = c.sextants;
        s.threads  = 4;
        ASSERT_EQ(term_symbols_choose(&s, px, pc), box.rows * box.cols);
        const std::vector<int> whole = term_symbols_choose_whole(s, px, pc);
        ASSERT_EQ(whole.size(), s.want.size());
        int blanks = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(s.want[i], whole[i])
                << c.rows << "x" << c.cols << " cell " << i / size_t(box.cols) << "," << i % size_t(box.cols);
            blanks += cp_of(whole[i]) == U' ';
        }
        // Both kinds of cell are there: blanks of one colour and symbols of two.
        EXPECT_GT(blanks, 0);
        EXPECT_LT(blanks, int(whole.size()));
    }
}

// A picture of one tile repeated: most cells of more than one colour have others alike in all
// their pixels, which chafa is asked about once; every cell still gets the look chafa gives it
// in the whole box.
TEST(TermSymbols, CellsAlikeAsInTheWholePicture) {
    const TermPictureBox box = term_picture_box(TERM_GFX_SYMBOLS, 60, 200, 8, 16, false);
    auto plane               = std::make_unique<Plane>();
    for (int y = 0; y < PC_PLANE_HEIGHT; ++y)
        for (int x = 0; x < PC_PLANE_WIDTH; ++x) {
            const int tx = x % 20 - 10, ty = y % 14 - 7;
            plane->px[y][x] = uint8_t((tx * tx + 2 * ty * ty) / 24 % 16);
        }
    std::vector<uint8_t> px;
    term_scale_plane(plane->px, 640, 350, box.width, box.height, &px);
    uint8_t pc[16];
    term_mode_colours(16, 1, 0, pc);
    // The cells of more than one colour, and those with another alike before them.
    std::set<std::vector<uint8_t>> seen;
    int detailed = 0, alike = 0;
    for (int r = 0; r < box.rows; ++r)
        for (int c = 0; c < box.cols; ++c) {
            std::vector<uint8_t> cell;
            for (int y = 0; y < TERM_SYMBOL_CELL_PX; ++y)
                for (int x = 0; x < TERM_SYMBOL_CELL_PX; ++x)
                    cell.push_back(pc[px[size_t(r * 8 + y) * size_t(box.width) + size_t(c * 8 + x)] & 15]);
            if (std::set<uint8_t>(cell.begin(), cell.end()).size() < 2) continue;
            ++detailed;
            alike += !seen.insert(cell).second;
        }
    ASSERT_GT(alike, detailed / 2) << "the picture has too few cells alike to show anything";
    for (int threads : {1, 4}) {
        TermSymbols s;
        term_symbols_reset(&s, box);
        s.threads = threads;
        ASSERT_EQ(term_symbols_choose(&s, px, pc), box.rows * box.cols);
        const std::vector<int> whole = term_symbols_choose_whole(s, px, pc);
        ASSERT_EQ(whole.size(), s.want.size());
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(s.want[i], whole[i])
                << threads << " threads, cell " << i / size_t(box.cols) << "," << i % size_t(box.cols);
    }
}

// What the symbols write: only the cells whose look changed, in 256 colours the cube's indices.
TEST(TermSymbols, DrawWritesChangedCellsInTheTerminalsColours) {
    const TermPictureBox box = term_picture_box(TERM_GFX_SYMBOLS, 25, 80, 8, 16, false);
    auto plane               = rings();
    std::vector<uint8_t> px;
    term_scale_plane(plane->px, 320, 200, box.width, box.height, &px);
    uint8_t pc[16];
    term_mode_colours(4, 0, 0, pc);  // green, red, brown
    TermText t;
    term_text_reset(&t, 25, 80, TERM_COLOURS_256);
    TermSymbols s;
    term_symbols_reset(&s, box);
    term_symbols_choose(&s, px, pc);
    std::string out;
    EXPECT_EQ(term_symbols_draw(&s, &t, nullptr, &out), box.rows * box.cols);
    EXPECT_EQ(out.find("38;2;"), std::string::npos);
    EXPECT_NE(out.find("5;130"), std::string::npos) << "brown as index 130";
    EXPECT_NE(out.find("5;34"), std::string::npos) << "green as index 34";
    out.clear();
    EXPECT_EQ(term_symbols_draw(&s, &t, nullptr, &out), 0);
    EXPECT_EQ(out, "");
}

TEST(TermIterm, RectanglesCoverEachSetCellOnce) {
    struct {
        const char* what;
        int rows, cols;
        std::vector<int> holes;  // cells left out, row * cols + col
    } const cases[] = {
        {"whole", 24, 64, {}},
        {"a window inside", 6, 8, {10, 11, 12, 18, 19, 20, 26, 27, 28}},
        {"a row across", 4, 5, {5, 6, 7, 8, 9}},
        {"scattered", 3, 3, {0, 4, 8}},
        {"nothing", 2, 2, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<bool> mask(size_t(c.rows * c.cols), true);
        for (int h : c.holes) mask[size_t(h)] = false;
        std::vector<int> hits(mask.size(), 0);
        const std::vector<TermCellRect> rects = term_cell_rects(mask, c.rows, c.cols);
        for (const TermCellRect& r : rects) {
            ASSERT_LE(r.row0, r.row1) << c.what;
            ASSERT_LE(r.col0, r.col1) << c.what;
            for (int y = r.row0; y <= r.row1; ++y)
                for (int x = r.col0; x <= r.col1; ++x) ++hits[size_t(y * c.cols + x)];
        }
        for (size_t k = 0; k < mask.size(); ++k)
            EXPECT_EQ(hits[k], mask[k] ? 1 : 0) << c.what << " cell " << k;
        if (c.holes.empty()) {
            EXPECT_EQ(rects.size(), 1u) << c.what;
        }
        // A window in the middle: above, left, right and below it.
        if (std::string(c.what) == "a window inside") {
            EXPECT_EQ(rects.size(), 4u);
        }
    }
}

// The image of a rectangle of cells holds exactly the pixels of those cells, in the palette's
// colours, and says how many cells it is to fill.
TEST(TermIterm, ImageOfCellsIsTheirPixels) {
    const TermPictureBox box = term_picture_place(TERM_GFX_ITERM, 25, 80, 8, 16, 0, 0);
    ASSERT_LT(box.row + box.rows, 25) << "the last row stays free";
    // Whole cells of pixels, so that each rectangle scales as the whole picture does.
    for (auto [cw, ch] : {std::pair{8, 16}, std::pair{7, 15}, std::pair{10, 21}}) {
        const TermPictureBox b = term_picture_place(TERM_GFX_ITERM, 40, 120, cw, ch, 0, 0);
        EXPECT_EQ(b.width, b.cols * cw) << cw << "x" << ch;
        EXPECT_EQ(b.height, b.rows * ch) << cw << "x" << ch;
        EXPECT_NEAR(double(b.width) / b.height, 4.0 / 3.0, 0.05) << cw << "x" << ch;
    }
    auto plane = rings();
    std::vector<uint8_t> px;
    term_scale_plane(plane->px, 320, 200, box.width, box.height, &px);
    TermRgb pal[16];
    term_mode_palette(4, 0, 1, pal);
    const TermCellRect r = {3, 5, 9, 30};
    std::string out;
    ASSERT_TRUE(term_iterm_encode(px, box, r, pal, &out));
    const std::string head = "\x1b]1337;File=inline=1;size=";
    ASSERT_EQ(out.rfind(head, 0), 0u) << out.substr(0, 60);
    EXPECT_NE(out.find(";width=26;height=7;preserveAspectRatio=0:"), std::string::npos) << out.substr(0, 80);
    EXPECT_EQ(out.back(), '\a');
    const size_t colon             = out.find(':');
    const std::vector<uint8_t> png = unbase64(out.substr(colon + 1, out.size() - colon - 2));
    int w = 0, h = 0;
    EXPECT_NE(out.find("size=" + std::to_string(png.size()) + ";"), std::string::npos);
    const std::vector<uint8_t> rgba = png_rgba(png, &w, &h);
    ASSERT_FALSE(rgba.empty());
    const int x0 = 5 * box.width / box.cols, x1 = 31 * box.width / box.cols;
    const int y0 = 3 * box.height / box.rows, y1 = 10 * box.height / box.rows;
    ASSERT_EQ(w, x1 - x0);
    ASSERT_EQ(h, y1 - y0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TermRgb& want = pal[px[size_t(y0 + y) * size_t(box.width) + size_t(x0 + x)]];
            const uint8_t* got  = rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            ASSERT_EQ(got[0], want.r) << x << "," << y;
            ASSERT_EQ(got[1], want.g) << x << "," << y;
            ASSERT_EQ(got[2], want.b) << x << "," << y;
        }
}

// A large image, an odd number of pixels wide (two pixels a byte in the PNG), deflated on
// several threads, still decodes to its pixels.
TEST(TermIterm, LargeImageOnThreadsIsItsPixels) {
    auto plane  = rings();
    const int w = 1601, h = 1201;
    std::vector<uint8_t> px;
    term_scale_plane(plane->px, 320, 200, w, h, &px);
    TermRgb pal[16];
    term_mode_palette(16, 0, 0, pal);
    std::vector<uint8_t> png;
    ASSERT_TRUE(term_png_encode(px.data(), 0, 0, w, h, w, pal, &png, 8));
    int dw = 0, dh = 0;
    const std::vector<uint8_t> rgba = png_rgba(png, &dw, &dh);
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    for (size_t k = 0; k < px.size(); ++k) {
        const TermRgb& want = pal[px[k] & 15];
        ASSERT_EQ(rgba[4 * k], want.r) << "pixel " << k;
        ASSERT_EQ(rgba[4 * k + 1], want.g) << "pixel " << k;
        ASSERT_EQ(rgba[4 * k + 2], want.b) << "pixel " << k;
    }
}

}  // namespace

namespace {

// A symbols frame as the terminal shows it in each colour depth: every cell of the picture in
// the colours the depth gives the picture's colours, and nothing else.
TEST(TermSymbols, FrameInEachColourDepth) {
    auto plane = rings();
    struct {
        TermColours colours;
        int palette;
    } const cases[] = {
        {TERM_COLOURS_24BIT, 0}, {TERM_COLOURS_256, 0}, {TERM_COLOURS_256, 1}, {TERM_COLOURS_16, 0}};
    for (const auto& c : cases) {
        TermPictureIn in{};
        in.plane  = plane->px;
        in.width  = 320;
        in.height = 200;
        term_mode_colours(4, c.palette, 0, in.pc);
        static uint8_t text[PC_TEXT_BYTES];
        static bool overlay[PC_TEXT_ROWS * PC_TEXT_COLS];
        in.text        = text;
        in.overlay     = overlay;
        in.plane_dirty = true;
        TermText t;
        term_text_reset(&t, 25, 80, c.colours);
        t.sgr_fg = t.sgr_bg = -2;
        TermPicture p;
        term_picture_reset(&p, TERM_GFX_SYMBOLS, term_picture_place(TERM_GFX_SYMBOLS, 25, 80, 8, 16, 0, 0));
        std::string out;
        term_picture_frame(&p, &t, in, true, &out);
        VTerm term(25, 80, 8, 16);
        term.feed(out);
        // What the model terminal reports for each PC colour of the mode.
        std::set<int> allowed;
        for (int v = 0; v < 4; ++v) {
            const int pc = in.pc[v];
            if (c.colours == TERM_COLOURS_24BIT)
                allowed.insert(TERM_PC_RGB[pc].r << 16 | TERM_PC_RGB[pc].g << 8 | TERM_PC_RGB[pc].b);
            else if (c.colours == TERM_COLOURS_256)
                allowed.insert(2000 + term_colour256(pc));
            else
                allowed.insert(1000 + (term_ansi_colour(pc) & 8 ? 90 : 30) + (term_ansi_colour(pc) & 7));
        }
        const TermPictureBox& b = p.box;
        for (int r = b.row; r < b.row + b.rows; ++r)
            for (int col = b.col; col < b.col + b.cols; ++col) {
                const VTerm::Look l = term.look(r, col);
                ASSERT_FALSE(l.image);
                EXPECT_TRUE(allowed.count(l.bg))
                    << int(c.colours) << ": cell " << r << "," << col << " bg " << l.bg;
                if (l.ch != " ") {
                    EXPECT_TRUE(allowed.count(l.fg))
                        << int(c.colours) << ": cell " << r << "," << col << " fg " << l.fg;
                }
            }
        if (c.colours == TERM_COLOURS_256 && c.palette == 0) {
            EXPECT_TRUE(allowed.count(2000 + 130)) << "brown is index 130";
        }
    }
}

}  // namespace
