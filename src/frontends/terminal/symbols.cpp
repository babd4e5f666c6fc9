// The picture in terminal cells as block, quadrant and sextant symbols: libchafa chooses the
// symbol of each cell from 8 x 8 pixels, and the cell takes the picture's own colours (the
// pixels' PC colours nearest to chafa's, never a blend), so they are exact in 24-bit colour and
// the nearest the terminal has otherwise. Only cells whose pixels changed are chosen again, and
// only cells whose look changed are written. Cells: terminal cells of the box, row by row.
#include <chafa.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "frontends/terminal/terminal.h"

namespace {

constexpr int PX          = TERM_SYMBOL_CELL_PX;
constexpr char32_t SPACE  = U' ';
constexpr char32_t FULL   = U'\u2588';
constexpr int SYMBOL_TAGS = CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_BLOCK |
                            CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_SEXTANT;
constexpr char32_t LEGACY_FIRST = U'\U0001FB00', LEGACY_LAST = U'\U0001FBFF';  // the sextants' block
constexpr float WORK_FACTOR = 0.5f;  // chafa's search effort: the symbols it finds at 1.0, at half the time
constexpr int PACK_COLS     = 64;    // cells in a row of the image chafa chooses from
// Work on several threads pays from about these sizes on: below, one part.
constexpr size_t PARTS_PIXELS_MIN = 64 << 10;  // pixels of the box, for their colours
constexpr int PARTS_CELLS_MIN     = 256;       // cells of the span, for their colours
// The cells of more than one colour go to chafa in runs of this many, a canvas each, taken by the
// threads as they come free: short enough that a thread held up by another program leaves the
// rest to the others, long enough that a run costs chafa far more than the call.
constexpr int RUN_CELLS = PACK_COLS;
// Canvases of a whole run kept idle for the next runs, more than a frame has threads: making one
// (its symbols prepared) costs 0.05 to 0.25 ms, as much as the run drawn on it.
constexpr size_t IDLE_CANVASES_MAX = 16;

struct IdleCanvas {
    ChafaCanvas* canvas;
    bool sextants;
};

// The symbols chafa may use, with and without the sextants, each made once, and the canvases
// idle; all kept for the process.
struct Chafa {
    ChafaSymbolMap* symbols[2] = {nullptr, nullptr};
    std::mutex idle_lock;
    IdleCanvas idle[IDLE_CANVASES_MAX] = {};
    size_t idle_count                  = 0;
};
Chafa g_chafa = {};

ChafaSymbolMap* symbol_map(bool sextants) {
    ChafaSymbolMap*& map = g_chafa.symbols[sextants ? 1 : 0];
    if (!map) {
        map = chafa_symbol_map_new();
        chafa_symbol_map_add_by_tags(map, ChafaSymbolTags(SYMBOL_TAGS));
        // Some of chafa's block symbols are sextants too: the whole block of them goes.
        if (!sextants) chafa_symbol_map_remove_by_range(map, LEGACY_FIRST, LEGACY_LAST);
    }
    return map;
}

void append_utf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The PC colour among `present` (a bit per colour) nearest to the packed 0xRRGGBB `rgb`.
int nearest_present(uint32_t rgb, unsigned present) {
    const int r = int(rgb >> 16 & 255), g = int(rgb >> 8 & 255), b = int(rgb & 255);
    int best = 0, best_d = 1 << 30;
    for (int c = 0; c < 16; ++c) {
        if (!(present >> c & 1)) continue;
        const TermRgb& p = TERM_PC_RGB[c];
        const int d      = (p.r - r) * (p.r - r) + (p.g - g) * (p.g - g) + (p.b - b) * (p.b - b);
        if (d < best_d) {
            best   = c;
            best_d = d;
        }
    }
    return best;
}

// The PC colour of each of the `n` pixels from `px` on, into `out`.
void pc_colours_of(const uint8_t* px, const uint8_t pc[16], size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = pc[px[i] & 15] & 15;
}

// The PC colour of every pixel of `px`.
void pc_colours(const std::vector<uint8_t>& px, const uint8_t pc[16], std::vector<uint8_t>* colours) {
    colours->resize(px.size());
    pc_colours_of(px.data(), pc, px.size(), colours->data());
}

// Pixel `colour` as chafa takes it: red, green, blue and an opaque alpha.
uint8_t* put_rgba(uint8_t colour, uint8_t* o) {
    const TermRgb& rgb = TERM_PC_RGB[colour];
    *o++               = rgb.r;
    *o++               = rgb.g;
    *o++               = rgb.b;
    *o++               = 255;
    return o;
}

// Cells [r0, r1] x [c0, c1] of the box in changed, and the cells that changed.
struct CellSpan {
    int r0, c0, r1, c1;
    bool empty() const { return r1 < r0; }
    // Grown to hold the cells of `o`.
    void add(const CellSpan& o) {
        r0 = std::min(r0, o.r0);
        r1 = std::max(r1, o.r1);
        c0 = std::min(c0, o.c0);
        c1 = std::max(c1, o.c1);
    }
};

// The colours under cell (r, c), a bit each.
unsigned cell_colours(const std::vector<uint8_t>& colours, int width, int r, int c) {
    unsigned present = 0;
    for (int y = 0; y < PX; ++y) {
        const uint8_t* row = colours.data() + size_t(r * PX + y) * size_t(width) + size_t(c * PX);
        for (int x = 0; x < PX; ++x) present |= 1u << row[x];
    }
    return present;
}

// The pixels of cell (r, c) as one number, alike for cells alike (and seldom for others).
uint64_t cell_hash(const std::vector<uint8_t>& colours, int width, int r, int c) {
    uint64_t h = 0;
    for (int y = 0; y < PX; ++y) {
        uint64_t row = 0;
        static_assert(PX == sizeof row);
        std::memcpy(&row, colours.data() + size_t(r * PX + y) * size_t(width) + size_t(c * PX), sizeof row);
        h = (h ^ row) * 0x9E3779B97F4A7C15u;
        h ^= h >> 29;
    }
    return h;
}

// Whether cells `a` and `b` (r * cols + c) have the same pixels.
bool same_pixels(const std::vector<uint8_t>& colours, const TermPictureBox& box, int a, int b) {
    for (int y = 0; y < PX; ++y) {
        const size_t ya = size_t((a / box.cols) * PX + y), yb = size_t((b / box.cols) * PX + y);
        const uint8_t* ra = colours.data() + ya * size_t(box.width) + size_t(a % box.cols * PX);
        const uint8_t* rb = colours.data() + yb * size_t(box.width) + size_t(b % box.cols * PX);
        if (std::memcmp(ra, rb, PX) != 0) return false;
    }
    return true;
}

// What a large box's bands find of every cell (row by row), empty otherwise: the colours under
// it, a bit each, and its pixels as one number.
struct CellFacts {
    std::vector<unsigned> present;
    std::vector<uint64_t> hash;
};

// The threads a choice may use.
int threads_of(const TermSymbols* s) { return s->threads > 0 ? s->threads : pc_host_cores(); }

// The PC colour of every pixel, and the cells whose pixels differ from those last chosen from.
// A large box is done in bands of cell rows side by side, which also give the facts of every
// cell; otherwise `facts` is left empty.
CellSpan changed_cells(TermSymbols* s, const std::vector<uint8_t>& px, const uint8_t pc[16],
                       std::vector<uint8_t>* colours, CellFacts* facts) {
    const TermPictureBox& b = s->box;
    colours->resize(px.size());
    const bool all     = s->chosen_from.size() != colours->size();
    const int parts    = px.size() < PARTS_PIXELS_MIN ? 1 : std::max(1, std::min(threads_of(s), b.rows));
    const size_t cells = parts > 1 ? size_t(b.rows) * size_t(b.cols) : 0;
    facts->present.resize(cells);
    facts->hash.resize(cells);
    std::vector<CellSpan> spans(size_t(parts), CellSpan{b.rows, b.cols, -1, -1});
    term_in_parts(size_t(parts), [&](size_t i) {
        const int r0 = b.rows * int(i) / parts, r1 = b.rows * (int(i) + 1) / parts;
        const int from = r0 * PX, to = r1 * PX;
        const size_t at = size_t(from) * size_t(b.width), end = size_t(to) * size_t(b.width);
        uint8_t* now = colours->data();
        pc_colours_of(px.data() + at, pc, end - at, now + at);
        if (parts > 1)
            for (int r = r0; r < r1; ++r)
                for (int c = 0; c < b.cols; ++c) {
                    const size_t cell    = size_t(r) * size_t(b.cols) + size_t(c);
                    facts->present[cell] = cell_colours(*colours, b.width, r, c);
                    facts->hash[cell]    = cell_hash(*colours, b.width, r, c);
                }
        if (all) return;
        CellSpan& span = spans[i];
        for (int y = from; y < to; ++y) {
            const uint8_t* row  = now + size_t(y) * size_t(b.width);
            const uint8_t* then = s->chosen_from.data() + size_t(y) * size_t(b.width);
            for (int x = 0; x < b.width; ++x) {
                if (row[x] == then[x]) continue;
                const int r = y / PX, c = x / PX;
                span.add({r, c, r, c});
                x = (c + 1) * PX - 1;  // the rest of this cell's row is decided
            }
        }
    });
    if (all) return {0, 0, b.rows - 1, b.cols - 1};
    CellSpan span = spans[0];
    for (const CellSpan& p : spans) span.add(p);
    return span;
}

// The look of a cell from chafa's symbol and colours, in the colours of the pixels under it.
int cell_key(char32_t cp, gint fg_rgb, gint bg_rgb, unsigned present) {
    int fg = nearest_present(uint32_t(fg_rgb), present);
    int bg = nearest_present(uint32_t(bg_rgb), present);
    // One colour: a blank of it, the shortest to write.
    if (cp == FULL) bg = fg;
    if (cp == SPACE) fg = bg;
    if (fg == bg || cp == FULL || cp == SPACE) {
        cp = SPACE;
        fg = bg;
    }
    return term_symbol_key(cp, fg, bg);
}

// The look chafa chose for its canvas cell (col, row), in the colours `present` under it.
int chosen_key(ChafaCanvas* canvas, int col, int row, unsigned present) {
    gint fg_rgb = 0, bg_rgb = 0;
    chafa_canvas_get_raw_colors_at(canvas, col, row, &fg_rgb, &bg_rgb);
    return cell_key(chafa_canvas_get_char_at(canvas, col, row), fg_rgb, bg_rgb, present);
}

// A canvas of chafa's for `cols` x `rows` cells, or null. Chafa's threads are set apart.
ChafaCanvas* new_canvas(ChafaSymbolMap* symbols, int cols, int rows) {
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, cols, rows);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);  // no contrast stretching
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
    chafa_canvas_config_set_work_factor(config, WORK_FACTOR);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    return canvas;
}

