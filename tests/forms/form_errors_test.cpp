// Failures of the form input: wrong magic numbers, memory refused at every allocation of a
// field, fields left without a working copy, and the release of every record.
#include <cstring>

#include "form_fixture.h"

namespace form_test {
namespace {

using FormErrors = FormTest;

TEST_F(FormErrors, ListWithWrongMagicQueuesNothing) {
    FieldList* list = field_list_new("a name longer than thirty-one characters");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "a name longer than thirty-one c");
    EXPECT_EQ(list->magic, FIELD_LIST_MAGIC);
    char buf[BUF_LEN];
    blank_buffer(buf);
    list->magic = 901;
    EXPECT_EQ(get_field_in(list, -1, 0, 0, buf, "X", nullptr, nullptr, nullptr, ATTR_DEFAULT, ATTR_DEFAULT),
              -1);
    EXPECT_EQ(g_form.last_error, FORM_ERR_BAD_LIST);
    EXPECT_EQ(list->first, nullptr);
    g_form.last_error = 0;
    EXPECT_EQ(field_list_read(list), -1);
    EXPECT_EQ(g_form.last_error, FORM_ERR_BAD_LIST);
    g_form.last_error = 0;
    EXPECT_EQ(field_list_clear(list), -1);
    EXPECT_EQ(g_form.last_error, FORM_ERR_BAD_LIST);
    EXPECT_EQ(field_store(list), -1);
    EXPECT_EQ(field_list_read(nullptr), -1);
    list->magic = FIELD_LIST_MAGIC;
    mem_free(list);
}

TEST_F(FormErrors, FieldWithWrongMagic) {
    char a[BUF_LEN], b[BUF_LEN];
    blank_buffer(a);
    blank_buffer(b);
    open_dialog();
    get_field(0, 0, a, "X");
    get_field(1, 0, b, "#");
    Field* second = g_form.current_field_list->last;
    second->magic = 104;
    EXPECT_EQ(field_edit(g_form.current_field_list, second), 0);
    EXPECT_EQ(g_form.last_error, FORM_ERR_BAD_LIST);
    EXPECT_EQ(text_field_edit(g_form.current_field_list, second, -1), 0);
    EXPECT_EQ(g_form.last_error, FORM_ERR_BAD_FIELD);
    g_form.last_error = 0;
    EXPECT_EQ(number_field_edit(g_form.current_field_list, second), 0);
    EXPECT_EQ(g_form.last_error, FORM_ERR_BAD_FIELD);

    // The read stops at it: -1 with error 7, nothing stored; the fields are still released.
    test_keys({'q', KEY_ENTER});
    EXPECT_EQ(test_run([] { return read_fields(); }), -1);
    EXPECT_EQ(g_form.last_error, FORM_ERR_BAD_FIELD);
    EXPECT_EQ(a[0], ' ');
    EXPECT_EQ(g_form.current_field_list->first, nullptr);
    EXPECT_EQ(g_pc.heap_bytes_live, sizeof(FieldList));
}

TEST_F(FormErrors, NoMemoryForTheList) {
    char buf[BUF_LEN];
    blank_buffer(buf);
    open_dialog();
    g_pc.heap_alloc_fail_at = 0;
    EXPECT_EQ(say_get(2, 0, "Prompt: ", buf, "X"), -1);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NO_MEMORY);
    EXPECT_EQ(g_form.current_field_list, nullptr);
    // The prompt is written before the field is queued.
    EXPECT_EQ(dialog_text(2, 0, 8), "Prompt: ");
    g_pc.heap_alloc_fail_at = 0;
    EXPECT_EQ(field_list_new("x"), nullptr);
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
}

TEST_F(FormErrors, NoMemoryForTheFieldRecord) {
    char buf[BUF_LEN];
    blank_buffer(buf);
    g_form.current_field_list = field_list_new(nullptr);
    g_pc.heap_alloc_fail_at   = 0;
    EXPECT_EQ(get_field(0, 0, buf, "X"), -1);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NO_MEMORY);
    EXPECT_EQ(g_form.current_field_list->first, nullptr);
    EXPECT_EQ(g_form.current_field_list->counter, 0);
}

// Each set-up that allocates: the record is queued first, the working copy then fails.
struct SetupCase {
    const char* name;
    int fail_at;  // successful allocations before the refused one
    const char* mask;
    int flags;
};

TEST_F(FormErrors, FieldLeftWithoutWorkingCopyIsPassedOver) {
    const SetupCase cases[] = {
        {"text copy", 1, "XX", FIELD_TEXT},
        {"made-up mask", 2, nullptr, FIELD_TEXT},
        {"typed value text", 1, "###", FIELD_INT},
        {"typed value mask", 2, nullptr, FIELD_INT},
    };
    for (const SetupCase& c : cases) {
        test_reset_all();
        win_init(0);
        char lost[BUF_LEN], kept[BUF_LEN];
        blank_buffer(lost);
        blank_buffer(kept);
        std::memcpy(lost, "12", 2);
        int16_t number            = 12;
        void* storage             = (c.flags & FIELD_INT) ? static_cast<void*>(&number) : lost;
        g_form.current_field_list = field_list_new(nullptr);
        g_pc.heap_alloc_fail_at   = c.fail_at;
        EXPECT_EQ(field_define(nullptr, -1, 0, 0, storage, c.mask, nullptr, nullptr, nullptr, ATTR_DEFAULT,
                               ATTR_DEFAULT, -1, c.flags, nullptr, nullptr, nullptr),
                  -1)
            << c.name;
        EXPECT_EQ(g_form.last_error, FORM_ERR_NO_MEMORY) << c.name;
        ASSERT_NE(g_form.current_field_list->first, nullptr) << c.name << ": the record stays queued";
        g_pc.heap_alloc_fail_at = -1;
        // Up on the good field goes to the broken one, which passes the read on forward again;
        // Enter ends it. The broken field stores nothing.
        test_keys({KEY_UP, 'z', KEY_ENTER});
        const int result = test_run([&] {
            open_dialog();
            get_field(1, 0, kept, "X");
            return read_fields();
        });
        EXPECT_EQ(result, KEY_ENTER) << c.name;
        EXPECT_EQ(kept[0], 'Z') << c.name;
        EXPECT_EQ(std::string(lost, 3), "12 ") << c.name;
        EXPECT_EQ(number, 12) << c.name;
        EXPECT_EQ(g_pc.heap_bytes_live, sizeof(FieldList)) << c.name << ": everything else released";
    }
}

