// The emulated PC: video memory and modes, scrolling, the teletype, the keyboard, the memory
// pool and its fault counters, the host file service and the run of a program.
#include <gtest/gtest.h>

#include <gtest/gtest-spi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/cp437.h"
#include "machine/pc.h"
#include "support/headless.h"

namespace {

// Each test starts from the machine test_reset_all leaves, so nothing in the global g_pc carries
// over from one test to another.
class PcTest : public ::testing::Test {
protected:
    void SetUp() override { test_reset_all(); }
};

// A cell is two bytes, the character first and its attribute second, row after row. Row and column
// are not checked here, so they must lie on the screen.
uint8_t ch_at(int row, int col) { return g_pc.text[(row * PC_TEXT_COLS + col) * 2]; }
uint8_t attr_at(int row, int col) { return g_pc.text[(row * PC_TEXT_COLS + col) * 2 + 1]; }

// With a different letter and attribute in each row, a cell tells which row it came from after a
// scroll: row 5 holds 'F' with 0x15.
void fill_rows_with_letters(void) {
    // Row r holds the letter 'A' + r in every cell, attribute 0x10 + r.
    for (int row = 0; row < PC_TEXT_ROWS; ++row) {
        for (int col = 0; col < PC_TEXT_COLS; ++col) {
            uint8_t cell[2] = {static_cast<uint8_t>('A' + row), static_cast<uint8_t>(0x10 + row)};
            // The offset counts bytes, hence the doubling. The last cell, row 24 and column 79, is
            // at 3998.
            pc_vram_write(PC_SEGMENT_COLOUR, static_cast<uint16_t>((row * PC_TEXT_COLS + col) * 2), cell, 2);
        }
    }
}

TEST_F(PcTest, StartsInColourTextModeWithBlankScreen) {
    EXPECT_EQ(pc_bios_get_mode(), PC_TEXT_MODE);
    // Bits 4 and 5 of the BIOS equipment word give the initial video mode; the mask leaves out the
    // other equipment.
    EXPECT_EQ(pc_bios_equipment() & 0x30, PC_EQUIP_VIDEO_COLOUR80);
    EXPECT_EQ(pc_bios_data_byte(0x87), 0);
    // Width 0 is how a text mode reports that it has no graphics plane.
    EXPECT_EQ(pc_plane_width(), 0);
    for (int cell = 0; cell < PC_TEXT_ROWS * PC_TEXT_COLS; ++cell) {
        ASSERT_EQ(g_pc.text[cell * 2], ' ') << "cell " << cell;
        ASSERT_EQ(g_pc.text[cell * 2 + 1], 0x07) << "cell " << cell;
    }
    EXPECT_EQ(g_pc.cursor_row, 0);
    EXPECT_EQ(g_pc.cursor_col, 0);
}

TEST_F(PcTest, BothTextSegmentsReachTheOneScreenAndCountCells) {
    const uint8_t cells[4] = {'H', 0x1E, 'i', 0x2F};
    // Written through the monochrome segment and read back through the colour one, at byte (2 * 80
    // + 5) * 2 = 330. The four bytes are two cells, and the counters count cells.
    pc_vram_write(PC_SEGMENT_MONO, (2 * PC_TEXT_COLS + 5) * 2, cells, sizeof cells);
    uint8_t back[4] = {};
    pc_vram_read(PC_SEGMENT_COLOUR, (2 * PC_TEXT_COLS + 5) * 2, back, sizeof back);
    EXPECT_EQ(0, std::memcmp(cells, back, sizeof cells));
    EXPECT_EQ(g_pc.vram_cells_written, 2u);
    EXPECT_EQ(g_pc.vram_cells_read, 2u);
    EXPECT_TRUE(g_pc.text_dirty[2 * PC_TEXT_COLS + 5]);
    EXPECT_TRUE(g_pc.text_dirty[2 * PC_TEXT_COLS + 6]);
    EXPECT_EQ(screen_row(2).substr(5, 2), "Hi");
}

TEST_F(PcTest, VideoMemoryTransfersStopAtTheEndOfTheScreen) {
    uint8_t cells[8] = {'a', 1, 'b', 2, 'c', 3, 'd', 4};
    // Four cells are sent to a place where two are left, so 'a' and 'b' land in columns 78 and 79
    // of the last row and the rest is dropped.
    pc_vram_write(PC_SEGMENT_COLOUR, PC_TEXT_BYTES - 4, cells, sizeof cells);
    EXPECT_EQ(ch_at(24, 78), 'a');
    EXPECT_EQ(ch_at(24, 79), 'b');
    uint8_t back[8];
    // The filler shows that the read itself stores zeros for the bytes past the screen; a buffer
    // left untouched there would still hold 0xAA.
    std::memset(back, 0xAA, sizeof back);
    pc_vram_read(PC_SEGMENT_COLOUR, PC_TEXT_BYTES - 4, back, sizeof back);
    const uint8_t expected[8] = {'a', 1, 'b', 2, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(back, expected, sizeof back));
}

TEST_F(PcTest, GraphicsPlaneKeepsOnlyTheModesBitsAndItsGeometry) {
    struct Case {
        uint8_t mode;
        int width, height;
        uint8_t mask;
    };
    // The mask is the largest dot value of the mode: two bits in mode 4, one bit in mode 6, four
    // bits in the others.
    const Case cases[] = {
        {4, 320, 200, 0x03},  {6, 640, 200, 0x01},  {13, 320, 200, 0x0F},
        {14, 640, 200, 0x0F}, {16, 640, 350, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        pc_bios_set_mode(c.mode);
        EXPECT_EQ(pc_plane_width(), c.width);
        EXPECT_EQ(pc_plane_height(), c.height);
        // All bits are set in the written value, so what comes back is the mask itself, such as 3
        // in mode 4.
        pc_bios_write_dot(1, 2, 0xFF);
        EXPECT_EQ(pc_bios_read_dot(1, 2), c.mask);
        // The far corner must still be inside the geometry. The value 5 reads back as 1 in modes 4
        // and 6 and as 5 in the others.
        pc_bios_write_dot(static_cast<uint16_t>(c.width - 1), static_cast<uint16_t>(c.height - 1), 5);
        EXPECT_EQ(pc_bios_read_dot(static_cast<uint16_t>(c.width - 1), static_cast<uint16_t>(c.height - 1)),
                  5 & c.mask);
        // Outside the geometry: writes ignored, reads 0.
        pc_bios_write_dot(static_cast<uint16_t>(c.width), 0, 1);
        pc_bios_write_dot(0, static_cast<uint16_t>(c.height), 1);
        // The array is looked at directly because a read outside the geometry gives 0 even if the
        // write had got through. The guard keeps the index inside the array when the mode is as
        // wide as the plane.
        if (c.width < PC_PLANE_WIDTH) {
            EXPECT_EQ(g_pc.plane[0][c.width], 0);
        }
        if (c.height < PC_PLANE_HEIGHT) {
            EXPECT_EQ(g_pc.plane[c.height][0], 0);
        }
        EXPECT_EQ(pc_bios_read_dot(static_cast<uint16_t>(c.width), 0), 0);
        EXPECT_EQ(pc_bios_read_dot(0, static_cast<uint16_t>(c.height)), 0);
    }
}

TEST_F(PcTest, ModeSetClearsScreenPlaneOverlayAndCursor) {
    pc_bios_set_mode(16);
    pc_bios_write_dot(10, 10, 7);
    const uint8_t cell[2] = {'X', 0x4F};
    pc_vram_write(PC_SEGMENT_COLOUR, 0, cell, 2);
    EXPECT_TRUE(g_pc.overlay[0]) << "text written in a graphics mode shows over the picture";
    pc_bios_set_cursor(5, 6);
    // Cleared by hand so that the mark seen after the next mode set can only come from that call.
    g_pc.mode_changed = false;

    pc_bios_set_mode(PC_TEXT_MODE);
    EXPECT_TRUE(g_pc.mode_changed);
    EXPECT_EQ(ch_at(0, 0), ' ');
    EXPECT_EQ(attr_at(0, 0), 0x07);
    EXPECT_FALSE(g_pc.overlay[0]);
    EXPECT_EQ(g_pc.plane[10][10], 0);
    EXPECT_EQ(g_pc.cursor_row, 0);
    EXPECT_EQ(g_pc.cursor_col, 0);

    // The same write that made an overlay cell in mode 16 must not make one now.
    pc_vram_write(PC_SEGMENT_COLOUR, 0, cell, 2);
    EXPECT_FALSE(g_pc.overlay[0]) << "text mode cells are no overlay";
}

// A clear writes only the rows drawn on since the last one; whatever drew where, every clear
// leaves the whole plane 0. A block drawn into rows never drawn on counts its changed dots as
// one drawn over a plane of zeros does.
TEST_F(PcTest, EveryClearLeavesTheWholePlaneBlankWhereverDotsWereDrawn) {
    struct Case {
        const char* what;
        int x, y, columns, rows;  // a block; columns 0: one dot at (x, y)
    };
    const Case cases[] = {
        {"a dot on the last row", 639, 349, 0, 0},
        {"a dot on the first row", 0, 0, 0, 0},
        {"a wide block over the last rows", 600, 340, 40, 10},
        {"a narrow block (by columns) over the last rows", 5, 300, 2, 50},
        {"a block reaching below the screen", 100, 345, 20, 30},
    };
    // The plane is scanned as one flat run, beyond the area of the current mode too. sizeof counts
    // bytes, which equals the number of dots only while a dot takes one byte.
    const auto blank = [] {
        return std::all_of(&g_pc.plane[0][0], &g_pc.plane[0][0] + sizeof g_pc.plane,
                           [](uint8_t dot) { return dot == 0; });
    };
    // Each shape is drawn twice, because a mode set and a reset must both leave the plane blank.
    for (int clear = 0; clear < 2; ++clear) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (clear == 0 ? ", then a mode set" : ", then a reset"));
            pc_reset(&pc_frontend_headless);
            pc_bios_set_mode(16);
            // Taken after the mode set, so that only the drawing below is counted.
            const uint64_t before = g_pc.change_count;
            if (c.columns == 0) {
                pc_bios_write_dot(static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y), 9);
                EXPECT_EQ(g_pc.plane[c.y][c.x], 9);
                EXPECT_EQ(g_pc.change_count, before + 1);
            } else {
                // Every other dot 0: only the others change the plane.
                std::vector<uint8_t> dots(static_cast<size_t>(c.columns) * c.rows);
                // Odd positions get 1 to 15, never 0 and within the four bits of mode 16: position
                // 1 gives 2, position 15 gives 1, position 29 gives 15.
                for (size_t i = 0; i < dots.size(); ++i)
                    dots[i] = static_cast<uint8_t>(i % 2 == 0 ? 0 : 1 + i % 15);
                pc_write_dot_block(c.x, c.y, c.columns, c.rows, dots.data(), static_cast<size_t>(c.columns));
                uint64_t changed = 0;
                // Only the part on the 640 by 350 screen is compared and counted. The block of 30
                // rows starting at row 345 keeps 5 of them, with 10 non-zero dots each, so 50
                // changes are expected.
                for (int r = 0; r < c.rows && c.y + r < 350; ++r)
                    for (int j = 0; j < c.columns && c.x + j < 640; ++j) {
                        const uint8_t want = dots[static_cast<size_t>(r) * c.columns + j];
                        EXPECT_EQ(g_pc.plane[c.y + r][c.x + j], want) << "row " << r << ", column " << j;
                        changed += want != 0;
                    }
                EXPECT_EQ(g_pc.change_count, before + changed);
            }
            if (clear == 0)
                pc_bios_set_mode(16);
            else
                pc_reset(&pc_frontend_headless);
            EXPECT_TRUE(blank());
        }
    }
}