// A canvas of `cols` x `rows` cells: an idle one for a whole run, else a new one; null when chafa
// could not make it. Each cell of a canvas drawn again is chosen from its new pixels alone.
ChafaCanvas* take_canvas(bool sextants, int cols, int rows) {
    if (cols == RUN_CELLS && rows == 1) {
        std::lock_guard<std::mutex> lock(g_chafa.idle_lock);
        for (size_t i = 0; i < g_chafa.idle_count; ++i)
            if (g_chafa.idle[i].sextants == sextants) {
                ChafaCanvas* canvas = g_chafa.idle[i].canvas;
                g_chafa.idle[i]     = g_chafa.idle[--g_chafa.idle_count];
                return canvas;
            }
    }
    return new_canvas(symbol_map(sextants), cols, rows);
}

// Done with a canvas: one of a whole run is kept idle, while there is room.
void give_back(ChafaCanvas* canvas, bool sextants, int cols, int rows) {
    if (cols == RUN_CELLS && rows == 1) {
        std::lock_guard<std::mutex> lock(g_chafa.idle_lock);
        if (g_chafa.idle_count < IDLE_CANVASES_MAX) {
            g_chafa.idle[g_chafa.idle_count++] = {canvas, sextants};
            return;
        }
    }
    chafa_canvas_unref(canvas);
}

