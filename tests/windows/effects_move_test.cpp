// The opening and closing effects (their steps and pauses, and that they leave the display equal
// to the shadow image), and the interactive move and resize through queued keys.
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

constexpr int FRAMED = WA_BORDER | WA_SHOWN;

TEST_F(Windows, EffectStepsAndPauses) {
    struct Case {
        const char* name;
        int effect;
        int top, left, bottom, right;
        uint32_t show_steps, hide_steps;
        uint64_t show_pause_us, hide_pause_us;  // in counts, then in microseconds
    };
    constexpr uint64_t US = WIN_PAUSE_US_PER_COUNT;
    const Case cases[]    = {
           // 12 steps; the pause 2000 - 200 x 12 is negative, so none.
        {"explode 25 x 80", WA_EXPLODE, 0, 0, 24, 79, 12, 12, 0, 0},
        {"explode 9 x 80", WA_EXPLODE, 8, 0, 16, 79, 4, 4, 4 * 1200 * US, 4 * 1200 * US},
        // N = 1 is raised to min(80, 3) when showing.
        {"explode 3 x 80", WA_EXPLODE, 10, 0, 12, 79, 3, 1, 3 * 1800 * US, 1 * 1800 * US},
        {"explode one row", WA_EXPLODE, 24, 0, 24, 78, 0, 0, 0, 0},
        {"explode one column", WA_EXPLODE, 0, 40, 24, 40, 0, 0, 0, 0},
        // N = min(10, 5) = 5: four frames with pauses of 1000.
        {"corner 5 x 20", WA_CORNER, 3, 3, 7, 22, 4, 4, 4 * 1000 * US, 4 * 1000 * US},
        // One step per row; the pause 1000 - 100 is 900.
        {"slide 5 x 20", WA_SLIDE, 3, 3, 7, 22, 5, 5, 5 * 900 * US, 5 * 900 * US},
        {"none", 0, 3, 3, 7, 22, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_reset_all();
        win_init(0);
        ASSERT_EQ(win_open(0, 0, 24, 79, "Back", FRAMED, 0, 0), 1);
        win_print_at(5, 5, "text under the window");
        uint32_t steps  = g_win.effect_steps;
        uint64_t paused = g_pc.paused_us;
        int attrs       = (c.top == c.bottom || c.left == c.right ? WA_SHOWN : FRAMED) | c.effect;
        int w           = win_open(c.top, c.left, c.bottom, c.right, "Top", attrs, 0, 0);
        ASSERT_EQ(w, 2);
        EXPECT_EQ(g_win.effect_steps - steps, c.show_steps);
        EXPECT_EQ(g_pc.paused_us - paused, c.show_pause_us);
        EXPECT_TRUE(display_matches_shadow()) << screen_dump();
        steps  = g_win.effect_steps;
        paused = g_pc.paused_us;
        win_close(w);
        EXPECT_EQ(g_win.effect_steps - steps, c.hide_steps);
        EXPECT_EQ(g_pc.paused_us - paused, c.hide_pause_us);
        EXPECT_TRUE(display_matches_shadow()) << screen_dump();
        EXPECT_EQ(screen_region(6, 6, 6, 26), "text under the window");
    }
}

// The display at every pause of an effect, through a front end that records instead of waiting.
std::vector<std::vector<uint8_t>> paused_frames;
void record_pause(uint32_t) { paused_frames.emplace_back(g_pc.text, g_pc.text + PC_TEXT_BYTES); }
uint8_t paused_char(size_t frame, int row, int col) { return paused_frames[frame][(row * 80 + col) * 2]; }

// The order in which the effects copy a window: what the display shows at each pause, over a
// full-screen window of dots; the effect's window is filled with '#'.
TEST_F(Windows, EffectsCopyInTheirOrder) {
    struct Cell {
        size_t frame;
        int row, col;
        uint8_t ch;
    };
    struct Case {
        const char* name;
        int effect;
        bool hide;
        int top, left, bottom, right;
        size_t frames;
        std::vector<Cell> cells;
    };
    const Case cases[] = {
        // Rings from the centre out: ring 4 is row 12 from column 8 to 71, ring 1 rows 9 to 15
        // from column 2 to 77; the outline comes last, after the pauses.
        {"explode show",
         WA_EXPLODE,
         false,
         8,
         0,
         16,
         79,
         4,
         {{0, 12, 8, '#'},
          {0, 12, 71, '#'},
          {0, 12, 7, '.'},
          {0, 11, 8, '.'},
          {0, 13, 40, '.'},
          {3, 9, 2, '#'},
          {3, 9, 1, '.'},
          {3, 8, 40, '.'},
          {3, 15, 77, '#'},
          {3, 15, 78, '.'}}},
        // The outline and the columns inside it go first, then the rings inwards.
        {"explode hide",
         WA_EXPLODE,
         true,
         8,
         0,
         16,
         79,
         4,
         {{0, 8, 40, '.'},
          {0, 9, 1, '.'},
          {0, 9, 2, '#'},
          {0, 12, 40, '#'},
          {3, 12, 7, '.'},
          {3, 12, 8, '#'},
          {3, 12, 71, '#'},
          {3, 12, 72, '.'},
          {3, 11, 8, '.'}}},
        // The window's last row enters at its top row and moves down one row per step.
        {"slide show",
         WA_SLIDE,
         false,
         3,
         3,
         7,
         22,
         5,
         {{0, 3, 3, 0xC8},
          {0, 4, 3, '.'},
          {1, 4, 3, 0xC8},
          {1, 3, 4, '#'},
          {1, 5, 3, '.'},
          {4, 7, 3, 0xC8},
          {4, 3, 3, 0xC9}}},
        // The rows leave from the bottom: each step scrolls what is left up and restores a row.
        {"slide hide",
         WA_SLIDE,
         true,
         3,
         3,
         7,
         22,
         5,
         {{0, 7, 3, '.'}, {0, 6, 3, 0xC8}, {0, 3, 4, '#'}, {1, 6, 3, '.'}, {1, 5, 3, 0xC8}, {4, 3, 3, '.'}}},
        // A single-line frame grows from the top left corner, two columns for every row; the
        // earlier frames stay until the window is copied at the end.
        {"corner show",
         WA_CORNER,
         false,
         3,
         3,
         7,
         22,
         4,
         {{0, 3, 3, 0xDA},
          {0, 4, 5, 0xD9},
          {0, 4, 4, 0xC4},
          {0, 5, 5, '.'},
          {3, 7, 11, 0xD9},
          {3, 4, 4, 0xC4},
          {3, 4, 6, '.'}}},
        // And shrinks towards it when hiding.
        {"corner hide",
         WA_CORNER,
         true,
         3,
         3,
         7,
         22,
         4,
         {{0, 6, 20, 0xD9}, {0, 3, 3, 0xDA}, {3, 3, 14, 0xD9}, {3, 4, 16, 0xD9}, {3, 6, 21, '#'}}},
    };
    static PcFrontEnd recording;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_reset_all();
        recording       = pc_frontend_headless;
        recording.pause = record_pause;
        g_pc.frontend   = &recording;
        win_init(0);
        ASSERT_EQ(win_open(0, 0, 24, 79, nullptr, WA_SHOWN, 0, 0), 1);
        for (int r = 0; r < 25; ++r) win_print_at(r, 0, std::string(r == 24 ? 79 : 80, '.').c_str());
        int w = win_open(c.top, c.left, c.bottom, c.right, nullptr, FRAMED | c.effect, 0, 0);
        ASSERT_EQ(w, 2);
        win_hold();
        for (int r = 0; r < win_inner_rows(w); ++r)
            win_print_at(r, 0, std::string(win_inner_cols(w), '#').c_str());
        win_release();
        paused_frames.clear();
        if (c.hide)
            win_hide(w);
        else {
            win_hide(w);
            paused_frames.clear();
            win_show(w);
        }
        ASSERT_EQ(paused_frames.size(), c.frames);
        for (const Cell& cell : c.cells)
            EXPECT_EQ(paused_char(cell.frame, cell.row, cell.col), cell.ch)
                << "pause " << cell.frame << " at " << cell.row << "," << cell.col;
        EXPECT_TRUE(display_matches_shadow());
    }
}

