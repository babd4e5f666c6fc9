// One frame of a graphics mode: the picture in its box and the text cells shown over it (the
// help window of a viewing session). Keeps which text cells the terminal shows over the picture
// so that, where they went away, the picture shows again: symbols drawn again, blanks beside
// the picture, sixel's and kitty's image sent again over them, iTerm2's images of those cells.
// The cells text shows in are left out of the images, so that a window over the picture stays
// opaque. PC cells unless "terminal"; the picture box is in terminal cells.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/terminal/terminal.h"

namespace {
constexpr int CELLS = PC_TEXT_ROWS * PC_TEXT_COLS;

// The half-block cell of the picture under PC cell `i`, -1 when the cell lies outside the box.
int box_cell(const TermPicture* p, const TermText* t, int i) {
    const TermPictureBox& b = p->box;
    const int r             = t->top + i / PC_TEXT_COLS - b.row;
    const int c             = t->left + i % PC_TEXT_COLS - b.col;
    if (r < 0 || r >= b.rows || c < 0 || c >= b.cols) return -1;
    return r * b.cols + c;
}

// Writes a blank in the terminal's own colours over PC cell `i`, as the screen was cleared.
void blank(TermText* t, int i, std::string* out) {
    const int trow = t->top + i / PC_TEXT_COLS;
    const int tcol = t->left + i % PC_TEXT_COLS;
    if (trow >= t->term_rows || tcol >= t->term_cols) return;
    term_text_move(t, trow, tcol, out);
    term_text_colours(t, -2, -2, out);
    out->push_back(' ');
    term_text_written(t, tcol);
}

// Text cells that came or went since the last frame; those beside the picture that went go to
// `blanks`. Returns true when the picture must be drawn now, throttle or not.
bool overlay_changed(TermPicture* p, TermText* t, const bool* overlay, std::vector<int>* blanks) {
    bool now = false;
    for (int i = 0; i < CELLS; ++i) {
        const int cell = box_cell(p, t, i);
        if (overlay[i]) {
            // The text renderer owns the cell: the half block there is no longer known, so it
            // is drawn again when the text goes, whether the picture changed meanwhile or not.
            if (cell >= 0) p->symbols.shown[size_t(cell)] = -1;
            // Kitty's image lies above the text: the cell is cut out of it.
            if (cell >= 0 && !p->overlay_shown[i] && p->gfx == TERM_GFX_KITTY) now = true;
            continue;
        }
        if (!p->overlay_shown[i]) continue;
        term_text_forget(t, i / PC_TEXT_COLS, i % PC_TEXT_COLS);
        if (cell < 0) {
            blanks->push_back(i);  // beside the picture: as the cleared screen
        } else {
            if (p->gfx == TERM_GFX_ITERM) p->redraw[size_t(cell)] = true;  // these cells are sent again
            // A block glyph may reach a pixel or two into the next cell, which was drawn after it
            // at first: that cell is drawn again after it too, so the picture is as it was.
            if ((cell + 1) % p->box.cols != 0) p->symbols.shown[size_t(cell + 1)] = -1;
            now = true;  // the picture drawn over it, with no blank first
        }
    }
    return now;
}

// Leaves the pixels under text cells out of a sixel or kitty image.
void cut_holes(TermPicture* p, const TermText* t, const bool* overlay) {
    const TermPictureBox& b = p->box;
    bool any                = false;
    for (int i = 0; i < CELLS && !any; ++i) any = overlay[i] && box_cell(p, t, i) >= 0;
    if (!any || b.width <= 0 || b.height <= 0) return;
    // The cell of each pixel column and row: sixel pixels are the terminal's own, kitty's are
    // scaled by the terminal to fill the box's cells.
    const bool sixel = p->gfx == TERM_GFX_SIXEL;
    const int cw     = sixel && p->cell_w > 0 ? p->cell_w : 0;
    const int ch     = sixel && p->cell_h > 0 ? p->cell_h : 0;
    std::vector<int> col_of(size_t(b.width)), row_of(size_t(b.height));
    for (int x = 0; x < b.width; ++x)
        col_of[size_t(x)] =
            b.col - t->left + (cw ? x / cw : int((2 * int64_t(x) + 1) * b.cols / (2 * b.width)));
    for (int y = 0; y < b.height; ++y)
        row_of[size_t(y)] =
            b.row - t->top + (ch ? y / ch : int((2 * int64_t(y) + 1) * b.rows / (2 * b.height)));
    for (int y = 0; y < b.height; ++y) {
        const int r = row_of[size_t(y)];
        if (r < 0 || r >= PC_TEXT_ROWS) continue;
        uint8_t* row = p->pixels.data() + size_t(y) * size_t(b.width);
        for (int x = 0; x < b.width; ++x) {
            const int c = col_of[size_t(x)];
            if (c >= 0 && c < PC_TEXT_COLS && overlay[r * PC_TEXT_COLS + c]) row[x] = TERM_PX_HOLE;
        }
    }
}

// Whether the PC cell over box cell `cell` shows text.
bool covered(const TermPicture* p, const TermText* t, const bool* overlay, int cell) {
    const int pc_row = p->box.row + cell / p->box.cols - t->top;
    const int pc_col = p->box.col + cell % p->box.cols - t->left;
    return pc_row >= 0 && pc_row < PC_TEXT_ROWS && pc_col >= 0 && pc_col < PC_TEXT_COLS &&
           overlay[pc_row * PC_TEXT_COLS + pc_col];
}

// iTerm2: the cells whose pixels differ from those sent and the cells where text went away, in
// rectangles, never the cells text shows in, so that the text stays opaque.
void encode_iterm(TermPicture* p, TermText* t, const TermPictureIn& in, const TermRgb pal[16],
                  std::string* out) {
    const TermPictureBox& b = p->box;
    const int cells         = b.rows * b.cols;
    if (cells <= 0) return;
    const bool first = p->sent.size() != p->pixels.size();
    if (first) p->sent.assign(p->pixels.size(), 0);
    std::vector<bool> mask(size_t(cells), first);
    for (int cell = 0; cell < cells; ++cell)
        if (p->redraw[size_t(cell)]) mask[size_t(cell)] = true;
    // The pixels of each cell, as term_iterm_encode crops them, in the colours they show in.
    auto span = [](int i, int n, int total) { return int(int64_t(i) * total / n); };
    // Kept from frame to frame: a large box's would be fresh pages every time.
    static std::vector<uint8_t> shown;
    shown.resize(size_t(b.width) * size_t(b.height));
    for (size_t k = 0; k < shown.size(); ++k) shown[k] = in.pc[p->pixels[k] & 15] & 15;
    std::vector<int> col_x(size_t(b.cols) + 1);
    for (int c = 0; c <= b.cols; ++c) col_x[size_t(c)] = span(c, b.cols, b.width);
    if (!first)
        for (int r = 0; r < b.rows; ++r)
            for (int y = span(r, b.rows, b.height); y < span(r + 1, b.rows, b.height); ++y) {
                const size_t row = size_t(y) * size_t(b.width);
                for (int c = 0; c < b.cols; ++c) {
                    const size_t cell = size_t(r) * size_t(b.cols) + size_t(c);
                    const size_t x0 = size_t(col_x[size_t(c)]), n = size_t(col_x[size_t(c) + 1]) - x0;
                    if (!mask[cell] && std::memcmp(&shown[row + x0], &p->sent[row + x0], n) != 0)
                        mask[cell] = true;
                }
            }
    for (int cell = 0; cell < cells; ++cell)
        if (covered(p, t, in.overlay, cell)) mask[size_t(cell)] = false;
    for (const TermCellRect& r : term_cell_rects(mask, b.rows, b.cols)) {
        term_text_move(t, b.row + r.row0, b.col + r.col0, out);
        if (!term_iterm_encode(p->pixels, b, r, pal, out, p->threads)) continue;
        // Where the cursor stands after an image differs between terminals.
        t->cur_row = t->cur_col = -1;
        const size_t x0 = size_t(col_x[size_t(r.col0)]), n = size_t(col_x[size_t(r.col1) + 1]) - x0;
        for (int y = span(r.row0, b.rows, b.height); y < span(r.row1 + 1, b.rows, b.height); ++y) {
            const size_t row = size_t(y) * size_t(b.width);
            std::memcpy(&p->sent[row + x0], &shown[row + x0], n);
        }
        for (int rr = r.row0; rr <= r.row1; ++rr)
            for (int cc = r.col0; cc <= r.col1; ++cc)
                p->redraw[size_t(rr) * size_t(b.cols) + size_t(cc)] = false;
    }
}

// Chafa could not serve: half blocks in the same cells from now on.
void fall_back_to_half_blocks(TermPicture* p, const TermPictureIn& in) {
    p->gfx        = TERM_GFX_HALF_BLOCKS;
    p->box.width  = p->box.cols;
    p->box.height = 2 * p->box.rows;
    term_symbols_reset(&p->symbols, p->box);
    term_scale_plane(in.plane, in.width, in.height, p->box.width, p->box.height, &p->pixels);
}

void encode(TermPicture* p, TermText* t, const TermPictureIn& in, std::string* out) {
    const TermPictureBox& b = p->box;
    term_scale_plane(in.plane, in.width, in.height, b.width, b.height, &p->pixels, p->threads);
    TermRgb pal[16];
    for (int i = 0; i < 16; ++i) pal[i] = TERM_PC_RGB[in.pc[i] & 15];
    if (p->gfx == TERM_GFX_SIXEL || p->gfx == TERM_GFX_KITTY) cut_holes(p, t, in.overlay);
    p->symbols.threads = p->threads;
    if (p->gfx == TERM_GFX_SYMBOLS && term_symbols_choose(&p->symbols, p->pixels, in.pc) < 0)
        fall_back_to_half_blocks(p, in);
    switch (p->gfx) {
        case TERM_GFX_SYMBOLS:
            term_symbols_draw(&p->symbols, t, in.overlay, out);
            break;
        case TERM_GFX_HALF_BLOCKS:
            term_symbols_render(&p->symbols, t, p->pixels, in.pc, in.overlay, out);
            break;
        case TERM_GFX_ITERM:
            encode_iterm(p, t, in, pal, out);
            break;
        case TERM_GFX_SIXEL:
            term_text_move(t, b.row, b.col, out);
            // mlterm paints what the image leaves of its last column and row of cells in the
            // background colour in force: the default, as those cells were erased in at first,
            // not the colour of the text written last (the help window's blue).
            term_text_colours(t, -2, -2, out);
            term_sixel_encode(p->pixels, b.width, b.height, pal, out, p->threads);
            // Where the cursor stands after an image differs between terminals.
            t->cur_row = t->cur_col = -1;
            // Terminals differ in what an image does to the text in a cell it leaves unpainted:
            // the text shown over the picture is written again below.
            for (int i = 0; i < CELLS; ++i)
                if (in.overlay[i] && box_cell(p, t, i) >= 0)
                    term_text_forget(t, i / PC_TEXT_COLS, i % PC_TEXT_COLS);
            break;
        case TERM_GFX_KITTY:
            term_text_move(t, b.row, b.col, out);
            if (term_kitty_encode(p->pixels, b.width, b.height, b.cols, b.rows, pal, TERM_KITTY_IMAGE_ID, out,
                                  p->threads))
                p->kitty_placed = true;
            break;
        case TERM_GFX_COUNT:
            break;
    }
}

void render_text(TermText* t, const TermPictureIn& in, std::string* out) {
    bool skip[CELLS];
    for (int i = 0; i < CELLS; ++i) skip[i] = !in.overlay[i];
    term_text_render(t, in.text, nullptr, skip, out);
}
}  // namespace