TEST_F(PcTest, OverlayClearShowsThePictureAgain) {
    pc_bios_set_mode(4);
    pc_dos_puts("ab");
    EXPECT_TRUE(g_pc.overlay[0]);
    EXPECT_TRUE(g_pc.overlay[1]);
    // Reset first, so that the mark checked below comes from clearing the overlay. Without that
    // mark a front end would not know to redraw the picture where the text stood.
    g_pc.plane_dirty = false;
    pc_overlay_clear();
    EXPECT_FALSE(g_pc.overlay[0]);
    EXPECT_FALSE(g_pc.overlay[1]);
    EXPECT_TRUE(g_pc.plane_dirty);
}

TEST_F(PcTest, DirtyMarksFollowChanges) {
    g_pc.plane_dirty    = false;
    g_pc.plane_dirty_x0 = 1;
    g_pc.plane_dirty_x1 = 0;
    pc_bios_set_mode(13);
    // The marks are emptied again after the mode set, so that what is checked comes from the two
    // dots alone. A start of 1 with an end of 0 is an empty range.
    g_pc.plane_dirty    = false;
    g_pc.plane_dirty_x0 = 1;
    g_pc.plane_dirty_x1 = 0;
    uint64_t before     = g_pc.change_count;
    pc_bios_write_dot(30, 3, 2);
    // The second dot lies left of the first, so the range has to grow downwards from 30 to 12
    // while its end stays at 30.
    pc_bios_write_dot(12, 4, 2);
    EXPECT_TRUE(g_pc.plane_dirty);
    EXPECT_EQ(g_pc.plane_dirty_x0, 12);
    EXPECT_EQ(g_pc.plane_dirty_x1, 30);
    EXPECT_GT(g_pc.change_count, before);

    g_pc.cursor_dirty = false;
    pc_bios_set_cursor_shape(0, 12);
    EXPECT_TRUE(g_pc.cursor_dirty);
    EXPECT_EQ(g_pc.cursor_start, 0);
    EXPECT_EQ(g_pc.cursor_end, 12);
}