// A cell of more than one colour, as r * cols + c, and its colours (a bit each).
struct Detailed {
    int cell;
    unsigned present;
};

// Chooses the cells `cells`: they are copied side by side, PACK_COLS to a row, into one image of
// whole cells, which chafa gets at its own size: it then reads no pixel across a cell's edge,
// so each cell gets the symbol it gets in the whole picture. Returns false when chafa could not
// make its canvas.
bool choose_detailed(TermSymbols* s, const std::vector<uint8_t>& colours, const Detailed* cells, int n) {
    const TermPictureBox& b = s->box;
    const int cols = std::min(n, PACK_COLS), rows = (n + cols - 1) / cols;
    const int w = cols * PX, h = rows * PX;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 0);
    for (int i = 0; i < n; ++i) {
        const int r = cells[i].cell / b.cols, c = cells[i].cell % b.cols;
        for (int y = 0; y < PX; ++y) {
            const uint8_t* row = colours.data() + size_t(r * PX + y) * size_t(b.width) + size_t(c * PX);
            uint8_t* o = rgba.data() + (size_t(i / cols * PX + y) * size_t(w) + size_t(i % cols * PX)) * 4;
            for (int x = 0; x < PX; ++x) o = put_rgba(row[x], o);
        }
    }
    ChafaCanvas* canvas = take_canvas(s->sextants, cols, rows);
    if (!canvas) return false;
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), w, h, w * 4);
    for (int i = 0; i < n; ++i)
        s->want[size_t(cells[i].cell)] = chosen_key(canvas, i % cols, i / cols, cells[i].present);
    give_back(canvas, s->sextants, cols, rows);
    return true;
}