TEST_F(Windows, EffectsStillReachTheDisplayWhileHeld) {
    ASSERT_EQ(win_open(0, 0, 24, 79, nullptr, FRAMED, 0, 0), 1);
    win_hold();
    ASSERT_EQ(win_open(5, 5, 10, 30, "Held", FRAMED | WA_EXPLODE, 0, 0), 2);
    EXPECT_EQ(screen_region(5, 5, 5, 5), "╔");
    ASSERT_EQ(win_open(12, 5, 16, 30, "Plain", FRAMED, 0, 0), 3);
    EXPECT_EQ(screen_region(12, 5, 12, 5), " ");  // a plain copy waits for the release
    win_release();
    EXPECT_EQ(screen_region(12, 5, 12, 5), "╔");
}

// Records the display each time the drag reads a key, and passes the key on.
std::vector<std::vector<uint8_t>> seen;
int record_screen(int key) {
    seen.emplace_back(g_pc.text, g_pc.text + PC_TEXT_BYTES);
    return key;
}

// Cells (row, left..right) of a recorded display as UTF-8.
std::string seen_region(size_t at, int row, int left, int right) {
    std::string out;
    for (int col = left; col <= right; ++col) out += cp437_utf8(seen[at][(row * 80 + col) * 2]);
    return out;
}

