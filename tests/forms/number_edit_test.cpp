// Key scripts for numeric fields: calculator-style integer entry, the fraction, signs, the 'U'
// marker, the flags, typed-value fields, and what the 79-character buffer holds afterwards.
#include <cstring>
#include <vector>

#include "form_fixture.h"

namespace form_test {
namespace {

constexpr const char* REAL_MASK = "-#,###.##########";
constexpr int FIELD_ROW         = 1;  // the field stands after an 8-character prompt on row 1
constexpr int FIELD_COL         = 8;

std::string b(size_t n) { return std::string(n, ' '); }

struct NumberCase {
    const char* name;
    const char* mask;
    std::vector<int> keys;
    std::string initial;             // right-aligned into the blank buffer ("" for none)
    int flags;                       // FIELD_TEXT plus any of the editing flags
    std::vector<std::string> shots;  // the field on screen before each key (empty: not checked)
    std::string buffer;              // all 79 characters after the read
    std::string shown;               // the field on screen after the read
    unsigned bells;
};

using NumberEdit = FormTest;

TEST_F(NumberEdit, ApplicationMasks) {
    const std::string e8     = b(8);
    const NumberCase cases[] = {
        {"two digits, a third beeps, Backspace drops one",
         "##",
         {'4', '2', '3', KEY_BACKSPACE, KEY_ENTER},
         "",
         FIELD_TEXT,
         {"  ", " 4", "42", "42", " 4"},
         b(78) + "4",
         " 4",
         1},
        {"a leading zero is replaced",
         "##",
         {'0', '5', KEY_ENTER},
         "",
         FIELD_TEXT,
         {"  ", " 0", " 5"},
         b(78) + "5",
         " 5",
         0},
        {"thousands separator",
         "#,###",
         {'1', '2', '3', '4', '5', KEY_ENTER},
         "",
         FIELD_TEXT,
         {"     ", "    1", "   12", "  123", "1,234", "1,234"},
         b(75) + "1234",
         "1,234",
         1},
        {"one digit fills the mask",
         "#",
         {'3', '4', KEY_ENTER},
         "",
         FIELD_TEXT,
         {" ", "3", "3"},
         b(78) + "3",
         "3",
         1},
        {"minus, 1, point, 5",
         REAL_MASK,
         {'-', '1', '.', '5', KEY_ENTER},
         "",
         FIELD_TEXT,
         {b(17), "     -.00" + e8, "    -1.00" + e8, "    -1.0000000000", "    -1.5000000000"},
         b(66) + "-1.50" + e8,
         "    -1.50" + e8,
         0},
        {"five digits fill the integer part; a sixth digit and a sign beep",
         REAL_MASK,
         {'1', '2', '3', '4', '5', '6', '-', KEY_ENTER},
         "",
         FIELD_TEXT,
         {b(17), "     1.00" + e8, "    12.00" + e8, "   123.00" + e8, " 1,234.00" + e8, "12,345.00" + e8,
          "12,345.00" + e8, "12,345.00" + e8},
         b(63) + "12345.00" + e8,
         "12,345.00" + e8,
         2},
        {"Enter alone gives back blanks", REAL_MASK, {KEY_ENTER}, "", FIELD_TEXT, {b(17)}, b(79), b(17), 0},
        {"five decimals kept",
         REAL_MASK,
         {'3', '.', '1', '4', '1', '5', '9', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(67) + "3.14159" + b(5),
         "     3.14159" + b(5),
         0},
        {"a plus sign",
         REAL_MASK,
         {'+', '2', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(66) + "+2.00" + e8,
         "    +2.00" + e8,
         0},
        {"a sign in an unsigned field beeps",
         "#,###",
         {'-', '7', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(78) + "7",
         "    7",
         1},
        {"the decimal key beeps without a point",
         "##",
         {'.', '7', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(78) + "7",
         " 7",
         1},
        {"fraction Backspace",
         REAL_MASK,
         {'.', '1', '2', KEY_BACKSPACE, '3', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(68) + ".13" + e8,
         "      .13" + e8,
         0},
        {"the decimal key goes back to the integer part",
         REAL_MASK,
         {'.', '2', '5', '.', '7', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(67) + "7.25" + e8,
         "     7.25" + e8,
         0},
        {"the last fraction place takes a digit only once, silently",
         "#.##",
         {'.', '1', '2', '3', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(76) + ".12",
         " .12",
         0},
        {"an empty field left with Tab keeps its fraction",
         REAL_MASK,
         {KEY_TAB, '.', '5', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(68) + ".50" + e8,
         "      .50" + e8,
         0},
        {"an empty field left with Tab comes back blank",
         REAL_MASK,
         {KEY_TAB, KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(79),
         b(17),
         0},
        {"a fraction-only mask", ".##", {'5', KEY_ENTER}, "", FIELD_TEXT, {}, b(76) + ".50", ".50", 0},
        {"U leaves the field; a digit brings the contents back",
         "#,###",
         {'U', '3', KEY_ENTER},
         "12",
         FIELD_TEXT,
         {"   12", "U    ", "  123"},
         b(76) + "123",
         "  123",
         0},
        {"U left standing", "#,###", {'u', KEY_ENTER}, "", FIELD_TEXT, {}, "U" + b(78), "U    ", 0},
        {"clear on type",
         "#,###",
         {'3', '4', KEY_ENTER},
         "12",
         FIELD_TEXT | FIELD_CLEAR_ON_TYPE,
         {"   12", "    3", "   34"},
         b(77) + "34",
         "   34",
         0},
        {"an entry kept without clear on type",
         "#,###",
         {'3', KEY_ENTER},
         "12",
         FIELD_TEXT,
         {},
         b(76) + "123",
         "  123",
         0},
        {"other keys beep", "##", {'x', KEY_LEFT, '1', KEY_ENTER}, "", FIELD_TEXT, {}, b(78) + "1", " 1", 2},
        // A refused decimal key is not the first key handled: the sign after it still clears 'U'.
        {"the refused decimal key leaves the U marker to the next key",
         "-##",
         {'U', '.', '-', '5', KEY_ENTER},
         "",
         FIELD_TEXT,
         {"   ", "U  ", "U  ", "  -", " -5"},
         b(77) + "-5",
         " -5",
         1},
        // After 'U' a refused key is the first key handled, so Backspace no longer clears the
        // marker as such; the marker is still dropped rather than shifted right off the first
        // place, where it would make a field that shows blank and reads as 0.
        {"U, a refused letter, Backspace: the marker goes, the last digit is dropped",
         "##",
         {'U', 'x', KEY_BACKSPACE, KEY_ENTER},
         "42",
         FIELD_TEXT,
         {"42", "U ", "U ", " 4"},
         b(78) + "4",
         " 4",
         1},
        {"U, a refused capital, Backspace",
         "##",
         {'U', 'F', KEY_BACKSPACE, KEY_ENTER},
         "",
         FIELD_TEXT,
         {"  ", "U ", "U ", "  "},
         b(79),
         "  ",
         1},
        {"U, a refused blank, Backspace",
         "##",
         {'U', ' ', KEY_BACKSPACE, KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(79),
         "  ",
         1},
        {"U, a refused character 200, Delete",
         "##",
         {'U', 200, KEY_DEL, KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(79),
         "  ",
         1},
        // An empty real field left with Tab comes back without its point; entered again, digits
        // and signs go in at the end of the text, and the decimal key gives the point back.
        {"an empty field entered again takes digits at its end",
         REAL_MASK,
         {KEY_TAB, '1', '2', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(77) + "12",
         "    12.00" + e8,
         0},
        {"an empty field entered again takes a sign at its end",
         REAL_MASK,
         {KEY_HOME, '-', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(78) + "-",
         "     -.00" + e8,
         0},
        {"an empty field entered again: the point comes back after the digits",
         REAL_MASK,
         {KEY_END, '1', '.', '5', KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(67) + "1.50" + e8,
         "     1.50" + e8,
         0},
        // A value deleted on a second pass: the zero fraction left by the first tidy, with blanks
        // after it, still counts as nothing but zeros, so the field comes back all blank.
        {"a value deleted on a second pass comes back all blank",
         REAL_MASK,
         {'1', KEY_TAB, KEY_BACKSPACE, KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(79),
         b(17),
         0},
        {"a fraction kept on a second pass",
         REAL_MASK,
         {'1', '.', '2', '5', KEY_TAB, KEY_BACKSPACE, KEY_ENTER},
         "",
         FIELD_TEXT,
         {},
         b(68) + ".25" + e8,
         "      .25" + e8,
         0},
        // Only a signed mask keeps a minus of the caller's text.
        {"a minus in an unsigned field is blanked",
         "#,###",
         {KEY_ENTER},
         "-12",
         FIELD_TEXT,
         {"   12"},
         b(77) + "12",
         "   12",
         0},
    };
    for (const NumberCase& c : cases) {
        test_reset_all();
        win_init(0);
        bells_at_start = g_pc.bells;
        char buf[BUF_LEN];
        blank_buffer(buf);
        std::memcpy(buf + 79 - c.initial.size(), c.initial.data(), c.initial.size());
        const int len = static_cast<int>(std::strlen(c.mask));
        watch(DLG_TOP + 1 + FIELD_ROW, 1 + FIELD_COL, len);
        for (int key : c.keys) {
            test_keys({key});
        }
        test_run([&] {
            open_dialog();
            win_print_at(FIELD_ROW, 0, "Answer: ");
            get_field_picked(FIELD_ROW, FIELD_COL, buf, c.mask, -1, c.flags, nullptr);
            return read_fields();
        });
        EXPECT_EQ(std::string(buf), c.buffer) << c.name << " (mask '" << c.mask << "')";
        EXPECT_EQ(dialog_text(FIELD_ROW, FIELD_COL, len), c.shown) << c.name;
        EXPECT_EQ(bells(), c.bells) << c.name;
        if (!c.shots.empty()) {
            EXPECT_EQ(strip.shots, c.shots) << c.name;
        }
    }
}

// Window cursor column of the current window at every key read.
std::vector<int>* g_cursor_cols = nullptr;
int record_cursor(int key) {
    int row = -1, col = -1;
    win_cursor_pos(win_current(), &row, &col);
    g_cursor_cols->push_back(col);
    return key;
}

TEST_F(NumberEdit, CursorAfterEachKey) {
    // While the integer part is edited the cursor rests on its last column, whatever the key
    // did: a digit, Backspace, a sign taken or refused; the fraction has its own cursor.
    struct CursorCase {
        std::vector<int> keys;
        std::vector<int> cols;
    };
    const int last_int       = FIELD_COL + 5;  // "-#,###" before the point
    const CursorCase cases[] = {
        {{'-', '1', KEY_ENTER}, {last_int, last_int, last_int}},
        {{'4', '-', '+', KEY_ENTER}, {last_int, last_int, last_int, last_int}},
        {{'4', KEY_BACKSPACE, KEY_ENTER}, {last_int, last_int, last_int}},
        {{'7', '.', '2', KEY_ENTER}, {last_int, last_int, FIELD_COL + 7, FIELD_COL + 8}},
        {{'-', '.', '5', '.', '+', KEY_ENTER},
         {last_int, last_int, FIELD_COL + 7, FIELD_COL + 8, last_int, last_int}},
    };
    for (const CursorCase& c : cases) {
        test_reset_all();
        win_init(0);
        std::vector<int> cols;
        g_cursor_cols         = &cols;
        g_kbd.key_filter_hook = record_cursor;
        for (int key : c.keys) {
            test_keys({key});
        }
        char buf[BUF_LEN];
        blank_buffer(buf);
        test_run([&] {
            open_dialog();
            get_field(FIELD_ROW, FIELD_COL, buf, REAL_MASK);
            return read_fields();
        });
        g_kbd.key_filter_hook = nullptr;
        EXPECT_EQ(cols, c.cols) << "keys starting with " << c.keys[0];
    }
    g_cursor_cols = nullptr;
}

TEST_F(NumberEdit, BlankBufferGetsThePointAndZeros) {
    // A numeric mask with a point on an empty buffer: the working text gets the point where the
    // mask's fraction fits at its end, and zeros in every fraction position; it shows blank.
    char buf[BUF_LEN];
    blank_buffer(buf);
    open_dialog();
    ASSERT_EQ(get_field(FIELD_ROW, FIELD_COL, buf, REAL_MASK), 0);
    EXPECT_EQ(std::string(g_form.current_field_list->first->work_text), b(68) + "." + std::string(10, '0'));
    EXPECT_EQ(dialog_text(FIELD_ROW, FIELD_COL, 17), b(17));
    EXPECT_EQ(std::string(buf), b(79)) << "the caller's buffer is untouched until the read";
    field_list_clear(g_form.current_field_list);
}

TEST_F(NumberEdit, AutoExitMovesOnWhenFull) {
    char first[BUF_LEN];
    char second[BUF_LEN];
    blank_buffer(first);
    blank_buffer(second);
    test_keys({'4', '2', '7', KEY_ENTER});
    test_run([&] {
        open_dialog();
        get_field_picked(0, 0, first, "##", -1, FIELD_TEXT | FIELD_AUTO_EXIT, nullptr);
        get_field(1, 0, second, "#");
        return read_fields();
    });
    EXPECT_EQ(std::string(first), b(77) + "42");
    EXPECT_EQ(std::string(second), b(78) + "7");
}

TEST_F(NumberEdit, TwoRealFieldsShowTheirValues) {
    // The P and Q dialog: both fields formatted through the real-number mask after the read.
    char p[BUF_LEN];
    char q[BUF_LEN];
    blank_buffer(p);
    blank_buffer(q);
    test_keys({'-', '.', '7', '5', KEY_DOWN, '1', '.', '2', KEY_ENTER});
    test_run([&] {
        open_dialog();
        say_get(2, 0, "        Enter P: ", p, REAL_MASK);
        say_get(4, 0, "        Enter Q: ", q, REAL_MASK);
        return read_fields();
    });
    EXPECT_EQ(std::string(p), b(67) + "-.75" + b(8));
    EXPECT_EQ(std::string(q), b(67) + "1.20" + b(8));
    EXPECT_EQ(dialog_text(2, 17, 17), "     -.75" + b(8));
    EXPECT_EQ(dialog_text(4, 17, 17), "     1.20" + b(8));
}

TEST_F(NumberEdit, TypedIntegerAndDoubleFields) {
    int16_t count = 42;
    double ratio  = 3.14159;
    test_keys({'7', KEY_ENTER, '.', KEY_BACKSPACE, '5', KEY_ENTER});
    test_run([&] {
        open_dialog();
        EXPECT_EQ(field_define(nullptr, -1, 0, 0, &count, nullptr, nullptr, nullptr, nullptr, ATTR_DEFAULT,
                               ATTR_DEFAULT, -1, FIELD_INT, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(field_define(nullptr, -1, 1, 0, &ratio, "###.##", nullptr, nullptr, nullptr, ATTR_DEFAULT,
                               ATTR_DEFAULT, -1, FIELD_DOUBLE, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(dialog_text(0, 0, 6), "    42");
        EXPECT_EQ(dialog_text(1, 0, 6), "  3.14");
        return read_fields();
    });
    EXPECT_EQ(count, 427);
    EXPECT_DOUBLE_EQ(ratio, 3.15);
}

TEST_F(NumberEdit, ValueDisplayShowsWithoutQueueing) {
    const double v  = -1234.5;
    const int16_t n = 7;
    open_dialog();
    EXPECT_EQ(value_display(0, 0, &v, REAL_MASK, FIELD_DOUBLE), 0);
    EXPECT_EQ(value_display(1, 0, &n, nullptr, FIELD_INT, 0x1F), 0);
    EXPECT_EQ(value_display(2, 0, &n, nullptr, FIELD_TEXT), -1);
    EXPECT_EQ(dialog_text(0, 0, 17), "-1,234.50" + b(8));
    EXPECT_EQ(dialog_text(1, 0, 6), "     7");
    EXPECT_EQ(g_form.current_field_list, nullptr);
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
}

}  // namespace
}  // namespace form_test
