// Key scripts through key_get on the headless machine: text fields under the application's masks,
// insert mode, navigation between fields, storing and abandoning, and the end of a read.
#include <cstring>

#include "form_fixture.h"

namespace form_test {
namespace {

using TextRead = FormTest;

// One field queued with say_get in the dialog, the read run on the given keys.
struct OneField {
    char buf[BUF_LEN];
    int result = 0;
};

OneField read_one(const char* mask, std::initializer_list<int> keys, const char* initial = nullptr) {
    OneField f;
    str_blank(f.buf, BUF_LEN);
    if (initial != nullptr) {
        std::memcpy(f.buf, initial, std::strlen(initial));
    }
    test_keys(keys);
    f.result = test_run([&] {
        open_dialog();
        say_get(1, 0, "Answer: ", f.buf, mask);
        return read_fields();
    });
    return f;
}

TEST_F(TextRead, SayGetQueuesAfterThePrompt) {
    char buf[BUF_LEN];
    blank_buffer(buf);
    open_dialog();
    ASSERT_EQ(say_get(6, 0, "Enter your choice (1, 2, 3, 4 or Q): ", buf, "X"), 0);
    const Field* f = g_form.current_field_list->first;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->row, 6);
    EXPECT_EQ(f->col, 37);
    EXPECT_EQ(f->width, 1);
    EXPECT_EQ(f->numeric, 0);
    EXPECT_EQ(f->sequence, 1);
    EXPECT_EQ(dialog_text(6, 0, 38), "Enter your choice (1, 2, 3, 4 or Q):  ");
    // The field is drawn in the window's finished-field attribute until it is edited.
    EXPECT_EQ(f->display_attr, g_win.window_table[f->window].done_attr);
    EXPECT_EQ(f->edit_attr, g_win.window_table[f->window].edit_attr);
    field_list_clear(g_form.current_field_list);
}

TEST_F(TextRead, MaskXTakesOneUpperCaseCharacter) {
    // q stored as Q; a second character and Backspace beep; Delete frees the position again.
    OneField f = read_one("X", {'q', 'w', KEY_BACKSPACE, KEY_DEL, 'r', KEY_ENTER});
    EXPECT_EQ(f.result, KEY_ENTER);
    EXPECT_EQ(std::string(f.buf), "R" + blanks(78));
    EXPECT_EQ(bells(), 2u);
}

TEST_F(TextRead, MaskAAdmitsLettersOnly) {
    OneField f = read_one("A", {'1', '?', 'y', KEY_ENTER});
    EXPECT_EQ(std::string(f.buf), "Y" + blanks(78));
    EXPECT_EQ(bells(), 2u);
}

TEST_F(TextRead, FileNameMaskSkipsThePoint) {
    char buf[BUF_LEN];
    blank_buffer(buf);
    test_type("abcdefghi");
    test_keys({KEY_ENTER});
    test_run([&] {
        open_dialog();
        say_get(1, 0, "Enter filename for picture SAVE:  ", buf, "XXXXXXXX.XXX");
        // Shown before the read: the point is part of the working text.
        EXPECT_EQ(dialog_text(1, 34, 12), "        .   ");
        EXPECT_EQ(g_form.current_field_list->first->work_text[8], '.');
        return read_fields();
    });
    EXPECT_EQ(std::string(buf), "ABCDEFGH.I" + blanks(69));
    EXPECT_EQ(dialog_text(1, 34, 12), "ABCDEFGH.I  ");
}

TEST_F(TextRead, InsertModeInTheFileNameMask) {
    // A full name and extension; Home re-enters the field at its first position; Ins, then z:
    // the name part is pushed right and loses its eighth character, the extension stays.
    OneField f = read_one("XXXXXXXX.XXX", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'x', 'y', 'z', KEY_HOME,
                                           KEY_INS, 'z', KEY_ENTER});
    EXPECT_EQ(std::string(f.buf), "ZABCDEFG.XYZ" + blanks(67));
    // Insert mode ends with the field, and the cursor is an underline again.
    EXPECT_EQ(g_form.insert_mode, 0);
    EXPECT_EQ(g_pc.cursor_start, 6);
    EXPECT_EQ(g_pc.cursor_end, 7);
}

