// The emulated PC: video (text memory, graphics plane, cursor, scrolling, CGA colour registers),
// equipment and BIOS data, the keyboard queue, printer and console output, DOS memory blocks and
// the program heap, pauses, and the run of a program on a front end.
// Text cells are (row, col) from the top left; pixels (x, y) from the top left, y downwards.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/pc.h"
#include "machine/private/pc_internal.h"

PcState g_pc;

namespace {

// Index into the mode table by mode number (-1: no plane), so a dot costs one look-up, not a
// search.
constexpr std::array<int8_t, 256> make_mode_index(void) {
    std::array<int8_t, 256> index{};
    index.fill(-1);
    for (size_t i = 0; i < std::size(PC_VIDEO_MODES); ++i) index[PC_VIDEO_MODES[i].number] = int8_t(i);
    return index;
}
constexpr std::array<int8_t, 256> MODE_INDEX = make_mode_index();

const PcVideoMode* mode_info(uint8_t mode) {
    const int i = MODE_INDEX[mode];
    return i < 0 ? nullptr : &PC_VIDEO_MODES[i];
}

constexpr uint8_t ATTR_NORMAL = 0x07;
constexpr int CELLS           = PC_TEXT_ROWS * PC_TEXT_COLS;

bool graphics_mode(void) {
    const PcVideoMode* m = mode_info(g_pc.video_mode);
    return m != nullptr;
}

void mark_change(void) { ++g_pc.change_count; }

void mark_cell(int cell) {
    g_pc.text_dirty[cell] = true;
    g_pc.text_any_dirty   = true;
    if (graphics_mode()) g_pc.overlay[cell] = true;
}

void mark_plane_columns(int x0, int x1) {
    g_pc.plane_dirty = true;
    if (g_pc.plane_dirty_x0 > g_pc.plane_dirty_x1) {
        g_pc.plane_dirty_x0 = x0;
        g_pc.plane_dirty_x1 = x1;
    } else {
        g_pc.plane_dirty_x0 = std::min(g_pc.plane_dirty_x0, x0);
        g_pc.plane_dirty_x1 = std::max(g_pc.plane_dirty_x1, x1);
    }
}

void put_cell(int row, int col, uint8_t ch, uint8_t attr) {
    int cell                = row * PC_TEXT_COLS + col;
    g_pc.text[cell * 2]     = ch;
    g_pc.text[cell * 2 + 1] = attr;
    mark_cell(cell);
}

void clear_text(uint8_t attr) {
    for (int cell = 0; cell < CELLS; ++cell) {
        g_pc.text[cell * 2]     = ' ';
        g_pc.text[cell * 2 + 1] = attr;
        g_pc.text_dirty[cell]   = true;
    }
    g_pc.text_any_dirty = true;
}

// The whole plane 0, writing only the rows that may hold a dot: writing zeros over memory never
// touched would cost the first touch of each of its pages (55 of them, before main, in every
// program), where a picture touches only the rows of its mode, and only while it is drawn.
void clear_plane(void) {
    const int rows = std::clamp(g_pc.plane_rows_set, 0, PC_PLANE_HEIGHT);
    std::memset(g_pc.plane, 0, static_cast<size_t>(rows) * PC_PLANE_WIDTH);
    g_pc.plane_rows_set = 0;
}

// Forcing an out-of-order or oversized rectangle into the screen, as the BIOS clips it.
bool clip_rect(uint8_t& top, uint8_t& left, uint8_t& bottom, uint8_t& right) {
    bottom = std::min<uint8_t>(bottom, PC_TEXT_ROWS - 1);
    right  = std::min<uint8_t>(right, PC_TEXT_COLS - 1);
    return top <= bottom && left <= right;
}

void free_all_blocks(void) {
    for (auto& [block, paragraphs] : g_pc.dos_blocks) ::operator delete(block, std::align_val_t(16));
    g_pc.dos_blocks.clear();
    for (auto& [block, bytes] : g_pc.heap_blocks) std::free(block);
    g_pc.heap_blocks.clear();
}

// One fault-injection counter: -1 never fails; n > 0 lets n more succeed; 0 fails once.
bool fault_due(int64_t& counter) {
    if (counter < 0) return false;
    if (counter == 0) {
        counter = -1;
        return true;
    }
    --counter;
    return false;
}

// The same for a counter that threads other than the program's may count down at once.
bool fault_due_atomic(int64_t& counter) {
    std::atomic_ref<int64_t> shared(counter);
    int64_t now = shared.load(std::memory_order_relaxed);
    while (now >= 0) {
        if (shared.compare_exchange_weak(now, now == 0 ? -1 : now - 1, std::memory_order_relaxed))
            return now == 0;
    }
    return false;
}

void advance_line(void) {
    if (g_pc.cursor_row + 1 >= PC_TEXT_ROWS) {
        pc_bios_scroll_up(1, ATTR_NORMAL, 0, 0, PC_TEXT_ROWS - 1, PC_TEXT_COLS - 1);
        g_pc.cursor_row = PC_TEXT_ROWS - 1;
    } else {
        ++g_pc.cursor_row;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle.
// ---------------------------------------------------------------------------------------------
namespace {
// Everything of pc_reset but the print job files, whose record has its start state at program
// start anyway and may not be constructed yet when the machine starts (end of this file).
void reset_machine(const PcFrontEnd* frontend) {
    free_all_blocks();
    pc_files_reset();  // closes the handle of a print job still open too

    g_pc.frontend  = frontend != nullptr ? frontend : &pc_frontend_headless;
    g_pc.equipment = PC_EQUIP_VIDEO_COLOUR80;
    g_pc.bios_0087 = 0;

    g_pc.video_mode = PC_TEXT_MODE;
    clear_plane();
    clear_text(ATTR_NORMAL);
    g_pc.cga_palette    = 0;
    g_pc.cga_background = 0;
    g_pc.cursor_row     = 0;
    g_pc.cursor_col     = 0;
    g_pc.cursor_start   = 6;
    g_pc.cursor_end     = 7;
    g_pc.status_toggle  = 0;
    std::memset(g_pc.overlay, 0, sizeof g_pc.overlay);

    g_pc.plane_dirty        = true;
    g_pc.plane_dirty_x0     = 0;
    g_pc.plane_dirty_x1     = PC_PLANE_WIDTH - 1;
    g_pc.mode_changed       = true;
    g_pc.cursor_dirty       = true;
    g_pc.change_count       = 0;
    g_pc.vram_cells_read    = 0;
    g_pc.vram_cells_written = 0;

    g_pc.keys.clear();
    g_pc.key_head = 0;
    g_pc.printer.clear();
    g_pc.console_out.clear();
    g_pc.console_since_key = 0;
    g_pc.bells             = 0;

    g_pc.paragraphs_total   = PC_DEFAULT_PARAGRAPHS;
    g_pc.paragraphs_used    = 0;
    g_pc.dos_alloc_fail_at  = -1;
    g_pc.heap_alloc_fail_at = -1;
    g_pc.heap_bytes_live    = 0;
    g_pc.paused_us          = 0;

    g_pc.files        = &pc_file_service_host;
    g_pc.write_budget = -1;
    g_pc.printer_sink = nullptr;
    g_pc.notice_sink  = nullptr;
}
}  // namespace

void pc_reset(const PcFrontEnd* frontend) {
    reset_machine(frontend);
    printer_files_reset();
}

namespace {
// Stops the front end however the program ends, with what it wrote since the last key.
struct StopGuard {
    ~StopGuard() {
        size_t from = std::min(g_pc.console_since_key, g_pc.console_out.size());
        g_pc.frontend->stop(g_pc.console_out.substr(from));
    }
};
}  // namespace

int pc_run(int (*program)(void)) {
    if (g_pc.frontend == nullptr) g_pc.frontend = &pc_frontend_headless;
    int started = g_pc.frontend->start();
    if (started != 0) return started;
    StopGuard guard;
    try {
        return program();
    } catch (const PcExit& e) {
        return e.status;
    }
}

void pc_exit(int status) { throw PcExit{status}; }

// ---------------------------------------------------------------------------------------------
// BIOS video.
// ---------------------------------------------------------------------------------------------
void pc_bios_set_mode(uint8_t mode) {
    // Bit 7 of the mode number asks the BIOS to keep the screen; the program never uses it.
    mode &= 0x7F;
    g_pc.video_mode = mode;
    clear_text(ATTR_NORMAL);
    clear_plane();
    std::memset(g_pc.overlay, 0, sizeof g_pc.overlay);
    g_pc.cursor_row   = 0;
    g_pc.cursor_col   = 0;
    g_pc.mode_changed = true;
    g_pc.cursor_dirty = true;
    mark_plane_columns(0, PC_PLANE_WIDTH - 1);
    mark_change();
}

uint8_t pc_bios_get_mode(void) { return g_pc.video_mode; }

void pc_bios_set_cursor_shape(uint8_t start, uint8_t end) {
    g_pc.cursor_start = start;
    g_pc.cursor_end   = end;
    g_pc.cursor_dirty = true;
    mark_change();
}

void pc_bios_set_cursor(uint8_t row, uint8_t col) {
    g_pc.cursor_row   = row;
    g_pc.cursor_col   = col;
    g_pc.cursor_dirty = true;
    mark_change();
}

void pc_bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                       uint8_t right) {
    if (!clip_rect(top, left, bottom, right)) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
    for (int row = top; row <= bottom; ++row) {
        int from = row + lines;
        for (int col = left; col <= right; ++col) {
            if (from <= bottom) {
                int src = (from * PC_TEXT_COLS + col) * 2;
                put_cell(row, col, g_pc.text[src], g_pc.text[src + 1]);
            } else {
                put_cell(row, col, ' ', attr);
            }
        }
    }
    mark_change();
}

void pc_bios_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                         uint8_t right) {
    if (!clip_rect(top, left, bottom, right)) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
    for (int row = bottom; row >= top; --row) {
        int from = row - lines;
        for (int col = left; col <= right; ++col) {
            if (from >= top) {
                int src = (from * PC_TEXT_COLS + col) * 2;
                put_cell(row, col, g_pc.text[src], g_pc.text[src + 1]);
            } else {
                put_cell(row, col, ' ', attr);
            }
        }
    }
    mark_change();
}

void pc_bios_set_colour(uint8_t bh, uint8_t bl) {
    if (bh == 0) {
        g_pc.cga_background = bl & 0x0F;
    } else if (bh == 1) {
        g_pc.cga_palette = bl & 0x01;
    } else {
        return;
    }
    mark_plane_columns(0, PC_PLANE_WIDTH - 1);
    mark_change();
}

void pc_bios_write_dot(uint16_t x, uint16_t y, uint8_t colour) {
    const PcVideoMode* m = mode_info(g_pc.video_mode);
    if (m == nullptr || x >= m->columns || y >= m->rows) return;
    uint8_t value = colour & m->colour_mask;
    if (g_pc.plane[y][x] == value) return;
    g_pc.plane[y][x]    = value;
    g_pc.plane_rows_set = std::max(g_pc.plane_rows_set, y + 1);
    mark_plane_columns(x, x);
    mark_change();
}

namespace {

// One row of a block: `count` dots from `from` into `row` from column x0, masked to `mask`. Adds
// the dots that changed to *changed and marks in changed_columns (bit j of word j / 32: column
// x0 + j of the block) the columns where one did. A row known to be all 0 (`blank`) is not read:
// memory never touched would be mapped for the read and then again for the write.
void write_dot_row(uint8_t* row, const uint8_t* from, int count, uint8_t mask, bool blank, uint64_t* changed,
                   uint32_t* changed_columns) {
    int j = 0;
#if defined(__SSE2__)
    const __m128i mode_bits = _mm_set1_epi8(static_cast<char>(mask));
    for (; j + 16 <= count; j += 16) {
        __m128i* dots     = reinterpret_cast<__m128i*>(row + j);
        const __m128i old = blank ? _mm_setzero_si128() : _mm_loadu_si128(dots);
        const __m128i value =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j)), mode_bits);
        const uint32_t differs =
            ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(old, value))) & 0xFFFFu;
        *changed += static_cast<uint64_t>(__builtin_popcount(differs));
        changed_columns[j / 32] |= differs << (j % 32);
        _mm_storeu_si128(dots, value);
    }
