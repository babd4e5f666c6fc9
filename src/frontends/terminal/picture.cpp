// The graphics plane as a picture in the terminal: the box it fills (4:3, centred), nearest
// neighbour scaling so the mode's few colours stay exact, and the three encodings: sixel, the
// kitty graphics protocol, and coloured half blocks in terminal cells.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontends/terminal/terminal.h"
#include "machine/frontend_kit.h"

namespace {

// Below this many bytes an image is compressed on one thread: starting threads would cost more.
constexpr size_t BAND_BYTES_MIN = 128 << 10;
// Below this many pixels the plane is scaled on one thread.
constexpr size_t SCALE_PART_PIXELS_MIN = 64 << 10;

// One band of a stream compressed in bands: raw deflate blocks, the last band's ending the
// stream, the others ending on a byte boundary (a sync flush) so that the next band's follow.
bool deflate_band(const uint8_t* data, size_t n, bool last, std::vector<uint8_t>* out) {
    z_stream z = {};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out->resize(deflateBound(&z, uLong(n)) + 16);
    z.next_in      = const_cast<Bytef*>(data);
    z.avail_in     = uInt(n);
    z.next_out     = out->data();
    z.avail_out    = uInt(out->size());
    const int done = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok  = last ? done == Z_STREAM_END : done == Z_OK && z.avail_in == 0;
    out->resize(out->size() - z.avail_out);
    deflateEnd(&z);
    return ok;
}

}  // namespace

// `data` as one zlib stream (what compress2 makes), compressed at the fastest level. A large
// buffer is cut into up to `threads` bands compressed side by side and joined: one header,
// the bands' blocks in order, the Adler-32 of the whole.
bool term_zlib_compress(const std::vector<uint8_t>& data, int threads, std::vector<uint8_t>* out) {
    const size_t bands = std::min<size_t>(size_t(std::max(threads, 1)), data.size() / BAND_BYTES_MIN + 1);
    if (bands <= 1) {
        uLongf zlen = compressBound(uLong(data.size()));
        out->resize(zlen);
        if (compress2(out->data(), &zlen, data.data(), uLong(data.size()), Z_BEST_SPEED) != Z_OK)
            return false;
        out->resize(zlen);
        return true;
    }
    std::vector<std::vector<uint8_t>> parts(bands);
    std::vector<uLong> sums(bands);
    std::vector<char> ok(bands, 0);
    const size_t step = (data.size() + bands - 1) / bands;
    auto band         = [&](size_t i) {
        const size_t from = std::min(data.size(), i * step), to = std::min(data.size(), from + step);
        sums[i] = adler32(adler32(0, nullptr, 0), data.data() + from, uInt(to - from));
        ok[i]   = deflate_band(data.data() + from, to - from, i + 1 == bands, &parts[i]);
    };
    term_in_parts(bands, band);
    out->assign({0x78, 0x01});  // deflate, 32 KiB window, fastest level
    uLong sum = adler32(0, nullptr, 0);
    for (size_t i = 0; i < bands; ++i) {
        if (!ok[i]) return false;
        out->insert(out->end(), parts[i].begin(), parts[i].end());
        const size_t from = std::min(data.size(), i * step), to = std::min(data.size(), from + step);
        sum = adler32_combine(sum, sums[i], z_off_t(to - from));
    }
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(sum >> shift));
    return true;
}

const char* const TERM_GRAPHICS_NAMES[TERM_GFX_COUNT] = {"symbols", "sixel", "kitty", "iterm", "halfblocks"};

