// The window table: borders and titles, stacking, numbers, allocation, the display set-up of
// win_init, and the rule that the display is never read during normal work.
#include <string>

#include "window_fixture.h"

namespace {

// Carries no box-set bits, so a test ORs in 0x20 or 0x40 for another frame, and no WA_CURSOR, so a
// test that looks at the cursor has to add it.
constexpr int FRAMED = WA_BORDER | WA_SHOWN;

// Fills the inside of the current window with one character, row by row.
void fill_with(char ch) {
    // Works on whatever window is current, so call it right after the win_open of the window to be
    // filled. The window may be hidden: the text is kept and appears once it is shown.
    int w    = g_win.current_window;
    int rows = win_inner_rows(w), cols = win_inner_cols(w);
    for (int r = 0; r < rows; ++r) win_print_at(r, 0, std::string(cols, ch).c_str());
}

// Both windows span columns 10 to 25: 16 cells, 14 between the corners. "Menu" leaves 10 of those,
// five line characters on each side, and the long title keeps just its first 14 characters, "A
// title far to".
TEST_F(Windows, BorderAndTitlesInEachBoxSet) {
    struct Case {
        int boxset;
        const char* framed;  // the window with a centred title
        const char* cut;     // the window with a title cut to the top border
    };
    const Case cases[] = {
        {0x00, "╔═════Menu═════╗\n║              ║\n║              ║\n╚══════════════╝",
         "╔A title far to╗\n║              ║\n╚══════════════╝"},
        {0x20, "┌─────Menu─────┐\n│              │\n│              │\n└──────────────┘",
         "┌A title far to┐\n│              │\n└──────────────┘"},
        {0x40, "╒═════Menu═════╕\n│              │\n│              │\n╘══════════════╛",
         "╒A title far to╕\n│              │\n╘══════════════╛"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("box set bits " + std::to_string(c.boxset));
        // The fixture has already done this once, but every round expects the numbers 1 and 2
        // again, so the table must start empty.
        test_reset_all();
        win_init(0);
        ASSERT_EQ(win_open(2, 10, 5, 25, "Menu", FRAMED | c.boxset, 0, 0), 1);
        ASSERT_EQ(win_open(8, 10, 10, 25, "A title far too long", FRAMED | c.boxset, 0, 0), 2);
        EXPECT_EQ(screen_region(2, 10, 5, 25), c.framed) << screen_dump();
        EXPECT_EQ(screen_region(8, 10, 10, 25), c.cut);
        // An inside row nobody has written to shows the window's clear attribute 0x10 between two
        // border cells. In the top row the title's own 0x1A covers just its letters: 6 + 4 + 6
        // cells.
        std::string side = attr_run(0x1E, 1) + attr_run(0x10, 14) + attr_run(0x1E, 1);
        EXPECT_EQ(attr_region(2, 10, 5, 25), attr_run(0x1E, 6) + attr_run(0x1A, 4) + attr_run(0x1E, 6) +
                                                 "\n" + side + "\n" + side + "\n" + attr_run(0x1E, 16));
        EXPECT_EQ(attr_region(8, 10, 8, 25), attr_run(0x1E, 1) + attr_run(0x1A, 14) + attr_run(0x1E, 1));
        // Around the windows the cleared screen stays.
        EXPECT_EQ(screen_region(1, 9, 1, 26), std::string(18, ' '));
        // 0x17 is the clear attribute of the screen itself, which differs from the 0x10 a window's
        // inside is cleared with.
        EXPECT_EQ(attr_region(1, 9, 1, 9), "17");
    }
}

// A border costs a row or column on each side: rows 22 to 24 keep one row inside, while columns 5
// to 6 keep none. Row 25 and column 80 are refused because the last valid ones are 24 and 79.
TEST_F(Windows, OpenChecksTheRectangle) {
    struct Case {
        int top, left, bottom, right, attrs, result;
    };
    const Case cases[] = {
        {22, 0, 24, 79, FRAMED, 1},  // one row inside
        {5, 0, 5, 79, FRAMED, -1},   // no room for the border
        {5, 0, 5, 79, WA_SHOWN, 1},  // the same row without a border
        {-1, 0, 5, 10, FRAMED, -1}, {0, -1, 5, 10, FRAMED, -1}, {0, 0, 25, 10, FRAMED, -1},
        {0, 0, 5, 80, FRAMED, -1},  {0, 5, 5, 6, FRAMED, -1},  // two columns cannot hold a border and an
                                                               // inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.top) + "," + std::to_string(c.left) + "," + std::to_string(c.bottom) +
                     "," + std::to_string(c.right));
        // Each case has to be the first open after win_init, with the read counter at zero, or the
        // count of 25 x 80 cells below would not hold.
        test_reset_all();
        win_init(0);
        EXPECT_EQ(win_open(c.top, c.left, c.bottom, c.right, nullptr, c.attrs, 0, 0), c.result);
        // The accepted cases are chosen to leave exactly one inside row, with or without a border.
        if (c.result > 0)
            EXPECT_EQ(win_inner_rows(c.result), 1);
        else
            EXPECT_EQ(g_win.open_count, 0);
        // The first open takes the background from the display even when it then fails.
        EXPECT_EQ(g_pc.vram_cells_read, 25u * 80u);
        EXPECT_FALSE(g_win.background_pending);
    }
}

// Window a has 7 x 19 cells, 5 x 17 inside its border, so the request for 2 x 3 is raised to that.
// Window b has only 2 x 9 inside and keeps the larger 24 x 80. The refused buffer would need 200 x
// 200 cells of two bytes, 80000 bytes against a limit of 65535.
TEST_F(Windows, VirtualSizeIsAtLeastTheInside) {
    int a    = win_open(2, 2, 8, 20, nullptr, FRAMED, 2, 3);
    int b    = win_open(2, 30, 5, 40, nullptr, FRAMED, 24, 80);
    int rows = 0, cols = 0;
    win_virt_size(a, &rows, &cols);
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(cols, 17);
    win_virt_size(b, &rows, &cols);
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(cols, 80);
    // A buffer whose byte count would not fit in 16 bits is refused.
    EXPECT_EQ(win_open(0, 0, 5, 5, nullptr, FRAMED, 200, 200), -1);
}

// Row 4 is where all three windows meet: window 1 covers columns 0 to 9, window 2 columns 5 to 14
// and window 3 columns 10 to 19. That one row therefore shows which window lies on top at each
// overlap.
TEST_F(Windows, StackingHideShowSelectClose) {
    ASSERT_EQ(win_open(0, 0, 4, 9, nullptr, WA_SHOWN, 0, 0), 1);
    fill_with('a');
    ASSERT_EQ(win_open(2, 5, 6, 14, nullptr, WA_SHOWN, 0, 0), 2);
    fill_with('b');
    ASSERT_EQ(win_open(4, 10, 8, 19, nullptr, WA_SHOWN, 0, 0), 3);
    fill_with('c');
    EXPECT_EQ(screen_region(4, 0, 4, 19), "aaaaabbbbbcccccccccc") << screen_dump();

    // Hidden: window 2's cells show what lies beneath it.
    EXPECT_EQ(win_hide(2), 0);
    // Hiding a hidden window succeeds and changes nothing; the same goes for showing a shown one
    // below.
    EXPECT_EQ(win_hide(2), 0);
    EXPECT_EQ(screen_region(4, 0, 4, 19), "aaaaaaaaaacccccccccc");
    // Window 1 ends at row 4, so here columns 5 to 9 fall back to the cleared screen and only
    // window 3 shows in columns 10 to 14.
    EXPECT_EQ(screen_region(5, 5, 5, 14), "     ccccc");
    EXPECT_TRUE(display_matches_shadow());

    // Shown again it takes its old depth, under window 3.
    EXPECT_EQ(win_show(2), 0);
    EXPECT_EQ(win_show(2), 0);
    EXPECT_EQ(screen_region(4, 0, 4, 19), "aaaaabbbbbcccccccccc");
    EXPECT_EQ(g_win.window_stack[0], 1);
    EXPECT_EQ(g_win.window_stack[2], 3);

    // Selecting raises.
    EXPECT_EQ(win_select(1), 3);
    EXPECT_EQ(screen_region(4, 0, 4, 19), "aaaaaaaaaacccccccccc");
    EXPECT_EQ(g_win.window_stack[2], 1);
    EXPECT_EQ(win_select(2), 1);
    // The order is now 3, 1, 2 from the bottom, so window 2 covers both neighbours over its full
    // ten columns.
    EXPECT_EQ(screen_region(4, 0, 4, 19), "aaaaabbbbbbbbbbccccc");

    // Closing reveals what lay beneath, and the top window becomes current.
    EXPECT_EQ(win_close(2), 0);
    EXPECT_EQ(screen_region(4, 0, 4, 19), "aaaaaaaaaacccccccccc");
    EXPECT_EQ(screen_region(6, 5, 6, 9), "     ");
    // With window 2 gone the stack is 3, 1, so 1 is on top although 3 has the higher number.
    EXPECT_EQ(g_win.current_window, 1);
    EXPECT_EQ(g_win.stack_count, 2);
    EXPECT_TRUE(display_matches_shadow());
    // A closed number is refused by each call that takes a window, until win_open hands it out
    // again.
    EXPECT_EQ(win_close(2), -1);
    EXPECT_EQ(win_hide(2), -1);
    EXPECT_EQ(win_show(2), -1);
    EXPECT_EQ(win_select(2), -1);
}

// Selecting a hidden window makes it current and raises it in the stacking order without
// touching the screen, so it comes back on top when shown.
TEST_F(Windows, SelectingAHiddenWindowRaisesItQuietly) {
    ASSERT_EQ(win_open(0, 0, 4, 9, nullptr, WA_SHOWN, 0, 0), 1);
    fill_with('a');
    ASSERT_EQ(win_open(2, 5, 6, 14, nullptr, WA_SHOWN, 0, 0), 2);
    fill_with('b');
    EXPECT_EQ(win_hide(1), 0);
    // Hiding a window that is not current leaves the current one alone.
    EXPECT_EQ(g_win.current_window, 2);
    std::string before = screen_text();
    // Comparing text alone would miss a redraw that writes the same cells again; the write counter
    // catches it.
    uint64_t written   = g_pc.vram_cells_written;
    EXPECT_EQ(win_select(1), 2);
    EXPECT_EQ(g_win.current_window, 1);
    // A hidden window keeps its slot in the stack, so selecting it moves window 1 from slot 0 to
    // slot 1 while it is still out of sight.
    EXPECT_EQ(g_win.window_stack[0], 2);
    EXPECT_EQ(g_win.window_stack[1], 1);
    EXPECT_EQ(g_pc.vram_cells_written, written);
    EXPECT_EQ(screen_text(), before);
    EXPECT_EQ(win_show(1), 0);
    EXPECT_EQ(screen_region(3, 0, 3, 14), "aaaaaaaaaabbbbb");
    EXPECT_TRUE(display_matches_shadow());
}

// A window opened without WA_SHOWN gets a number and becomes current but has no stack slot, unlike
// one hidden later by win_hide. Its first win_show puts it on top, even above window 3, which was
// opened after it.
TEST_F(Windows, HiddenWindowEntersTheStackWhenFirstShown) {
    ASSERT_EQ(win_open(0, 0, 4, 9, nullptr, WA_SHOWN, 0, 0), 1);
    ASSERT_EQ(win_open(2, 5, 6, 14, nullptr, WA_BORDER | WA_CURSOR, 0, 0), 2);
    fill_with('m');
    EXPECT_EQ(g_win.stack_count, 1);
    EXPECT_EQ(screen_region(3, 6, 3, 6), " ");  // filled while hidden: not on the screen
    ASSERT_EQ(win_open(10, 0, 12, 9, nullptr, WA_SHOWN, 0, 0), 3);
    EXPECT_EQ(win_show(2), 0);
    EXPECT_EQ(g_win.window_stack[g_win.stack_count - 1], 2);
    EXPECT_EQ(screen_region(3, 6, 3, 13), "mmmmmmmm");
}

TEST_F(Windows, LowestFreeNumberIsReusedWithItsAttributeSet) {
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(win_open(n * 5, 0, n * 5 + 3, 20, "W", FRAMED, 0, 0), n);
    ASSERT_EQ(win_close(2), 0);
    // Attribute sets belong to the number and not to the window: they can be changed while the
    // number is free, and the next win_open that gets the number draws with them.
    g_win.attr_sets[2][0] = 0x4F;  // border of set 2
    g_win.attr_sets[2][5] = 0x4E;  // title of set 2
    ASSERT_EQ(win_open(10, 30, 13, 50, "W", FRAMED, 0, 0), 2);
    EXPECT_EQ(win_get_attr(2, 0), 0x4F);
    EXPECT_EQ(screen_attr(10, 30), 0x4F);
    // Columns 31 to 49 lie between the corners, 19 cells, so the one-letter title has nine on each
    // side and lands on column 40.
    EXPECT_EQ(screen_attr(10, 40), 0x4E);
    EXPECT_EQ(win_get_attr(3, 0), 0x1E);
    EXPECT_EQ(win_open(16, 30, 19, 50, nullptr, FRAMED, 0, 0), 4);
}

TEST_F(Windows, CurrentWindowAndScreenCursor) {
    int row = -1, col = -1;
    EXPECT_EQ(win_current(), 0);
    // With no window open, win_goto moves the cursor of the screen itself, and win_screen_cursor
    // reads it back.
    win_goto(7, 33);
    win_screen_cursor(&row, &col);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 33);
    ASSERT_EQ(win_open(2, 2, 8, 30, "A", FRAMED, 0, 0), 1);
    ASSERT_EQ(win_open(10, 2, 14, 30, "B", FRAMED, 0, 0), 2);
    EXPECT_EQ(win_current(), 2);
    win_select(1);
    EXPECT_EQ(win_current(), 1);
    win_close(1);
    EXPECT_EQ(win_current(), 2);  // the window left on top
    win_close(2);
    EXPECT_EQ(win_current(), 0) << "with nothing open, output goes to the screen";
}

