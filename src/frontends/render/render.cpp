// The screen renderer: text cells through the 8 x 14 font, the graphics plane scaled by whole
// dots, the cells over a picture, the blinking cursor; only what differs from the frame drawn
// is drawn again. Frame dots (x, y) from the top left; cells (row, col); plane pixels (px, py).
#include "frontends/render/render.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int CELLS             = PC_TEXT_ROWS * PC_TEXT_COLS;
constexpr int FIELDS_PER_SECOND = 60;  // vertical retraces of the colour monitor
constexpr int CURSOR_FIELDS     = 8;   // the cursor is lit for 8 fields, then dark for 8
constexpr int BLINK_FIELDS      = 16;  // blinking characters: 16 fields shown, 16 not
constexpr uint8_t ATTR_BLINK    = 0x80;
constexpr uint8_t CURSOR_OFF    = 0x20;  // start-line bit that switches the cursor off

std::array<uint32_t, 16> make_dots(void) {
    std::array<uint32_t, 16> dots{};
    for (int i = 0; i < 16; ++i) dots[size_t(i)] = render_pack(PC_RGBI[i]);
    return dots;
}
// The 16 colours as frame dots.
const std::array<uint32_t, 16> RGBI_DOTS = make_dots();

uint64_t field_at(uint64_t now_ms) { return now_ms * FIELDS_PER_SECOND / 1000; }

// Milliseconds from `now_ms` to the next field that is a multiple of `fields`.
int ms_to_next(uint64_t now_ms, int fields) {
    const uint64_t next = (field_at(now_ms) / uint64_t(fields) + 1) * uint64_t(fields);
    const uint64_t at   = (next * 1000 + FIELDS_PER_SECOND - 1) / FIELDS_PER_SECOND;
    return int(at - now_ms);
}

struct Scale {
    int sx, sy;      // frame dots per plane pixel, across and down
    int lines;       // frame lines
    int cell_lines;  // lines per text cell (and of its glyph)
};

Scale scale_of(int plane_width, int plane_height) {
    Scale s{};
    s.lines      = render_frame_lines(plane_height);
    s.sx         = plane_width > 0 ? RENDER_WIDTH / plane_width : 1;
    s.sy         = plane_height > 0 ? s.lines / plane_height : 1;
    s.cell_lines = render_cell_lines(s.lines);
    return s;
}

// One cell: the glyph of `ch` in `fg` over `bg`, the lines first..last lit in `cursor_fg`
// (none when first < 0).
void draw_glyph(RenderFrame* f, const Scale& s, int row, int col, uint8_t ch, uint32_t fg, uint32_t bg,
                int first, int last, uint32_t cursor_fg) {
    const uint8_t* glyph = render_glyph(ch, s.cell_lines);
    for (int l = 0; l < s.cell_lines; ++l) {
        uint32_t* out =
            f->dots.data() + size_t(row * s.cell_lines + l) * size_t(f->width) + col * RENDER_CELL_W;
        const bool lit    = first >= 0 && l >= first && l <= last;
        const uint8_t b   = lit ? 0xFF : glyph[l];
        const uint32_t on = lit ? cursor_fg : fg;
        for (int x = 0; x < RENDER_CELL_W; ++x) out[x] = (b & (0x80 >> x)) ? on : bg;
    }
}

// A text cell as the attribute shows it: foreground, background of three bits with the blink
// bit making the foreground blink (the BIOS default), the cursor in the foreground colour.
void draw_text_cell(RenderState* st, const Scale& s, int cell, bool blink_on, int first, int last) {
    const uint8_t ch   = st->text[cell * 2];
    const uint8_t attr = st->text[cell * 2 + 1];
    const int bg       = (attr >> 4) & 7;
    int fg             = attr & 15;
    const uint32_t cur = RGBI_DOTS[size_t(fg)];
    if ((attr & ATTR_BLINK) && !blink_on) fg = bg;
    draw_glyph(&st->frame, s, cell / PC_TEXT_COLS, cell % PC_TEXT_COLS, ch, RGBI_DOTS[size_t(fg)],
               RGBI_DOTS[size_t(bg)], first, last, cur);
}

// Plane pixels into the frame rectangle x0..x1, y0..y1 (inclusive, frame dots).
void draw_plane(RenderState* st, const Scale& s, int x0, int y0, int x1, int y1) {
    uint32_t dots[16];
    for (int i = 0; i < 16; ++i) dots[i] = RGBI_DOTS[st->colours[i] & 15];
    const int pw = st->plane_width;
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* src = st->plane.data() + size_t(y / s.sy) * size_t(pw);
        uint32_t* out      = st->frame.dots.data() + size_t(y) * size_t(st->frame.width);
        if (s.sx == 1) {
            for (int x = x0; x <= x1; ++x) out[x] = dots[src[x] & 15];
        } else {  // the 320-pixel modes: each pixel two dots
            for (int x = x0; x <= x1; ++x) out[x] = dots[src[x >> 1] & 15];
        }
    }
}