TermPictureBox term_picture_box(TermGraphics g, int term_rows, int term_cols, int cell_w, int cell_h,
                                bool reserve_last) {
    TermPictureBox b{};
    const int rows = std::max(1, term_rows - (reserve_last ? 1 : 0));
    const int cols = std::max(1, term_cols);
    // Without a reported cell size, assume the common 1:2 cell of 8 x 16 pixels.
    const int cw = cell_w > 0 ? cell_w : 8;
    const int ch = cell_h > 0 ? cell_h : 16;
    if (g == TERM_GFX_SYMBOLS || g == TERM_GFX_HALF_BLOCKS) {
        // Physical width : height = cols * cw : rows * ch must be 4 : 3.
        b.rows = rows;
        b.cols = int((int64_t(rows) * ch * 4 + int64_t(cw) * 3 / 2) / (int64_t(cw) * 3));
        if (b.cols > cols) {
            b.cols = cols;
            b.rows = std::max(1, int((int64_t(cols) * cw * 3 + ch * 2) / (int64_t(ch) * 4)));
        }
        const bool halves = g == TERM_GFX_HALF_BLOCKS;
        b.width           = halves ? b.cols : b.cols * TERM_SYMBOL_CELL_PX;
        b.height          = halves ? 2 * b.rows : b.rows * TERM_SYMBOL_CELL_PX;
    } else {
        const KitSize fit = kit_fit_4_3(int64_t(cols) * cw, int64_t(rows) * ch);
        b.width           = int(fit.w);
        b.height          = int(fit.h);
        b.cols            = std::min(cols, (b.width + cw - 1) / cw);
        b.rows            = std::min(rows, (b.height + ch - 1) / ch);
    }
    b.row = (rows - b.rows) / 2;
    b.col = (cols - b.cols) / 2;
    return b;
}

TermPictureBox term_picture_fit(const TermPictureBox& b, int max_w, int max_h, int cell_w, int cell_h) {
    if (max_w <= 0 || max_h <= 0 || (b.width <= max_w && b.height <= max_h)) return b;
    const int cw     = cell_w > 0 ? cell_w : 8;
    const int ch     = cell_h > 0 ? cell_h : 16;
    TermPictureBox f = b;
    f.width          = std::min(b.width, int(kit_fit_4_3(max_w, max_h).w));
    f.height         = int(kit_height_4_3(f.width));
    f.cols           = std::min(b.cols, (f.width + cw - 1) / cw);
    f.rows           = std::min(b.rows, (f.height + ch - 1) / ch);
    f.row            = b.row + (b.rows - f.rows) / 2;
    f.col            = b.col + (b.cols - f.cols) / 2;
    return f;
}

TermPictureBox term_picture_place(TermGraphics g, int term_rows, int term_cols, int cell_w, int cell_h,
                                  int max_w, int max_h) {
    const bool sixel = g == TERM_GFX_SIXEL;
    TermPictureBox b =
        term_picture_box(g, term_rows, term_cols, cell_w, cell_h, sixel || g == TERM_GFX_ITERM);
    if (g == TERM_GFX_ITERM) {
        // Whole cells of pixels: a rectangle of cells sent alone is then scaled by the terminal
        // pixel for pixel as the whole picture was, and a window's cells come back seamless.
        b.width  = b.cols * (cell_w > 0 ? cell_w : 8);
        b.height = b.rows * (cell_h > 0 ? cell_h : 16);
    }
    return sixel ? term_picture_fit(b, max_w, max_h, cell_w, cell_h) : b;
}

void term_scale_plane(const uint8_t (*plane)[PC_PLANE_WIDTH], int src_w, int src_h, int w, int h,
                      std::vector<uint8_t>* out, int threads) {
    out->resize(size_t(w) * size_t(h));
    if (w <= 0 || h <= 0) return;
    std::vector<int> xs(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) xs[size_t(x)] = int(int64_t(x) * src_w / w);
    // A large picture in bands of rows side by side.
    const int parts = std::max(1, std::min({threads, h, int(out->size() / SCALE_PART_PIXELS_MIN)}));
    term_in_parts(size_t(parts), [&](size_t i) {
        const int from_y = h * int(i) / parts, to_y = h * (int(i) + 1) / parts;
        uint8_t* dst  = out->data() + size_t(from_y) * size_t(w);
        int last_from = -1;
        for (int y = from_y; y < to_y; ++y, dst += w) {
            const int from = int(int64_t(y) * src_h / h);
            // A row made from the same plane row as the one above is a copy of it.
            if (from == last_from) {
                std::memcpy(dst, dst - w, size_t(w));
                continue;
            }
            last_from          = from;
            const uint8_t* src = plane[from];
            for (int x = 0; x < w; ++x) dst[x] = src[xs[size_t(x)]];
        }
    });
}