// `cells` without those alike in all their pixels to one before them, each of which goes to
// `copies` as (cell, the cell alike kept).
std::vector<Detailed> without_copies(const TermPictureBox& b, const std::vector<uint8_t>& colours,
                                     const std::vector<uint64_t>& hash, const std::vector<Detailed>& cells,
                                     std::vector<std::pair<int, int>>* copies) {
    size_t size = 1;
    while (size < 2 * cells.size()) size <<= 1;
    std::vector<int> slots(size, -1);  // open addressing: indices of `kept`
    std::vector<Detailed> kept;
    kept.reserve(cells.size());
    for (const Detailed& d : cells) {
        const uint64_t h = hash[size_t(d.cell)];
        for (size_t at = size_t(h) & (size - 1);; at = (at + 1) & (size - 1)) {
            const int k = slots[at];
            if (k < 0) {
                slots[at] = int(kept.size());
                kept.push_back(d);
                break;
            }
            const int other = kept[size_t(k)].cell;
            if (hash[size_t(other)] == h && same_pixels(colours, b, other, d.cell)) {
                copies->push_back({d.cell, other});
                break;
            }
        }
    }
    return kept;
}

// Chooses the cells of `span`. A cell of one colour is a blank of it whatever chafa would say;
// the others go to chafa, once for cells alike in all their pixels where the facts of the
// cells are known (chafa's choice for a cell depends on its pixels alone; they are 13 % of a
// Julia picture's at 200 x 60). A large span is worked on in parts side by side: its rows for
// the cells' colours, then the runs of cells of more than one colour, chafa on one thread in
// each (its own threads would be made anew at every call).
// Returns false when chafa could not make its canvas.
bool choose(TermSymbols* s, const std::vector<uint8_t>& colours, const CellFacts& facts,
            const CellSpan& span) {
    const TermPictureBox& b = s->box;
    const int threads       = threads_of(s);
    const int span_rows = span.r1 - span.r0 + 1, span_cells = span_rows * (span.c1 - span.c0 + 1);
    const bool known = !facts.present.empty();
    const int row_parts =
        known || span_cells < PARTS_CELLS_MIN ? 1 : std::max(1, std::min(threads, span_rows));
    std::vector<std::vector<Detailed>> found(static_cast<size_t>(row_parts));
    term_in_parts(size_t(row_parts), [&](size_t i) {
        const int from = span.r0 + span_rows * int(i) / row_parts;
        const int to   = span.r0 + span_rows * (int(i) + 1) / row_parts;
        for (int r = from; r < to; ++r)
            for (int c = span.c0; c <= span.c1; ++c) {
                const unsigned p = known ? facts.present[size_t(r) * size_t(b.cols) + size_t(c)]
                                         : cell_colours(colours, b.width, r, c);
                if (p & (p - 1)) {
                    found[i].push_back({r * b.cols + c, p});
                } else {
                    const int only                                  = __builtin_ctz(p);
                    s->want[size_t(r) * size_t(b.cols) + size_t(c)] = term_symbol_key(SPACE, only, only);
                }
            }
    });
    std::vector<Detailed> detailed = std::move(found[0]);
    for (size_t i = 1; i < found.size(); ++i)
        detailed.insert(detailed.end(), found[i].begin(), found[i].end());
    if (detailed.empty()) return true;
    std::vector<std::pair<int, int>> copies;
    if (known) detailed = without_copies(b, colours, facts.hash, detailed, &copies);
    const int n    = int(detailed.size());
    const int runs = (n + RUN_CELLS - 1) / RUN_CELLS;
    symbol_map(s->sextants);  // made here, read by the runs
    chafa_set_n_threads(1);
    std::vector<char> ok(size_t(runs), 0);
    term_in_parts(size_t(runs), size_t(threads), [&](size_t i) {
        const int from = int(i) * RUN_CELLS, to = std::min(n, from + RUN_CELLS);
        ok[i] = choose_detailed(s, colours, detailed.data() + from, to - from);
    });
    if (!std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; })) return false;
    for (const auto& [cell, alike] : copies) s->want[size_t(cell)] = s->want[size_t(alike)];
    return true;
}

}  // namespace