// A cell of a graphics frame: the text over the picture when the cell has `overlay`, else the
// picture under it.
void draw_graphics_cell(RenderState* st, const Scale& s, int cell) {
    const int row = cell / PC_TEXT_COLS, col = cell % PC_TEXT_COLS;
    if (st->overlay[cell]) {
        const uint8_t attr = st->text[cell * 2 + 1];
        draw_glyph(&st->frame, s, row, col, st->text[cell * 2], RGBI_DOTS[attr & 15u],
                   RGBI_DOTS[(attr >> 4) & 7u], -1, -1, 0);
    } else {
        draw_plane(st, s, col * RENDER_CELL_W, row * s.cell_lines, col * RENDER_CELL_W + RENDER_CELL_W - 1,
                   row * s.cell_lines + s.cell_lines - 1);
    }
}

// The rectangle of each run of changed cells, one per cell row.
void add_cell_rects(RenderState* st, const Scale& s, const bool* changed) {
    for (int row = 0; row < PC_TEXT_ROWS; ++row) {
        int c0 = -1, c1 = -1;
        for (int col = 0; col < PC_TEXT_COLS; ++col) {
            if (!changed[row * PC_TEXT_COLS + col]) continue;
            if (c0 < 0) c0 = col;
            c1 = col;
        }
        if (c0 >= 0)
            st->dirty.push_back(
                {c0 * RENDER_CELL_W, row * s.cell_lines, (c1 - c0 + 1) * RENDER_CELL_W, s.cell_lines});
    }
}

// The cell the cursor shows in (-1: hidden; graphics modes have none) and its lines.
int cursor_cell_of(const RenderScreen& scr, int* first, int* last) {
    *first = *last = -1;
    if (scr.plane_width > 0 || scr.cursor_row >= PC_TEXT_ROWS || scr.cursor_col >= PC_TEXT_COLS) return -1;
    if (!render_cursor_lines(scr.cursor_start, scr.cursor_end, first, last)) return -1;
    return scr.cursor_row * PC_TEXT_COLS + scr.cursor_col;
}

// Where the cursor is lit now: its cell (-1 none) and lines; `shown` the cell it blinks in.
int cursor_now(RenderState* st, const RenderScreen& scr, uint64_t now_ms, int* first, int* last) {
    st->cursor_shown = cursor_cell_of(scr, first, last);
    if (st->cursor_shown < 0 || !render_cursor_phase(now_ms)) {
        *first = *last = -1;
        return -1;
    }
    return st->cursor_shown;
}

bool any_blink_attr(const uint8_t* text) {
    for (int i = 0; i < CELLS; ++i)
        if (text[i * 2 + 1] & ATTR_BLINK) return true;
    return false;
}

void copy_plane(RenderState* st, const RenderScreen& scr) {
    const size_t w = size_t(scr.plane_width);
    st->plane.resize(w * size_t(scr.plane_height));
    for (int y = 0; y < scr.plane_height; ++y) std::memcpy(st->plane.data() + size_t(y) * w, scr.plane[y], w);
}

void draw_all(RenderState* st, const RenderScreen& scr, uint64_t now_ms) {
    const Scale s    = scale_of(scr.plane_width, scr.plane_height);
    st->plane_width  = scr.plane_width;
    st->plane_height = scr.plane_height;
    st->frame.width  = RENDER_WIDTH;
    st->frame.height = s.lines;
    st->frame.dots.assign(size_t(RENDER_WIDTH) * size_t(s.lines), RGBI_DOTS[0]);
    std::memcpy(st->colours, scr.colours, sizeof st->colours);
    std::memcpy(st->text, scr.text, sizeof st->text);
    std::memcpy(st->overlay, scr.overlay, sizeof st->overlay);
    st->blink_on     = render_blink_phase(now_ms);
    st->any_blinking = false;
    st->cursor_cell  = -1;
    st->cursor_shown = -1;
    st->cursor_first = st->cursor_last = -1;
    if (scr.plane_width > 0) {
        copy_plane(st, scr);
        draw_plane(st, s, 0, 0, RENDER_WIDTH - 1, s.lines - 1);
        for (int cell = 0; cell < CELLS; ++cell)
            if (st->overlay[cell]) draw_graphics_cell(st, s, cell);
    } else {
        st->plane.clear();
        int first, last;
        st->cursor_cell  = cursor_now(st, scr, now_ms, &first, &last);
        st->cursor_first = first;
        st->cursor_last  = last;
        st->any_blinking = any_blink_attr(st->text);
        for (int cell = 0; cell < CELLS; ++cell) {
            const bool lit = cell == st->cursor_cell;
            draw_text_cell(st, s, cell, st->blink_on, lit ? first : -1, lit ? last : -1);
        }
    }
    st->drawn = true;
    st->dirty.push_back({0, 0, RENDER_WIDTH, s.lines});
}

