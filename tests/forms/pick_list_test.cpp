// Pick lists: the pop-up's layout and keys, its outcomes in a field, and the list operations.
#include <cstring>
#include <string>
#include <vector>

#include "form_fixture.h"
#include "forms/private/forms_internal.h"

namespace form_test {
namespace {

using PickList = FormTest;

// The first string is the layout: row 5, column 10, three visible rows, entry 2 first, title
// Colour. The entries after it count from 1, so this list opens on Green, and the null pointer
// ends it.
const char* const COLOURS[] = {"5 10 3 2 Colour", "Red", "Green", "Blue", "White", nullptr};

// What the list window looked like when the first key was read.
struct Seen {
    int top = -1, left = -1, bottom = -1, right = -1;
    std::string inside;
    std::vector<int> row_attrs;  // attribute of the first cell of each visible entry row
    int text_attr = 0, edit_attr = 0;
    std::string screen;  // the whole screen, lines ending in '\n'
    // Gives screen line r, counted from 0, by stepping over r line ends. The line must exist: a
    // failed find returns npos, and adding 1 to that wraps start back to 0.
    std::string row(int r) const {
        size_t start = 0;
        for (int k = 0; k < r; k++) {
            start = screen.find('\n', start) + 1;
        }
        return screen.substr(start, screen.find('\n', start) - start);
    }
};
Seen g_seen;
// Must be cleared before each run whose window is examined, otherwise see_list keeps the picture
// from the run before.
bool g_seen_taken = false;

// Installed as the key filter, so it runs while the list window is still the current one. It
// records the window once and returns the key unchanged, so the list acts on it as usual.
int see_list(int key) {
    if (!g_seen_taken) {
        g_seen_taken          = true;
        const WindowRecord& w = g_win.window_table[g_win.current_window];
        g_seen.top            = w.top;
        g_seen.left           = w.left;
        g_seen.bottom         = w.bottom;
        g_seen.right          = w.right;
        // Width of the frame on each side. Adding it to the top left and taking it from the bottom
        // right leaves just the entry cells.
        const int b           = (w.flags & WA_BORDER) ? 1 : 0;
        g_seen.inside         = screen_region(w.top + b, w.left + b, w.bottom - b, w.right - b);
        g_seen.row_attrs.clear();
        for (int r = w.top + b; r <= w.bottom - b; r++) {
            // Each of the 80 cells in a row takes two bytes, the character and then its attribute.
            // Row 6, column 11 gives (6 * 80 + 11) * 2 + 1 = 983.
            g_seen.row_attrs.push_back(g_pc.text[(r * 80 + w.left + b) * 2 + 1]);
        }
        g_seen.text_attr = w.text_attr;
        g_seen.edit_attr = w.edit_attr;
        g_seen.screen    = screen_text();
    }
    return key;
}

int run_list(PickNode* list, PickNode** item) {
    return test_run([&] { return pick_list_run(list, item); });
}

// Where the list window goes and how much of it shows, worked out without a screen.
TEST(PickFit, WindowOnTheScreen) {
    struct FitCase {
        const char* name;
        int row, col, rows, initial, count;
        size_t longest;
        PickFit want;  // row, col, width, visible, border, initial
    };
    // A border adds two rows and two columns to the space needed. Width 10 with a border takes 12
    // columns, so column 76 becomes 80 - 12 = 68; five entries with a border take 7 rows, so row
    // 22 becomes 25 - 7 = 18. The border depends on the row count asked for, not on the rows
    // shown: asking for 1 gives none, asking for 0 shows one row inside a border.
    const FitCase cases[] = {
        {"bordered, where the layout asks", 5, 10, 3, 2, 4, 6, {5, 10, 6, 3, 1, 2}},
        {"one line, no border", 0, 0, 1, 1, 3, 5, {0, 0, 5, 1, 0, 1}},
        {"all entries when no row count is given", 2, 2, 999, 1, 7, 4, {2, 2, 4, 7, 1, 1}},
        {"moved left to the right edge", 3, 76, 999, 1, 2, 10, {3, 68, 10, 2, 1, 1}},
        {"one line moved left", 3, 79, 1, 1, 2, 5, {3, 75, 5, 1, 0, 1}},
        {"moved up to the bottom edge", 22, 0, 999, 1, 5, 3, {18, 0, 3, 5, 1, 1}},
        {"wider than the screen: cut to it", 4, 0, 999, 1, 2, 100, {4, 0, 78, 2, 1, 1}},
        {"taller than the screen: as many as fit", 3, 0, 999, 1, 40, 3, {0, 0, 3, 23, 1, 1}},
        {"negative corner counts as 0", -3, -5, 999, 1, 2, 3, {0, 0, 3, 2, 1, 1}},
        {"no visible row asked: one shows", 1, 1, 0, 1, 4, 3, {1, 1, 3, 1, 1, 1}},
        {"initial before the first entry", 1, 1, 999, 0, 4, 3, {1, 1, 3, 4, 1, 1}},
        {"initial after the last entry", 1, 1, 999, 9, 4, 3, {1, 1, 3, 4, 1, 4}},
        {"empty texts and no title: one column", 1, 1, 999, 1, 2, 0, {1, 1, 1, 2, 1, 1}},
    };
    for (const FitCase& c : cases) {
        const PickFit f = pick_fit(c.row, c.col, c.rows, c.initial, c.count, c.longest);
        EXPECT_EQ(f.row, c.want.row) << c.name;
        EXPECT_EQ(f.col, c.want.col) << c.name;
        EXPECT_EQ(f.width, c.want.width) << c.name;
        EXPECT_EQ(f.visible, c.want.visible) << c.name;
        EXPECT_EQ(f.border, c.want.border) << c.name;
        EXPECT_EQ(f.initial, c.want.initial) << c.name;
    }
}

TEST_F(PickList, BorderedLayoutAndChoice) {
    PickNode* list = pick_list_from_strings(COLOURS);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(g_form.last_error, 0);
    // Both the flag and the hook have to be in place before the list reads its first key.
    g_seen_taken          = false;
    g_kbd.key_filter_hook = see_list;
    // End moves down a single entry, from Green (2) to Blue (3), and Enter returns that number.
    test_keys({KEY_END, KEY_ENTER});
    PickNode* item = nullptr;
    EXPECT_EQ(run_list(list, &item), 3);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->text, "Blue");
    // Rows 5 to 9, columns 10 to 17: three entries visible, the second highlighted first. The
    // view followed the cursor while the entries were written, so the list opens scrolled to
    // the highlighted entry at its top (Red is above it).
    EXPECT_EQ(g_seen.top, 5);
    EXPECT_EQ(g_seen.left, 10);
    EXPECT_EQ(g_seen.bottom, 9);
    // The title sets the width here: Colour has 6 characters and the longest entry 5. With the
    // border that is 8 columns, 10 to 17, and shorter entries are padded to 6.
    EXPECT_EQ(g_seen.right, 17);
    EXPECT_EQ(g_seen.inside, "Green \nBlue  \nWhite ");
    EXPECT_EQ(g_seen.row_attrs, (std::vector<int>{g_seen.edit_attr, g_seen.text_attr, g_seen.text_attr}));
    // Row 5 is the top border, which carries the title.
    EXPECT_NE(g_seen.row(5).find("Colour"), std::string::npos) << g_seen.screen;
    // The list window is gone afterwards.
    EXPECT_EQ(screen_region(6, 11, 6, 16), "      ");
    pick_list_free(list);
}

// One run of the four-colour list: its layout string, the keys fed to it, the expected result and
// how often it should beep.
struct KeyCase {
    const char* layout;
    std::vector<int> keys;
    int result;
    unsigned bells;
};

TEST_F(PickList, KeysAndResults) {
    // Home and End move one entry, with Ctrl they move a page. With two visible rows a page down
    // from 1 lands on 3; a page up from 4 lands on 2, and the next stops at 1 without a beep. A
    // beep comes only when the cursor is already at the end, so End and Ctrl-End on entry 4 give
    // two. For the layout "3" the entry goes 1, 2, 3, 4 and the fourth End beeps.
    const KeyCase cases[] = {
        // One-line lists wrap around; bordered ones beep at their ends.
        {"0 0 1 1 ", {KEY_HOME, KEY_ENTER}, 4, 0},
        {"0 0 1 4 ", {KEY_END, KEY_ENTER}, 1, 0},
        {"5 10 3 4 Colour", {KEY_END, KEY_CTRL_END, KEY_ENTER}, 4, 2},
        {"5 10 3 1 Colour", {KEY_HOME, KEY_CTRL_HOME, KEY_ENTER}, 1, 2},
        // A page is the visible height, stopping at the ends.
        {"5 10 3 1 Colour", {KEY_CTRL_END, KEY_ENTER}, 4, 0},
        {"5 10 2 1 Colour", {KEY_CTRL_END, KEY_ENTER}, 3, 0},
        {"5 10 2 4 Colour", {KEY_CTRL_HOME, KEY_CTRL_HOME, KEY_ENTER}, 1, 0},
        // Leaving the list.
        {"5 10 3 2 Colour", {KEY_UP}, PICK_RESULT_PREV, 0},
        {"5 10 3 2 Colour", {KEY_DOWN}, PICK_RESULT_NEXT, 0},
        {"5 10 3 2 Colour", {KEY_ALT_Z}, PICK_RESULT_ABANDON, 0},
        // Other extended keys are ignored; an ordinary key is handed back.
        {"5 10 3 2 Colour", {KEY_F4, KEY_LEFT, 'q'}, PICK_RESULT_TYPED, 0},
        // Missing numbers: row and col 0, all entries visible, the first entry first.
        {"", {KEY_ENTER}, 1, 0},
        {"3", {KEY_END, KEY_END, KEY_END, KEY_END, KEY_ENTER}, 4, 1},
        // An initial entry outside the list starts on the nearest entry.
        {"0 0 3 9 T", {KEY_ENTER}, 4, 0},
        {"0 0 3 0 T", {KEY_ENTER}, 1, 0},
        {"0 0 3 -5 T", {KEY_HOME, KEY_ENTER}, 1, 1},
    };
    for (const KeyCase& c : cases) {
        // Every case starts from a fresh machine, so keys, windows and errors of one case cannot
        // reach the next. The windows are set up again and the bell baseline is read after the
        // reset, not before it.
        test_reset_all();
        win_init(0);
        bells_at_start        = g_pc.bells;
        // The layout takes index 0, so strings[n] is the text of entry n. The check on the chosen
        // item below relies on this.
        const char* strings[] = {c.layout, "Red", "Green", "Blue", "White", nullptr};
        PickNode* list        = pick_list_from_strings(strings);
        for (int key : c.keys) {
            test_keys({key});
        }
        PickNode* item = nullptr;
        EXPECT_EQ(run_list(list, &item), c.result) << "layout '" << c.layout << "'";
        EXPECT_EQ(bells(), c.bells) << "layout '" << c.layout << "'";
        if (c.result == PICK_RESULT_TYPED) {
            EXPECT_EQ(key_get(), 'q') << "the key is pushed back";
        }
        // The item is the entry the list stood on when it ended.
        ASSERT_NE(item, nullptr) << "layout '" << c.layout << "'";
        // A positive result is an entry number and can index strings. The other outcomes are
        // codes, for which only a non-null item is checked.
        if (c.result > 0) {
            EXPECT_EQ(item, pick_node_find(list, strings[c.result], nullptr));
        }
        // However the list ends, by choice, by leaving or by a typed key, its window must be
        // closed.
        EXPECT_EQ(g_win.open_count, 0) << "layout '" << c.layout << "'";
        pick_list_free(list);
    }
}

TEST_F(PickList, ListThatDoesNotFitIsKeptOnTheScreen) {
    // Thirty entries, one 100 characters wide, asked for at the bottom right.
    const std::string wide(100, 'w');
    std::vector<std::string> texts;
    std::vector<const char*> strings = {"20 70 999 1 Big"};
    for (int k = 1; k <= 30; k++) {
        texts.push_back("entry " + std::to_string(k));
    }
    // Index 4 is entry 5. The list opens at entry 1 below a border in row 0, so entry k stands in
    // screen row k and this one in row 5.
    texts[4] = wide;
    // The pointers are taken only after texts is complete, because a push_back that reallocates,
    // or a new value for an element, could leave earlier c_str() pointers dangling.
    for (const std::string& t : texts) {
        strings.push_back(t.c_str());
    }
    strings.push_back(nullptr);
    PickNode* list        = pick_list_from_strings(strings.data());
    g_seen_taken          = false;
    g_kbd.key_filter_hook = see_list;
    // One page down is the 23 visible rows.
    test_keys({KEY_CTRL_END, KEY_ENTER});
    PickNode* item = nullptr;
    // From entry 1, a page of 23 rows leads to entry 24.
    EXPECT_EQ(run_list(list, &item), 24);
    EXPECT_EQ(g_seen.top, 0);
    EXPECT_EQ(g_seen.left, 0);
    EXPECT_EQ(g_seen.bottom, 24);
    EXPECT_EQ(g_seen.right, 79);
    // The wide entry is cut to the window instead of running on into the next row.
    const std::string wide_row = g_seen.row(5);
    // 80 columns less two for the border leave 78, so a run of 78 must be there and a run of 79
    // must not.
    EXPECT_NE(wide_row.find(std::string(78, 'w')), std::string::npos) << g_seen.screen;
    EXPECT_EQ(wide_row.find(std::string(79, 'w')), std::string::npos) << g_seen.screen;
    EXPECT_NE(g_seen.row(6).find("entry 6 "), std::string::npos) << g_seen.screen;
    pick_list_free(list);

    // Moved left to fit.
    const char* right[] = {"3 75 3 1 T", "Green", nullptr};
    list                = pick_list_from_strings(right);
    // The hook is still installed, so clearing the flag is enough to get a new picture.
    g_seen_taken        = false;
    test_keys({KEY_ENTER});
    EXPECT_EQ(run_list(list, &item), 1);
    // Green needs 5 columns and the border 2, so the window starts at 80 - 7 = 73 instead of 75.
    EXPECT_EQ(g_seen.left, 73);
    EXPECT_EQ(g_seen.right, 79);
    pick_list_free(list);
}

TEST_F(PickList, ListWithoutEntriesIsNotShown) {
    const char* header_only[] = {"5 10 3 1 Empty", nullptr};
    PickNode* list            = pick_list_from_strings(header_only);
    PickNode* item            = nullptr;
    EXPECT_EQ(pick_list_run(list, &item), PICK_RESULT_NONE);
    EXPECT_EQ(g_form.last_error, FORM_ERR_PICK_EMPTY);
    EXPECT_EQ(g_win.open_count, 0);

    // A field carrying it is edited normally.
    char buf[BUF_LEN];
    blank_buffer(buf);
    test_keys({'x', KEY_ENTER});
    test_run([&] {
        open_dialog();
        // Pick-only would normally drop typed keys, but with no entry to pick the field has to
        // accept them. The typed x is stored as X.
        get_field_picked(0, 0, buf, "XX", -1, FIELD_TEXT | FIELD_PICK_ONLY, list);
        return read_fields();
    });
    EXPECT_EQ(std::string(buf, 2), "X ");
    // A zeroed node was not made by the list builders and is refused with its own error, distinct
    // from that of a real list without entries.
    PickNode bogus{};
    EXPECT_EQ(pick_list_run(&bogus, &item), PICK_RESULT_NONE);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NOT_PICK_LIST);
    pick_list_free(list);
}