TEST_F(Windows, AllFiftyNumbersInUse) {
    // Without a border a single cell is a valid window, so all fifty can lie on the same spot.
    for (int n = 1; n <= 50; ++n) ASSERT_EQ(win_open(0, 0, 0, 0, nullptr, WA_SHOWN, 0, 0), n);
    uint32_t paragraphs = g_pc.paragraphs_used;
    // The title would need memory of its own; the unchanged paragraph count shows that a refused
    // open keeps none.
    EXPECT_EQ(win_open(0, 0, 0, 0, "x", WA_SHOWN, 0, 0), -1);
    EXPECT_EQ(g_win.open_count, 50);
    EXPECT_EQ(g_win.stack_count, 50);
    EXPECT_EQ(g_pc.paragraphs_used, paragraphs);
    EXPECT_EQ(win_close(17), 0);
    EXPECT_EQ(win_open(0, 0, 0, 0, nullptr, WA_SHOWN, 0, 0), 17);
}

TEST_F(Windows, FailedAllocationLeavesNothingBehind) {
    uint32_t before        = g_pc.paragraphs_used;
    g_pc.dos_alloc_fail_at = 0;  // the buffer
    EXPECT_EQ(win_open(2, 2, 8, 30, "Title", FRAMED, 0, 0), -1);
    // Here the buffer has already been allocated when the title fails, so win_open must give it
    // back before returning.
    g_pc.dos_alloc_fail_at = 1;  // the title copy
    EXPECT_EQ(win_open(2, 2, 8, 30, "Title", FRAMED, 0, 0), -1);
    EXPECT_EQ(g_pc.paragraphs_used, before);
    EXPECT_EQ(g_win.open_count, 0);
    EXPECT_EQ(g_win.stack_count, 0);
    g_pc.dos_alloc_fail_at = -1;
    // The inside is only 23 x 78, so the requested 24 x 80 sets the buffer's size: 3840 bytes at
    // two per cell, or 240 paragraphs of 16.
    ASSERT_EQ(win_open(0, 0, 24, 79, "Title", FRAMED, 24, 80), 1);
    // The 24 x 80 buffer takes 240 paragraphs, the title copy one.
    EXPECT_EQ(g_pc.paragraphs_used - before, 241u);
    win_close(1);
    EXPECT_EQ(g_pc.paragraphs_used, before);
}