namespace {
void append_int(std::string* out, int v) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%d", v);
    out->append(buf, size_t(n));
}

// A run of one sixel character, with the repeat form where it is shorter.
void sixel_run(std::string* out, char ch, int count) {
    if (count <= 0) return;
    if (count > 3) {
        out->push_back('!');
        append_int(out, count);
        out->push_back(ch);
    } else {
        out->append(size_t(count), ch);
    }
}

int percent(uint8_t v) { return (v * 100 + 127) / 255; }

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof BASE64 == 65);
}  // namespace

void term_base64(const uint8_t* data, size_t n, std::string* out) {
    out->reserve(out->size() + (n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out->push_back(BASE64[v >> 18]);
        out->push_back(BASE64[(v >> 12) & 63]);
        out->push_back(BASE64[(v >> 6) & 63]);
        out->push_back(BASE64[v & 63]);
    }
    if (i < n) {
        uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0);
        out->push_back(BASE64[v >> 18]);
        out->push_back(BASE64[(v >> 12) & 63]);
        out->push_back(i + 1 < n ? BASE64[(v >> 6) & 63] : '=');
        out->push_back('=');
    }
}

namespace {

// Below this many pixels a sixel image is made on one thread.
constexpr size_t SIXEL_PART_PIXELS_MIN = 256 << 10;

// The sixel bands of rows `from` (a multiple of 6) up to `to` of the `w`-wide pixels.
void sixel_bands(const std::vector<uint8_t>& px, int w, int from, int to, std::string* out) {
    std::vector<uint8_t> bits(size_t(w) * 16);
    for (int y0 = from; y0 < to; y0 += 6) {
        std::fill(bits.begin(), bits.end(), 0);
        bool band_used[16] = {};
        for (int k = 0; k < 6 && y0 + k < to; ++k) {
            const uint8_t* row = px.data() + size_t(y0 + k) * size_t(w);
            for (int x = 0; x < w; ++x) {
                if (row[x] == TERM_PX_HOLE) continue;  // no colour paints it
                int c = row[x] & 15;
                bits[size_t(c) * size_t(w) + size_t(x)] |= uint8_t(1 << k);
                band_used[c] = true;
            }
        }
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if (!band_used[c]) continue;
            if (!first) out->push_back('$');
            first = false;
            out->push_back('#');
            append_int(out, c);
            const uint8_t* b = bits.data() + size_t(c) * size_t(w);
            // Trailing empty sixels need not be sent.
            int end = w;
            while (end > 0 && b[end - 1] == 0) --end;
            int x = 0;
            while (x < end) {
                int run = 1;
                while (x + run < end && b[x + run] == b[x]) ++run;
                sixel_run(out, char(63 + b[x]), run);
                x += run;
            }
        }
        out->push_back('-');
    }
}

}  // namespace

void term_sixel_encode(const std::vector<uint8_t>& px, int w, int h, const TermRgb pal[16], std::string* out,
                       int threads) {
    // P1 9: square pixels; P2 1: pixels not painted keep what is there (every pixel is painted).
    out->append("\x1bP9;1q\"1;1;");
    append_int(out, w);
    out->push_back(';');
    append_int(out, h);
    bool used[16] = {};
    for (uint8_t v : px)
        if (v != TERM_PX_HOLE) used[v & 15] = true;
    for (int c = 0; c < 16; ++c) {
        if (!used[c]) continue;
        out->push_back('#');
        append_int(out, c);
        out->append(";2;");
        append_int(out, percent(pal[c].r));
        out->push_back(';');
        append_int(out, percent(pal[c].g));
        out->push_back(';');
        append_int(out, percent(pal[c].b));
    }
    // Bands of six rows are independent: a large picture's are made side by side.
    const int bands = (h + 5) / 6;
    const int parts = std::max(1, std::min(threads, int(px.size() / SIXEL_PART_PIXELS_MIN)));
    if (parts <= 1) {
        sixel_bands(px, w, 0, h, out);
    } else {
        std::vector<std::string> pieces(static_cast<size_t>(parts));
        term_in_parts(size_t(parts), [&](size_t i) {
            const int from = bands * int(i) / parts * 6, to = std::min(h, bands * (int(i) + 1) / parts * 6);
            sixel_bands(px, w, from, to, &pieces[i]);
        });
        for (const std::string& part : pieces) out->append(part);
    }
    out->append("\x1b\\");
}