// ---------------------------------------------------------------------------------------------
// Outcomes in a field.
// ---------------------------------------------------------------------------------------------
struct TwoFields {
    char first[BUF_LEN];
    char second[BUF_LEN];
    int result = 0;
};

// Reads a dialog of two fields where only the second has the list. The keys therefore start in the
// first field, and the list opens once an Enter has moved on to the second.
TwoFields read_with_list(PickNode* list, int flags, std::initializer_list<int> keys) {
    TwoFields t;
    str_blank(t.first, BUF_LEN);
    str_blank(t.second, BUF_LEN);
    test_keys(keys);
    t.result = test_run([&] {
        open_dialog();
        get_field(0, 0, t.first, "X");
        get_field_picked(1, 0, t.second, "XXXXXX", -1, flags, list);
        return read_fields();
    });
    return t;
}

TEST_F(PickList, ChosenValueFillsTheField) {
    // Texts and values alternate, the first pair being the header. The list shows Green, but the
    // field receives g2.
    const char* const pairs[] = {"5 10 3 1 Colour", "", "Red", "r1", "Green", "g2", nullptr};
    PickNode* list            = pick_list_from_pairs(pairs);
    // Enter on the first field, End and Enter in the list: the value, then the read ends.
    TwoFields t = read_with_list(list, FIELD_TEXT, {'a', KEY_ENTER, KEY_END, KEY_ENTER});
    EXPECT_EQ(t.result, KEY_ENTER);
    EXPECT_EQ(std::string(t.first, 1), "A");
    // The rest of the buffer stays blank: 2 characters and 77 blanks make 79 before the
    // terminator.
    EXPECT_EQ(std::string(t.second), "g2" + blanks(77));
    EXPECT_EQ(dialog_text(1, 0, 6), "g2    ");
    pick_list_free(list);
}