TEST_F(Windows, MoveAndResizeThroughQueuedKeys) {
    ASSERT_EQ(win_open(0, 0, 24, 79, nullptr, FRAMED, 0, 0), 1);
    win_print_at(10, 10, "background words");
    ASSERT_EQ(win_open(5, 10, 9, 30, "Move me", FRAMED | WA_CURSOR | WA_EXPLODE, 8, 30), 2);
    win_print_at(0, 0, "inside");
    win_print_at(1, 2, "");
    seen.clear();
    g_kbd.key_filter_hook = record_screen;
    test_keys({KEY_F2, KEY_RIGHT, KEY_DOWN, KEY_END, KEY_RIGHT, KEY_DOWN, KEY_ESC, KEY_ENTER, 'q'});
    int key = 0;
    test_run([&] { return key = key_get(); });
    g_kbd.key_filter_hook = nullptr;
    EXPECT_EQ(key, 'q');
    ASSERT_EQ(seen.size(), 9u);
    const std::string move_text = " Use Arrows to Move Window -- Press End to Change Size -- Return to Quit";
    const std::string size_text = " Use Arrows to Change Size -- Press End to Move Window -- Return to Quit";

    // seen[1]: before the first arrow. The single-line frame lies over the window's double
    // border, the status line gives the move-mode text from column 3.
    EXPECT_EQ(seen_region(1, 5, 10, 13), "┌───");
    EXPECT_EQ(seen_region(1, 9, 27, 30), "───┘");
    EXPECT_EQ(seen_region(1, 24, 0, 2), "   ");
    EXPECT_EQ(seen_region(1, 24, 3, 74), move_text);
    EXPECT_EQ(seen[1][(24 * 80 + 3) * 2 + 1], 0x17);
    // seen[3]: after right and down. The frame stands one lower and one further right; where it
    // stood the window's own border shows again.
    EXPECT_EQ(seen_region(3, 6, 11, 12), "┌─");
    EXPECT_EQ(seen_region(3, 10, 31, 31), "┘");
    EXPECT_EQ(seen_region(3, 5, 10, 11), "╔═");
    EXPECT_EQ(seen_region(3, 24, 3, 74), move_text);
    // seen[4]: End switched to size mode.
    EXPECT_EQ(seen_region(4, 24, 3, 74), size_text);
    // seen[6]: right and down in size mode moved only the bottom right corner.
    EXPECT_EQ(seen_region(6, 6, 11, 11), "┌");
    EXPECT_EQ(seen_region(6, 11, 32, 32), "┘");
    // Esc is ignored by the drag: seen[7] still shows the frame.
    EXPECT_EQ(seen_region(7, 11, 32, 32), "┘");

    // The window now stands at its new rectangle, one column wider and one row higher.
    int t = 0, l = 0, b = 0, r = 0;
    win_get_rect(2, &t, &l, &b, &r);
    EXPECT_EQ(t, 6);
    EXPECT_EQ(l, 11);
    EXPECT_EQ(b, 11);
    EXPECT_EQ(r, 32);
    EXPECT_EQ(screen_region(7, 12, 7, 17), "inside");
    EXPECT_EQ(screen_region(6, 11, 6, 11), "╔");
    // The status line is closed and the frame is gone; the display is the shadow again.
    EXPECT_EQ(g_win.open_count, 2);
    EXPECT_EQ(screen_region(24, 3, 24, 10), "════════");
    EXPECT_TRUE(display_matches_shadow()) << screen_dump();
    EXPECT_EQ(g_win.current_window, 2);
    EXPECT_EQ(g_pc.cursor_row, 8);
    EXPECT_EQ(g_pc.cursor_col, 14);
    EXPECT_FALSE(g_kbd.in_move);
}

