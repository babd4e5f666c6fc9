// One frame of a graphics mode: the picture in its box and the text cells shown over it (the
// help window of a viewing session). Keeps which text cells the terminal shows over the picture
// so that, where they went away, the picture shows again: half blocks drawn again, blanks
// beside the picture, kitty's image under a blank, sixel's image sent again. PC cells unless
// "terminal"; the picture box is in terminal cells.
#include <cstring>

#include "platform/terminal/terminal.h"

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
    if (tcol + 1 < t->term_cols)
        t->cur_col = tcol + 1;
    else
        t->cur_row = t->cur_col = -1;
}

// Text cells that went away since the last frame. Returns true when the picture must be
// drawn now, throttle or not.
bool overlay_gone(TermPicture* p, TermText* t, const bool* overlay, std::string* out) {
    bool now = false;
    for (int i = 0; i < CELLS; ++i) {
        const int cell = box_cell(p, t, i);
        if (overlay[i]) {
            // The text renderer owns the cell: the half block there is no longer known, so it
            // is drawn again when the text goes, whether the picture changed meanwhile or not.
            if (cell >= 0) p->symbols.shown[size_t(cell)] = -1;
            continue;
        }
        if (!p->overlay_shown[i]) continue;
        term_text_forget(t, i / PC_TEXT_COLS, i % PC_TEXT_COLS);
        if (cell < 0) {
            blank(t, i, out);  // beside the picture: as the cleared screen
        } else if (p->gfx == TERM_GFX_SYMBOLS) {
            now = true;
        } else {
            // Kitty: a blank without a background colour lets the image under it show.
            // Sixel: the blank takes the text away, the image sent again fills the cell.
            blank(t, i, out);
            if (p->gfx == TERM_GFX_SIXEL) now = true;
        }
    }
    return now;
}

void encode(TermPicture* p, TermText* t, const TermPictureIn& in, std::string* out) {
    const TermPictureBox& b = p->box;
    term_scale_plane(in.plane, in.width, in.height, b.width, b.height, &p->pixels);
    TermRgb pal[16];
    for (int i = 0; i < 16; ++i) pal[i] = TERM_PC_RGB[in.pc[i] & 15];
    switch (p->gfx) {
        case TERM_GFX_SYMBOLS:
            term_symbols_render(&p->symbols, t, p->pixels, in.pc, in.overlay, out);
            break;
        case TERM_GFX_SIXEL:
            term_text_move(t, b.row, b.col, out);
            term_sixel_encode(p->pixels, b.width, b.height, pal, out);
            // Where the cursor stands after an image differs between terminals.
            t->cur_row = t->cur_col = -1;
            // The image covered the text shown over it: written again below.
            for (int i = 0; i < CELLS; ++i)
                if (in.overlay[i] && box_cell(p, t, i) >= 0)
                    term_text_forget(t, i / PC_TEXT_COLS, i % PC_TEXT_COLS);
            break;
        case TERM_GFX_KITTY:
            term_text_move(t, b.row, b.col, out);
            if (term_kitty_encode(p->pixels, b.width, b.height, b.cols, b.rows, pal, TERM_KITTY_IMAGE_ID,
                                  out))
                p->kitty_placed = true;
            break;
    }
}
}  // namespace

void term_picture_reset(TermPicture* p, TermGraphics g, const TermPictureBox& box) {
    p->gfx = g;
    p->box = box;
    term_symbols_reset(&p->symbols, box);
    std::memset(p->overlay_shown, 0, sizeof p->overlay_shown);
    p->kitty_placed = false;
}

bool term_picture_frame(TermPicture* p, TermText* t, const TermPictureIn& in, bool allow, std::string* out) {
    const bool now  = overlay_gone(p, t, in.overlay, out);
    const bool draw = now || (in.plane_dirty && allow);
    if (draw) encode(p, t, in, out);
    bool skip[CELLS];
    for (int i = 0; i < CELLS; ++i) skip[i] = !in.overlay[i];
    term_text_render(t, in.text, nullptr, skip, out);
    std::memcpy(p->overlay_shown, in.overlay, sizeof p->overlay_shown);
    return draw;
}