bool term_kitty_encode(const std::vector<uint8_t>& px, int w, int h, int cols, int rows,
                       const TermRgb pal[16], int id, std::string* out, int threads) {
    if (px.size() != size_t(w) * size_t(h)) return false;
    const bool holes = std::find(px.begin(), px.end(), TERM_PX_HOLE) != px.end();
    // A PNG of the mode's palette: a pixel takes half a byte (a byte with holes) in place of the
    // three or four of RGB, so there is that much less to deflate, send and take in.
    thread_local std::vector<uint8_t> png;
    if (!term_png_encode(px.data(), 0, 0, w, h, w, pal, &png, threads, holes)) return false;
    std::string data;
    term_base64(png.data(), png.size(), &data);
    // Chunks of at most 4096 base64 bytes; the first carries the keys. q=2: no replies. C=1: the
    // cursor stays. z=1 puts the picture above the text: cells shown over it are transparent
    // holes in it, so the window there is opaque (below the text, cell backgrounds do not cover
    // the picture in every version).
    constexpr size_t CHUNK = 4096;
    for (size_t at = 0; at < data.size() || at == 0; at += CHUNK) {
        const bool last = at + CHUNK >= data.size();
        out->append("\x1b_G");
        if (at == 0) {
            out->append("a=T,f=100,q=2,C=1,z=1,p=1,i=");
            append_int(out, id);
            if (cols > 0 && rows > 0) {
                out->append(",c=");
                append_int(out, cols);
                out->append(",r=");
                append_int(out, rows);
            }
            out->push_back(',');
        }
        out->append(last ? "m=0;" : "m=1;");
        out->append(data, at, std::min(CHUNK, data.size() - at));
        out->append("\x1b\\");
        if (data.empty()) break;
    }
    return true;
}

void term_symbols_reset(TermSymbols* s, const TermPictureBox& box) {
    s->box = box;
    s->shown.assign(size_t(box.rows) * size_t(box.cols), -1);
    s->want.assign(size_t(box.rows) * size_t(box.cols), -1);
    s->chosen_from.clear();
    s->sextants = true;
    s->threads  = 1;
}

int term_symbols_render(TermSymbols* s, TermText* t, const std::vector<uint8_t>& px, const uint8_t pc[16],
                        const bool* overlay, std::string* out) {
    const TermPictureBox& b = s->box;
    int written             = 0;
    for (int r = 0; r < b.rows; ++r) {
        const int trow        = b.row + r;
        const int pc_row      = trow - t->top;
        const uint8_t* top    = px.data() + size_t(2 * r) * size_t(b.width);
        const uint8_t* bottom = top + b.width;
        for (int c = 0; c < b.cols; ++c) {
            const int tcol     = b.col + c;
            const int pc_col   = tcol - t->left;
            const bool in_text = pc_row >= 0 && pc_row < PC_TEXT_ROWS && pc_col >= 0 && pc_col < PC_TEXT_COLS;
            int& shown         = s->shown[size_t(r) * size_t(b.cols) + size_t(c)];
            if (in_text && overlay && overlay[pc_row * PC_TEXT_COLS + pc_col]) {
                shown = -1;  // the text renderer owns this cell now
                continue;
            }
            const int fg  = pc[top[c] & 15];
            const int bg  = pc[bottom[c] & 15];
            const int key = fg * 16 + bg;
            if (shown == key) continue;
            term_text_move(t, trow, tcol, out);
            if (fg == bg) {
                term_text_colours(t, t->sgr_fg >= 0 ? t->sgr_fg : fg, bg, out);
                out->push_back(' ');
            } else {
                term_text_colours(t, fg, bg, out);
                out->append("\xe2\x96\x80");  // upper half block
            }
            shown = key;
            if (in_text) term_text_forget(t, pc_row, pc_col);
            ++written;
            term_text_written(t, tcol);
        }
    }
    return written;
}