#endif
    for (; j < count; ++j) {
        const uint8_t value = from[j] & mask;
        const bool differs  = (blank ? 0 : row[j]) != value;
        *changed += differs;
        changed_columns[j / 32] |= static_cast<uint32_t>(differs) << (j % 32);
        row[j] = value;
    }
}

// Rows r0 to r1 - 1 of one column of a block (dots[r * stride]) into plane column x from row y;
// counts as write_dot_row does (plane rows from `blank_from` on are all 0 and not read), marking
// bit `bit` of *changed_columns.
void write_dot_column(int x, int y, const uint8_t* dots, size_t stride, int r0, int r1, uint8_t mask,
                      int blank_from, uint64_t* changed, uint32_t* changed_columns, int bit) {
    uint64_t differs = 0;
    for (int r = r0; r < r1; ++r) {
        uint8_t& dot        = g_pc.plane[y + r][x];
        const uint8_t value = dots[static_cast<size_t>(r) * stride] & mask;
        differs += (y + r >= blank_from ? 0 : dot) != value;
        dot = value;
    }
    *changed += differs;
    if (differs != 0) *changed_columns |= 1u << bit;
}

// Narrower blocks than this go column by column: row by row, a row of a few dots costs as much
// as one of sixteen.
constexpr int FEWEST_BY_ROWS = 4;

}  // namespace

