// Text output into windows: wrapping, scrolling, the view following the cursor, scroll marks,
// control characters, insert mode, word wrap, output with no window open, and the strings.
#include <string>

#include "window_fixture.h"

namespace {

constexpr int FRAMED = WA_BORDER | WA_SHOWN;

std::string buffer_row(int w, int row, int from, int count) {
    const uint8_t* buf = win_buffer(w);
    int rows = 0, cols = 0;
    win_virt_size(w, &rows, &cols);
    std::string out;
    for (int c = from; c < from + count; ++c) out += static_cast<char>(buf[2 * (row * cols + c)]);
    return out;
}

TEST_F(Windows, LongLineContinuesOnTheNextRow) {
    ASSERT_EQ(win_open(0, 0, 24, 79, nullptr, FRAMED | WA_CURSOR, 0, 80), 1);
    std::string line(80, 'x');
    line += 'y';
    win_print_at(0, 0, line.c_str());
    EXPECT_EQ(buffer_row(1, 1, 0, 1), "y");
    int row = 0, col = 0;
    win_cursor_pos(1, &row, &col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 1);
    // A column at or beyond the buffer width starts on the next row, modulo the width.
    win_print_at(3, 85, "z");
    EXPECT_EQ(buffer_row(1, 4, 5, 1), "z");
}

TEST_F(Windows, ScrollingAndNonScrollingWindows) {
    struct Case {
        int attrs;
        const char* rows[3];
    };
    const Case cases[] = {
        {WA_SHOWN, {"X11111", "222222", "333333"}},
        {WA_SHOWN | WA_SCROLL, {"222222", "333333", "X     "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("attrs " + std::to_string(c.attrs));
        test_reset_all();
        win_init(0);
        ASSERT_EQ(win_open(10, 0, 12, 5, nullptr, c.attrs, 0, 0), 1);
        win_print_at(0, 0, "111111222222333333X");
        for (int r = 0; r < 3; ++r) EXPECT_EQ(screen_region(10 + r, 0, 10 + r, 5), c.rows[r]);
        EXPECT_TRUE(display_matches_shadow());
    }
    // The scrolled-in row is cleared in the window's clear attribute.
    EXPECT_EQ(screen_attr(12, 3), 0x10);
}

TEST_F(Windows, HelpWindowViewFollowsTheCursor) {
    // 37 columns inside, 80 in the buffer, as the help window over a picture.
    ASSERT_EQ(win_open(5, 20, 15, 58, "Help", FRAMED | WA_CURSOR | WA_SCROLLMARKS | 0x40, 20, 80), 1);
    std::string text;
    for (int c = 0; c < 80; ++c) text += static_cast<char>('0' + c % 10);
    win_print_at(1, 0, text.c_str());  // a full buffer row to look at through the view
    win_print_at(0, 0, text.substr(0, 36).c_str());
    int vr = -1, vc = -1;
    win_view_pos(1, &vr, &vc);
    EXPECT_EQ(vc, 0);
    EXPECT_EQ(screen_region(7, 21, 7, 57), text.substr(0, 37));
    // Scroll marks at the start: row top + 1 on the left, column left + 1 on the bottom.
    EXPECT_EQ(screen_region(6, 20, 6, 20), "╪");
    EXPECT_EQ(screen_region(15, 21, 15, 21), "╪");
    win_puts(text.substr(36, 1).c_str(), -1);  // the cursor reaches column 37
    win_view_pos(1, &vr, &vc);
    EXPECT_EQ(vc, 8);
    EXPECT_EQ(screen_region(7, 21, 7, 57), text.substr(8, 37)) << screen_dump();
    EXPECT_EQ(g_pc.cursor_col, 21 + 37 - 8);
    // P = 800 / 43 = 18, PH = 18 x 37 / 100 = 6.
    EXPECT_EQ(screen_region(15, 26, 15, 26), "╪");
    EXPECT_EQ(screen_region(15, 21, 15, 21), "═");
    win_goto(0, 72);
    win_view_pos(1, &vr, &vc);
    EXPECT_EQ(vc, 43);
    EXPECT_EQ(screen_region(7, 21, 7, 57), text.substr(43, 37));
    EXPECT_EQ(screen_region(15, 57, 15, 57), "╪");  // at the far end: PH = W
    win_goto(15, 0);
    win_view_pos(1, &vr, &vc);
    EXPECT_EQ(vr, 7);
    EXPECT_EQ(vc, 0);
    // View row 7 of 11: P = 63, PV = 63 x 9 / 100 = 5.
    EXPECT_EQ(screen_region(10, 20, 10, 20), "╪");
    EXPECT_EQ(screen_region(6, 20, 6, 20), "│");
    EXPECT_TRUE(display_matches_shadow());
}

TEST_F(Windows, OutputWithNoWindowOpen) {
    win_print_at(24, 79, "AB");
    EXPECT_EQ(screen_region(24, 79, 24, 79), "A");
    EXPECT_EQ(screen_region(0, 0, 0, 0), "B");
    EXPECT_EQ(screen_attr(0, 0), 0x17);
    EXPECT_EQ(g_pc.cursor_row, 0);
    EXPECT_EQ(g_pc.cursor_col, 1);
    win_putc('\n', 0x4F);  // written as a character, no control meaning
    EXPECT_EQ(static_cast<uint8_t>(screen_char(0, 1)), '\n');
    EXPECT_EQ(screen_attr(0, 1), 0x4F);
    win_clear();
    EXPECT_EQ(screen_region(0, 0, 0, 1), "  ");
    EXPECT_EQ(screen_attr(24, 79), 0x17);
    EXPECT_EQ(g_pc.cursor_col, 0);
}

TEST_F(Windows, OutputToAClosedCurrentWindowIsDropped) {
    ASSERT_EQ(win_open(2, 2, 6, 20, nullptr, WA_BORDER, 0, 0), 1);  // opened hidden, current
    ASSERT_EQ(win_open(10, 2, 12, 20, nullptr, FRAMED, 0, 0), 2);
    win_select(1);
    win_close(1);
    EXPECT_EQ(g_win.current_window, 1);
    win_print_at(0, 0, "lost");
    EXPECT_EQ(win_put_cell(1, 'x', -1), -1);
    EXPECT_EQ(win_set_cursor(1, 0, 0), -1);
    EXPECT_EQ(win_set_attr_run(1, 0x70, 3), -1);
    EXPECT_TRUE(display_matches_shadow());
    EXPECT_EQ(screen_region(11, 3, 11, 6), "    ");
}

TEST_F(Windows, ControlCharactersMoveTheCursor) {
    struct Case {
        const char* name;
        int start_row, start_col;
        int key;
        int row, col;
    };
    const Case cases[] = {
        {"carriage return", 1, 5, KEY_ENTER, 2, 0},
        {"line feed", 1, 5, KEY_LINE_FEED, 2, 5},
        {"tab", 1, 5, KEY_TAB, 1, 8},
        {"tab on a stop", 1, 8, KEY_TAB, 1, 16},
        {"backspace", 1, 5, KEY_BACKSPACE, 1, 4},
        {"left", 1, 5, KEY_LEFT, 1, 4},
        {"right", 1, 5, KEY_RIGHT, 1, 6},
        {"up", 1, 5, KEY_UP, 0, 5},
        {"down", 1, 5, KEY_DOWN, 2, 5},
        {"left from column 0", 1, 0, KEY_LEFT, 0, 39},
        {"up from row 0", 0, 3, KEY_UP, 3, 3},
        {"return on the last row", 3, 3, KEY_ENTER, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_reset_all();
        win_init(0);
        ASSERT_EQ(win_open(2, 2, 7, 43, nullptr, FRAMED | WA_CONTROL | WA_CURSOR, 0, 0), 1);
        win_set_cursor(1, c.start_row, c.start_col);
        std::string before = buffer_row(1, c.start_row, 0, 40);
        EXPECT_EQ(win_put_cell(1, c.key, -1), 0);
        win_sync(1);
        int row = 0, col = 0;
        win_cursor_pos(1, &row, &col);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
        EXPECT_EQ(buffer_row(1, c.start_row, 0, 40), before);  // nothing written
    }
}

TEST_F(Windows, ControlCharactersAreWrittenWithoutWaControl) {
    ASSERT_EQ(win_open(2, 2, 7, 43, nullptr, FRAMED, 0, 0), 1);
    win_print_at(0, 0, "a\tb");
    EXPECT_EQ(buffer_row(1, 0, 0, 3), "a\tb");
}

// Tab stops run every 8 columns up to 152; past the last one the cursor goes to column 8.
TEST_F(Windows, TabStopsInAWideBuffer) {
    ASSERT_EQ(win_open(2, 2, 7, 43, nullptr, FRAMED | WA_CONTROL, 0, 160), 1);
    struct Case {
        int from, to;
    };
    const Case cases[] = {{0, 8}, {7, 8}, {144, 152}, {151, 152}, {152, 8}, {159, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE("tab from column " + std::to_string(c.from));
        win_set_cursor(1, 1, c.from);
        EXPECT_EQ(win_put_cell(1, KEY_TAB, -1), 0);
        int row = 0, col = 0;
        win_cursor_pos(1, &row, &col);
        EXPECT_EQ(row, 1);
        EXPECT_EQ(col, c.to);
    }
}

TEST_F(Windows, InsertModeAndReturnSplitTheLine) {
    ASSERT_EQ(win_open(2, 2, 6, 12, nullptr, FRAMED | WA_INSERT | WA_CONTROL, 0, 0), 1);
    win_print_at(0, 0, "abcdef");
    win_print_at(0, 2, "XY");
    EXPECT_EQ(buffer_row(1, 0, 0, 9), "abXYcdef ");
    win_set_cursor(1, 0, 4);
    win_put_cell(1, KEY_ENTER, -1);
    EXPECT_EQ(buffer_row(1, 0, 0, 9), "abXY     ");
    EXPECT_EQ(buffer_row(1, 1, 0, 9), "cdef     ");
    EXPECT_EQ(screen_region(4, 3, 4, 6), "cdef");
    EXPECT_TRUE(display_matches_shadow());
}

// Return in insert mode on the last row: with WA_SCROLL the buffer scrolls and the rest of the
// line starts the new last row; without it the rest of the line is cleared (there is no row
// below to take it) and the cursor goes to row 0.
TEST_F(Windows, InsertReturnOnTheLastRow) {
    struct Case {
        int scroll;
        const char* rows[3];
        int row, col;
    };
    const Case cases[] = {
        {0, {"first    ", "second   ", "abc      "}, 0, 0},
        {WA_SCROLL, {"second   ", "abc      ", "def      "}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll ? "scrolling" : "not scrolling");
        test_reset_all();
        win_init(0);
        ASSERT_EQ(win_open(2, 2, 6, 12, nullptr, FRAMED | WA_INSERT | WA_CONTROL | c.scroll, 0, 0), 1);
        win_print_at(0, 0, "first");
        win_print_at(1, 0, "second");
        win_print_at(2, 0, "abcdef");
        win_set_cursor(1, 2, 3);
        win_put_cell(1, KEY_ENTER, -1);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(buffer_row(1, r, 0, 9), c.rows[r]) << "row " << r;
            EXPECT_EQ(screen_region(3 + r, 3, 3 + r, 11), c.rows[r]) << "row " << r;
        }
        int row = -1, col = -1;
        win_cursor_pos(1, &row, &col);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
        EXPECT_TRUE(display_matches_shadow());
    }
}

TEST_F(Windows, WordWrapMovesTheWordToTheNextLine) {
    ASSERT_EQ(win_open(2, 2, 6, 12, nullptr, FRAMED | WA_WORDWRAP, 0, 0), 1);  // 9 columns
    win_print_at(0, 0, "one twoxx!");
    EXPECT_EQ(buffer_row(1, 0, 0, 9), "one      ");
    EXPECT_EQ(buffer_row(1, 1, 0, 9), "twoxx!   ");
    int row = 0, col = 0;
    win_cursor_pos(1, &row, &col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 6);
    // On the last row of a window without WA_SCROLL the word goes to row 0, as the cursor does.
    win_print_at(2, 0, "ab cdefgh");
    EXPECT_EQ(buffer_row(1, 0, 0, 9), "cdefgh   ");
    EXPECT_EQ(buffer_row(1, 2, 0, 9), "ab       ");
    win_cursor_pos(1, &row, &col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 6);
}

// A buffer of one row that scrolls: the row the word would go to is the scrolled-in one, so the
// word starts the cleared row at column 0 and the cursor follows it. The second case is a
// 247-column buffer with the cursor set two columns left of the start.
TEST_F(Windows, WordWrapInAOneRowScrollingBuffer) {
    struct Case {
        int virt_cols, row, col;
        std::string text, expected;
        int cursor_col;
    };
    const Case cases[] = {
        {0, 0, 0, "ab cdefgh!", "cdefgh!  ", 7},
        {247, 24, -2, std::string(15, '\x0f'), std::string(15, '\x0f') + std::string(232, ' '), 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("virt_cols " + std::to_string(c.virt_cols) + " text \"" + c.text + "\"");
        test_reset_all();
        win_init(0);
        ASSERT_EQ(win_open(2, 2, 4, 12, nullptr, FRAMED | WA_WORDWRAP | WA_SCROLL, 0, c.virt_cols), 1);
        win_print_in(1, c.row, c.col, c.text.c_str());
        int rows = 0, cols = 0;
        win_virt_size(1, &rows, &cols);
        ASSERT_EQ(rows, 1);
        EXPECT_EQ(buffer_row(1, 0, 0, cols), c.expected);
        const uint8_t* buf = win_buffer(1);
        EXPECT_EQ(buf[2 * (cols - 1) + 1], 0x10);  // cleared in the clear attribute
        int row = -1, col = -1;
        win_cursor_pos(1, &row, &col);
        EXPECT_EQ(row, 0);
        EXPECT_EQ(col, c.cursor_col);
        EXPECT_TRUE(display_matches_shadow());
    }
}

// A buffer of one row that does not scroll: the word goes to the start of the same row, over what
// stands there, as on the last row of any window without WA_SCROLL. Where the word's old and new
// places overlap the moved word is kept; only the old cells it does not cover become blanks, and
// the cursor follows the word.
TEST_F(Windows, WordWrapInAOneRowBufferWithoutScrolling) {
    struct Case {
        int cols;  // inside and buffer width
        const char* text;
        const char* expected;
        int cursor_col;
    };
    const Case cases[] = {
        {9, "ab cdefgh!", "cdefgh!  ", 7},  // the word overlaps its new place
        {9, "abcdef gh", "ghcdef   ", 2},   // the word lands over the text before it
        {4, " abcdef", "efcd", 2},          // "abc" wraps; "d" has no blank before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\" in " + std::to_string(c.cols));
        test_reset_all();
        win_init(0);
        ASSERT_EQ(win_open(2, 2, 4, 3 + c.cols, nullptr, FRAMED | WA_WORDWRAP, 0, 0), 1);
        win_print_in(1, 0, 0, c.text);
        int rows = 0, cols = 0;
        win_virt_size(1, &rows, &cols);
        ASSERT_EQ(rows, 1);
        EXPECT_EQ(buffer_row(1, 0, 0, cols), c.expected);
        int row = -1, col = -1;
        win_cursor_pos(1, &row, &col);
        EXPECT_EQ(row, 0);
        EXPECT_EQ(col, c.cursor_col);
        EXPECT_TRUE(display_matches_shadow());
    }
}

TEST_F(Windows, ClearEolAndAttributeRuns) {
    ASSERT_EQ(win_open(2, 2, 6, 20, nullptr, FRAMED | WA_CURSOR, 0, 0), 1);
    win_print_at(1, 0, "abcdefgh");
    win_set_cursor(1, 1, 3);
    win_clear_eol(1, -1);
    EXPECT_EQ(screen_region(4, 3, 4, 10), "abc     ");
    win_set_cursor(1, 1, 1);
    EXPECT_EQ(win_set_attr_run(1, 0x70, 2), 0);
    EXPECT_EQ(attr_region(4, 3, 4, 5), "177070");
    // A run longer than the rest of the buffer stops at its end.
    win_set_cursor(1, 2, 10);
    EXPECT_EQ(win_set_attr_run(1, 0x4F, 5000), 0);
    EXPECT_EQ(screen_attr(5, 20), 0x1E);  // the border keeps its attribute
    EXPECT_EQ(screen_attr(5, 19), 0x4F);
    EXPECT_TRUE(display_matches_shadow());
    win_clear();
    EXPECT_EQ(screen_region(4, 3, 4, 5), "   ");
    EXPECT_EQ(screen_attr(4, 4), 0x10);
}

TEST_F(Windows, MessagesGoToWindowZeroAndAreNotShown) {
    ASSERT_EQ(win_open(0, 0, 24, 79, nullptr, FRAMED, 0, 0), 1);
    std::string before = screen_text();
    win_message("Invalid entry", -1);
    win_message(nullptr, -1);
    EXPECT_EQ(screen_text(), before);
    EXPECT_EQ(g_win.message_length, 0);
}

// Writing into a window that is not open writes nothing but still puts the hardware cursor back
// at the current window's cursor, as every text routine ends; an empty message only sets the
// message position (in window 0, which fails) and leaves the cursor alone.
TEST_F(Windows, OutputToAWindowNotOpenStillPlacesTheCursor) {
    struct Case {
        const char* name;
        void (*write)(void);
        int row, col;
    };
    const Case cases[] = {
        {"message", [] { win_message("Invalid entry", -1); }, 4, 7},
        {"message with attribute", [] { win_message("Invalid entry", 0x4F); }, 4, 7},
        {"print in window 7", [] { win_print_in(7, 0, 0, "x"); }, 4, 7},
        {"print in window 7 with attribute", [] { win_print_in_attr(7, 0, 0, "x", 0x4F); }, 4, 7},
        {"empty message", [] { win_message("", -1); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_reset_all();
        win_init(0);
        ASSERT_EQ(win_open(2, 2, 6, 30, nullptr, FRAMED | WA_CURSOR, 0, 0), 1);
        win_set_cursor(1, 1, 4);
        std::string before = screen_text();
        set_hw_cursor(0, 0);
        c.write();
        EXPECT_EQ(g_pc.cursor_row, c.row);
        EXPECT_EQ(g_pc.cursor_col, c.col);
        EXPECT_EQ(screen_text(), before);
    }
}

TEST_F(Windows, StringRoutines) {
    char buf[80];
    EXPECT_EQ(str_blank(buf, 80), 80);
    EXPECT_EQ(std::string(buf), std::string(79, ' '));
    EXPECT_EQ(str_is_blank(buf), 1);
    struct Case {
        const char* text;
        int blank;
        const char* trimmed;
    };
    const Case cases[] = {{"", 1, ""},     {"   ", 1, ""},      {"ab  ", 0, "ab"},
                          {"ab", 0, "ab"}, {" a b", 0, " a b"}, {"x ", 0, "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(str_is_blank(c.text), c.blank);
        std::string copy = c.text;
        EXPECT_EQ(std::string(trim_right(copy.data())), c.trimmed);
        blank_out(copy.data());
        EXPECT_EQ(str_is_blank(copy.c_str()), 1);
    }
    char word[] = "abc";
    blank_out(word);
    EXPECT_EQ(std::string(word), "   ");
}

}  // namespace