bool update_text(RenderState* st, const RenderScreen& scr, uint64_t now_ms) {
    const Scale s       = scale_of(0, 0);
    const bool blink    = render_blink_phase(now_ms);
    const bool flip     = blink != st->blink_on;
    bool changed[CELLS] = {};
    bool any            = false;
    for (int cell = 0; cell < CELLS; ++cell) {
        const uint8_t* now = scr.text + cell * 2;
        uint8_t* shown     = st->text + cell * 2;
        if (now[0] != shown[0] || now[1] != shown[1] || (flip && (now[1] & ATTR_BLINK))) {
            changed[cell] = true;
            any           = true;
            shown[0]      = now[0];
            shown[1]      = now[1];
        }
    }
    int first, last;
    const int cursor = cursor_now(st, scr, now_ms, &first, &last);
    if (cursor != st->cursor_cell || first != st->cursor_first || last != st->cursor_last) {
        if (st->cursor_cell >= 0) changed[st->cursor_cell] = true;
        if (cursor >= 0) changed[cursor] = true;
        any = true;
    }
    st->blink_on     = blink;
    st->cursor_cell  = cursor;
    st->cursor_first = first;
    st->cursor_last  = last;
    std::memcpy(st->overlay, scr.overlay, sizeof st->overlay);
    if (!any) return false;
    st->any_blinking = any_blink_attr(st->text);
    for (int cell = 0; cell < CELLS; ++cell) {
        if (!changed[cell]) continue;
        const bool lit = cell == cursor;
        draw_text_cell(st, s, cell, blink, lit ? first : -1, lit ? last : -1);
    }
    add_cell_rects(st, s, changed);
    return true;
}

bool update_graphics(RenderState* st, const RenderScreen& scr) {
    const Scale s = scale_of(scr.plane_width, scr.plane_height);
    // The plane: the rectangle of pixels that differ from those drawn.
    const int pw = scr.plane_width;
    int px0 = pw, px1 = -1, py0 = -1, py1 = -1;
    for (int y = 0; y < scr.plane_height; ++y) {
        const uint8_t* now = scr.plane[y];
        uint8_t* shown     = st->plane.data() + size_t(y) * size_t(pw);
        if (std::memcmp(now, shown, size_t(pw)) == 0) continue;
        int a = 0, b = pw - 1;
        while (now[a] == shown[a]) ++a;
        while (now[b] == shown[b]) --b;
        px0 = std::min(px0, a);
        px1 = std::max(px1, b);
        if (py0 < 0) py0 = y;
        py1 = y;
        std::memcpy(shown + a, now + a, size_t(b - a + 1));
    }
    // The cells over the picture that came, went or changed.
    bool changed[CELLS] = {};
    bool any_cell       = false;
    for (int cell = 0; cell < CELLS; ++cell) {
        const bool text_differs = std::memcmp(scr.text + cell * 2, st->text + cell * 2, 2) != 0;
        if (scr.overlay[cell] != st->overlay[cell] || (scr.overlay[cell] && text_differs)) {
            changed[cell] = true;
            any_cell      = true;
        }
    }
    std::memcpy(st->text, scr.text, sizeof st->text);
    std::memcpy(st->overlay, scr.overlay, sizeof st->overlay);
    if (py0 >= 0) {
        const int x0 = px0 * s.sx, x1 = (px1 + 1) * s.sx - 1;
        const int y0 = py0 * s.sy, y1 = (py1 + 1) * s.sy - 1;
        draw_plane(st, s, x0, y0, x1, y1);
        // The cells over the picture stay over it.
        for (int row = y0 / s.cell_lines; row <= y1 / s.cell_lines; ++row)
            for (int col = x0 / RENDER_CELL_W; col <= x1 / RENDER_CELL_W; ++col)
                if (st->overlay[row * PC_TEXT_COLS + col] && !changed[row * PC_TEXT_COLS + col])
                    draw_graphics_cell(st, s, row * PC_TEXT_COLS + col);
        st->dirty.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1});
    }
    if (any_cell) {
        for (int cell = 0; cell < CELLS; ++cell)
            if (changed[cell]) draw_graphics_cell(st, s, cell);
        add_cell_rects(st, s, changed);
    }
    return py0 >= 0 || any_cell;
}

}  // namespace