// The copy a text field is drawn from comes from the heap like every other allocation of the
// forms: refused, the drawing is left out with error 1 and the dialog goes on.
TEST_F(FormErrors, NoMemoryToDrawATextField) {
    char buf[BUF_LEN];
    blank_buffer(buf);
    std::memcpy(buf, "abc", 3);
    open_dialog();
    // Allocations of the first field: the list, the record, the working copy, the drawing.
    g_pc.heap_alloc_fail_at = 3;
    EXPECT_EQ(get_field(0, 0, buf, "xxx"), 0) << "a field that could not be shown is still queued";
    EXPECT_EQ(g_pc.heap_alloc_fail_at, -1) << "the drawing at queueing took its copy from the heap";
    EXPECT_EQ(g_form.last_error, FORM_ERR_NO_MEMORY);
    EXPECT_EQ(dialog_text(0, 0, 3), "   ");

    // The first allocation of the read is the drawing in the edit attribute; typing redraws.
    g_pc.heap_alloc_fail_at = 0;
    g_form.last_error       = FORM_ERR_NONE;
    test_keys({'z', KEY_ENTER});
    EXPECT_EQ(test_run([] { return read_fields(); }), KEY_ENTER);
    EXPECT_EQ(g_pc.heap_alloc_fail_at, -1) << "the editor's drawing took its copy from the heap";
    EXPECT_EQ(g_form.last_error, FORM_ERR_NO_MEMORY);
    EXPECT_EQ(std::string(buf, 4), "zbc ");
    EXPECT_EQ(dialog_text(0, 0, 3), "zbc");
    EXPECT_EQ(g_pc.heap_bytes_live, sizeof(FieldList)) << "nothing is left behind";
}

TEST_F(FormErrors, OnlyBrokenFieldsEndTheReadAtOnce) {
    char buf[BUF_LEN];
    blank_buffer(buf);
    get_field(0, 0, buf, "X");  // makes the list
    field_list_clear(g_form.current_field_list);
    g_pc.heap_alloc_fail_at = 1;
    get_field(0, 0, buf, "X");
    // No key is needed: the only field is skipped and the read is over.
    EXPECT_EQ(test_run([] { return read_fields(); }), 0);
    EXPECT_EQ(g_form.current_field_list->reads, 1);
}

TEST_F(FormErrors, NothingLeaksAcrossDialogs) {
    char a[BUF_LEN], b[BUF_LEN], c[BUF_LEN];
    for (char* p : {a, b, c}) {
        str_blank(p, BUF_LEN);
    }
    test_keys({'1', KEY_ENTER, '2', '.', '5', KEY_ENTER, 'y', KEY_ENTER, KEY_ENTER});
    test_run([&] {
        open_dialog();
        say_get(0, 0, "M: ", a, "#,###");
        say_get(1, 0, "P: ", b, "-#,###.##########");
        read_fields();
        say_get(2, 0, "OK? ", c, "A");
        get_field(3, 0, a, nullptr);
        read_fields();
        return 0;
    });
    EXPECT_EQ(std::string(b), std::string(67, ' ') + "2.50" + std::string(8, ' '));
    EXPECT_EQ(c[0], 'Y');
    EXPECT_EQ(std::string(a), std::string(78, ' ') + "1");
    EXPECT_EQ(g_pc.heap_bytes_live, sizeof(FieldList));
    form_reset();
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
    EXPECT_EQ(g_form.current_field_list, nullptr);
    EXPECT_EQ(g_form.default_field_flags, FIELD_TEXT);
}

TEST_F(FormErrors, ResetReleasesQueuedFields) {
    char buf[BUF_LEN];
    blank_buffer(buf);
    get_field(0, 0, buf, nullptr);
    get_field(1, 0, buf, "##");
    EXPECT_GT(g_pc.heap_bytes_live, 0u);
    g_form.access_level     = 55;
    g_form.insert_mode      = 1;
    g_form.last_error       = FORM_ERR_EMPTY;
    g_form.end_of_list_hook = [](FieldList*) { return 0; };
    form_reset();
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
    EXPECT_EQ(g_form.current_field_list, nullptr);
    EXPECT_EQ(g_form.access_level, 0);
    EXPECT_EQ(g_form.insert_mode, 0);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NONE);
    EXPECT_EQ(g_form.end_of_list_hook, nullptr);
    EXPECT_EQ(g_form.default_field_flags, FIELD_TEXT);
}

}  // namespace
}  // namespace form_test
