// The picture-mask language of text fields, typed through the text editor, and the per-field
// extras of the editing frame: help context, message, field hooks and the queueing variants.
#include <cstring>
#include <vector>

#include "form_fixture.h"

namespace form_test {
namespace {

using TextMask = FormTest;

struct MaskCase {
    const char* mask;
    const char* initial;    // the buffer's first characters before the read
    std::vector<int> keys;  // Enter is added
    const char* expected;   // the buffer's first strlen(mask) characters afterwards
    unsigned bells;
};

TEST_F(TextMask, AdmittedCharactersAndCase) {
    const MaskCase cases[] = {
        {"XxAa", "", {'b', 'b', 'b', 'b'}, "BbBb", 0},
        {"AAaa", "", {'1', ' ', 'q', 'r', 's', 't'}, "QRst", 2},
        {"xxx", "", {' ', '~', '!'}, " ~!", 0},
        {"9999", "", {'5', 'u', 'a', 'f', '0', '1'}, "5U01", 2},
        {"8888", "", {'f', 'u', 'x', '7', '-', '9'}, "FU79", 2},
        // Literals are shown and stored, and the cursor never stops on them.
        {"99/99/99", "", {'1', '2', '3', '4', '5', '6'}, "12/34/56", 0},
        {"(XXX) X", "", {'a', 'b', 'c', 'd'}, "(ABC) D", 0},
        // Delete shifts the run of the cursor's mask character; a run of 8 goes on over 9.
        {"8899x", "12345", {KEY_DEL}, "234 5", 0},
        {"99889", "12345", {KEY_DEL}, "2 345", 0},
        {"XX.XX", "ab.cd", {KEY_RIGHT, KEY_DEL}, "a .cd", 0},
        // Inserting pushes only the run of the very same mask character: 8 does not go over 9.
        {"8899", "1234", {KEY_INS, '5'}, "5134", 0},
        {"8899", "1234", {KEY_RIGHT, KEY_RIGHT, KEY_INS, '5'}, "1253", 0},
        {"XXX.X", "abc.d", {KEY_RIGHT, KEY_INS, 'z'}, "aZb.d", 0},
        // Right stops at the last position, Left at the first, each with the bell.
        {"XXX", "", {KEY_LEFT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, 'z'}, "  Z", 2},
    };
    for (const MaskCase& c : cases) {
        test_reset_all();
        win_init(0);
        bells_at_start = g_pc.bells;
        char buf[BUF_LEN];
        blank_buffer(buf);
        std::memcpy(buf, c.initial, std::strlen(c.initial));
        for (int key : c.keys) {
            test_keys({key});
        }
        test_keys({KEY_ENTER});
        test_run([&] {
            open_dialog();
            get_field(0, 0, buf, c.mask);
            return read_fields();
        });
        EXPECT_EQ(std::string(buf, std::strlen(c.mask)), c.expected) << "mask '" << c.mask << "'";
        EXPECT_EQ(bells(), c.bells) << "mask '" << c.mask << "'";
        EXPECT_EQ(dialog_text(0, 0, static_cast<int>(std::strlen(c.mask))), c.expected)
            << "mask '" << c.mask << "'";
    }
}

const void* const HELP_TOPIC = "topic";
std::vector<const void*> g_help_seen;
int record_help(int key) {
    g_help_seen.push_back(g_kbd.help_context);
    return key;
}

int g_before = 0, g_after = 0, g_before_field = 0, g_after_field = 0;
int count_before(FieldList*) { return ++g_before, 0; }
int count_after(FieldList*) { return ++g_after, 0; }
int count_before_field(FieldList*) { return ++g_before_field, 0; }
int count_after_field(FieldList*) { return ++g_after_field, 0; }

TEST_F(TextMask, HelpContextAndHooksDuringTheRead) {
    char a[BUF_LEN], b[BUF_LEN];
    blank_buffer(a);
    blank_buffer(b);
    g_help_seen.clear();
    g_before = g_after = g_before_field = g_after_field = 0;
    g_kbd.key_filter_hook                               = record_help;
    g_form.before_field_hook                            = count_before_field;
    g_form.after_field_hook                             = count_after_field;
    test_keys({'a', KEY_ENTER, 'b', KEY_ENTER});
    test_run([&] {
        open_dialog();
        get_field_full(0, 0, a, "X", nullptr, "Type a letter", HELP_TOPIC, ATTR_DEFAULT, ATTR_DEFAULT, -1,
                       FIELD_TEXT, nullptr);
        field_define(nullptr, -1, 1, 0, b, "X", nullptr, nullptr, nullptr, 0x4F, 0x2F, -1, FIELD_TEXT,
                     nullptr, count_before, count_after);
        // The given attributes are used as they are: finished-field colours before the read.
        EXPECT_EQ(g_pc.text[((DLG_TOP + 2) * 80 + 1) * 2 + 1], 0x2F);
        return read_fields();
    });
    EXPECT_EQ(g_help_seen, (std::vector<const void*>{HELP_TOPIC, HELP_TOPIC, nullptr, nullptr}));
    EXPECT_EQ(g_kbd.help_context, nullptr);
    EXPECT_EQ(g_before, 1);
    EXPECT_EQ(g_after, 1);
    EXPECT_EQ(g_before_field, 2);
    EXPECT_EQ(g_after_field, 2);
    EXPECT_EQ(a[0], 'A');
    EXPECT_EQ(b[0], 'B');
}

TEST_F(TextMask, EditAttributeWhileEditing) {
    char buf[BUF_LEN];
    blank_buffer(buf);
    static std::vector<int> attrs;
    attrs.clear();
    g_kbd.key_filter_hook = [](int key) {
        attrs.push_back(g_pc.text[((DLG_TOP + 1) * 80 + 1) * 2 + 1]);
        return key;
    };
    int edit = 0, done = 0;
    test_keys({'a', KEY_ENTER});
    test_run([&] {
        const int w = open_dialog();
        edit        = g_win.window_table[w].edit_attr;
        done        = g_win.window_table[w].done_attr;
        get_field(0, 0, buf, "X");
        return read_fields();
    });
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[0], edit);
    EXPECT_EQ(g_pc.text[((DLG_TOP + 1) * 80 + 1) * 2 + 1], done);
    EXPECT_NE(edit, done);
}

TEST_F(TextMask, FieldAtTheCursorAndOnTheScreen) {
    char here[BUF_LEN], screen[8] = "       ";
    blank_buffer(here);
    // With no window open, a field is queued at screen positions and drawn there.
    EXPECT_EQ(get_field(3, 5, screen, "XXX"), 0);
    EXPECT_EQ(g_form.current_field_list->first->window, 0);
    EXPECT_EQ(g_form.current_field_list->first->display_attr, g_win.default_done_attr);
    EXPECT_EQ(g_pc.text[(3 * 80 + 5) * 2 + 1], g_win.default_done_attr);
    test_keys({'s', KEY_ENTER});
    test_run([] { return read_fields(); });
    EXPECT_EQ(std::string(screen), "S      ");
    EXPECT_EQ(screen_region(3, 5, 3, 7), "S  ");

    // With no window open, get_field_here queues at the screen cursor.
    win_goto(4, 9);
    EXPECT_EQ(get_field_here(screen, "X"), 0);
    EXPECT_EQ(g_form.current_field_list->first->row, 4);
    EXPECT_EQ(g_form.current_field_list->first->col, 9);
    test_keys({KEY_ENTER});
    test_run([] { return read_fields(); });

    // In a window, get_field_here queues at the window's cursor.
    test_keys({'h', KEY_ENTER});
    test_run([&] {
        const int w = open_dialog();
        win_print_at(2, 0, "Here: ");
        get_field_here(here, "X");
        EXPECT_EQ(g_form.current_field_list->last->row, 2);
        EXPECT_EQ(g_form.current_field_list->last->col, 6);
        EXPECT_EQ(g_form.current_field_list->last->window, w);
        return read_fields();
    });
    EXPECT_EQ(here[0], 'H');
}

}  // namespace
}  // namespace form_test