TEST_F(PcTest, ScrollUpAndDownMoveTheRectangleAndFill) {
    fill_rows_with_letters();
    // Two lines up in rows 3 to 8 and columns 10 to 20, both ends included. Row 3 takes row 5, row
    // 6 takes row 8, and rows 7 and 8 become blanks with attribute 0x5A.
    pc_bios_scroll_up(2, 0x5A, 3, 10, 8, 20);
    EXPECT_EQ(ch_at(3, 10), 'A' + 5);
    EXPECT_EQ(attr_at(3, 10), 0x15);
    EXPECT_EQ(ch_at(6, 20), 'A' + 8);
    EXPECT_EQ(ch_at(7, 15), ' ');
    EXPECT_EQ(attr_at(8, 20), 0x5A);
    EXPECT_EQ(ch_at(3, 9), 'A' + 3) << "outside the rectangle nothing moves";
    EXPECT_EQ(ch_at(3, 21), 'A' + 3);
    EXPECT_EQ(ch_at(9, 15), 'A' + 9);

    // Filled afresh, since the scroll before has moved the letters and each check relies on the
    // letter naming its row.
    fill_rows_with_letters();
    // The whole screen goes down one line: row 0 is blanked, row 24 takes row 23, and the old row
    // 24 is lost.
    pc_bios_scroll_down(1, 0x33, 0, 0, 24, 79);
    EXPECT_EQ(ch_at(0, 40), ' ');
    EXPECT_EQ(attr_at(0, 40), 0x33);
    EXPECT_EQ(ch_at(1, 40), 'A');
    EXPECT_EQ(ch_at(24, 79), 'A' + 23);

    fill_rows_with_letters();
    pc_bios_scroll_up(0, 0x70, 10, 0, 12, 79);  // 0 lines blanks the rectangle
    for (int row = 10; row <= 12; ++row) {
        EXPECT_EQ(ch_at(row, 0), ' ') << "row " << row;
        EXPECT_EQ(attr_at(row, 79), 0x70) << "row " << row;
    }
    EXPECT_EQ(ch_at(9, 0), 'A' + 9);
    EXPECT_EQ(ch_at(13, 0), 'A' + 13);
}