TEST_F(Windows, FrameOverTheStatusLineIsErasedFromTheShadow) {
    ASSERT_EQ(win_open(18, 10, 22, 30, nullptr, FRAMED, 0, 0), 1);
    seen.clear();
    g_kbd.key_filter_hook = record_screen;
    for (int k : {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP, KEY_ENTER}) key_push(k);
    EXPECT_EQ(win_move_interactive(1), 0);
    g_kbd.key_filter_hook = nullptr;
    ASSERT_EQ(seen.size(), 5u);
    // seen[3]: two rows down the frame's bottom lies over the status line (a third is refused).
    EXPECT_EQ(seen_region(3, 24, 9, 11), "r└─");
    EXPECT_EQ(seen_region(3, 24, 31, 32), "- ");
    // seen[4]: one row up again, the status line shows whole from the shadow.
    EXPECT_EQ(seen_region(4, 24, 3, 20), " Use Arrows to Mov");
    int t = 0, l = 0, b = 0, r = 0;
    win_get_rect(1, &t, &l, &b, &r);
    EXPECT_EQ(t, 19);
    EXPECT_EQ(b, 23);
    EXPECT_TRUE(display_matches_shadow());
}

TEST_F(Windows, MoveWithoutStatusLineShowsTheWindowAgainInPlace) {
    ASSERT_EQ(win_open(5, 10, 9, 30, "Stay", FRAMED, 0, 0), 1);
    g_pc.dos_alloc_fail_at = 0;  // the status line's buffer
    int t = 0, l = 0, b = 0, r = 0;
    EXPECT_EQ(frame_drag(&t, &l, &b, &r, 0, 0, 24, 79, 0x1E, 1, 3, 19, KEY_F2), -3);
    g_pc.dos_alloc_fail_at = 0;
    EXPECT_EQ(win_move_interactive(1), 0);
    win_get_rect(1, &t, &l, &b, &r);
    EXPECT_EQ(t, 5);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(r, 30);
    EXPECT_EQ(screen_region(5, 18, 5, 21), "Stay");
    EXPECT_TRUE(display_matches_shadow());
    EXPECT_FALSE(g_kbd.in_move);
}