TEST_F(TextRead, InsertModeShowsABlockCursor) {
    struct Shape {
        int start, end, insert;
    };
    static std::vector<Shape> shapes;
    shapes.clear();
    g_kbd.key_filter_hook = [](int key) {
        shapes.push_back({g_pc.cursor_start, g_pc.cursor_end, g_form.insert_mode});
        return key;
    };
    // Ins twice inside one field, then Ins and leaving the field with Enter.
    OneField f = read_one("XXXXXXXX.XXX", {'a', KEY_INS, 'b', KEY_INS, 'c', KEY_INS, KEY_ENTER});
    ASSERT_EQ(shapes.size(), 7u);
    EXPECT_EQ(shapes[2].insert, 1);
    EXPECT_EQ(shapes[2].start, 0);
    EXPECT_EQ(shapes[2].end, 12);
    EXPECT_EQ(shapes[4].insert, 0);
    EXPECT_EQ(shapes[4].start, 6);
    EXPECT_EQ(shapes[4].end, 7);
    EXPECT_EQ(shapes[6].insert, 1);
    EXPECT_EQ(g_form.insert_mode, 0);
    EXPECT_EQ(g_pc.cursor_start, 6);
    EXPECT_EQ(std::string(f.buf, 12), "ABC     .   ");
}

TEST_F(TextRead, FixedEndingKeysReenterAtTheFirstPosition) {
    const int keys[] = {KEY_TAB, KEY_SHIFT_TAB, KEY_HOME,  KEY_END,    KEY_F4,
                        KEY_F5,  KEY_F6,        KEY_ALT_E, KEY_ALT_F3, KEY_ALT_F10};
    for (int key : keys) {
        test_reset_all();
        win_init(0);
        OneField f = read_one("XXXXXXXX.XXX", {'a', 'b', key, 'c', KEY_ENTER});
        EXPECT_EQ(std::string(f.buf, 12), "CB      .   ") << "key " << key;
    }
}

TEST_F(TextRead, CursorKeysAndDeleteInARun) {
    // Left and Right step over the point; Delete shifts the rest of the name part left.
    OneField f =
        read_one("XXXXXXXX.XXX", {'a', 'b', 'c', 'd', KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_DEL, KEY_RIGHT,
                                  KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, 'e', KEY_ENTER});
    // After the Delete the name part reads "ACD"; six Rights from position 1 end on 7.
    EXPECT_EQ(std::string(f.buf, 12), "ACD    E.   ");
    EXPECT_EQ(bells(), 0u);
}

TEST_F(TextRead, BackspaceDeletesLeftOfTheCursor) {
    OneField f = read_one("XXXXXXXX.XXX", {'a', 'b', 'c', KEY_BACKSPACE, KEY_BACKSPACE, 'x', KEY_ENTER});
    EXPECT_EQ(std::string(f.buf, 12), "AX      .   ");
    // On the first position Backspace beeps.
    test_reset_all();
    win_init(0);
    bells_at_start = g_pc.bells;
    read_one("XXXXXXXX.XXX", {KEY_BACKSPACE, KEY_ENTER});
    EXPECT_EQ(bells(), 1u);
}

TEST_F(TextRead, BufferLongerThanMaskKeepsTheRest) {
    OneField f = read_one("XX", {'a', 'b', KEY_ENTER}, "..tail");
    EXPECT_EQ(std::string(f.buf, 6), "ABtail");
    EXPECT_EQ(std::strlen(f.buf), 79u);
}

TEST_F(TextRead, NoMaskTakesAnyCharacterAsTyped) {
    char buf[8] = "       ";
    test_type("aB3 ;");
    test_keys({KEY_ENTER});
    test_run([&] {
        open_dialog();
        get_field(0, 0, buf, nullptr);
        EXPECT_EQ(g_form.current_field_list->first->width, 7);
        return read_fields();
    });
    EXPECT_STREQ(buf, "aB3 ;  ");
}

