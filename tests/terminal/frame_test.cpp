// Graphics frames: the picture with text cells shown over it (the help window of a viewing
// session), played through a model terminal: text shows over the picture, and where it goes
// the picture shows again, in every picture protocol, whether or not the plane changed meanwhile
// and whether or not the throttle lets the picture through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "frontends/terminal/terminal.h"
#include "vterm.h"

namespace {

constexpr int CELLS = PC_TEXT_ROWS * PC_TEXT_COLS;

// The machine's screen in a graphics mode: a patterned 320 x 200 plane in mode 4, text memory,
// and the cells written over the picture.
struct Machine {
    uint8_t plane[PC_PLANE_HEIGHT][PC_PLANE_WIDTH];
    uint8_t text[PC_TEXT_BYTES];
    bool overlay[CELLS];
    Machine() {
        for (int y = 0; y < PC_PLANE_HEIGHT; ++y)
            for (int x = 0; x < PC_PLANE_WIDTH; ++x) plane[y][x] = uint8_t((x / 7 + y / 3) % 4);
        for (int i = 0; i < CELLS; ++i) {
            text[2 * i]     = ' ';
            text[2 * i + 1] = 0x07;
        }
        std::memset(overlay, 0, sizeof overlay);
    }
    // A window as the window system writes it over the picture: framed, title, lines of text.
    void window(int top, int left, int bottom, int right) {
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) {
                const int i     = r * PC_TEXT_COLS + c;
                const bool edge = r == top || r == bottom || c == left || c == right;
                text[2 * i]     = edge ? 0xCD : uint8_t("Press any key "[(r + c) % 14]);
                text[2 * i + 1] = 0x4E;
                overlay[i]      = true;
            }
    }
    void overlay_clear() { std::memset(overlay, 0, sizeof overlay); }
    TermPictureIn in(bool plane_dirty) const {
        TermPictureIn in{};
        in.plane  = plane;
        in.width  = 320;
        in.height = 200;
        term_mode_colours(4, 1, 0, in.pc);
        in.text        = text;
        in.overlay     = overlay;
        in.plane_dirty = plane_dirty;
        return in;
    }
};

// The front end on a model terminal, as the terminal front end draws a graphics mode.
struct Front {
    TermText text;
    TermPicture picture;
    VTerm term;
    Front(TermGraphics g, int rows, int cols) : term(rows, cols, 8, 16) {
        term_text_reset(&text, rows, cols, TERM_COLOURS_24BIT);
        term_picture_reset(&picture, g, term_picture_place(g, rows, cols, 8, 16, 0, 0));
        picture.cell_w = 8;
        picture.cell_h = 16;
        text.sgr_fg = text.sgr_bg = -2;  // after the screen was cleared
    }
    void frame(const Machine& m, bool plane_dirty, bool allow) {
        std::string out;
        term_picture_frame(&picture, &text, m.in(plane_dirty), allow, &out);
        term.feed(out);
    }
};

std::string show(const VTerm::Look& l) {
    std::ostringstream o;
    if (l.image) return "image";
    o << "'" << l.ch << "' fg " << l.fg << " bg " << l.bg;
    return o.str();
}

TEST(TermFrame, PictureShowsAgainWhereTextWentAway) {
    struct {
        TermGraphics g;
        int rows, cols;
        bool change_under;          // the picture changes while the text shows over it
        bool plane_dirty_on_close;  // the machine marks the plane when the overlay is cleared
        bool allow_on_close;        // the throttle would let a picture through
    } const cases[] = {
        {TERM_GFX_SYMBOLS, 25, 80, false, true, true},
        {TERM_GFX_SYMBOLS, 25, 80, false, false, true},
        {TERM_GFX_SYMBOLS, 25, 80, true, true, false},
        {TERM_GFX_SYMBOLS, 31, 100, false, true, true},
        {TERM_GFX_SIXEL, 25, 80, false, true, true},
        {TERM_GFX_SIXEL, 25, 80, true, true, false},
        {TERM_GFX_SIXEL, 25, 80, false, false, false},
        {TERM_GFX_SIXEL, 40, 90, true, true, true},
        {TERM_GFX_KITTY, 25, 80, false, true, false},
        {TERM_GFX_KITTY, 25, 80, true, false, false},
        {TERM_GFX_KITTY, 40, 90, false, true, true},
        {TERM_GFX_ITERM, 25, 80, false, true, true},
        {TERM_GFX_ITERM, 25, 80, false, false, false},
        {TERM_GFX_ITERM, 25, 80, true, true, false},
        {TERM_GFX_ITERM, 40, 90, true, false, true},
        {TERM_GFX_HALF_BLOCKS, 25, 80, true, true, false},
        {TERM_GFX_HALF_BLOCKS, 31, 100, false, false, true},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(TERM_GRAPHICS_NAMES[c.g]) + " " + std::to_string(c.cols) + "x" +
                                 std::to_string(c.rows) + (c.change_under ? " changed under the text" : "") +
                                 (c.plane_dirty_on_close ? " plane marked" : " plane clean") +
                                 (c.allow_on_close ? "" : " throttled");
        auto m = std::make_unique<Machine>();
        Front f(c.g, c.rows, c.cols);
        f.frame(*m, true, true);
        // What the terminal shows of the picture alone.
        std::vector<VTerm::Look> picture;
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) picture.push_back(f.term.look(r, col));

        // The help window, and a line across the whole screen (beside a narrow picture too).
        m->window(5, 20, 17, 58);
        m->window(2, 0, 2, 79);
        f.frame(*m, false, true);
        auto check_text = [&](const char* when) {
            for (int i = 0; i < CELLS; ++i) {
                if (!m->overlay[i]) continue;
                const int r = f.text.top + i / PC_TEXT_COLS, col = f.text.left + i % PC_TEXT_COLS;
                VTerm::Look l = f.term.look(r, col);
                ASSERT_EQ(l.ch, term_cell_utf8(m->text[2 * i]))
                    << name << ", " << when << ": text over the picture at " << r << "," << col << " shows "
                    << show(l);
                ASSERT_EQ(l.bg, 0xAA0000) << name << ", " << when << " at " << r << "," << col;
            }
        };
        check_text("opened");
        if (c.change_under) {
            m->plane[100][100] ^= 1;
            f.frame(*m, true, true);
            check_text("picture changed");
            m->plane[100][100] ^= 1;
        }

        m->overlay_clear();
        std::string out;
        VTerm until_image = f.term;
        term_picture_frame(&f.picture, &f.text, m->in(c.plane_dirty_on_close), c.allow_on_close, &out);
        if (c.g == TERM_GFX_SIXEL || c.g == TERM_GFX_KITTY) {
            // No blank (white in some terminals) shows in the box before the picture comes over
            // the text: up to the image, every cell of the box looks as it did.
            until_image.feed(out.substr(0, std::min(out.find("\x1bP"), out.find("\x1b_G"))));
            const TermPictureBox& b = f.picture.box;
            for (int r = b.row; r < b.row + b.rows; ++r)
                for (int col = b.col; col < b.col + b.cols; ++col)
                    ASSERT_EQ(until_image.look(r, col), f.term.look(r, col))
                        << name << ": before the image, cell " << r << "," << col << " shows "
                        << show(until_image.look(r, col));
        }
        f.term.feed(out);
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) {
                const VTerm::Look& want = picture[size_t(r) * size_t(c.cols) + size_t(col)];
                const VTerm::Look got   = f.term.look(r, col);
                ASSERT_EQ(got, want) << name << ": after the text went, cell " << r << "," << col << " shows "
                                     << show(got) << " instead of " << show(want);
            }
    }
}