TEST_F(PickList, TypingStartsNormalEditing) {
    PickNode* list = pick_list_from_strings(COLOURS);
    // The g ends the list and is pushed back, so normal editing reads it as its first character
    // and no typed key is lost.
    TwoFields t    = read_with_list(list, FIELD_TEXT, {KEY_ENTER, 'g', 'o', KEY_ENTER});
    EXPECT_EQ(std::string(t.second, 6), "GO    ");
    pick_list_free(list);
}

int g_batch = 0;
// Idle hook, called when the key queue has run dry. The first call supplies the pick; a further
// one means the read still wants input, and the exception ends it instead of letting the test wait
// for ever.
void feed_after_drain(void) {
    // The type-ahead was emptied; now the user picks from the list shown again.
    if (g_batch++ == 0) {
        test_keys({KEY_END, KEY_ENTER});
        return;
    }
    throw PcStarved{};
}

TEST_F(PickList, PickOnlyDropsTypedKeys) {
    PickNode* list = pick_list_from_strings(COLOURS);
    g_batch        = 0;
    TwoFields t;
    str_blank(t.first, BUF_LEN);
    str_blank(t.second, BUF_LEN);
    // No Enter follows these keys, so the read can finish only with the keys that the idle hook
    // supplies.
    test_keys({'g', 'h', 'i'});
    t.result        = test_run([&] {
        open_dialog();
        get_field_picked(1, 0, t.second, "XXXXXX", -1, FIELD_TEXT | FIELD_PICK_ONLY, list);
        g_kbd.idle_hook = feed_after_drain;
        return read_fields();
    });
    g_kbd.idle_hook = nullptr;
    EXPECT_EQ(t.result, KEY_ENTER);
    EXPECT_EQ(std::string(t.second, 6), "Blue  ");
    // One idle call means that g, h and i were used up first and that End and Enter then completed
    // the read.
    EXPECT_EQ(g_batch, 1);
    pick_list_free(list);
}

