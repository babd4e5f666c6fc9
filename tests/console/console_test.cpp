// Screen access, memory blocks, the fatal-error exit, the key assignments and the keyboard,
// over the headless emulated PC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "machine/pc.h"
#include "support/headless.h"

namespace {

// Tests the console layer against an emulated PC, whose screen, counters and output the tests read
// back through g_pc. SetUp resets that shared state before each test, so a test starts from the
// defaults and changes only the fields of g_pc, g_con, g_kbd or edit_keys that it needs. Keys are
// supplied with test_keys or key_push before key_get takes them. Code that may end the program
// runs inside test_run, which hands back the exit status, or the lambda's own result when it
// returns normally.
class Console : public ::testing::Test {
protected:
    void SetUp() override { test_reset_all(); }
};

// ---------------------------------------------------------------------------------------------
// Display classes and their set-up.
// ---------------------------------------------------------------------------------------------
TEST_F(Console, DetectAdapterClassesAndSetUp) {
    struct Case {
        uint16_t equipment;
        uint8_t bios_0087;
        int display;
        int vio_mode;
        uint16_t segment, port;
    };
    // The byte at 0087 decides only when the equipment bits name no display. 0x01 and 0xFE are
    // complements, so a detection that took any bit but bit 0 as the sign of colour would swap the
    // last two classes.
    const Case cases[] = {
        {PC_EQUIP_VIDEO_COLOUR40, 0, DISPLAY_COLOUR, VIO_DIRECT, 0xB800, 0x3DA},
        {PC_EQUIP_VIDEO_COLOUR80, 1, DISPLAY_COLOUR, VIO_DIRECT, 0xB800, 0x3DA},
        {PC_EQUIP_VIDEO_MONO, 1, DISPLAY_MONO, VIO_DIRECT, 0xB000, 0x3BA},
        {PC_EQUIP_VIDEO_NONE, 0x01, DISPLAY_EGA_COLOUR, VIO_DIRECT, 0xB800, 0x3DA},
        {PC_EQUIP_VIDEO_NONE, 0xFE, DISPLAY_EGA_MONO, VIO_SYNC, 0xB800, 0x3DA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("equipment " + std::to_string(c.equipment) + ", byte 0087 " +
                     std::to_string(c.bios_0087));
        // SetUp runs once per test, not once per row, so the loop resets the console itself.
        con_reset();
        // Other equipment bits must not matter.
        g_pc.equipment = static_cast<uint16_t>(c.equipment | 0x0001 | 0x0100);
        g_pc.bios_0087 = c.bios_0087;
        int display    = detect_adapter();
        EXPECT_EQ(display, c.display);
        screen_setup(display);
        EXPECT_EQ(g_con.vio_mode, c.vio_mode);
        EXPECT_EQ(g_con.screen_segment, c.segment);
        EXPECT_EQ(g_con.status_port, c.port);
    }
}

// Both copy modes move the same cells; the synchronized one waits on the status port per cell.
TEST_F(Console, ScreenWriteAndReadInBothModes) {
    for (int mode : {VIO_DIRECT, VIO_SYNC}) {
        SCOPED_TRACE("vio_mode " + std::to_string(mode));
        // The cell counters add up over calls; without this reset the second mode could not expect
        // exactly 3 again.
        test_reset_all();
        g_con.vio_mode         = static_cast<int16_t>(mode);
        const uint8_t cells[6] = {'a', 0x1E, 'b', 0x70, 'c', 0x07};
        // Row 3, column 78 is cell 3 * 80 + 78 = 318, so the three cells are 318, 319 and 320, and
        // 320 is row 4, column 0.
        screen_write(3, 78, cells, 3);  // runs on into the next row, as video memory does
        EXPECT_EQ(screen_region(3, 78, 3, 79), "ab");
        EXPECT_EQ(screen_region(4, 0, 4, 0), "c");
        // A cell is a character byte followed by its attribute, so this is byte 319 * 2 + 1 = 639,
        // the attribute of 'b'.
        EXPECT_EQ(g_pc.text[(3 * 80 + 79) * 2 + 1], 0x70);
        uint8_t back[6] = {};
        screen_read(3, 78, back, 3);
        EXPECT_EQ(std::memcmp(back, cells, sizeof cells), 0);
        EXPECT_EQ(g_pc.vram_cells_written, 3u);
        EXPECT_EQ(g_pc.vram_cells_read, 3u);
        // The synchronized copy polls the status port and moves each cell with the retrace bit
        // just set; the direct copy never reads the port.
        EXPECT_EQ(g_pc.status_toggle, mode == VIO_SYNC ? 1 : 0);
    }
}

// The mode is checked before anything is copied, whatever the count.
TEST_F(Console, InvalidCopyModeIsFatal) {
    struct Case {
        bool write;
        int count;
    };
    const Case cases[] = {{true, 1}, {true, 0}, {false, 1}, {false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.write ? "write" : "read") + " of " + std::to_string(c.count));
        test_reset_all();
        g_con.vio_mode  = 3;
        uint8_t cell[2] = {'x', 7};
        // The 0 is returned only if the copy comes back, so a status of 1 shows that the call
        // itself ended the program.
        int status      = test_run([&] {
            if (c.write)
                screen_write(0, 0, cell, c.count);
            else
                screen_read(0, 0, cell, c.count);
            return 0;
        });
        EXPECT_EQ(status, 1);
        EXPECT_NE(g_pc.console_out.find("\nTERMINAL ERROR: Invalid Video I/O Mode (TW_VIO)\n"),
                  std::string::npos);
        // A write that went ahead would leave 'x' here; a read that went ahead would put the
        // screen's blank into cell[0].
        EXPECT_EQ(screen_region(0, 0, 0, 0), " ");
        EXPECT_EQ(cell[0], 'x');
    }
}

TEST_F(Console, FatalErrorWritesTheMessageAndExitsWithOne) {
    int status = test_run([] {
        fatal_error("main():  Error opening main window (WNO).\n");
        return 0;
    });
    EXPECT_EQ(status, 1);
    // The message keeps its own newline and one more is added after it, hence two at the end.
    EXPECT_EQ(g_pc.console_out, "\nTERMINAL ERROR: main():  Error opening main window (WNO).\n\n");
}

TEST_F(Console, CursorShapeAndPosition) {
    cursor_shape(1);
    EXPECT_EQ(g_pc.cursor_start, 0);
    EXPECT_EQ(g_pc.cursor_end, 12);
    cursor_shape(0);
    EXPECT_EQ(g_pc.cursor_start, 6);
    EXPECT_EQ(g_pc.cursor_end, 7);
    // Going back to the first shape shows that neither setting sticks.
    cursor_shape(1);
    EXPECT_EQ(g_pc.cursor_end, 12);
    set_hw_cursor(12, 34);
    EXPECT_EQ(g_pc.cursor_row, 12);
    EXPECT_EQ(g_pc.cursor_col, 34);
}

TEST_F(Console, ScrollRegionUpAndDown) {
    const uint8_t row_a[2] = {'A', 0x07}, row_b[2] = {'B', 0x07};
    screen_write(1, 5, row_a, 1);
    screen_write(2, 5, row_b, 1);
    // 'B' moves from row 2 to row 1, 'A' is pushed out, and the freed row 3 is filled with blanks
    // in attribute 0x17.
    scroll_region_up(1, 5, 3, 5, 1, 0x17);
    EXPECT_EQ(screen_region(1, 5, 3, 5), "B\n \n ");
    EXPECT_EQ(g_pc.text[(3 * 80 + 5) * 2 + 1], 0x17);
    // 'B' returns to row 2, but row 1 comes in blank: what was scrolled out is not kept.
    scroll_region_down(1, 5, 3, 5, 1, 0x17);
    EXPECT_EQ(screen_region(1, 5, 3, 5), " \nB\n ");
    scroll_region_up(0, 0, 24, 79, 0, 0x1F);  // 0 lines blanks the rectangle
    EXPECT_EQ(screen_region(2, 5, 2, 5), " ");
    EXPECT_EQ(g_pc.text[1], 0x1F);
}

TEST_F(Console, BeepRingsOnlyWhileEnabled) {
    beep();
    EXPECT_EQ(g_pc.bells, 1u);
    g_con.bell_enabled = 0;
    beep();
    EXPECT_EQ(g_pc.bells, 1u);
}

// ---------------------------------------------------------------------------------------------
// Memory.
// ---------------------------------------------------------------------------------------------
TEST_F(Console, BlockAllocRoundsToParagraphs) {
    struct Case {
        unsigned count, size, paragraphs;
    };
    // Sizes round up to whole 16-byte paragraphs: 48 bytes take exactly 3, 49 take 4, and 2000
    // cells of 2 bytes are 4000 bytes, or 250.
    const Case cases[] = {{48, 1, 3}, {49, 1, 4}, {25 * 80, 2, 250}, {1, 16, 1}, {1, 17, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.size));
        uint32_t before = g_pc.paragraphs_used;
        void* block     = block_alloc(c.count, c.size);
        ASSERT_NE(block, nullptr);
        // A block starts on a paragraph boundary, as a segment address requires.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(g_pc.paragraphs_used - before, c.paragraphs);
        EXPECT_EQ(block_free(block), 0);
        EXPECT_EQ(g_pc.paragraphs_used, before);
    }
}