RenderScreen render_screen_from_pc(void) {
    RenderScreen scr{};
    scr.plane_width  = pc_plane_width();
    scr.plane_height = pc_plane_height();
    scr.text         = g_pc.text;
    scr.overlay      = g_pc.overlay;
    scr.plane        = g_pc.plane;
    pc_mode_colours(g_pc.video_mode, g_pc.cga_palette, g_pc.cga_background, scr.colours);
    scr.cursor_row   = g_pc.cursor_row;
    scr.cursor_col   = g_pc.cursor_col;
    scr.cursor_start = g_pc.cursor_start;
    scr.cursor_end   = g_pc.cursor_end;
    return scr;
}

void render_reset(RenderState* st) {
    st->frame.width  = 0;
    st->frame.height = 0;
    st->frame.dots.clear();
    st->dirty.clear();
    st->drawn        = false;
    st->plane_width  = 0;
    st->plane_height = 0;
    std::memset(st->colours, 0, sizeof st->colours);
    std::memset(st->text, 0, sizeof st->text);
    std::memset(st->overlay, 0, sizeof st->overlay);
    st->plane.clear();
    st->cursor_cell  = -1;
    st->cursor_shown = -1;
    st->cursor_first = -1;
    st->cursor_last  = -1;
    st->blink_on     = false;
    st->any_blinking = false;
}

bool render_update(RenderState* st, const RenderScreen& scr, uint64_t now_ms) {
    st->dirty.clear();
    const bool graphics = scr.plane_width > 0;
    if (!st->drawn || scr.plane_width != st->plane_width || scr.plane_height != st->plane_height ||
        (graphics && std::memcmp(scr.colours, st->colours, sizeof st->colours) != 0)) {
        draw_all(st, scr, now_ms);
        return true;
    }
    return graphics ? update_graphics(st, scr) : update_text(st, scr, now_ms);
}

int render_next_blink_ms(const RenderState* st, uint64_t now_ms) {
    if (!st->drawn || st->plane_width > 0) return -1;
    int best = -1;
    if (st->cursor_shown >= 0) best = ms_to_next(now_ms, CURSOR_FIELDS);
    if (st->any_blinking) {
        const int b = ms_to_next(now_ms, BLINK_FIELDS);
        best        = best < 0 ? b : std::min(best, b);
    }
    return best;
}

int render_frame_lines(int plane_height) {
    return plane_height > 0 && plane_height * 2 <= RENDER_MAX_LINES ? plane_height * 2
           : plane_height > 0                                       ? plane_height
                                                                    : RENDER_TEXT_LINES;
}

int render_cell_lines(int frame_lines) { return frame_lines / PC_TEXT_ROWS; }

const uint8_t* render_glyph(uint8_t ch, int cell_lines) {
    return cell_lines == RENDER_CELL_H_16 ? RENDER_FONT_16[ch] : RENDER_FONT[ch];
}

void render_plane_at(int plane_width, int plane_height, int x, int y, int* px, int* py) {
    const Scale s = scale_of(plane_width, plane_height);
    *px           = x / s.sx;
    *py           = y / s.sy;
}

bool render_cursor_lines(uint8_t start, uint8_t end, int* first, int* last) {
    *first = *last = -1;
    if (start & CURSOR_OFF) return false;
    int a = start & 0x1F, b = end & 0x1F;
    if (a > b) return false;
    if (b <= 7) {
        // An 8-line cell's lines: the top half stays, the bottom half goes to the bottom of the
        // 14-line cell, above its last line.
        auto map = [](int v) { return v < 4 ? v : v + 5; };
        a        = map(a);
        b        = map(b);
    }
    if (a >= RENDER_CELL_H) return false;
    *first = a;
    *last  = std::min(b, RENDER_CELL_H - 1);
    return true;
}

bool render_cursor_phase(uint64_t now_ms) { return (field_at(now_ms) / CURSOR_FIELDS) % 2 == 0; }

bool render_blink_phase(uint64_t now_ms) { return (field_at(now_ms) / BLINK_FIELDS) % 2 == 0; }

PcRgb render_dot(const RenderFrame& f, int x, int y) {
    uint8_t b[4];
    std::memcpy(b, &f.dots[size_t(y) * size_t(f.width) + size_t(x)], 4);
    return PcRgb{b[0], b[1], b[2]};
}

uint32_t render_pack(PcRgb c) {
    const uint8_t b[4] = {c.r, c.g, c.b, 255};
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}