TEST_F(PcTest, TeletypeHandlesControlsAndScrollsAtTheBottom) {
    // The backspace only moves the cursor, so 'c' replaces 'b'. The carriage return then lets 'X'
    // replace 'a', and the line feed goes down from column 1.
    pc_dos_puts("ab\bc\rX\n");
    EXPECT_EQ(screen_row(0).substr(0, 3), "Xc ");
    EXPECT_EQ(g_pc.cursor_row, 1);
    EXPECT_EQ(g_pc.cursor_col, 1) << "line feed keeps the column";
    pc_dos_putc(7);
    EXPECT_EQ(g_pc.bells, 1u);
    EXPECT_EQ(ch_at(1, 1), ' ') << "the bell writes nothing";

    // Two cells are left before the end of the screen. Filling the last one scrolls at once,
    // without waiting for a further character, and leaves the cursor at the start of row 24.
    pc_bios_set_cursor(24, 78);
    uint8_t cell[2] = {'T', 0x1F};
    pc_vram_write(PC_SEGMENT_COLOUR, PC_TEXT_COLS * 2, cell, 2);  // row 1, column 0
    pc_dos_puts("yz");                                            // fills the last line: the screen scrolls
    EXPECT_EQ(g_pc.cursor_row, 24);
    EXPECT_EQ(g_pc.cursor_col, 0);
    EXPECT_EQ(ch_at(23, 78), 'y');
    EXPECT_EQ(ch_at(23, 79), 'z');
    EXPECT_EQ(attr_at(23, 79), 0x07);
    EXPECT_EQ(ch_at(24, 0), ' ');
    EXPECT_EQ(attr_at(24, 0), 0x07);
    EXPECT_EQ(ch_at(0, 0), 'T') << "row 1 moved up to row 0";
    EXPECT_EQ(attr_at(0, 0), 0x1F);
    // The record keeps the raw bytes, controls and bell included, though 'a' and 'b' are gone from
    // the screen. The 'T' is missing because it went straight to video memory.
    EXPECT_EQ(g_pc.console_out, std::string("ab\bc\rX\n\ayz"));
}