void pc_write_dot_block(int x, int y, int columns, int rows, const uint8_t* dots, size_t stride) {
    const PcVideoMode* m = mode_info(g_pc.video_mode);
    if (m == nullptr || columns <= 0 || rows <= 0) return;
    // Only the part of the block inside the screen: columns j0 to j1 - 1, rows r0 to r1 - 1.
    const int j0 = std::max(0, -x);
    const int j1 = std::min(columns, m->columns - x);
    const int r0 = std::max(0, -y);
    const int r1 = std::min(rows, m->rows - y);
    if (j0 >= j1 || r0 >= r1) return;
    uint32_t changed_columns[PC_PLANE_WIDTH / 32 + 1] = {};
    uint64_t changed                                  = 0;
    const int blank_from                              = g_pc.plane_rows_set;
    g_pc.plane_rows_set                               = std::max(blank_from, y + r1);
    if (j1 - j0 < FEWEST_BY_ROWS) {
        for (int j = j0; j < j1; ++j)
            write_dot_column(x + j, y, dots + j, stride, r0, r1, m->colour_mask, blank_from, &changed,
                             &changed_columns[0], j - j0);
    } else {
        for (int r = r0; r < r1; ++r)
            write_dot_row(&g_pc.plane[y + r][x + j0], dots + static_cast<size_t>(r) * stride + j0, j1 - j0,
                          m->colour_mask, y + r >= blank_from, &changed, changed_columns);
    }
    if (changed == 0) return;
    // The span of the columns that changed, as marking each of them would leave it.
    int first = -1, last = -1;
    for (int w = 0; w <= (j1 - j0 - 1) / 32; ++w) {
        if (changed_columns[w] == 0) continue;
        if (first < 0) first = w * 32 + __builtin_ctz(changed_columns[w]);
        last = w * 32 + 31 - __builtin_clz(changed_columns[w]);
    }
    mark_plane_columns(x + j0 + first, x + j0 + last);
    g_pc.change_count += changed;
}