TEST_F(TextRead, MaskWithoutEditPositionTakesNothing) {
    // Every key but the ending ones is refused; the literals are stored.
    OneField f = read_one("--/--", {'a', KEY_LEFT, KEY_DEL, KEY_BACKSPACE, KEY_ENTER});
    EXPECT_EQ(f.result, KEY_ENTER);
    EXPECT_EQ(std::string(f.buf, 6), "--/-- ");
    EXPECT_EQ(bells(), 4u);
}

TEST_F(TextRead, ClearOnTypeAndAutoExit) {
    char first[BUF_LEN];
    char second[BUF_LEN];
    blank_buffer(first);
    blank_buffer(second);
    std::memcpy(first, "OLD", 3);
    // The first character clears the old entry (a refused function key before it is no
    // change); the last field ends by itself once it is full, which ends the read.
    test_keys({KEY_F1});
    test_type("ab");
    test_keys({KEY_ENTER});
    test_type("xy");
    const int result = test_run([&] {
        open_dialog();
        get_field_picked(0, 0, first, "XXX", -1, FIELD_TEXT | FIELD_CLEAR_ON_TYPE, nullptr);
        get_field_picked(1, 0, second, "XX", -1, FIELD_TEXT | FIELD_AUTO_EXIT, nullptr);
        return read_fields();
    });
    EXPECT_EQ(result, KEY_ENTER);
    EXPECT_EQ(std::string(first, 3), "AB ");
    EXPECT_EQ(std::string(second, 2), "XY");
    EXPECT_EQ(bells(), 1u);
}

TEST_F(TextRead, WidthLimitScrollsTheField) {
    char buf[BUF_LEN];
    blank_buffer(buf);
    watch(DLG_TOP + 1, 1, 4);
    test_type("abcdef");
    test_keys({KEY_ENTER});
    test_run([&] {
        open_dialog();
        get_field_picked(0, 0, buf, "XXXXXXXX", 4, FIELD_TEXT, nullptr);
        return read_fields();
    });
    EXPECT_EQ(std::string(buf, 8), "ABCDEF  ");
    // Four columns show the text around the cursor: after the fourth letter the view scrolls.
    ASSERT_EQ(strip.shots.size(), 7u);
    EXPECT_EQ(strip.shots[4], "BCD ");
    EXPECT_EQ(strip.shots[6], "DEF ");
    // Finished: the field is drawn from its start.
    EXPECT_EQ(dialog_text(0, 0, 4), "ABCD");
}

// ---------------------------------------------------------------------------------------------
// Navigation.
// ---------------------------------------------------------------------------------------------
struct ThreeFields {
    char a[BUF_LEN], b[BUF_LEN], c[BUF_LEN];
    int result = 0;
};

ThreeFields read_three(std::initializer_list<int> keys) {
    ThreeFields t;
    str_blank(t.a, BUF_LEN);
    str_blank(t.b, BUF_LEN);
    str_blank(t.c, BUF_LEN);
    test_keys(keys);
    t.result = test_run([&] {
        open_dialog();
        say_get(1, 0, "A: ", t.a, "XX");
        say_get(3, 0, "B: ", t.b, "XX");
        say_get(5, 0, "C: ", t.c, "XX");
        return read_fields();
    });
    return t;
}

TEST_F(TextRead, NavigationInOneWindow) {
    // Up on the first stays; Down moves; Down on the last stays; PgDn with a single window
    // beeps and stays; Up goes back; Enter on the last ends the read.
    ThreeFields t = read_three({KEY_UP, 'a', KEY_DOWN, 'b', KEY_DOWN, 'c', KEY_DOWN, 'd', KEY_PGDN, 'e',
                                KEY_UP, 'f', KEY_ENTER, KEY_ENTER});
    EXPECT_EQ(t.result, KEY_ENTER);
    EXPECT_EQ(std::string(t.a, 2), "A ");
    EXPECT_EQ(std::string(t.b, 2), "F ");
    EXPECT_EQ(std::string(t.c, 2), "E ");
    EXPECT_EQ(bells(), 1u);
    EXPECT_EQ(g_form.current_field_list->reads, 1);
}