// The text shown over the picture once stays right when it comes again with the same cells,
// and a frame with nothing changed writes nothing.
TEST(TermFrame, TextComesAgainAndQuietFramesCostNothing) {
    for (TermGraphics g :
         {TERM_GFX_SYMBOLS, TERM_GFX_SIXEL, TERM_GFX_KITTY, TERM_GFX_ITERM, TERM_GFX_HALF_BLOCKS}) {
        auto m = std::make_unique<Machine>();
        Front f(g, 25, 80);
        f.frame(*m, true, true);
        for (int round = 0; round < 2; ++round) {
            m->window(5, 20, 17, 58);
            f.frame(*m, false, true);
            const int i = 10 * PC_TEXT_COLS + 30;
            EXPECT_EQ(f.term.look(f.text.top + 10, f.text.left + 30).ch, term_cell_utf8(m->text[2 * i]))
                << TERM_GRAPHICS_NAMES[g] << " round " << round;
            std::string out;
            EXPECT_FALSE(term_picture_frame(&f.picture, &f.text, m->in(false), true, &out));
            EXPECT_EQ(out, "") << TERM_GRAPHICS_NAMES[g] << " round " << round;
            m->overlay_clear();
            f.frame(*m, true, true);
        }
    }
}

// A picture comes over the text screen without a blank frame first: no clear of the screen, the
// cells beside the picture erased, the picture over what stood in its box.
TEST(TermFrame, PictureDrawnOverWhatStandsThere) {
    for (TermGraphics g : {TERM_GFX_SIXEL, TERM_GFX_KITTY, TERM_GFX_ITERM}) {
        for (int cols : {80, 100}) {
            const std::string name = std::string(TERM_GRAPHICS_NAMES[g]) + " " + std::to_string(cols);
            auto m                 = std::make_unique<Machine>();
            Front f(g, 25 + (cols - 80) / 4, cols);
            // The text screen before: every cell written, in colours.
            std::string before = "\x1b[0m\x1b[2J\x1b[44;33m";
            for (int r = 0; r < f.term.rows(); ++r) {
                before += "\x1b[" + std::to_string(r + 1) + ";1H";
                before += std::string(size_t(f.term.cols()), 'x');
            }
            f.term.feed(before);
            std::string out;
            term_picture_clear_around(&f.picture, &f.text, &out);
            term_picture_frame(&f.picture, &f.text, m->in(true), true, &out);
            EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << name;
            f.term.feed(out);
            const TermPictureBox& b = f.picture.box;
            for (int r = 0; r < f.term.rows(); ++r)
                for (int c = 0; c < f.term.cols(); ++c) {
                    const bool in_box = r >= b.row && r < b.row + b.rows && c >= b.col && c < b.col + b.cols;
                    const VTerm::Look got = f.term.look(r, c);
                    const VTerm::Look want =
                        in_box ? VTerm::Look{"", 0, 0, true} : VTerm::Look{" ", 0, -2, false};
                    if (in_box && g == TERM_GFX_ITERM) {
                        ASSERT_TRUE(got.image)
                            << name << ": cell " << r << "," << c << " shows " << show(got);
                        continue;  // its colour is the picture's there
                    }
                    ASSERT_EQ(got, want) << name << ": cell " << r << "," << c << " shows " << show(got);
                }
        }
    }
}

}  // namespace