TEST_F(PickList, LeavingTheListMovesBetweenFields) {
    PickNode* list = pick_list_from_strings(COLOURS);
    // Down in the list stays on the last field (the list comes again), Up goes to the first.
    TwoFields t = read_with_list(list, FIELD_TEXT, {KEY_ENTER, KEY_DOWN, KEY_UP, 'b', KEY_ENTER, KEY_ENTER});
    EXPECT_EQ(t.result, KEY_ENTER);
    EXPECT_EQ(t.first[0], 'B');
    // After Up, the b goes into the first field and Enter returns to the second. The list opens
    // again on its initial entry 2, which the last Enter takes.
    EXPECT_EQ(std::string(t.second, 6), "Green ");
    pick_list_free(list);
}

TEST_F(PickList, AbandonInTheListStoresAsEscape) {
    PickNode* list = pick_list_from_strings(COLOURS);
    TwoFields t    = read_with_list(list, FIELD_TEXT, {'a', KEY_ENTER, KEY_ALT_Z});
    // The read ends with the Escape code, yet what was typed in the first field is still stored.
    EXPECT_EQ(t.result, KEY_ESC);
    EXPECT_EQ(t.first[0], 'A');
    pick_list_free(list);
}

TEST_F(PickList, ValueIntoATypedField) {
    const char* strings[] = {"2 2 3 1 ", "7", "0.125", "-42.5", nullptr};
    struct Case {
        int entry;
        // The variable gets the value as the two-decimal mask holds it, so picking 0.125 stores
        // 0.12.
        double expected;
        const char* shown;
    } cases[] = {{1, 7.0, "     7.00"}, {2, 0.12, "     0.12"}, {3, -42.5, "   -42.50"}};
    for (const Case& c : cases) {
        test_reset_all();
        win_init(0);
        PickNode* list = pick_list_from_strings(strings);
        double value   = 1234.0;
        // The list opens on entry 1, so reaching entry n takes n - 1 presses of End.
        for (int k = 1; k < c.entry; k++) {
            test_keys({KEY_END});
        }
        test_keys({KEY_ENTER});
        test_run([&] {
            open_dialog();
            field_define(nullptr, -1, 0, 0, &value, "-#####.##", nullptr, nullptr, nullptr, ATTR_DEFAULT,
                         ATTR_DEFAULT, -1, FIELD_DOUBLE, list, nullptr, nullptr);
            // The field first shows the variable's old value, 1234, laid out in the nine places of
            // the mask. The pick has to replace this.
            EXPECT_STREQ(g_form.current_field_list->first->work_text, "  1234.00");
            return read_fields();
        });
        EXPECT_DOUBLE_EQ(value, c.expected) << "entry " << c.entry;
        EXPECT_EQ(dialog_text(0, 0, 9), c.shown) << "entry " << c.entry;
        pick_list_free(list);
    }
}