TEST_F(TextRead, PageKeysMoveBetweenWindowGroups) {
    char a[BUF_LEN], b[BUF_LEN], c[BUF_LEN], d[BUF_LEN];
    for (char* p : {a, b, c, d}) {
        str_blank(p, BUF_LEN);
    }
    // a, b in the first window, c, d in the second. PgDn from a goes to c; PgUp from d goes
    // back to a, the first field of the preceding window; PgUp there beeps.
    test_keys({KEY_PGDN, 'c', KEY_DOWN, KEY_PGUP, KEY_PGUP, 'a', KEY_DOWN, 'b', KEY_PGDN, KEY_PGDN, KEY_DOWN,
               'd', KEY_ESC});
    test_run([&] {
        const int w1 = open_dialog(2, 8);
        say_get(0, 0, "a: ", a, "X");
        say_get(1, 0, "b: ", b, "X");
        const int w2 = open_dialog(12, 20);
        say_get(0, 0, "c: ", c, "X");
        say_get(1, 0, "d: ", d, "X");
        EXPECT_EQ(g_form.current_field_list->first->window, w1);
        EXPECT_EQ(g_form.current_field_list->last->window, w2);
        return read_fields();
    });
    EXPECT_EQ(a[0], 'A');
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(c[0], 'C');
    EXPECT_EQ(d[0], 'D');
    // PgUp on the first group and PgDn on the last.
    EXPECT_EQ(bells(), 2u);
}

TEST_F(TextRead, PageUpTakesTheFirstFieldOfThePrecedingGroup) {
    // Three window groups: a1 a2 | b1 b2 | c1. PgUp from c1 lands on b1, the first field of the
    // group before it (not the head of the list); PgUp from b2 walks out of its own group and
    // lands on a1; PgDn goes to the first field of the next group.
    char a1[BUF_LEN], a2[BUF_LEN], b1[BUF_LEN], b2[BUF_LEN], c1[BUF_LEN];
    for (char* p : {a1, a2, b1, b2, c1}) {
        str_blank(p, BUF_LEN);
    }
    test_keys({KEY_PGDN, KEY_PGDN, KEY_PGUP, 'q', KEY_DOWN, KEY_PGUP, 'r', KEY_DOWN, KEY_PGDN, KEY_DOWN, 's',
               KEY_ESC});
    test_run([&] {
        open_dialog(1, 4);
        say_get(0, 0, "a1: ", a1, "X");
        say_get(1, 0, "a2: ", a2, "X");
        open_dialog(6, 9);
        say_get(0, 0, "b1: ", b1, "X");
        say_get(1, 0, "b2: ", b2, "X");
        open_dialog(11, 14);
        say_get(0, 0, "c1: ", c1, "X");
        return read_fields();
    });
    EXPECT_EQ(std::string(a1, 1), "R");
    EXPECT_EQ(std::string(a2, 1), " ");
    EXPECT_EQ(std::string(b1, 1), "Q");
    EXPECT_EQ(std::string(b2, 1), "S");
    EXPECT_EQ(std::string(c1, 1), " ");
    EXPECT_EQ(bells(), 0u);
}

TEST_F(TextRead, EscapeStoresAndAbandonDoesNot) {
    ThreeFields stored = read_three({'a', KEY_DOWN, 'b', KEY_ESC});
    EXPECT_EQ(stored.result, KEY_ESC);
    EXPECT_EQ(std::string(stored.a, 2), "A ");
    EXPECT_EQ(std::string(stored.b, 2), "B ");

    ThreeFields kept = read_three({'a', KEY_DOWN, 'b', KEY_ALT_Z});
    EXPECT_EQ(kept.result, KEY_ALT_Z);
    EXPECT_EQ(std::string(kept.a), blanks(79));
    EXPECT_EQ(std::string(kept.b), blanks(79));
    EXPECT_EQ(std::string(kept.c), blanks(79));
    EXPECT_EQ(g_form.current_field_list->first, nullptr);
}

TEST_F(TextRead, SecondReadWithAnEmptyList) {
    read_one("X", {'1', KEY_ENTER});
    g_form.last_error = 0;
    EXPECT_EQ(read_fields(), -1);
    EXPECT_EQ(g_form.last_error, FORM_ERR_EMPTY);
    EXPECT_EQ(field_list_read(g_form.current_field_list), -1);
    EXPECT_EQ(field_list_clear(g_form.current_field_list), -1);
    EXPECT_EQ(g_form.last_error, FORM_ERR_EMPTY);
}