uint8_t pc_bios_read_dot(uint16_t x, uint16_t y) {
    const PcVideoMode* m = mode_info(g_pc.video_mode);
    if (m == nullptr || x >= m->columns || y >= m->rows) return 0;
    return g_pc.plane[y][x];
}

void pc_bios_read_dots_down(uint16_t x, int y_first, uint8_t* colours, int count) {
    // The rows of the column that lie on the screen, the rest 0: the test made once, not per dot.
    const PcVideoMode* m  = mode_info(g_pc.video_mode);
    const int64_t first   = y_first;
    const int64_t on_from = m != nullptr && x < m->columns ? std::clamp<int64_t>(-first, 0, count) : count;
    const int64_t on_to =
        m != nullptr && x < m->columns ? std::clamp<int64_t>(m->rows - first, on_from, count) : count;
    for (int64_t i = 0; i < on_from; ++i) colours[i] = 0;
    for (int64_t i = on_from; i < on_to; ++i) colours[i] = g_pc.plane[first + i][x];
    for (int64_t i = on_to; i < count; ++i) colours[i] = 0;
}

void pc_read_dot_block_down(uint16_t x, int y_first, int columns, int count, uint8_t* colours) {
    if (columns <= 0 || count <= 0) return;
    const PcVideoMode* m = mode_info(g_pc.video_mode);
    const bool inside =
        m != nullptr && y_first >= 0 && y_first <= m->rows - count && x <= m->columns - columns;
    if (!inside) {
        for (int j = 0; j < columns; ++j)
            pc_bios_read_dots_down(static_cast<uint16_t>(x + j), y_first,
                                   colours + static_cast<size_t>(j) * count, count);
        return;
    }
    // Across the rows 32 columns at a time: each row's dots are one read of a cache line, and the
    // 32 runs being filled stay in the first-level cache.
    constexpr int TILE = 32;
    const size_t run   = static_cast<size_t>(count);
    for (int j0 = 0; j0 < columns; j0 += TILE) {
        const int n = std::min(TILE, columns - j0);
        for (int i = 0; i < count; ++i) {
            const uint8_t* row = &g_pc.plane[y_first + i][x + j0];
            uint8_t* to        = colours + static_cast<size_t>(j0) * run + static_cast<size_t>(i);
            for (int j = 0; j < n; ++j) to[static_cast<size_t>(j) * run] = row[j];
        }
    }
}