// ---------------------------------------------------------------------------------------------
// Building, searching, removing, printing.
// ---------------------------------------------------------------------------------------------
TEST_F(PickList, FindRemoveAndDump) {
    const char* const pairs[] = {"0 0 1 1 ", "", "Red", "r", "Green", "g", "Blue", "b", nullptr};
    PickNode* list            = pick_list_from_pairs(pairs);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(pick_node_find(list, "Green", nullptr)->value, std::string("g"));
    // A null argument places no condition on that part, so here the value alone decides.
    EXPECT_EQ(pick_node_find(list, nullptr, "b")->text, std::string("Blue"));
    EXPECT_EQ(pick_node_find(list, "Green", ""), pick_node_find(list, "", "g"));
    EXPECT_EQ(pick_node_find(list, nullptr, nullptr), list) << "nothing asked: the header";
    // Both conditions must hold for the same node. Green and b each occur, but in different nodes.
    EXPECT_EQ(pick_node_find(list, "Green", "b"), nullptr);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NOT_FOUND);

    pick_list_dump(list);
    EXPECT_EQ(g_pc.console_out, "\n'0 0 1 1 '   ''\n'Red'   'r'\n'Green'   'g'\n'Blue'   'b'");

    // The node is kept in a variable because removal only unlinks it; the caller still owns it and
    // has to free it.
    PickNode* green = pick_node_find(list, "Green", nullptr);
    EXPECT_EQ(pick_node_remove(list, green), list);
    EXPECT_EQ(pick_node_find(list, "Green", nullptr), nullptr);
    EXPECT_EQ(list->next->next->text, std::string("Blue"));
    // Removal must join both directions: Red now leads to Blue, and Blue leads back to Red.
    EXPECT_EQ(list->next->next->previous, list->next);
    mem_free(green);

    // Removing the head gives the new head.
    PickNode* head = list;
    // The result has to be assigned, since the old head is no longer part of the list. The first
    // entry, Red, takes its place.
    list           = pick_node_remove(list, head);
    EXPECT_STREQ(list->text, "Red");
    EXPECT_EQ(list->previous, nullptr);
    mem_free(head);

    // Errors: not a list, not a node of it, the list left empty.
    PickNode bogus{};
    EXPECT_EQ(pick_node_find(&bogus, "Red", nullptr), nullptr);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NOT_PICK_LIST);
    EXPECT_EQ(pick_node_remove(&bogus, list), nullptr);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NOT_PICK_LIST);
    EXPECT_EQ(pick_node_remove(list, &bogus), nullptr);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NOT_PICK_NODE);
    // Appending to a null list starts a new one, which makes this a genuine node that belongs
    // elsewhere. The removal must refuse it and leave it as it was.
    PickNode* stranger = pick_node_append(nullptr, "x", "y");
    EXPECT_EQ(pick_node_remove(list, stranger), nullptr) << "a node of another list";
    EXPECT_EQ(g_form.last_error, FORM_ERR_NOT_PICK_NODE);
    EXPECT_EQ(stranger->next, nullptr);
    pick_list_free(stranger);

    PickNode* blue = list->next;
    EXPECT_EQ(pick_node_remove(list, blue), list);
    mem_free(blue);
    PickNode* last    = list;
    // Cleared so that the code checked below can only come from this call. Null is returned both
    // for an emptied list and for a refused node, and last_error tells them apart.
    g_form.last_error = 0;
    EXPECT_EQ(pick_node_remove(list, last), nullptr);
    EXPECT_EQ(g_form.last_error, FORM_ERR_PICK_EMPTY);
    mem_free(last);
    // Zero live bytes shows that each unlinked node was freed separately and that nothing else was
    // left behind.
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
}

TEST_F(PickList, BuildersOutOfMemoryReturnWhatTheyHave) {
    // With 2 the header and Red are still created and the next allocation fails. With 0, further
    // down, not even the first node can be made.
    g_pc.heap_alloc_fail_at = 2;
    PickNode* list          = pick_list_from_strings(COLOURS);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NO_MEMORY);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->next, nullptr);
    // The shortened list is properly linked and ended, so it is freed like a full one.
    pick_list_free(list);
    g_pc.heap_alloc_fail_at = 0;
    EXPECT_EQ(pick_node_append(nullptr, "a", "b"), nullptr);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NO_MEMORY);
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
}

}  // namespace
}  // namespace form_test