TEST_F(TextRead, ReadWithNoListAtAll) {
    EXPECT_EQ(g_form.current_field_list, nullptr);
    EXPECT_EQ(read_fields(), -1);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NO_LIST);
}

TEST_F(TextRead, CounterAndSequenceKeepGrowing) {
    read_three({KEY_ENTER, KEY_ENTER, KEY_ENTER});
    char buf[BUF_LEN];
    blank_buffer(buf);
    get_field(0, 0, buf, "X");
    EXPECT_EQ(g_form.current_field_list->counter, 4);
    EXPECT_EQ(g_form.current_field_list->first->sequence, 4);
    field_list_clear(g_form.current_field_list);
}

// ---------------------------------------------------------------------------------------------
// Access levels, validation and hooks.
// ---------------------------------------------------------------------------------------------
TEST_F(TextRead, AccessLevels) {
    char hidden[BUF_LEN], viewed[BUF_LEN], open[BUF_LEN];
    for (char* p : {hidden, viewed, open}) {
        str_blank(p, BUF_LEN);
    }
    std::memcpy(hidden, "HID", 3);
    std::memcpy(viewed, "VIEW", 4);
    // Level 11 is neither editable nor viewable at access level 0: not shown, skipped in both
    // directions. Level 10 may only be viewed: the cursor moves, changes beep.
    test_keys({KEY_UP, KEY_RIGHT, 'x', KEY_DEL, KEY_ENTER, 'o', KEY_UP, KEY_UP, KEY_ENTER, KEY_ENTER});
    test_run([&] {
        open_dialog();
        get_field_picked(0, 0, hidden, "XXX", -1, FIELD_TEXT | 11, nullptr);
        EXPECT_EQ(g_form.last_error, FORM_ERR_ACCESS);
        get_field_picked(1, 0, viewed, "XXXX", -1, FIELD_TEXT | 10, nullptr);
        get_field(2, 0, open, "X");
        return read_fields();
    });
    EXPECT_EQ(dialog_text(0, 0, 3), "   ");
    EXPECT_EQ(dialog_text(1, 0, 4), "VIEW");
    EXPECT_EQ(std::string(hidden, 3), "HID");
    EXPECT_EQ(std::string(viewed, 4), "VIEW");
    EXPECT_EQ(open[0], 'O');
    EXPECT_EQ(bells(), 2u);
}

int g_validate_calls = 0;
int demand_second_position(char* text, FieldList*) {
    g_validate_calls++;
    return text[1] == ' ' ? 2 : 0;
}

TEST_F(TextRead, ValidationSendsTheUserBack) {
    char buf[BUF_LEN];
    blank_buffer(buf);
    g_validate_calls = 0;
    // Refused after "a": the editor starts again on position 2.
    test_keys({'a', KEY_ENTER, 'b', KEY_ENTER});
    test_run([&] {
        open_dialog();
        get_field_ex(0, 0, buf, "XXX", demand_second_position, nullptr, nullptr, ATTR_DEFAULT, ATTR_DEFAULT);
        return read_fields();
    });
    EXPECT_EQ(std::string(buf, 3), "AB ");
    EXPECT_EQ(g_validate_calls, 2);
}

int g_end_calls = 0;
int end_once(FieldList* list) {
    // The first time the read passes the last field it is sent back to the first.
    if (g_end_calls++ == 0) {
        list->current = list->first;
        return 1;
    }
    return 0;
}

TEST_F(TextRead, EndOfListHookContinuesTheRead) {
    g_end_calls             = 0;
    g_form.end_of_list_hook = end_once;
    ThreeFields t = read_three({KEY_ENTER, KEY_ENTER, KEY_ENTER, 'z', KEY_ENTER, KEY_ENTER, KEY_ENTER});
    EXPECT_EQ(g_end_calls, 2);
    EXPECT_EQ(std::string(t.a, 2), "Z ");
}

}  // namespace
}  // namespace form_test