TEST_F(Windows, SizeModeLimits) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        int top, left, bottom, right, virt_rows, virt_cols;  // the window at the start
        int new_bottom, new_right;
    };
    // Each script starts size mode with End and ends with Enter.
    const std::vector<int> up(10, KEY_UP), down(20, KEY_DOWN), left(40, KEY_LEFT), right(60, KEY_RIGHT);
    auto script = [](const std::vector<int>& keys) {
        std::vector<int> out = {KEY_END};
        out.insert(out.end(), keys.begin(), keys.end());
        out.push_back(KEY_ENTER);
        return out;
    };
    const Case cases[] = {
        {"up stops at three rows", script(up), 5, 10, 9, 30, 8, 25, 7, 30},
        {"down stops at the buffer rows", script(down), 5, 10, 9, 30, 8, 25, 14, 30},
        {"left stops at three columns", script(left), 5, 10, 9, 30, 8, 25, 9, 12},
        {"right stops at the buffer columns", script(right), 5, 10, 9, 30, 8, 25, 9, 36},
        {"down stops at row 24", script(down), 15, 10, 19, 30, 24, 80, 24, 30},
        {"right stops at column 79", script(right), 5, 40, 9, 60, 24, 80, 9, 79},
        {"without a border one row and one column stay", script(up), 5, 10, 9, 30, 8, 25, 5, 30},
        {"without a border left stops at one column", script(left), 5, 10, 9, 30, 8, 25, 9, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_reset_all();
        win_init(0);
        int attrs = std::string(c.name).find("without a border") == 0 ? WA_SHOWN : FRAMED;
        ASSERT_EQ(win_open(c.top, c.left, c.bottom, c.right, nullptr, attrs, c.virt_rows, c.virt_cols), 1);
        for (int k : c.keys) key_push(k);
        EXPECT_EQ(win_move_interactive(1), 0);
        int t = 0, l = 0, b = 0, r = 0;
        win_get_rect(1, &t, &l, &b, &r);
        EXPECT_EQ(t, c.top);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(b, c.new_bottom);
        EXPECT_EQ(r, c.new_right);
        EXPECT_TRUE(display_matches_shadow());
    }
}

// End twice is move mode again: the whole frame moves and the move-mode text is back.
TEST_F(Windows, EndTwiceReturnsToMoveMode) {
    ASSERT_EQ(win_open(5, 10, 9, 30, "Keep", FRAMED | WA_CURSOR, 8, 40), 1);
    win_set_attr(1, 2, 0x4E);
    win_print_at(2, 3, "text");
    seen.clear();
    g_kbd.key_filter_hook = record_screen;
    for (int k : {KEY_END, KEY_END, KEY_DOWN, KEY_RIGHT, KEY_ENTER}) key_push(k);
    EXPECT_EQ(win_move_interactive(1), 0);
    g_kbd.key_filter_hook = nullptr;
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen_region(1, 24, 3, 31), " Use Arrows to Change Size --");
    EXPECT_EQ(seen_region(2, 24, 3, 31), " Use Arrows to Move Window --");
    int t = 0, l = 0, b = 0, r = 0;
    win_get_rect(1, &t, &l, &b, &r);
    EXPECT_EQ(t, 6);
    EXPECT_EQ(l, 11);
    EXPECT_EQ(b, 10);
    EXPECT_EQ(r, 31);
    // Buffer, cursor and attributes are the window's own still.
    int row = 0, col = 0;
    win_cursor_pos(1, &row, &col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 7);
    EXPECT_EQ(win_get_attr(1, 2), 0x4E);
    EXPECT_EQ(screen_region(9, 15, 9, 18), "text");
    EXPECT_EQ(screen_attr(9, 15), 0x4E);
    EXPECT_EQ(screen_region(6, 19, 6, 22), "Keep");
    EXPECT_EQ(screen_attr(6, 19), 0x1A);
    EXPECT_TRUE(display_matches_shadow());
}

// Enter, the move end key and the abandon key all finish the drag and keep the new rectangle.
TEST_F(Windows, EveryFinishingKeyKeepsTheNewRectangle) {
    for (int finish : {KEY_ENTER, KEY_F2, KEY_ALT_Z}) {
        SCOPED_TRACE("finishing key " + std::to_string(finish));
        test_reset_all();
        win_init(0);
        ASSERT_EQ(win_open(5, 10, 9, 30, nullptr, FRAMED, 0, 0), 1);
        for (int k : {KEY_UP, KEY_LEFT, finish}) key_push(k);
        EXPECT_EQ(win_move_interactive(1), 0);
        EXPECT_EQ(g_kbd.queued, 0);
        int t = 0, l = 0, b = 0, r = 0;
        win_get_rect(1, &t, &l, &b, &r);
        EXPECT_EQ(t, 4);
        EXPECT_EQ(l, 9);
        EXPECT_EQ(b, 8);
        EXPECT_EQ(r, 29);
        EXPECT_EQ(g_win.open_count, 1);
    }
}