TEST_F(PcTest, KeyboardKeepsTypedAheadOrderAndExtendedKeys) {
    pc_key_feed('a');
    // One code from 256 up becomes two bytes in the queue, which is why three feeds leave four
    // keys pending.
    pc_key_feed_code(256 + 72);  // an extended key: 0, then the scan code
    pc_key_feed_code('b');
    EXPECT_EQ(pc_keys_pending(), 4u);
    EXPECT_TRUE(pc_dos_key_ready());
    const int expected[] = {'a', 0, 72, 'b'};
    for (int want : expected) EXPECT_EQ(pc_dos_getc(), want);
    EXPECT_FALSE(pc_dos_key_ready());
    EXPECT_EQ(pc_keys_pending(), 0u);
    // A queue that has been emptied must take and return keys again.
    pc_key_feed('c');
    EXPECT_EQ(pc_dos_getc(), 'c');
}

// Throwing ends the wait, where a real machine would sit there for ever and hang the test.
TEST_F(PcTest, WaitingForAKeyNobodyTypedStarvesTheHeadlessMachine) { EXPECT_THROW(pc_dos_getc(), PcStarved); }

TEST_F(PcTest, StatusPortTogglesBitZeroOnEveryRead) {
    uint8_t a = pc_port_in(PC_PORT_COLOUR_STATUS);
    uint8_t b = pc_port_in(PC_PORT_COLOUR_STATUS);
    // Both status ports share one toggle: the third read differs from the second although it uses
    // the other port. A loop polling either port for a change of the bit therefore comes to an
    // end.
    uint8_t c = pc_port_in(PC_PORT_MONO_STATUS);
    EXPECT_NE(a & 1, b & 1);
    EXPECT_NE(b & 1, c & 1);
}

TEST_F(PcTest, PrinterBytesAreRecordedThenSentToTheSink) {
    // The sink captures nothing, so it can only reach a static or global string. Being static, the
    // string outlives the test and has to be cleared when the test runs again.
    static std::string sunk;
    sunk.clear();
    g_pc.printer_sink = [](uint8_t byte) {
        sunk += static_cast<char>(byte);
        // The byte is recorded before the sink sees it.
        EXPECT_EQ(g_pc.printer.back(), static_cast<char>(byte));
    };
    pc_dos_printer(27);
    pc_dos_printer('A');
    // The literal is split because a hex escape takes every hex digit that follows, so an 'A'
    // right behind it would become part of the number.
    EXPECT_EQ(g_pc.printer, std::string("\x1b"
                                        "A"));
    EXPECT_EQ(sunk, g_pc.printer);
}

TEST_F(PcTest, CgaColourRegisters) {
    pc_bios_set_colour(1, 1);
    // Only the low four bits are kept as the background: 0x1C becomes 0x0C.
    pc_bios_set_colour(0, 0x1C);
    EXPECT_EQ(g_pc.cga_palette, 1);
    EXPECT_EQ(g_pc.cga_background, 0x0C);
}

TEST_F(PcTest, DosMemoryPoolIsBoundedAndFreedByReset) {
    g_pc.paragraphs_total = 100;
    void* a               = pc_dos_alloc(60);
    ASSERT_NE(a, nullptr);
    // A paragraph is 16 bytes, and a DOS block starts on a paragraph boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(g_pc.paragraphs_used, 60u);
    // With 60 of 100 paragraphs used, 41 is one too many while 40 fits exactly. The refused
    // request must leave the count alone, or the next one would fail.
    EXPECT_EQ(pc_dos_alloc(41), nullptr) << "more than the pool holds";
    void* b = pc_dos_alloc(40);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pc_dos_free(a), 0);
    // 9 is the DOS error for an invalid memory block address. The stack address below, which the
    // pool never handed out, gets the same answer.
    EXPECT_EQ(pc_dos_free(a), 9) << "a block freed twice is invalid";
    int local = 0;
    EXPECT_EQ(pc_dos_free(&local), 9);
    EXPECT_EQ(g_pc.paragraphs_used, 40u);
    pc_reset(&pc_frontend_headless);
    EXPECT_EQ(g_pc.paragraphs_used, 0u);
    EXPECT_EQ(g_pc.paragraphs_total, PC_DEFAULT_PARAGRAPHS);
    EXPECT_EQ(pc_dos_free(b), 9) << "reset took the block back";
}