// With PC_EQUIP_VIDEO_NONE the byte bios_0087 decides: 1 gives the colour attributes and direct
// output, 0 the monochrome ones through VIO_SYNC.
TEST_F(Windows, DisplayClassSetUp) {
    struct Case {
        uint16_t equipment;
        uint8_t bios_0087;
        int vio_mode;
        int border, clear, text, done, edit, title;
        int d_clear, d_text, d_edit, d_done;
    };
    const Case cases[] = {
        {PC_EQUIP_VIDEO_COLOUR80, 0, VIO_DIRECT, 0x1E, 0x10, 0x17, 0x1F, 0x1E, 0x1A, 0x17, 0x17, 0x1E, 0x1F},
        {PC_EQUIP_VIDEO_MONO, 0, VIO_DIRECT, 0x07, 0x00, 0x07, 0x0F, 0x70, 0x0F, 0x07, 0x07, 0x70, 0x0F},
        {PC_EQUIP_VIDEO_NONE, 1, VIO_DIRECT, 0x1E, 0x10, 0x17, 0x1F, 0x1E, 0x1A, 0x17, 0x17, 0x1E, 0x1F},
        {PC_EQUIP_VIDEO_NONE, 0, VIO_SYNC, 0x07, 0x00, 0x07, 0x0F, 0x70, 0x0F, 0x07, 0x07, 0x70, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("equipment " + std::to_string(c.equipment) + " byte " + std::to_string(c.bios_0087));
        test_reset_all();
        // Must come after the reset, which would undo it, and before win_init, which picks the
        // attributes from it.
        g_pc.equipment = c.equipment;
        g_pc.bios_0087 = c.bios_0087;
        win_init(0);
        EXPECT_EQ(g_con.vio_mode, c.vio_mode);
        EXPECT_EQ(g_win.default_clear_attr, c.d_clear);
        EXPECT_EQ(g_win.default_text_attr, c.d_text);
        EXPECT_EQ(g_win.default_edit_attr, c.d_edit);
        EXPECT_EQ(g_win.default_done_attr, c.d_done);
        EXPECT_EQ(win_screen_attr(WIN_ATTR_CLEAR), c.d_clear);
        EXPECT_EQ(win_screen_attr(WIN_ATTR_TEXT), c.d_text);
        EXPECT_EQ(win_screen_attr(WIN_ATTR_EDIT), c.d_edit);
        EXPECT_EQ(win_screen_attr(WIN_ATTR_DONE), c.d_done);
        EXPECT_EQ(win_screen_attr(WIN_ATTR_BORDER), -1);  // the screen has no border or title
        EXPECT_EQ(win_screen_attr(WIN_ATTR_TITLE), -1);
        EXPECT_EQ(screen_attr(12, 40), c.d_clear);
        int w = win_open(1, 1, 5, 20, "T", FRAMED, 0, 0);
        ASSERT_EQ(w, 1);
        // Listed in the index order of win_get_attr, from border at 0 to title at 5.
        const int want[6] = {c.border, c.clear, c.text, c.done, c.edit, c.title};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(win_get_attr(w, i), want[i]) << "attribute " << i;
        // The border takes row 1 and column 1, so position 0, 0 inside the window is screen cell
        // 2, 2.
        win_print_at(0, 0, "ok");
        EXPECT_EQ(screen_region(2, 2, 2, 3), "ok");
        EXPECT_EQ(screen_attr(2, 2), c.text);
        EXPECT_EQ(screen_attr(1, 1), c.border);
    }
}

TEST_F(Windows, CaptureKeepsThePresentScreen) {
    // The fixture has already run win_init(0) and cleared the screen, so the start is repeated to
    // put text there first.
    test_reset_all();
    const uint8_t cells[4] = {'H', 0x4F, 'i', 0x4F};
    screen_write(12, 40, cells, 2);
    win_init(1);
    EXPECT_EQ(screen_region(12, 40, 12, 41), "Hi");
    // Covers the two cells, so they can only come back on close from the background that was
    // captured.
    ASSERT_EQ(win_open(10, 35, 14, 50, nullptr, FRAMED, 0, 0), 1);
    EXPECT_EQ(win_close(1), 0);
    EXPECT_EQ(screen_region(12, 40, 12, 41), "Hi");
    EXPECT_EQ(screen_attr(12, 40), 0x4F);
}

// The shadow image is the truth: once the first window captured the screen, ordinary work
// reads nothing from the display, and a character inside the view costs one cell write.
TEST_F(Windows, DisplayIsNeverReadAndOneCharacterIsOneCell) {
    ASSERT_EQ(win_open(0, 0, 24, 79, "Main", FRAMED | WA_CURSOR, 24, 80), 1);
    ASSERT_EQ(win_open(5, 10, 15, 60, "Dialog", FRAMED | WA_CURSOR | WA_SCROLL, 0, 0), 2);
    // Zeroed after the opens, since the first one reads the whole screen. It is not reset again,
    // so the final check covers everything from here on, both closes included.
    g_pc.vram_cells_read = 0;
    win_print_at(0, 0, "Some text in the dialog");
    win_select(1);
    win_print_at(3, 3, "main");
    win_select(2);
    win_hide(2);
    win_show(2);
    win_clear();
    g_pc.vram_cells_written = 0;
    win_putc('X', -1);
    EXPECT_EQ(g_pc.vram_cells_written, 1u);
    win_close(2);
    win_close(1);
    EXPECT_EQ(g_pc.vram_cells_read, 0u);
}

TEST_F(Windows, HoldAndRelease) {
    ASSERT_EQ(win_open(2, 2, 6, 30, nullptr, FRAMED | WA_CURSOR, 0, 0), 1);
    // While held, output reaches the window but not the display; win_release then draws both lines
    // at once and places the cursor.
    EXPECT_EQ(win_hold(), 0);
    win_print_at(0, 0, "held line");
    win_print_at(1, 0, "second");
    EXPECT_EQ(screen_region(3, 3, 3, 11), "         ");
    win_release();
    EXPECT_EQ(screen_region(3, 3, 3, 11), "held line");
    EXPECT_EQ(screen_region(4, 3, 4, 8), "second");
    EXPECT_TRUE(display_matches_shadow());
    EXPECT_EQ(g_pc.cursor_row, 4);
    // Screen column 2 of the window, one for the border and the six letters of "second".
    EXPECT_EQ(g_pc.cursor_col, 9);
}

TEST_F(Windows, ShutdownKeepsWindowsNeverShown) {
    ASSERT_EQ(win_open(0, 0, 24, 79, nullptr, FRAMED, 0, 0), 1);
    ASSERT_EQ(win_open(3, 3, 8, 30, nullptr, WA_BORDER, 0, 0), 2);
    ASSERT_EQ(win_open(10, 10, 14, 40, nullptr, FRAMED, 0, 0), 3);
    win_shutdown(1);
    // The two shown windows are closed; window 2 never had a stack slot and stays open under its
    // number.
    EXPECT_EQ(g_win.open_count, 1);
    EXPECT_EQ(win_get_flags(2) & WA_OPEN, WA_OPEN);
    EXPECT_EQ(g_win.stack_count, 0);
    EXPECT_EQ(g_pc.cursor_row, 23);
    EXPECT_EQ(g_pc.cursor_col, 0);
}

TEST_F(Windows, CursorFollowsTheCurrentWindow) {
    ASSERT_EQ(win_open(2, 2, 6, 30, nullptr, FRAMED | WA_CURSOR, 0, 0), 1);
    win_print_at(1, 4, "ab");
    EXPECT_EQ(g_pc.cursor_row, 4);
    EXPECT_EQ(g_pc.cursor_col, 9);
    ASSERT_EQ(win_open(10, 10, 12, 20, nullptr, FRAMED, 0, 0), 2);  // no WA_CURSOR
    // Row 25 and column 81 lie outside the 25 x 80 screen, which puts the cursor out of sight for
    // a window without WA_CURSOR.
    EXPECT_EQ(g_pc.cursor_row, 25);
    EXPECT_EQ(g_pc.cursor_col, 81);
    win_select(1);
    EXPECT_EQ(g_pc.cursor_row, 4);
    // Counted from the window's inside: row 1, column 4 plus two letters. The hardware cursor
    // above adds the window's corner and border, giving 4 and 9.
    EXPECT_EQ(g_win.screen_row, 1);
    EXPECT_EQ(g_win.screen_col, 6);
}

TEST_F(Windows, PlaceChecksAndClampsToTheBuffer) {
    ASSERT_EQ(win_open(2, 2, 6, 30, nullptr, FRAMED, 5, 40), 1);
    ASSERT_EQ(win_open(10, 2, 12, 30, nullptr, WA_BORDER, 0, 0), 2);
    // Window 2 was never shown. The rectangle is not the reason for the refusal, as it would leave
    // 4 x 4 cells inside a border.
    EXPECT_EQ(win_place(2, 0, 0, 5, 5), -1);
    // Two rows are both taken by the border, so nothing is left inside; this has a code of its
    // own, -2.
    EXPECT_EQ(win_place(1, 0, 0, 1, 40), -2);
    // A rectangle larger than the buffer is accepted and cut, not refused: 23 x 78 inside becomes
    // 5 x 40.
    EXPECT_EQ(win_place(1, 0, 0, 24, 79), 0);
    int t = 0, l = 0, b = 0, r = 0;
    win_get_rect(1, &t, &l, &b, &r);
    EXPECT_EQ(b, 6);   // 5 buffer rows and the border
    EXPECT_EQ(r, 41);  // 40 buffer columns and the border
    EXPECT_TRUE(display_matches_shadow());
}

}  // namespace
