// The picture box, nearest neighbour scaling, and the three encoders, checked by decoding what
// they produce back into pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "frontends/terminal/terminal.h"
#include "vterm.h"

namespace {

struct Plane {
    uint8_t px[PC_PLANE_HEIGHT][PC_PLANE_WIDTH];
    const uint8_t* operator[](int y) const { return px[y]; }
};

std::unique_ptr<Plane> pattern_plane(int colours) {
    auto p = std::make_unique<Plane>();
    for (int y = 0; y < PC_PLANE_HEIGHT; ++y)
        for (int x = 0; x < PC_PLANE_WIDTH; ++x) p->px[y][x] = uint8_t((x / 3 + y / 5 * 7) % colours);
    return p;
}

TEST(TermPicture, BoxKeepsTheScreenShape) {
    struct {
        TermGraphics g;
        int rows, cols, cw, ch;
        bool reserve;
        TermPictureBox want;
    } const cases[] = {
        // 80 x 25 of 8 x 16: 640 x 400 pixels; 4:3 gives 533 x 400, 67 cells wide, centred.
        {TERM_GFX_KITTY, 25, 80, 8, 16, false, {0, 6, 25, 67, 533, 400}},
        // A wide terminal: the height decides.
        {TERM_GFX_KITTY, 50, 200, 10, 20, false, {0, 33, 50, 134, 1333, 1000}},
        // A tall one: the width decides.
        {TERM_GFX_SIXEL, 60, 80, 8, 16, false, {15, 0, 30, 80, 640, 480}},
        // Sixel leaves the last row free.
        {TERM_GFX_SIXEL, 25, 80, 8, 16, true, {0, 8, 24, 64, 512, 384}},
        // Half blocks on 1:2 cells: two pixels a cell, square.
        {TERM_GFX_HALF_BLOCKS, 25, 80, 0, 0, false, {0, 6, 25, 67, 67, 50}},
        {TERM_GFX_HALF_BLOCKS, 25, 40, 0, 0, false, {5, 0, 15, 40, 40, 30}},
        // Symbols: the same cells, 8 x 8 pixels each to choose the symbols from.
        {TERM_GFX_SYMBOLS, 25, 80, 0, 0, false, {0, 6, 25, 67, 536, 200}},
        {TERM_GFX_SYMBOLS, 25, 40, 0, 0, false, {5, 0, 15, 40, 320, 120}},
        // iTerm2's images as sixel: in pixels, the last row left free.
        {TERM_GFX_ITERM, 25, 80, 8, 16, true, {0, 8, 24, 64, 512, 384}},
    };
    for (const auto& c : cases) {
        TermPictureBox b = term_picture_box(c.g, c.rows, c.cols, c.cw, c.ch, c.reserve);
        EXPECT_EQ(b.row, c.want.row) << TERM_GRAPHICS_NAMES[c.g] << " " << c.cols << "x" << c.rows;
        EXPECT_EQ(b.col, c.want.col) << TERM_GRAPHICS_NAMES[c.g] << " " << c.cols << "x" << c.rows;
        EXPECT_EQ(b.rows, c.want.rows) << TERM_GRAPHICS_NAMES[c.g] << " " << c.cols << "x" << c.rows;
        EXPECT_EQ(b.cols, c.want.cols) << TERM_GRAPHICS_NAMES[c.g] << " " << c.cols << "x" << c.rows;
        EXPECT_EQ(b.width, c.want.width) << TERM_GRAPHICS_NAMES[c.g] << " " << c.cols << "x" << c.rows;
        EXPECT_EQ(b.height, c.want.height) << TERM_GRAPHICS_NAMES[c.g] << " " << c.cols << "x" << c.rows;
    }
}

// A sixel picture never larger than the terminal takes (it drops larger ones without a trace):
// limits, cell sizes and terminal sizes to the box and picture size, the 4:3 shape kept.
TEST(TermPicture, SixelPictureFitsTheTerminalsLimit) {
    struct {
        const char* what;
        TermGraphics g;
        int rows, cols, cw, ch, max_w, max_h;
        TermPictureBox want;
    } const cases[] = {
        // xterm maximised on 1600 x 1200 with 6 x 13 cells: 1577 x 1183 would fit the window;
        // its default limit of 1000 x 968 makes it 1000 x 750, centred in the box.
        {"xterm maximised", TERM_GFX_SIXEL, 92, 266, 6, 13, 1000, 968, {16, 49, 58, 167, 1000, 750}},
        // xterm at 80 x 25: within the limit, as without one.
        {"xterm 80 x 25", TERM_GFX_SIXEL, 25, 80, 6, 13, 1000, 968, {0, 5, 24, 70, 416, 312}},
        {"no limit told", TERM_GFX_SIXEL, 25, 80, 6, 13, 0, 0, {0, 5, 24, 70, 416, 312}},
        // A low limit decides by its height.
        {"limit by height", TERM_GFX_SIXEL, 50, 200, 10, 20, 1000, 300, {17, 79, 15, 40, 400, 300}},
        // Exactly the limit: taken as it is.
        {"at the limit", TERM_GFX_SIXEL, 25, 80, 8, 16, 512, 384, {0, 8, 24, 64, 512, 384}},
        // One pixel less high: the width follows the 4:3 shape.
        {"just under", TERM_GFX_SIXEL, 25, 80, 8, 16, 512, 383, {0, 8, 24, 64, 510, 382}},
        // Unknown cell size: the common 8 x 16.
        {"unknown cells", TERM_GFX_SIXEL, 60, 200, 0, 0, 800, 800, {10, 50, 38, 100, 800, 600}},
        // Kitty scales the picture itself: no sixel limit applies.
        {"kitty", TERM_GFX_KITTY, 50, 200, 10, 20, 1000, 300, {0, 33, 50, 134, 1333, 1000}},
    };
    for (const auto& c : cases) {
        const TermPictureBox b = term_picture_place(c.g, c.rows, c.cols, c.cw, c.ch, c.max_w, c.max_h);
        EXPECT_EQ(b.row, c.want.row) << c.what;
        EXPECT_EQ(b.col, c.want.col) << c.what;
        EXPECT_EQ(b.rows, c.want.rows) << c.what;
        EXPECT_EQ(b.cols, c.want.cols) << c.what;
        EXPECT_EQ(b.width, c.want.width) << c.what;
        EXPECT_EQ(b.height, c.want.height) << c.what;
        if (c.g == TERM_GFX_SIXEL && c.max_w > 0) {
            EXPECT_LE(b.width, c.max_w) << c.what;
            EXPECT_LE(b.height, c.max_h) << c.what;
        }
        // Inside the terminal, the last row free for sixel.
        EXPECT_LE(b.row + b.rows, c.rows - (c.g == TERM_GFX_SIXEL ? 1 : 0)) << c.what;
        EXPECT_LE(b.col + b.cols, c.cols) << c.what;
    }
}

TEST(TermPicture, NearestNeighbourKeepsTheColoursExact) {
    auto plane = pattern_plane(4);
    std::vector<uint8_t> px;
    term_scale_plane(plane->px, 320, 200, 960, 600, &px);
    ASSERT_EQ(px.size(), 960u * 600u);
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 960; x += 5)
            ASSERT_EQ(px[size_t(y) * 960 + size_t(x)], (*plane)[y / 3][x / 3]) << x << "," << y;
    // Down-scaling picks source pixels, never blends.
    term_scale_plane(plane->px, 640, 350, 64, 35, &px);
    for (int y = 0; y < 35; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(px[size_t(y) * 64 + size_t(x)], (*plane)[y * 10][x * 10]);
}

// A large picture scaled in bands of rows on several threads is the one scaled on one, rows
// copied from the row above included (a band starts with a row of its own).
TEST(TermPicture, ScaledOnThreadsAsOnOne) {
    auto plane = pattern_plane(16);
    struct Scale {
        int src_w, src_h, w, h;
    };
    for (const Scale& c :
         {Scale{640, 350, 1280, 480}, Scale{320, 200, 960, 600}, Scale{640, 350, 1600, 1200}}) {
        std::vector<uint8_t> one, several;
        term_scale_plane(plane->px, c.src_w, c.src_h, c.w, c.h, &one, 1);
        for (int threads : {3, 8}) {
            term_scale_plane(plane->px, c.src_w, c.src_h, c.w, c.h, &several, threads);
            ASSERT_EQ(several, one) << c.w << " x " << c.h << " on " << threads << " threads";
        }
    }
}

// A sixel decoder for the subset the encoder writes: colour definitions, #n selection, repeats,
// '$' and '-'.
struct Sixel {
    int w = 0, h = 0;
    std::map<int, TermRgb> colours;
    std::vector<int> px;
};
Sixel decode_sixel(const std::string& s) {
    Sixel out;
    size_t i = s.find('q');
    EXPECT_EQ(s.substr(0, 2), "\x1bP");
    EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
    ++i;
    auto number = [&]() {
        int v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
        return v;
    };
    EXPECT_EQ(s[i], '"');
    ++i;
    number();
    ++i;
    number();
    ++i;
    out.w = number();
    ++i;
    out.h = number();
    out.px.assign(size_t(out.w) * size_t(out.h), -1);
    int colour = 0, x = 0, band = 0;
    while (i < s.size() - 2) {
        char c = s[i];
        if (c == '#') {
            ++i;
            colour = number();
            if (s[i] == ';') {
                ++i;
                number();
                ++i;
                int r = number();
                ++i;
                int g = number();
                ++i;
                int b               = number();
                out.colours[colour] = TermRgb{uint8_t(r), uint8_t(g), uint8_t(b)};
            }
        } else if (c == '$') {
            x = 0;
            ++i;
        } else if (c == '-') {
            x = 0;
            ++band;
            ++i;
        } else {
            int repeat = 1;
            if (c == '!') {
                ++i;
                repeat = number();
                c      = s[i];
            }
            int bits = c - 63;
            for (int r = 0; r < repeat; ++r, ++x)
                for (int k = 0; k < 6; ++k)
                    if (bits & (1 << k)) {
                        int y = band * 6 + k;
                        if (y < out.h && x < out.w) out.px[size_t(y) * size_t(out.w) + size_t(x)] = colour;
                    }
            ++i;
        }
    }
    return out;
}

TEST(TermPicture, SixelDecodesToThePixels) {
    auto plane = pattern_plane(16);
    TermRgb pal[16];
    term_mode_palette(16, 0, 0, pal);
    // Neither size a multiple of six rows nor of anything else; the large one is made on
    // several threads, in pieces that must join into the one-thread image.
    for (auto [w, h, threads] : {std::tuple{101, 47, 1}, std::tuple{1601, 1201, 8}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::vector<uint8_t> px;
        term_scale_plane(plane->px, 640, 350, w, h, &px);
        std::string out;
        term_sixel_encode(px, w, h, pal, &out, threads);
        Sixel d = decode_sixel(out);
        ASSERT_EQ(d.w, w);
        ASSERT_EQ(d.h, h);
        for (size_t k = 0; k < px.size(); ++k) ASSERT_EQ(d.px[k], px[k]) << "pixel " << k;
        // Colours as percentages: 0xAA is 67 %, 0x55 33 %.
        EXPECT_EQ(d.colours[6], (TermRgb{67, 33, 0}));
        if (threads > 1) {
            std::string alone;
            term_sixel_encode(px, w, h, pal, &alone, 1);
            EXPECT_EQ(out, alone);
        }
    }
}

TEST(TermPicture, SixelDefinesOnlyTheColoursInUse) {
    std::vector<uint8_t> px(12 * 12, 0);
    for (int k = 0; k < 12; ++k) px[size_t(k) * 12 + size_t(k)] = 3;
    TermRgb pal[16];
    term_mode_palette(4, 1, 1, pal);
    std::string out;
    term_sixel_encode(px, 12, 12, pal, &out);
    Sixel d = decode_sixel(out);
    EXPECT_EQ(d.colours.size(), 2u);
    EXPECT_EQ(d.colours[0], (TermRgb{0, 0, 67}));    // background register: blue
    EXPECT_EQ(d.colours[3], (TermRgb{67, 67, 67}));  // palette 1, value 3: light grey
}

TEST(TermPicture, KittyChunksHoldAPngOfThePixels) {
    auto plane = pattern_plane(16);
    std::vector<uint8_t> px;
    const int w = 300, h = 200;
    term_scale_plane(plane->px, 640, 350, w, h, &px);
    TermRgb pal[16];
    term_mode_palette(13, 0, 0, pal);
    std::string out;
    ASSERT_TRUE(term_kitty_encode(px, w, h, 40, 20, pal, 7, &out));
    // Chunks: ESC _ G keys ; data ESC \, at most 4096 data bytes each, the last with m=0.
    std::string data, first_keys;
    size_t at      = 0;
    int chunks     = 0;
    bool last_seen = false;
    while (at < out.size()) {
        ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "chunk " << chunks;
        size_t semi = out.find(';', at);
        size_t end  = out.find("\x1b\\", at);
        ASSERT_NE(end, std::string::npos);
        std::string keys = out.substr(at + 3, semi - at - 3);
        if (chunks == 0) first_keys = keys;
        ASSERT_FALSE(last_seen);
        last_seen = keys.find("m=0") != std::string::npos;
        EXPECT_LE(end - semi - 1, 4096u);
        data += out.substr(semi + 1, end - semi - 1);
        at = end + 2;
        ++chunks;
    }
    EXPECT_TRUE(last_seen);
    EXPECT_NE(first_keys.find("a=T"), std::string::npos);
    EXPECT_NE(first_keys.find("f=100"), std::string::npos);
    EXPECT_NE(first_keys.find("i=7,"), std::string::npos);
    EXPECT_NE(first_keys.find("p=1"), std::string::npos);
    EXPECT_NE(first_keys.find("c=40,r=20"), std::string::npos);  // scaled into its box of cells
    int dw = 0, dh = 0;
    const std::vector<uint8_t> rgba = png_rgba(unbase64(data), &dw, &dh);
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    for (size_t k = 0; k < px.size(); ++k) {
        ASSERT_EQ(rgba[4 * k], pal[px[k]].r) << k;
        ASSERT_EQ(rgba[4 * k + 1], pal[px[k]].g) << k;
        ASSERT_EQ(rgba[4 * k + 2], pal[px[k]].b) << k;
        ASSERT_EQ(rgba[4 * k + 3], 255) << k;
    }
}

// A large image deflated in bands on several threads is one valid PNG (its zlib stream's
// checksum that of the whole) of the very pixels one thread makes.
TEST(TermPicture, KittyBandsOnThreadsJoinIntoOneStreamOfTheSamePixels) {
    auto plane = pattern_plane(16);
    std::vector<uint8_t> px;
    const int w = 1600, h = 1200;
    term_scale_plane(plane->px, 640, 350, w, h, &px);
    TermRgb pal[16];
    term_mode_palette(16, 0, 0, pal);
    auto payload = [](const std::string& out) {
        std::string data;
        for (size_t at = 0; at < out.size();) {
            const size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
            if (semi == std::string::npos || end == std::string::npos) break;
            data += out.substr(semi + 1, end - semi - 1);
            at = end + 2;
        }
        return unbase64(data);
    };
    std::vector<uint8_t> one;
    for (int threads : {1, 3, 8}) {
        std::string out;
        ASSERT_TRUE(term_kitty_encode(px, w, h, 160, 60, pal, 1, &out, threads)) << threads;
        const std::vector<uint8_t> png = payload(out);
        if (threads == 1) one = png;
        if (threads > 1) {
            EXPECT_NE(png, one) << threads << " threads: not deflated in bands";
        }
        int dw = 0, dh = 0;
        const std::vector<uint8_t> rgba = png_rgba(png, &dw, &dh);
        ASSERT_EQ(dw, w) << threads;
        ASSERT_EQ(dh, h) << threads;
        for (size_t k = 0; k < px.size(); ++k) {
            ASSERT_EQ(rgba[4 * k], pal[px[k]].r) << threads << " threads, pixel " << k;
            ASSERT_EQ(rgba[4 * k + 1], pal[px[k]].g) << threads << " threads, pixel " << k;
            ASSERT_EQ(rgba[4 * k + 2], pal[px[k]].b) << threads << " threads, pixel " << k;
        }
    }
}

// Pixels left out of the image where a text window stands: sixel paints nothing there, kitty
// sends them transparent, every other pixel exact.
TEST(TermPicture, HolesAreLeftOutOfBothPixelProtocols) {
    auto plane = pattern_plane(16);
    std::vector<uint8_t> px;
    const int w = 90, h = 40;
    term_scale_plane(plane->px, 640, 350, w, h, &px);
    auto hole = [](int x, int y) { return x >= 20 && x < 50 && y >= 7 && y < 31; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (hole(x, y)) px[size_t(y) * w + size_t(x)] = TERM_PX_HOLE;
    TermRgb pal[16];
    term_mode_palette(16, 0, 0, pal);

    std::string six;
    term_sixel_encode(px, w, h, pal, &six);
    Sixel d = decode_sixel(six);
    ASSERT_EQ(d.px.size(), px.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t k = size_t(y) * w + size_t(x);
            ASSERT_EQ(d.px[k], hole(x, y) ? -1 : int(px[k])) << "sixel " << x << "," << y;
        }

    std::string kit;
    ASSERT_TRUE(term_kitty_encode(px, w, h, 9, 4, pal, 1, &kit));
    EXPECT_NE(kit.find("z=1,"), std::string::npos) << "above the text";
    std::string data;
    for (size_t at = 0; (at = kit.find("\x1b_G", at)) != std::string::npos;) {
        const size_t semi = kit.find(';', at), end = kit.find("\x1b\\", at);
        data += kit.substr(semi + 1, end - semi - 1);
        at = end;
    }
    int dw = 0, dh = 0;
    const std::vector<uint8_t> rgba = png_rgba(unbase64(data), &dw, &dh);
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t k = size_t(y) * w + size_t(x);
            ASSERT_EQ(rgba[4 * k + 3], hole(x, y) ? 0 : 255) << "kitty " << x << "," << y;
            if (!hole(x, y)) {
                ASSERT_EQ(rgba[4 * k], pal[px[k]].r) << "kitty " << x << "," << y;
                ASSERT_EQ(rgba[4 * k + 1], pal[px[k]].g) << "kitty " << x << "," << y;
                ASSERT_EQ(rgba[4 * k + 2], pal[px[k]].b) << "kitty " << x << "," << y;
            }
        }
}

TEST(TermPicture, HalfBlocksWriteOnlyChangedCellsAndLeaveTheOverlay) {
    TermText t;
    term_text_reset(&t, 25, 80, TERM_COLOURS_16);
    TermPictureBox box = term_picture_box(TERM_GFX_HALF_BLOCKS, 25, 80, 8, 16, false);
    TermSymbols s;
    term_symbols_reset(&s, box);
    std::vector<uint8_t> px(size_t(box.width) * size_t(box.height), 0);
    px[0]                     = 1;  // cell (0, 0): top 1, bottom 0
    px[size_t(box.width) + 1] = 2;  // cell (0, 1): top 0, bottom 2
    uint8_t pc[16];
    term_mode_colours(4, 0, 0, pc);
    bool overlay[PC_TEXT_ROWS * PC_TEXT_COLS] = {};
    overlay[10 * 80 + 40]                     = true;
    std::string out;
    int n = term_symbols_render(&s, &t, px, pc, overlay, &out);
    EXPECT_EQ(n, box.rows * box.cols - 1);
    EXPECT_EQ(out.substr(0, out.find("\xe2\x96\x80") + 3),
              "\x1b[1;" + std::to_string(box.col + 1) + "H\x1b[32;40m\xe2\x96\x80");
    // Only a changed pixel costs a cell.
    out.clear();
    px[2] = 3;
    EXPECT_EQ(term_symbols_render(&s, &t, px, pc, overlay, &out), 1);
    EXPECT_NE(out.find("\x1b[33m\xe2\x96\x80"), std::string::npos) << out;  // only the colour that changed
    // When the overlay goes, the picture is drawn there again.
    out.clear();
    overlay[10 * 80 + 40] = false;
    EXPECT_EQ(term_symbols_render(&s, &t, px, pc, overlay, &out), 1);
    EXPECT_EQ(out.substr(0, 8), "\x1b[11;41H");
}

}  // namespace