uint16_t pc_bios_equipment(void) { return g_pc.equipment; }

uint8_t pc_bios_data_byte(uint16_t offset) {
    switch (offset) {
        case 0x49:
            return g_pc.video_mode;
        case 0x4A:
            return PC_TEXT_COLS;
        case 0x50:
            return g_pc.cursor_col;
        case 0x51:
            return g_pc.cursor_row;
        case 0x60:
            return g_pc.cursor_end;
        case 0x61:
            return g_pc.cursor_start;
        case 0x84:
            return PC_TEXT_ROWS - 1;
        case 0x87:
            return g_pc.bios_0087;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Text video memory and the status port.
// ---------------------------------------------------------------------------------------------
namespace {
// The part of a transfer that lies inside the text screen; both segments reach the one screen.
size_t vram_span(uint16_t segment, uint16_t offset, size_t bytes) {
    if (segment != PC_SEGMENT_COLOUR && segment != PC_SEGMENT_MONO) return 0;
    if (offset >= PC_TEXT_BYTES) return 0;
    return std::min<size_t>(bytes, PC_TEXT_BYTES - offset);
}
}  // namespace

void pc_vram_read(uint16_t segment, uint16_t offset, void* dst, size_t bytes) {
    size_t span = vram_span(segment, offset, bytes);
    std::memcpy(dst, g_pc.text + offset, span);
    // Beyond the screen the adapter's memory reads as nothing the program put there.
    if (span < bytes) std::memset(static_cast<uint8_t*>(dst) + span, 0, bytes - span);
    g_pc.vram_cells_read += (bytes + 1) / 2;
}

void pc_vram_write(uint16_t segment, uint16_t offset, const void* src, size_t bytes) {
    size_t span         = vram_span(segment, offset, bytes);
    const uint8_t* from = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i < span; ++i) {
        size_t at     = offset + i;
        g_pc.text[at] = from[i];
        mark_cell(static_cast<int>(at / 2));
    }
    g_pc.vram_cells_written += (bytes + 1) / 2;
    if (span > 0) mark_change();
}

uint8_t pc_port_in(uint16_t port) {
    if (port == PC_PORT_COLOUR_STATUS || port == PC_PORT_MONO_STATUS) {
        g_pc.status_toggle ^= 1;
        // Bit 3 (vertical retrace) follows bit 0, so either kind of wait ends.
        return static_cast<uint8_t>(g_pc.status_toggle ? 0x09 : 0x00);
    }
    return 0xFF;
}

// ---------------------------------------------------------------------------------------------
// DOS: console, printer, keyboard.
// ---------------------------------------------------------------------------------------------
void pc_dos_putc(uint8_t ch) {
    g_pc.console_out += static_cast<char>(ch);
    // A hidden or off-screen cursor writes from the last line.
    if (g_pc.cursor_row >= PC_TEXT_ROWS) g_pc.cursor_row = PC_TEXT_ROWS - 1;
    if (g_pc.cursor_col >= PC_TEXT_COLS) {
        g_pc.cursor_col = 0;
        advance_line();
    }
    switch (ch) {
        case 7:
            pc_bell();
            return;
        case 8:
            if (g_pc.cursor_col > 0) --g_pc.cursor_col;
            break;
        case 10:
            advance_line();
            break;
        case 13:
            g_pc.cursor_col = 0;
            break;
        default:
            put_cell(g_pc.cursor_row, g_pc.cursor_col, ch, ATTR_NORMAL);
            if (++g_pc.cursor_col >= PC_TEXT_COLS) {
                g_pc.cursor_col = 0;
                advance_line();
            }
            break;
    }
    g_pc.cursor_dirty = true;
    mark_change();
}

void pc_dos_puts(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) pc_dos_putc(static_cast<uint8_t>(*p));
}