int term_symbols_choose(TermSymbols* s, const std::vector<uint8_t>& px, const uint8_t pc[16]) {
    const TermPictureBox& b = s->box;
    if (b.rows <= 0 || b.cols <= 0 || px.size() != size_t(b.width) * size_t(b.height)) return 0;
    std::vector<uint8_t>& colours = s->choosing;
    CellFacts facts;
    const CellSpan span = changed_cells(s, px, pc, &colours, &facts);
    if (span.empty()) return 0;
    if (!choose(s, colours, facts, span)) return -1;
    s->chosen_from.swap(colours);
    return (span.r1 - span.r0 + 1) * (span.c1 - span.c0 + 1);
}

std::vector<int> term_symbols_choose_whole(const TermSymbols& s, const std::vector<uint8_t>& px,
                                           const uint8_t pc[16]) {
    const TermPictureBox& b = s.box;
    if (b.rows <= 0 || b.cols <= 0 || px.size() != size_t(b.width) * size_t(b.height)) return {};
    std::vector<uint8_t> colours;
    pc_colours(px, pc, &colours);
    std::vector<uint8_t> rgba(px.size() * 4);
    uint8_t* o = rgba.data();
    for (uint8_t colour : colours) o = put_rgba(colour, o);
    chafa_set_n_threads(s.threads > 0 ? s.threads : -1);
    ChafaCanvas* canvas = new_canvas(symbol_map(s.sextants), b.cols, b.rows);
    if (!canvas) return {};
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), b.width, b.height,
                                 b.width * 4);
    std::vector<int> want(size_t(b.rows) * size_t(b.cols));
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.cols; ++c)
            want[size_t(r) * size_t(b.cols) + size_t(c)] =
                chosen_key(canvas, c, r, cell_colours(colours, b.width, r, c));
    chafa_canvas_unref(canvas);
    return want;
}

int term_symbols_draw(TermSymbols* s, TermText* t, const bool* overlay, std::string* out) {
    const TermPictureBox& b = s->box;
    int written             = 0;
    for (int r = 0; r < b.rows; ++r) {
        const int trow   = b.row + r;
        const int pc_row = trow - t->top;
        for (int c = 0; c < b.cols; ++c) {
            const int tcol     = b.col + c;
            const int pc_col   = tcol - t->left;
            const bool in_text = pc_row >= 0 && pc_row < PC_TEXT_ROWS && pc_col >= 0 && pc_col < PC_TEXT_COLS;
            const size_t cell  = size_t(r) * size_t(b.cols) + size_t(c);
            int& shown         = s->shown[cell];
            if (in_text && overlay && overlay[pc_row * PC_TEXT_COLS + pc_col]) {
                shown = -1;  // the text renderer owns this cell now
                continue;
            }
            const int key = s->want[cell];
            if (key < 0 || shown == key) continue;
            const char32_t cp = char32_t(key >> 8);
            const int fg = key >> 4 & 15, bg = key & 15;
            term_text_move(t, trow, tcol, out);
            // A blank shows its background only: the foreground in force stays.
            term_text_colours(t, cp == SPACE && t->sgr_fg >= 0 ? t->sgr_fg : fg, bg, out);
            append_utf8(cp, out);
            shown = key;
            if (in_text) term_text_forget(t, pc_row, pc_col);
            ++written;
            term_text_written(t, tcol);
        }
    }
    return written;
}