TEST_F(Console, BlockAllocRefusals) {
    // A size beyond 16 bits is refused instead of being cut to a smaller block.
    EXPECT_EQ(block_alloc(40000, 2), nullptr);
    // 40000 * 2 = 80000, which cut to 16 bits would be 14464 bytes or 904 paragraphs; the count of
    // 0 shows that no such block was taken.
    EXPECT_EQ(g_pc.paragraphs_used, 0u);
    // Ten paragraphs are 160 bytes: 161 bytes would need an eleventh, while 160 fit exactly. The
    // refused request must use up nothing, or the next one would fail too.
    g_pc.paragraphs_total = 10;
    EXPECT_EQ(block_alloc(161, 1), nullptr);
    void* block = block_alloc(160, 1);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(block_free(block), 0);
    EXPECT_NE(block_free(block), 0);  // the DOS error code of a block no longer held
}

TEST_F(Console, MemAllocIsZeroFilledAndReleased) {
    auto* p = static_cast<unsigned char*>(mem_alloc(10, 4));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(g_pc.heap_bytes_live, 40u);
    mem_free(p);
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
    // The product of count and size does not fit in size_t; the request must fail, not wrap round.
    EXPECT_EQ(mem_alloc(SIZE_MAX / 2, 4), nullptr);
    // Set last, because with this value even a one-byte request is refused.
    g_pc.heap_alloc_fail_at = 0;
    EXPECT_EQ(mem_alloc(1, 1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Key assignments.
// ---------------------------------------------------------------------------------------------
TEST_F(Console, EditKeysStartValues) {
    EXPECT_EQ(edit_keys.PREV_FIELD_KEY, KEY_UP);
    EXPECT_EQ(edit_keys.CURSOR_UP_KEY, 328);
    EXPECT_EQ(edit_keys.NEXT_FIELD_KEY, 336);
    EXPECT_EQ(edit_keys.ABANDON_KEY, 300);
    EXPECT_EQ(edit_keys.MOVE_KEY, 316);
    EXPECT_EQ(edit_keys.HELP_KEY, 315);
    EXPECT_EQ(edit_keys.PICK_PAGE_UP_KEY, 375);
    EXPECT_EQ(edit_keys.CURRENCY_CHAR, '$');
    // The table order is the layout others index by.
    const auto* raw            = reinterpret_cast<const int16_t*>(&edit_keys);
    // Reads the structure as 29 consecutive 16-bit values, so adding, removing or reordering a
    // field of edit_keys breaks this check even when the named fields above still match.
    const int16_t expected[29] = {328, 336, 328, 336, 333, 331, 328, 336, 337, 329, 328, 336, 331, 333, 335,
                                  327, 373, 375, 8,   339, 338, 27,  300, 315, 316, 46,  46,  44,  36};
    for (int i = 0; i < 29; ++i) EXPECT_EQ(raw[i], expected[i]) << "entry " << i;
    // A changed assignment lasts only until con_reset, which puts the start value back.
    edit_keys.MOVE_KEY = KEY_F6;
    con_reset();
    EXPECT_EQ(edit_keys.MOVE_KEY, KEY_F2);
}

TEST_F(Console, FixedEndingKeys) {
    // Codes from 0x100 up are extended keys. 0x13E to 0x140 end a field, and 0x141, just past
    // them, is in the refused list below.
    for (int key : {13, 9, 0x10F, 0x147, 0x14F, 0x13E, 0x13F, 0x140, 0x112, 0x16A, 0x171})
        EXPECT_TRUE(is_fixed_ending_key(key)) << key;
    for (int key : {27, 328, 336, 97, 0, 315, 316, 0x141}) EXPECT_FALSE(is_fixed_ending_key(key)) << key;
}

// ---------------------------------------------------------------------------------------------
// Keyboard.
// ---------------------------------------------------------------------------------------------
TEST_F(Console, KeyGetDecodesTypedKeys) {
    struct Case {
        int typed;
        int key;
        bool extended;
    };
    // An extended key is 256 plus its scan code: KEY_UP is 256 + 72 = 328, while a typed 'H' is
    // plain 72, so only the flag and bit 8 tell them apart. 3 and 0xE0 must come through as
    // ordinary keys.
    const Case cases[] = {
        {KEY_UP, 328, true},        {'H', 72, false},     {3, 3, false},
        {KEY_F2, 316, true},        {KEY_ESC, 27, false}, {0xE0, 0xE0, false},
        {KEY_CTRL_HOME, 375, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("typed " + std::to_string(c.typed));
        test_keys({c.typed});
        int key = 0;
        test_run([&] { return key = key_get(); });
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(g_kbd.extended_key, c.extended);
    }
}

TEST_F(Console, PushedKeysComeFirstOldestFirst) {
    // Typed before anything is pushed, yet it is read last: the queue is emptied before the
    // keyboard is looked at.
    test_keys({'z'});
    EXPECT_EQ(key_push(KEY_UP), 0);
    EXPECT_EQ(key_push(0x241), 0);  // bit 8 clear: only the low byte comes back
    EXPECT_EQ(key_push('a'), 0);
    // key_ready only looks; the first key_get below still gets KEY_UP.
    EXPECT_EQ(key_ready(), 1);
    int k1 = 0, k2 = 0, k3 = 0, k4 = 0;
    // Each flag starts as the opposite of what is expected, so one that is never assigned fails
    // the test.
    bool e1 = false, e2 = true;
    test_run([&] {
        k1 = key_get();
        e1 = g_kbd.extended_key;
        k2 = key_get();
        e2 = g_kbd.extended_key;
        k3 = key_get();
        k4 = key_get();
        return 0;
    });
    EXPECT_EQ(k1, 328);
    EXPECT_TRUE(e1);
    EXPECT_EQ(k2, 0x41);
    EXPECT_FALSE(e2);
    EXPECT_EQ(k3, 'a');
    EXPECT_EQ(k4, 'z');
    EXPECT_EQ(key_ready(), 0);
}

TEST_F(Console, QueueHoldsNinetyNineKeys) {
    for (int i = 0; i < KEY_QUEUE_SIZE; ++i) ASSERT_EQ(key_push('a' + i % 26), 0) << i;
    // A full queue refuses the new key and overwrites nothing, which the first and last keys read
    // below confirm.
    EXPECT_EQ(key_push('!'), -1);
    int first = 0, last = 0;
    test_run([&] {
        first = key_get();
        // Takes all but the first and last keys, so that the next call returns the last one
        // pushed.
        for (int i = 1; i < KEY_QUEUE_SIZE - 1; ++i) key_get();
        last = key_get();
        return 0;
    });
    EXPECT_EQ(first, 'a');
    EXPECT_EQ(last, 'a' + (KEY_QUEUE_SIZE - 1) % 26);
    EXPECT_EQ(key_ready(), 0);
    // Emptying the queue makes room again.
    EXPECT_EQ(key_push('!'), 0);
}

TEST_F(Console, KeyReadyLooksAtTheKeyboard) {
    EXPECT_EQ(key_ready(), 0);
    test_keys({'x'});
    EXPECT_EQ(key_ready(), 1);
}

// A filter returns the key to pass on, or 0 to drop it.
int drop_x(int key) { return key == 'x' ? 0 : key; }
int help_calls = 0;
void count_help(void) {
    ++help_calls;
    // The flag is up while the hook runs; the test checks afterwards that key_get has cleared it.
    EXPECT_TRUE(g_kbd.in_help);
}

TEST_F(Console, FilterDropsKeysAndHelpRunsOnlyWithContext) {
    g_kbd.key_filter_hook = drop_x;
    test_keys({'x', 'y'});
    int key = 0;
    // The dropped 'x' does not end the call: key_get goes on to the next key and returns 'y'.
    test_run([&] { return key = key_get(); });
    EXPECT_EQ(key, 'y');

    // No help context: F1 is an ordinary key.
    g_kbd.help_hook = count_help;
    test_keys({KEY_F1});
    test_run([&] { return key = key_get(); });
    EXPECT_EQ(key, KEY_F1);
    EXPECT_EQ(help_calls, 0);

    static const char context[] = "field help";
    g_kbd.help_context          = context;
    // F1 is used up by the help call and key_get keeps waiting, so a second key is needed for it
    // to return. The filter from above is still installed and lets both through.
    test_keys({KEY_F1, 'q'});
    test_run([&] { return key = key_get(); });
    EXPECT_EQ(key, 'q');
    EXPECT_EQ(help_calls, 1);
    EXPECT_FALSE(g_kbd.in_help);
}

TEST_F(Console, MoveKeyWithoutWindowLayerGoesToTheCaller) {
    // KEY_F2 is the start value of MOVE_KEY; with nothing set up here to handle a move, key_get
    // returns it like any other key.
    test_keys({KEY_F2});
    int key = 0;
    test_run([&] { return key = key_get(); });
    EXPECT_EQ(key, KEY_F2);
}

}  // namespace