void pc_dos_printer(uint8_t byte) {
    g_pc.printer += static_cast<char>(byte);
    if (g_pc.printer_sink != nullptr) g_pc.printer_sink(byte);
}

int pc_dos_getc(void) {
    g_pc.frontend->present(true);
    while (pc_keys_pending() == 0) {
        if (!g_pc.frontend->poll_input(-1) && pc_keys_pending() == 0) throw PcStarved{};
    }
    uint8_t byte = g_pc.keys[g_pc.key_head++];
    if (g_pc.key_head == g_pc.keys.size()) {
        g_pc.keys.clear();
        g_pc.key_head = 0;
    }
    g_pc.console_since_key = g_pc.console_out.size();
    return byte;
}

bool pc_dos_key_ready(void) {
    g_pc.frontend->present(false);
    g_pc.frontend->poll_input(0);
    return pc_keys_pending() > 0;
}

void pc_key_feed(uint8_t byte) { g_pc.keys.push_back(byte); }

void pc_key_feed_code(int key_code) {
    if (key_code >= 0 && key_code < 256) {
        pc_key_feed(static_cast<uint8_t>(key_code));
    } else {
        pc_key_feed(0);
        pc_key_feed(static_cast<uint8_t>((key_code - 256) & 0xFF));
    }
}