TEST_F(PcTest, FaultCountersFailOnceAfterTheGivenSuccesses) {
    // The value is the number of requests that still succeed: two go through, the third fails, and
    // the fourth succeeds because the fault is spent.
    g_pc.dos_alloc_fail_at = 2;
    void* ok1              = pc_dos_alloc(1);
    void* ok2              = pc_dos_alloc(1);
    void* failed           = pc_dos_alloc(1);
    void* after            = pc_dos_alloc(1);
    EXPECT_NE(ok1, nullptr);
    EXPECT_NE(ok2, nullptr);
    EXPECT_EQ(failed, nullptr);
    EXPECT_NE(after, nullptr);
    // The failed request takes nothing from the pool, so three blocks of one paragraph are
    // counted.
    EXPECT_EQ(g_pc.paragraphs_used, 3u);

    // Zero makes the very next request fail.
    g_pc.heap_alloc_fail_at = 0;
    EXPECT_EQ(pc_heap_alloc(10), nullptr);
    auto* block = static_cast<uint8_t*>(pc_heap_alloc(10));
    ASSERT_NE(block, nullptr);
    // Heap blocks come back filled with zeros.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], 0) << "byte " << i;
    EXPECT_EQ(g_pc.heap_bytes_live, 10u);
    pc_heap_free(block);
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
    // Still allocated when the reset comes, which has to bring the live byte count back to 0.
    void* kept = pc_heap_alloc(7);
    ASSERT_NE(kept, nullptr);
    pc_reset(&pc_frontend_headless);
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
}

TEST_F(PcTest, PausesAreInstantButCounted) {
    pc_pause_us(1500);
    // This is more than 32 bits can hold, so the total needs 64 bits. A real wait would take over
    // 83 minutes.
    pc_pause_us(5000000000ull);
    EXPECT_EQ(g_pc.paused_us, 5000001500ull);
}

// A front end that records what the machine asks of it.
struct Recorder {
    // Forced and ordinary presents are counted apart, because only a forced one shows that the
    // screen was brought up to date before a wait.
    int presents_forced = 0;
    int presents        = 0;
    int polls_waiting   = 0;
    std::string last_words;
    bool stopped     = false;
    int feed_at_wait = -1;  // byte to feed when the program waits, or -1
};
// The callbacks below capture nothing and share this one record. It must be set to a fresh
// Recorder before each run, or counts and words of the last run remain.
Recorder rec;

const PcFrontEnd recorder_frontend = {
    .name    = "recorder",
    .start   = [] { return 0; },
    .present = [](bool force) { force ? ++rec.presents_forced : ++rec.presents; },
    .poll_input =
        [](int timeout_ms) {
            // A negative timeout means that the program is waiting for a key. Only such a poll is
            // counted or fed; a timed poll just reports true.
            if (timeout_ms < 0) {
                ++rec.polls_waiting;
                if (rec.feed_at_wait >= 0) {
                    pc_key_feed(static_cast<uint8_t>(rec.feed_at_wait));
                    return true;
                }
                // False tells the machine that no input will come, which turns the wait into
                // PcStarved.
                return false;
            }
            return true;
        },
    .bell  = [] {},
    .pause = [](uint32_t) {},
    .stop =
        [](const std::string& words) {
            rec.stopped    = true;
            rec.last_words = words;
        },
};