void term_picture_reset(TermPicture* p, TermGraphics g, const TermPictureBox& box) {
    p->gfx = g;
    p->box = box;
    term_symbols_reset(&p->symbols, box);
    p->redraw.assign(size_t(box.rows) * size_t(box.cols), false);
    p->sent.clear();
    std::memset(p->overlay_shown, 0, sizeof p->overlay_shown);
    p->kitty_placed = false;
    p->cell_w = p->cell_h = 0;
    p->threads            = 1;
}

void term_picture_clear_around(const TermPicture* p, TermText* t, std::string* out) {
    const TermPictureBox& b = p->box;
    term_text_reset(t, t->term_rows, t->term_cols, t->colours);
    out->append("\x1b[0m");
    t->sgr_fg = t->sgr_bg = -2;
    // A sixel image covers its last column and row of cells only in part: they are erased too.
    // (Kitty's is scaled to fill its cells.)
    const bool sixel    = p->gfx == TERM_GFX_SIXEL;
    const bool part_col = sixel && p->cell_w > 0 && b.width < b.cols * p->cell_w;
    const bool part_row = sixel && p->cell_h > 0 && b.height < b.rows * p->cell_h;
    const int row_end   = b.row + b.rows - (part_row ? 1 : 0);
    const int col_end   = b.col + b.cols - (part_col ? 1 : 0);
    for (int r = 0; r < t->term_rows; ++r) {
        if (r < b.row || r >= row_end) {
            term_text_move(t, r, 0, out);
            out->append("\x1b[K");
            continue;
        }
        if (b.col > 0) {
            term_text_move(t, r, 0, out);
            out->append("\x1b[");
            out->append(std::to_string(b.col));
            out->push_back('X');
        }
        if (col_end < t->term_cols) {
            term_text_move(t, r, col_end, out);
            out->append("\x1b[K");
        }
    }
}

bool term_picture_frame(TermPicture* p, TermText* t, const TermPictureIn& in, bool allow, std::string* out) {
    std::vector<int> blanks;
    const bool now  = overlay_changed(p, t, in.overlay, &blanks);
    const bool draw = now || (in.plane_dirty && allow);
    // Kitty's image lies above the text: the text goes first, under the old image, and shows
    // when the new one with its holes replaces it. Sixel's would paint over text drawn first.
    if (p->gfx == TERM_GFX_KITTY) render_text(t, in, out);
    if (draw) encode(p, t, in, out);
    for (int i : blanks) blank(t, i, out);
    if (p->gfx != TERM_GFX_KITTY) render_text(t, in, out);
    std::memcpy(p->overlay_shown, in.overlay, sizeof p->overlay_shown);
    return draw;
}