size_t pc_keys_pending(void) { return g_pc.keys.size() - g_pc.key_head; }

void pc_show_now(void) { g_pc.frontend->present(true); }

void pc_bell(void) {
    ++g_pc.bells;
    g_pc.frontend->bell();
}

// ---------------------------------------------------------------------------------------------
// DOS memory blocks and the program heap.
// ---------------------------------------------------------------------------------------------
void* pc_dos_alloc(uint16_t paragraphs) {
    if (g_pc.paragraphs_used + paragraphs > g_pc.paragraphs_total) return nullptr;
    if (fault_due(g_pc.dos_alloc_fail_at)) return nullptr;
    size_t bytes = std::max<size_t>(size_t{paragraphs} * 16, 16);
    void* block  = ::operator new(bytes, std::align_val_t(16), std::nothrow);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, bytes);
    g_pc.dos_blocks[block] = paragraphs;
    g_pc.paragraphs_used += paragraphs;
    return block;
}

int pc_dos_free(void* block) {
    auto& blocks = g_pc.dos_blocks;
    auto it      = blocks.find(block);
    if (it == blocks.end()) return 9;
    g_pc.paragraphs_used -= it->second;
    ::operator delete(block, std::align_val_t(16));
    blocks.erase(it);
    return 0;
}

void* pc_heap_alloc(size_t bytes) {
    if (fault_due_atomic(g_pc.heap_alloc_fail_at)) return nullptr;
    void* block = std::calloc(std::max<size_t>(bytes, 1), 1);
    if (block == nullptr) return nullptr;
    g_pc.heap_blocks[block] = bytes;
    g_pc.heap_bytes_live += bytes;
    return block;
}

void pc_heap_free(void* block) {
    if (block == nullptr) return;
    auto& blocks = g_pc.heap_blocks;
    auto it      = blocks.find(block);
    // A block this heap did not hand out (or already took back) is left alone.
    if (it == blocks.end()) return;
    g_pc.heap_bytes_live -= it->second;
    std::free(block);
    blocks.erase(it);
}

void* pc_host_alloc(size_t bytes) {
    if (fault_due_atomic(g_pc.heap_alloc_fail_at)) return nullptr;
    constexpr size_t ALIGN = 64;
    const size_t whole     = (std::max<size_t>(bytes, 1) + ALIGN - 1) / ALIGN * ALIGN;
    return std::aligned_alloc(ALIGN, whole);
}

void pc_host_free(void* block) { std::free(block); }

int pc_host_cores(void) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// ---------------------------------------------------------------------------------------------
// Time, overlay, geometry.
// ---------------------------------------------------------------------------------------------
void pc_pause_us(uint64_t microseconds) {
    g_pc.paused_us += microseconds;
    while (microseconds > 0) {
        uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(microseconds, UINT32_MAX));
        g_pc.frontend->pause(part);
        microseconds -= part;
    }
}

void pc_overlay_clear(void) {
    bool any = false;
    for (int cell = 0; cell < CELLS; ++cell) {
        if (g_pc.overlay[cell]) {
            g_pc.overlay[cell]    = false;
            g_pc.text_dirty[cell] = true;
            any                   = true;
        }
    }
    if (any) {
        g_pc.text_any_dirty = true;
        mark_plane_columns(0, PC_PLANE_WIDTH - 1);
        mark_change();
    }
}

int pc_plane_width(void) {
    const PcVideoMode* m = mode_info(g_pc.video_mode);
    return m != nullptr ? m->columns : 0;
}

int pc_plane_height(void) {
    const PcVideoMode* m = mode_info(g_pc.video_mode);
    return m != nullptr ? m->rows : 0;
}

namespace {
// The machine is in its program-start state before main runs, on the headless front end until
// a program picks another with pc_reset.
const bool g_pc_started = (reset_machine(&pc_frontend_headless), true);
}  // namespace