TEST_F(PcTest, RunStopsTheFrontEndWithTheLastWordsAndReturnsTheStatus) {
    rec              = Recorder{};
    rec.feed_at_wait = 'k';
    pc_reset(&recorder_frontend);
    // The program prints, waits once and prints again. Only the text after the key belongs to the
    // last words, as the screen had already been shown with the earlier line.
    int status = pc_run([] {
        pc_dos_puts("before the key\n");
        pc_dos_getc();
        pc_dos_puts("Good Bye...\n");
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(rec.stopped);
    EXPECT_EQ(rec.last_words, "Good Bye...\n");
    EXPECT_EQ(rec.presents_forced, 1) << "the screen is shown before the program waits";
    EXPECT_EQ(rec.polls_waiting, 1);

    rec = Recorder{};
    pc_reset(&recorder_frontend);
    // The return type is spelled out because the body has no return statement; it would otherwise
    // be void and not fit a program that returns a status.
    status = pc_run([]() -> int {
        pc_dos_puts("\nTERMINAL ERROR: oops\n");
        pc_exit(1);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(rec.last_words, "\nTERMINAL ERROR: oops\n");

    // A fresh record has no byte to feed, so the poll reports false and the wait ends in the
    // exception.
    rec = Recorder{};
    pc_reset(&recorder_frontend);
    EXPECT_THROW(pc_dos_getc(), PcStarved) << "a front end without input ends the wait";
    pc_reset(&pc_frontend_headless);
}

TEST_F(PcTest, HarnessReportsExitStatus) {
    // A status given to pc_exit deep in a program and one returned from it must reach the caller
    // alike.
    EXPECT_EQ(test_run([]() -> int { pc_exit(3); }), 3);
    EXPECT_EQ(test_run([] { return 4; }), 4);
}

TEST_F(PcTest, HarnessFailsAStarvedRunWithTheScreen) {
    pc_dos_puts("Waiting here");
    int status = 0;
    // The harness marks a starved run as a test failure. This macro catches that failure and wants
    // exactly one whose message contains the screen text. The assignment inside it keeps the
    // status for the check below.
    EXPECT_NONFATAL_FAILURE(status = test_run([] { return pc_dos_getc(); }), "Waiting here");
    EXPECT_EQ(status, -1000);
}

TEST_F(PcTest, HarnessScreenGrids) {
    // Three cells: the first two end row 3 at columns 78 and 79, the third starts row 4.
    const uint8_t cells[6] = {0x01, 0x1E, 'B', 0x70, 0xC9, 0x0F};
    pc_vram_write(PC_SEGMENT_COLOUR, (3 * PC_TEXT_COLS + 78) * 2, cells, 4);
    pc_vram_write(PC_SEGMENT_COLOUR, (4 * PC_TEXT_COLS) * 2, cells + 4, 2);
    std::string text  = screen_text();
    std::string attrs = screen_attrs();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    // Each of the 80 cells gives two hex digits, and a line end closes the row, so a row takes 161
    // characters.
    EXPECT_EQ(attrs.size(), 25u * (160 + 1));
    // Cutting at 78 works because the cells before it are blanks of one byte each; the smiley
    // alone takes three bytes in UTF-8.
    EXPECT_EQ(screen_row(3).substr(78), "☺B");
    // Row 3 starts at 3 * 161, and column 78 is 156 digits further on.
    EXPECT_EQ(attrs.substr(3 * 161 + 156, 4), "1E70");
    // Both corners belong to the region. Its rows are joined by a line end with none after the
    // last, and blanks are kept.
    EXPECT_EQ(screen_region(3, 78, 4, 79), "☺B\n  ");
    EXPECT_EQ(screen_region(4, 0, 4, 1), "╔ ");
    EXPECT_NE(screen_dump().find("╔"), std::string::npos);
}

TEST(Cp437Test, ControlCodesAndHighHalfMapToPcGlyphs) {
    struct Case {
        uint8_t code;
        const char* utf8;
    };
    // Codes below 32 are pictures here, not controls. Code 255 is a no-break space, which keeps it
    // distinct from the blank at 32.
    const Case cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x1F, "▼"}, {0x41, "A"}, {0x7F, "⌂"},      {0x80, "Ç"},
        {0xB3, "│"}, {0xC9, "╔"}, {0xDB, "█"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_utf8(c.code), c.utf8) << "code " << int(c.code);
    }
    // Every code has its own glyph (0 and 32 are both blanks).
    for (int a = 1; a < 256; ++a) {
        // Starting at a + 1 compares each pair once and never a code with itself.
        for (int b = a + 1; b < 256; ++b) {
            ASSERT_NE(CP437_TO_UNICODE[a], CP437_TO_UNICODE[b]) << a << " and " << b;
        }
    }
}

TEST(Cp437Test, Utf8NextReadsOneCharacterAndStopsAtABreak) {
    struct Case {
        const char* text;
        size_t bytes;
        char32_t cp;
    };
    // A broken sequence gives code 0 and the length of its broken part, at least 1, so a caller
    // that advances by the result always moves on. Only empty text gives 0. In the last case two
    // bytes are taken and the '!' is left to be read next.
    const Case cases[] = {
        {"", 0, 0},
        {"Ab", 1, U'A'},
        {"\u00e9!", 2, U'\u00e9'},
        {"\u20ac", 3, U'\u20ac'},
        {"\U0001F600", 4, U'\U0001F600'},
        {"\x80!", 1, 0},      // a stray continuation
        {"\xf8\x80", 1, 0},   // no lead byte
        {"\xc3", 1, 0},       // cut short by the end
        {"\xe2\x82!", 2, 0},  // cut short by a character
    };
    for (const Case& c : cases) {
        // Preset to a value no case expects, so that an expected 0 shows the function stored it.
        char32_t cp = 0xFFFF;
        EXPECT_EQ(utf8_next(c.text, &cp), c.bytes) << "text " << c.text;
        EXPECT_EQ(cp, c.cp) << "text " << c.text;
    }
}

TEST(Cp437Test, TextForTheHostKeepsLineEndsAndDropsControls) {
    struct Case {
        const char* cp437;
        const char* utf8;
    };
    // Tabs and line feeds stay, the carriage return goes. Of an escape sequence only the Esc byte
    // is dropped, so "[c" remains. DEL is dropped too, although the screen table has a glyph for
    // it.
    const Case cases[] = {
        {"Bye.\r\n", "Bye.\n"},
        {"a\tb\a\x1b[c\x7f", "a\tb[c"},  // bell, Esc and DEL are no text
        {"\xc9\xcd\xbb \xe1", "╔═╗ ß"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_text_utf8(c.cp437), c.utf8) << "text " << c.cp437;
}

// The host file service over a scratch directory.
class FileServiceTest : public PcTest {
protected:
    void SetUp() override {
        PcTest::SetUp();
        dir = test_temp_dir("mavrelon-pc");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The result is a temporary, so its c_str() may be used only within the call it is passed to.
    std::string path(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(FileServiceTest, WriteReadSeekStatRenameRemove) {
    const PcFileService& f = *g_pc.files;
    int h                  = f.open(path("A.PIC").c_str(), PC_OPEN_CREATE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(f.write(h, "hello", 5), 5);
    EXPECT_EQ(f.close(h), 0);
    EXPECT_EQ(f.close(h), -1) << "a closed handle";
    int64_t size = 0;
    EXPECT_EQ(f.stat(path("A.PIC").c_str(), &size), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(f.stat(path("NONE.PIC").c_str(), &size), -1);

    h = f.open(path("A.PIC").c_str(), PC_OPEN_READ);
    ASSERT_GE(h, 0);
    char buf[8] = {};
    // From offset 1 only four of the five bytes remain, so asking for eight gives a short count
    // and no error. The zeroed buffer ends the string.
    EXPECT_EQ(f.seek(h, 1), 0);
    EXPECT_EQ(f.read(h, buf, 8), 4);
    EXPECT_EQ(std::string(buf), "ello");
    EXPECT_EQ(f.close(h), 0);

    EXPECT_EQ(f.rename(path("A.PIC").c_str(), path("B.PIC").c_str()), 0);
    std::vector<PcDirEntry> entries;
    std::filesystem::create_directory(dir / "SUB");
    ASSERT_EQ(f.list_dir(dir.string().c_str(), &entries), 0);
    // The list holds the subdirectory as well as the file, but no entries for the directory itself
    // or its parent.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "B.PIC");
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_FALSE(entries[0].is_dir);
    EXPECT_EQ(entries[1].name, "SUB");
    EXPECT_TRUE(entries[1].is_dir);
    EXPECT_EQ(f.remove(path("B.PIC").c_str()), 0);
    EXPECT_EQ(f.remove(path("B.PIC").c_str()), -1);
    EXPECT_EQ(f.open(path("B.PIC").c_str(), PC_OPEN_READ), -1);
    EXPECT_GT(f.disk_free(dir.string().c_str()), 0);
    EXPECT_EQ(f.list_dir(path("NONE").c_str(), &entries), -1);
}

TEST_F(FileServiceTest, WriteBudgetMakesWritesFailOnceItIsSpent) {
    const PcFileService& f = *g_pc.files;
    // The first write leaves 3 of the 8 bytes. The second reports failure yet still puts those 3
    // into the file, so a caller that sees -1 must expect partial data on disk.
    g_pc.write_budget      = 8;
    int h                  = f.open(path("F.BIN").c_str(), PC_OPEN_CREATE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(f.write(h, "12345", 5), 5);
    EXPECT_EQ(f.write(h, "67890", 5), -1) << "only 3 of these 5 bytes fit";
    EXPECT_EQ(f.write(h, "x", 1), -1);
    EXPECT_EQ(f.close(h), 0);
    int64_t size = 0;
    ASSERT_EQ(f.stat(path("F.BIN").c_str(), &size), 0);
    EXPECT_EQ(size, 8) << "a full disk takes what fits";

    pc_reset(&pc_frontend_headless);
    h = g_pc.files->open(path("G.BIN").c_str(), PC_OPEN_CREATE);
    EXPECT_EQ(g_pc.files->write(h, "1234567890", 10), 10) << "reset lifts the budget";
    EXPECT_EQ(g_pc.files->close(h), 0);
}

}  // namespace
