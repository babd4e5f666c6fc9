// Screen access over the emulated PC: display class, cell copies between memory and text video
// memory (screen-absolute (row, col)), the BIOS cursor and scrolling, the bell, DOS memory blocks,
// the program heap, and the fatal-error exit.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "machine/pc.h"
#include "private/console_internal.h"

namespace {
constexpr ConsoleState CONSOLE_START = {
    .vio_mode       = VIO_DIRECT,
    .screen_segment = PC_SEGMENT_COLOUR,
    .status_port    = PC_PORT_COLOUR_STATUS,
    .screen_cols    = PC_TEXT_COLS,
    .bell_enabled   = 1,
};
}  // namespace

ConsoleState g_con = CONSOLE_START;

void screen_access_reset(void) { g_con = CONSOLE_START; }

namespace {

constexpr uint16_t EQUIP_VIDEO_BITS = 0x30;  // equipment list bits 4-5: initial video mode
constexpr uint16_t BIOS_EGA_INFO    = 0x87;  // BIOS data byte 0040:0087
constexpr uint8_t STATUS_RETRACE    = 0x01;  // status port bit 0: display in retrace
constexpr int PARAGRAPH             = 16;
constexpr uint8_t BEL               = 7;  // DOS rings the bell when it is written to standard output

// Cursor scan lines: a block for insert mode, an underline otherwise.
constexpr uint8_t CURSOR_INSERT_START = 0, CURSOR_INSERT_END = 12;
constexpr uint8_t CURSOR_NORMAL_START = 6, CURSOR_NORMAL_END = 7;

uint16_t cell_offset(int row, int col) { return static_cast<uint16_t>(2 * (row * g_con.screen_cols + col)); }

// One retrace: wait while one is running, then until the next begins, so that the cell moves
// while the display does not read video memory.
void wait_retrace(void) {
    while (pc_port_in(g_con.status_port) & STATUS_RETRACE) {
    }
    while (!(pc_port_in(g_con.status_port) & STATUS_RETRACE)) {
    }
}

// Any mode but the two copy modes ends the program, before anything is copied.
void check_vio_mode(void) {
    if (g_con.vio_mode != VIO_DIRECT && g_con.vio_mode != VIO_SYNC)
        fatal_error("Invalid Video I/O Mode (TW_VIO)");
}

}  // namespace

int detect_adapter(void) {
    switch (pc_bios_equipment() & EQUIP_VIDEO_BITS) {
        case PC_EQUIP_VIDEO_COLOUR40:
        case PC_EQUIP_VIDEO_COLOUR80:
            return DISPLAY_COLOUR;
        case PC_EQUIP_VIDEO_MONO:
            return DISPLAY_MONO;
        default:
            return (pc_bios_data_byte(BIOS_EGA_INFO) & 0x01) ? DISPLAY_EGA_COLOUR : DISPLAY_EGA_MONO;
    }
}

void screen_setup(int display_class) {
    g_con.vio_mode       = display_class == DISPLAY_EGA_MONO ? VIO_SYNC : VIO_DIRECT;
    bool mono            = display_class == DISPLAY_MONO;
    g_con.screen_segment = mono ? PC_SEGMENT_MONO : PC_SEGMENT_COLOUR;
    g_con.status_port    = mono ? PC_PORT_MONO_STATUS : PC_PORT_COLOUR_STATUS;
}

void screen_read(int row, int col, void* dst, int count) {
    check_vio_mode();
    if (count <= 0) return;
    uint16_t offset = cell_offset(row, col);
    if (g_con.vio_mode == VIO_DIRECT) {
        pc_vram_read(g_con.screen_segment, offset, dst, static_cast<size_t>(count) * 2);
        return;
    }
    auto* out = static_cast<uint8_t*>(dst);
    for (int i = 0; i < count; ++i, offset = static_cast<uint16_t>(offset + 2), out += 2) {
        wait_retrace();
        pc_vram_read(g_con.screen_segment, offset, out, 2);
    }
}

void screen_write(int row, int col, const void* src, int count) {
    check_vio_mode();
    if (count <= 0) return;
    uint16_t offset = cell_offset(row, col);
    if (g_con.vio_mode == VIO_DIRECT) {
        pc_vram_write(g_con.screen_segment, offset, src, static_cast<size_t>(count) * 2);
        return;
    }
    const auto* in = static_cast<const uint8_t*>(src);
    for (int i = 0; i < count; ++i, offset = static_cast<uint16_t>(offset + 2), in += 2) {
        uint8_t word[2] = {in[0], in[1]};  // fetched before the wait, stored as one word
        wait_retrace();
        pc_vram_write(g_con.screen_segment, offset, word, 2);
    }
}

void set_hw_cursor(int row, int col) {
    pc_bios_set_cursor(static_cast<uint8_t>(row), static_cast<uint8_t>(col));
}

void cursor_shape(int insert) {
    if (insert)
        pc_bios_set_cursor_shape(CURSOR_INSERT_START, CURSOR_INSERT_END);
    else
        pc_bios_set_cursor_shape(CURSOR_NORMAL_START, CURSOR_NORMAL_END);
}

void scroll_region_up(int top, int left, int bottom, int right, int lines, int attr) {
    pc_bios_scroll_up(static_cast<uint8_t>(lines), static_cast<uint8_t>(attr), static_cast<uint8_t>(top),
                      static_cast<uint8_t>(left), static_cast<uint8_t>(bottom), static_cast<uint8_t>(right));
}

void scroll_region_down(int top, int left, int bottom, int right, int lines, int attr) {
    pc_bios_scroll_down(static_cast<uint8_t>(lines), static_cast<uint8_t>(attr), static_cast<uint8_t>(top),
                        static_cast<uint8_t>(left), static_cast<uint8_t>(bottom),
                        static_cast<uint8_t>(right));
}

void beep(void) {
    if (g_con.bell_enabled) pc_dos_putc(BEL);
}

void* block_alloc(unsigned count, unsigned size) {
    // The size is a 16-bit quantity; a product that does not fit is refused rather than cut,
    // since a cut size would hand out a block smaller than the caller will use.
    unsigned long bytes = static_cast<unsigned long>(count) * size;
    if (bytes > 0xFFFFu) return nullptr;
    unsigned paragraphs = static_cast<unsigned>(bytes / PARAGRAPH + (bytes % PARAGRAPH ? 1 : 0));
    return pc_dos_alloc(static_cast<uint16_t>(paragraphs));
}

int block_free(void* block) { return pc_dos_free(block); }

void* mem_alloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return pc_heap_alloc(count * size);
}

void mem_free(void* block) { pc_heap_free(block); }

void fatal_error(const char* message) {
    // Standard output, not a window. pc_exit unwinds to pc_run, which gives the host display back
    // before showing these last words, so the message lands in the terminal as it was.
    std::string text = "\nTERMINAL ERROR: ";
    text += message != nullptr ? message : "";
    text += "\n";
    pc_dos_puts(text.c_str());
    pc_exit(1);
}
