// The 80 x 25 text screen in terminal cells. Keeps a copy of what the terminal shows so that only
// changed cells are written, and the colours and cursor position in force so that moves and
// colour changes are sent only when needed. Rows and columns here are PC cells unless "term".
#include <charconv>

#include "frontends/terminal/terminal.h"

namespace {
constexpr int CELLS = PC_TEXT_ROWS * PC_TEXT_COLS;

// A picture's frame writes thousands of these: no formatted output.
void append_int(std::string* out, int v) {
    char buf[16];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, size_t(r.ptr - buf));
}

// One colour as SGR parameters, after a ';' when `out` holds some from `start` on.
void sgr_colour(const TermText* t, int pc, bool background, size_t start, std::string* out) {
    if (out->size() > start) out->push_back(';');
    if (pc == -2) {
        out->append(background ? "49" : "39");
    } else if (t->colours == TERM_COLOURS_24BIT) {
        const TermRgb& c = TERM_PC_RGB[pc & 15];
        out->append(background ? "48;2;" : "38;2;");
        append_int(out, c.r);
        out->push_back(';');
        append_int(out, c.g);
        out->push_back(';');
        append_int(out, c.b);
    } else if (t->colours == TERM_COLOURS_256) {
        out->append(background ? "48;5;" : "38;5;");
        append_int(out, term_colour256(pc & 15));
    } else {
        int a = term_ansi_colour(pc & 15);
        append_int(out, (a & 8 ? (background ? 100 : 90) : (background ? 40 : 30)) + (a & 7));
    }
}
}  // namespace

void term_text_reset(TermText* t, int term_rows, int term_cols, TermColours colours) {
    t->colours   = colours;
    t->term_rows = term_rows;
    t->term_cols = term_cols;
    t->top       = term_rows > PC_TEXT_ROWS ? (term_rows - PC_TEXT_ROWS) / 2 : 0;
    t->left      = term_cols > PC_TEXT_COLS ? (term_cols - PC_TEXT_COLS) / 2 : 0;
    for (int i = 0; i < CELLS; ++i) {
        t->shown_ch[i]   = -1;
        t->shown_attr[i] = -1;
    }
    t->cur_row = -1;
    t->cur_col = -1;
    t->sgr_fg  = -1;
    t->sgr_bg  = -1;
}

void term_text_forget(TermText* t, int row, int col) {
    if (row < 0 || row >= PC_TEXT_ROWS || col < 0 || col >= PC_TEXT_COLS) return;
    t->shown_ch[row * PC_TEXT_COLS + col]   = -1;
    t->shown_attr[row * PC_TEXT_COLS + col] = -1;
}

void term_text_written(TermText* t, int col) {
    if (col + 1 < t->term_cols)
        t->cur_col = col + 1;
    else
        t->cur_row = t->cur_col = -1;
}

void term_text_move(TermText* t, int row, int col, std::string* out) {
    if (t->cur_row == row && t->cur_col == col) return;
    if (t->cur_row == row && t->cur_col >= 0 && col > t->cur_col && col - t->cur_col <= 1) {
        // One cell to the right: CSI C is shorter than an absolute move.
        out->append("\x1b[C");
    } else {
        out->append("\x1b[");
        append_int(out, row + 1);
        if (col > 0) {
            out->push_back(';');
            append_int(out, col + 1);
        }
        out->push_back('H');
    }
    t->cur_row = row;
    t->cur_col = col;
}

void term_text_colours(TermText* t, int fg, int bg, std::string* out) {
    if (fg == t->sgr_fg && bg == t->sgr_bg) return;
    out->append("\x1b[");
    const size_t start = out->size();
    if (fg != t->sgr_fg) sgr_colour(t, fg, false, start, out);
    if (bg != t->sgr_bg) sgr_colour(t, bg, true, start, out);
    out->push_back('m');
    t->sgr_fg = fg;
    t->sgr_bg = bg;
}

int term_text_render(TermText* t, const uint8_t* text, const bool* dirty, const bool* skip,
                     std::string* out) {
    int written = 0;
    for (int row = 0; row < PC_TEXT_ROWS; ++row) {
        const int trow = t->top + row;
        if (trow >= t->term_rows) break;
        for (int col = 0; col < PC_TEXT_COLS; ++col) {
            const int i = row * PC_TEXT_COLS + col;
            if (dirty && !dirty[i] && t->shown_ch[i] >= 0) continue;
            if (skip && skip[i]) continue;
            const int tcol = t->left + col;
            if (tcol >= t->term_cols) break;
            const int ch   = text[2 * i];
            const int attr = text[2 * i + 1];
            if (t->shown_ch[i] == ch && t->shown_attr[i] == attr) continue;
            term_text_move(t, trow, tcol, out);
            // Blink shows as a bright background: the attribute's top bit is the background's
            // intensity bit.
            term_text_colours(t, attr & 15, attr >> 4, out);
            out->append(term_cell_utf8(uint8_t(ch)));
            t->shown_ch[i]   = ch;
            t->shown_attr[i] = attr;
            ++written;
            term_text_written(t, tcol);
        }
    }
    return written;
}

int term_cursor_shape(uint8_t row, uint8_t start, uint8_t end) {
    if (row >= PC_TEXT_ROWS) return 0;
    // Start line 0x20 and up disables the cursor on the PC; start above end shows nothing.
    if (start & 0x20) return 0;
    // A cursor that starts in the top half of the cell covers the cell: a block; an underline
    // starts at the bottom lines.
    int s = start & 0x1F;
    int e = end & 0x1F;
    return (e - s >= 4 || s < 4) ? 2 : 4;
}