TEST_F(Windows, FullScreenWindowCannotMove) {
    ASSERT_EQ(win_open(0, 0, 24, 79, nullptr, FRAMED, 0, 0), 1);
    for (int k : {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_END, KEY_END, KEY_LEFT, KEY_F2}) key_push(k);
    EXPECT_EQ(win_move_interactive(1), 0);
    int t = 0, l = 0, b = 0, r = 0;
    win_get_rect(1, &t, &l, &b, &r);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(b, 24);
    EXPECT_EQ(r, 79);
    EXPECT_TRUE(display_matches_shadow());
}

TEST_F(Windows, MoveKeyOnFixedOrHiddenWindowIsConsumed) {
    ASSERT_EQ(win_open(5, 10, 9, 30, nullptr, FRAMED | WA_FIXED, 0, 0), 1);
    EXPECT_EQ(win_move_interactive(1), -2);
    std::string before = screen_text();
    test_keys({KEY_F2, 'a'});
    int key = 0;
    test_run([&] { return key = key_get(); });
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(screen_text(), before);
    win_hide(1);
    EXPECT_EQ(win_move_interactive(1), -1);
    // With no window open F2 goes to the caller.
    win_close(1);
    test_keys({KEY_F2});
    test_run([&] { return key = key_get(); });
    EXPECT_EQ(key, KEY_F2);
}

TEST_F(Windows, HelpKeyKeepsTheScreenCursor) {
    static int calls = 0;
    ASSERT_EQ(win_open(5, 10, 9, 30, nullptr, FRAMED | WA_CURSOR, 0, 0), 1);
    win_goto(2, 4);
    g_kbd.help_context = "help";
    g_kbd.help_hook    = [] {
        ++calls;
        win_goto(0, 0);  // a help routine that moves the cursor
    };
    test_keys({KEY_F1, 'x'});
    int key = 0;
    test_run([&] { return key = key_get(); });
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g_win.screen_row, 2);
    EXPECT_EQ(g_win.screen_col, 4);
    EXPECT_EQ(g_pc.cursor_row, 8);
    EXPECT_EQ(g_pc.cursor_col, 15);
}

}  // namespace

// The frame is drawn corner, line, corner along each edge and the bottom edge after the top, so
// in a frame one row high or one column wide the later corner is the one that shows.
TEST_F(Windows, NarrowFramesShowTheLaterCorners) {
    struct Case {
        const char* name;
        int top, left, bottom, right;
        const char* frame;  // the frame's rectangle as drawn
    };
    const Case cases[] = {
        {"one row", 5, 10, 5, 14, "└───┘"},
        {"one column", 5, 40, 8, 40, "┐\n│\n│\n┘"},
        {"one cell", 5, 40, 5, 40, "┘"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_reset_all();
        win_init(0);
        ASSERT_EQ(win_open(c.top, c.left, c.bottom, c.right, nullptr, WA_SHOWN, 0, 0), 1);
        seen.clear();
        g_kbd.key_filter_hook = record_screen;
        key_push(KEY_ENTER);
        EXPECT_EQ(win_move_interactive(1), 0);
        g_kbd.key_filter_hook = nullptr;
        ASSERT_EQ(seen.size(), 1u);
        std::string drawn;
        for (int row = c.top; row <= c.bottom; ++row) {
            if (row > c.top) drawn += '\n';
            drawn += seen_region(0, row, c.left, c.right);
        }
        EXPECT_EQ(drawn, c.frame);
        EXPECT_TRUE(display_matches_shadow());
    }
}
