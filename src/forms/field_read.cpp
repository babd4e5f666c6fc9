// Field reading: the read loop over a field list, the per-field editing frame (pick list,
// validation, hooks), the text editor with insert and overwrite mode, and the write-back into
// the caller's storage. Positions are (row, col) in the field's window; cur and scroll index
// work_text.
#include <cstring>

#include "forms/forms.h"
#include "forms/private/forms_internal.h"

namespace {

bool is_text_ending_key(int key) {
    return key == edit_keys.PREV_FIELD_KEY || key == edit_keys.NEXT_FIELD_KEY ||
           key == edit_keys.PAGE_UP_KEY || key == edit_keys.PAGE_DOWN_KEY || key == edit_keys.ABANDON_KEY ||
           key == edit_keys.ESCAPE_KEY || is_fixed_ending_key(key);
}

// Window a field's output goes to: its own, or the current one for a field queued on the screen.
int field_window(const Field* f) { return f->window > 0 ? f->window : FORM_CURRENT_WINDOW; }

void place_cursor(const Field* f, int row, int col) {
    if (f->window > 0 && f->window != form_current_window()) {
        win_set_cursor(f->window, row, col);
    } else {
        win_goto(row, col);
    }
}

// Writes at most `width` characters of work_text from `from` at the field's position. Without
// memory for the copy nothing is drawn (error 1); the next redraw shows the field again.
void draw_text(const Field* f, int from, int attr) { form_write_text(f, field_window(f), from, attr); }

// Draws a field as the editing frame does: text from its start, numbers through their mask.
void draw_field(Field* f, int attr) {
    f->attr = static_cast<int16_t>(attr);
    if (f->numeric) {
        number_display_in(field_window(f), f->row, f->col, f->work_text, f->work_mask, attr);
    } else {
        draw_text(f, 0, attr);
    }
}

// The chosen value of a pick list put into a typed field's text, aligned on the decimal point.
void place_value(char* text, const char* value) {
    const char point = static_cast<char>(edit_keys.DECIMAL_POINT);
    const int tlen   = static_cast<int>(std::strlen(text));
    const int vlen   = static_cast<int>(std::strlen(value));
    const char* tp   = std::strchr(text, point);
    const char* vp   = std::strchr(value, point);
    const int tdot   = tp != nullptr ? static_cast<int>(tp - text) : tlen;
    const int vdot   = vp != nullptr ? static_cast<int>(vp - value) : vlen;
    if (tp != nullptr) {
        int t = tdot + 1;
        for (int v = vdot + 1; v < vlen && t < tlen; v++, t++) {
            text[t] = value[v];
        }
        for (; t < tlen; t++) {
            text[t] = '0';
        }
    }
    int t = tdot - 1;
    for (int v = vdot - 1; v >= 0 && t >= 0; v--, t--) {
        text[t] = value[v];
    }
    for (; t >= 0; t--) {
        text[t] = ' ';
    }
}

// The pick list of a field: returns the key it gives, or 0 when the field is to be edited.
int run_pick_list(Field* f) {
    for (;;) {
        PickNode* item   = nullptr;
        const int result = pick_list_run(f->pick_list, &item);
        if (result > 0 && item != nullptr) {
            const char* value = item->value != nullptr ? item->value : "";
            if ((f->flags & FIELD_TEXT) != 0) {
                char* t  = f->work_text;
                size_t k = 0;
                for (; t[k] != '\0' && value[k] != '\0'; k++) {
                    t[k] = value[k];
                }
                for (; t[k] != '\0'; k++) {
                    t[k] = ' ';
                }
            } else {
                place_value(f->work_text, value);
            }
            return KEY_ENTER;
        }
        switch (result) {
            case PICK_RESULT_TYPED:
                if ((f->flags & FIELD_PICK_ONLY) == 0) {
                    return 0;
                }
                while (key_ready()) {
                    key_get();
                }
                continue;  // shown again
            case PICK_RESULT_NEXT:
                return edit_keys.NEXT_FIELD_KEY;
            case PICK_RESULT_PREV:
                return edit_keys.PREV_FIELD_KEY;
            case PICK_RESULT_ABANDON:
                return edit_keys.ESCAPE_KEY;
            default:
                return 0;  // nothing to offer: the field is edited normally
        }
    }
}

// Edit positions of a text field below n.
struct EditSpan {
    int n;
    int first;  // -1 when the mask has no edit position
    int last;
};

EditSpan edit_span(const char* text, const char* mask) {
    const int tl = static_cast<int>(std::strlen(text));
    const int ml = static_cast<int>(std::strlen(mask));
    EditSpan s{tl < ml ? tl : ml, -1, -1};
    for (int k = 0; k < s.n; k++) {
        if (mask_is_edit_char(static_cast<unsigned char>(mask[k]))) {
            if (s.first < 0) {
                s.first = k;
            }
            s.last = k;
        }
    }
    return s;
}

// Last index of the run of positions from cur with cur's mask character, up to last. For a
// deletion a run starting at '8' also goes on over '9'; an insertion keeps to the very same
// character.
int run_end(const char* mask, int cur, int last, bool eight_over_nine) {
    const int m = static_cast<unsigned char>(mask[cur]);
    int e       = cur;
    while (e + 1 <= last) {
        const int k = static_cast<unsigned char>(mask[e + 1]);
        if (k != m && !(eight_over_nine && m == '8' && k == '9')) {
            break;
        }
        e++;
    }
    return e;
}

// ---------------------------------------------------------------------------------------------
// The text editor: one record for an edit, one handler per key.
// ---------------------------------------------------------------------------------------------

// One edit of a text field. cur and scroll index text; room stays true while the last edit
// position may still take a character; fresh until the first key is handled.
struct TextEdit {
    Field* field;
    char* text;
    const char* mask;
    int attr, row, col, width;
    bool may_edit;
    EditSpan s;
    int cur, scroll;
    bool room, fresh;
    int end_key;
};

TextEdit text_start(Field* field, int position) {
    TextEdit e{};
    e.field    = field;
    e.text     = field->work_text;
    e.mask     = field->work_mask;
    e.attr     = field->attr;
    e.row      = field->row;
    e.col      = field->col;
    e.width    = field->width > 0 ? field->width : 1;
    e.may_edit = field_may_edit(field);
    e.s        = edit_span(e.text, e.mask);
    e.cur      = e.s.first >= 0 ? e.s.first : 0;
    e.scroll   = 0;
    e.room     = true;
    e.fresh    = true;
    if (e.s.first >= 0 && position != -1 && position - 1 >= e.s.first && position - 1 <= e.s.last &&
        mask_is_edit_char(static_cast<unsigned char>(e.mask[position - 1]))) {
        e.cur = position - 1;
    }
    return e;
}

bool is_edit_position(const TextEdit& e, int k) {
    return mask_is_edit_char(static_cast<unsigned char>(e.mask[k]));
}

void redraw(const TextEdit& e) { draw_text(e.field, e.scroll, e.attr); }

void place(const TextEdit& e) { place_cursor(e.field, e.row, e.col + e.cur - e.scroll); }

// The view follows a cursor gone past its right end; then the cursor is placed.
void show_and_place(TextEdit& e) {
    if (e.cur > e.scroll + e.width - 1) {
        e.scroll = e.cur - e.width + 1;
        redraw(e);
    }
    place(e);
}

// The view follows a cursor gone past its left end.
void scroll_left_to_cursor(TextEdit& e) {
    if (e.cur < e.scroll) {
        e.scroll = e.cur;
        redraw(e);
    }
}

// The edit position before (after) k, or k itself when there is none.
int prev_edit(const TextEdit& e, int k) {
    for (int p = k - 1; p >= e.s.first; p--) {
        if (is_edit_position(e, p)) {
            return p;
        }
    }
    return k;
}

int next_edit(const TextEdit& e, int k) {
    for (int p = k + 1; p <= e.s.last; p++) {
        if (is_edit_position(e, p)) {
            return p;
        }
    }
    return k;
}

// The run of positions with cur's mask character moves one place left over cur.
void delete_at_cursor(TextEdit& e) {
    const int end = run_end(e.mask, e.cur, e.s.last, true);
    for (int k = e.cur; k < end; k++) {
        e.text[k] = e.text[k + 1];
    }
    e.text[end] = ' ';
    redraw(e);
    place(e);
    e.room = true;
}

// Each key handler returns true when the key ends the field (its key in end_key).
bool end_with(TextEdit& e, int key) {
    e.end_key = key;
    return true;
}

bool toggle_insert(TextEdit& e) {
    g_form.insert_mode = g_form.insert_mode ? 0 : 1;
    cursor_shape(g_form.insert_mode);
    e.fresh = false;
    return false;
}

bool cursor_left(TextEdit& e) {
    e.fresh = false;
    if (e.cur <= e.s.first) {
        beep();
    } else {
        e.cur = prev_edit(e, e.cur);
        scroll_left_to_cursor(e);
    }
    place(e);
    return false;
}

bool cursor_right(TextEdit& e) {
    e.fresh = false;
    if (e.cur >= e.s.last) {
        beep();
    } else {
        e.cur = next_edit(e, e.cur);
    }
    show_and_place(e);
    return false;
}

bool backspace(TextEdit& e) {
    e.fresh = false;
    if (!e.may_edit || e.cur <= e.s.first) {
        beep();
    } else if ((e.cur == e.s.last || (e.scroll == 0 && e.cur == e.width - 1)) && e.text[e.cur] != ' ') {
        // At the end of the field the character under the cursor goes; the cursor stays.
        e.text[e.cur] = ' ';
        redraw(e);
        place(e);
        e.room = true;
    } else if (e.cur >= e.width) {
        // In a scrolled field the character goes and the view moves back with the cursor.
        e.text[e.cur] = ' ';
        e.cur         = prev_edit(e, e.cur);
        e.scroll      = e.cur - e.width + 1 > 0 ? e.cur - e.width + 1 : 0;
        redraw(e);
        place(e);
    } else {
        e.cur = prev_edit(e, e.cur);
        scroll_left_to_cursor(e);
        place(e);
        delete_at_cursor(e);
    }
    return false;
}

bool delete_key(TextEdit& e) {
    e.fresh = false;
    if (!e.may_edit) {
        beep();
    } else {
        delete_at_cursor(e);
    }
    return false;
}

// With FIELD_CLEAR_ON_TYPE the first character typed into a field holding an entry clears it.
void clear_on_type(TextEdit& e) {
    if (!e.fresh || (e.field->flags & FIELD_CLEAR_ON_TYPE) == 0) {
        return;
    }
    bool holds = false;
    for (int k = e.s.first; k <= e.s.last; k++) {
        if (is_edit_position(e, k) && e.text[k] != ' ') {
            holds = true;
        }
    }
    if (holds) {
        blank_out(e.text);
        field_display(e.field, e.field->window, e.attr, 0);
        e.s      = edit_span(e.text, e.mask);
        e.cur    = e.s.first;
        e.scroll = 0;
        place(e);
    }
}

// The character goes in at cur; in insert mode the rest of cur's run moves one place right
// (what is pushed past its end is lost).
void store_char(TextEdit& e, char ch) {
    if (g_form.insert_mode) {
        const int end = run_end(e.mask, e.cur, e.s.last, false);
        for (int k = end; k > e.cur; k--) {
            e.text[k] = e.text[k - 1];
        }
        e.text[e.cur] = ch;
        redraw(e);
        e.cur = end > e.cur ? e.cur + 1 : next_edit(e, e.cur);
    } else {
        e.text[e.cur] = ch;
        redraw(e);
        e.cur = next_edit(e, e.cur);
    }
}

// A character from 32 to 127, taken when the mask admits it and there is room.
bool type_char(TextEdit& e, int key) {
    if (!e.may_edit) {
        beep();
        return false;
    }
    clear_on_type(e);
    e.fresh     = false;
    const int m = static_cast<unsigned char>(e.mask[e.cur]);
    if (!mask_admits(m, key)) {
        beep();
        return false;
    }
    if (e.cur < e.s.last) {
        e.room = true;
    } else if (!e.room) {
        beep();
        return false;
    } else {
        e.room = false;
    }
    store_char(e, static_cast<char>(mask_case(m, key)));
    show_and_place(e);
    return false;
}

// Routes one key to its handler.
bool text_key(TextEdit& e, int key) {
    if (is_text_ending_key(key)) {
        return end_with(e, key);
    }
    if (key == edit_keys.INSERT_KEY) {
        return toggle_insert(e);
    }
    if (e.s.first < 0) {
        // A mask without an edit position takes nothing; only the ending keys work.
        beep();
        return false;
    }
    if (key == edit_keys.CURSOR_LEFT_KEY) {
        return cursor_left(e);
    }
    if (key == edit_keys.CURSOR_RIGHT_KEY) {
        return cursor_right(e);
    }
    if (key == edit_keys.BACKSPACE_KEY) {
        return backspace(e);
    }
    if (key == edit_keys.DELETE_KEY) {
        return delete_key(e);
    }
    if (key < 32 || key > 127) {
        beep();  // not a change: a first character typed afterwards still clears the field
        place(e);
        return false;
    }
    return type_char(e, key);
}

}  // namespace

int text_field_edit(FieldList* list, Field* field, int position) {
    (void)list;
    if (field == nullptr || field->magic != FIELD_MAGIC || field->work_text == nullptr ||
        field->work_mask == nullptr) {
        form_error(FORM_ERR_BAD_FIELD);
        return 0;
    }
    TextEdit e = text_start(field, position);
    show_and_place(e);
    for (;;) {
        if ((field->flags & FIELD_AUTO_EXIT) != 0 && e.s.first >= 0 && e.cur == e.s.last && !e.room) {
            e.end_key = KEY_ENTER;
            break;
        }
        if (text_key(e, key_get())) {
            break;
        }
    }
    g_form.insert_mode = 0;
    cursor_shape(0);
    return e.end_key;
}

// ---------------------------------------------------------------------------------------------
// One field.
// ---------------------------------------------------------------------------------------------
namespace {

// Normal editing of a text field, again at the position its validation routine names until
// the routine accepts it.
int edit_text(FieldList* list, Field* field) {
    int position = -1;
    for (;;) {
        const int key = text_field_edit(list, field, position);
        if (field->validate == nullptr || key == edit_keys.ABANDON_KEY || key == edit_keys.ESCAPE_KEY ||
            key == 0) {
            return key;
        }
        position = field->validate(field->work_text, list);
        if (position == 0) {
            return key;
        }
    }
}

// Normal editing of a numeric field, again until its validation routine accepts it.
int edit_number(FieldList* list, Field* field) {
    int key = 0;
    do {
        key = number_field_edit(list, field);
    } while (field->validate != nullptr && key != edit_keys.ABANDON_KEY && key != edit_keys.ESCAPE_KEY &&
             key != 0 && field->validate(field->work_text, list) != 0);
    return key;
}

}  // namespace

int field_edit(FieldList* list, Field* field) {
    if (field == nullptr || field->magic != FIELD_MAGIC) {
        form_error(FORM_ERR_BAD_LIST);
        return 0;
    }
    if (!field_may_edit(field) && !field_may_view(field)) {
        form_error(FORM_ERR_ACCESS);
        return 0;
    }
    // A field whose set-up ran out of memory has no working copy: it is passed over.
    if (field->work_text == nullptr || field->work_mask == nullptr) {
        form_error(FORM_ERR_NO_MEMORY);
        return 0;
    }
    if (field->before_edit != nullptr) {
        field->before_edit(list);
    }
    draw_field(field, form_edit_attr(field->edit_attr, form_current_window()));

    int key = field->pick_list != nullptr ? run_pick_list(field) : 0;
    if (key == 0) {
        key = field->numeric ? edit_number(list, field) : edit_text(list, field);
    }

    const int attr = form_done_attr(field->display_attr, form_current_window());
    if (field->after_edit != nullptr) {
        field->after_edit(list);
    }
    draw_field(field, attr);
    return key;
}

// ---------------------------------------------------------------------------------------------
// The read loop: one pass per field visited, then a move on the key that ended it.
// ---------------------------------------------------------------------------------------------
namespace {

// One read over a list: the direction of travel and the window to come back to.
struct FieldRead {
    FieldList* list;
    int direction;    // +1 forward, -1 after PREV_FIELD_KEY
    int home_window;  // current window when the read began
};

// Walking the next chain: each field's previous and following links for this read.
void link_fields(FieldList* list) {
    Field* before = nullptr;
    for (Field* f = list->first; f != nullptr; f = f->next) {
        f->previous  = before;
        f->following = f->next;
        before       = f;
    }
}

// Edits the current field with its message, help context and hooks around it. Returns false
// when a hook asks for the next pass at once, else true with the key that ended the field.
bool visit_field(FieldRead& r, Field* cur, int* key) {
    if (form_window_open() && cur->window > 0) {
        win_select(cur->window);
    }
    const void* saved_help = g_kbd.help_context;
    if (cur->message != nullptr) {
        win_message(cur->message, ATTR_DEFAULT);
    }
    if (cur->help != nullptr) {
        g_kbd.help_context = cur->help;
    }
    if (g_form.before_field_hook != nullptr && g_form.before_field_hook(r.list) != 0) {
        g_kbd.help_context = saved_help;
        return false;
    }
    *key             = field_edit(r.list, cur);
    r.list->last_key = static_cast<int16_t>(*key);
    if (cur->message != nullptr) {
        win_message(" ", ATTR_DEFAULT);
    }
    if (cur->help != nullptr) {
        g_kbd.help_context = saved_help;
    }
    if (g_form.after_field_hook != nullptr && g_form.after_field_hook(r.list) != 0) {
        return false;
    }
    if (*key == 0) {
        // A skipped field passes the read on in the direction of travel; going back from the
        // first field turns forward, so a list of skipped fields cannot hold the read.
        *key = (r.direction > 0 || cur->previous == nullptr) ? KEY_ENTER : edit_keys.PREV_FIELD_KEY;
    }
    return true;
}

// PAGE_DOWN_KEY: the first field after cur in another window; beeps when there is none.
void page_down(FieldRead& r, Field* cur) {
    Field* f = cur->following;
    while (f != nullptr && f->window == cur->window) {
        f = f->following;
    }
    if (f == nullptr) {
        beep();
    } else {
        r.list->current = f;
    }
    r.direction = +1;
}

// PAGE_UP_KEY: the first field of the window group before cur's; beeps when there is none.
void page_up(FieldRead& r, Field* cur) {
    Field* f = cur;
    while (f->previous != nullptr && f->previous->window == cur->window) {
        f = f->previous;
    }
    if (f->previous == nullptr) {
        beep();
    } else {
        Field* g = f->previous;
        while (g->previous != nullptr && g->previous->window == g->window) {
            g = g->previous;
        }
        r.list->current = g;
    }
    r.direction = +1;
}

// The field the read goes on with after key ended cur; any other key edits cur again.
void move_on(FieldRead& r, Field* cur, int key) {
    if (key == edit_keys.ABANDON_KEY || key == edit_keys.ESCAPE_KEY) {
        r.list->current = nullptr;
    } else if (key == edit_keys.PREV_FIELD_KEY) {
        if (cur->previous != nullptr) {
            r.list->current = cur->previous;
        }
        r.direction = -1;
    } else if (key == KEY_ENTER) {
        r.list->current = cur->following;  // null after the last field: the read is over
        r.direction     = +1;
    } else if (key == edit_keys.NEXT_FIELD_KEY) {
        if (cur->following != nullptr) {
            r.list->current = cur->following;
        }
        r.direction = +1;
    } else if (key == edit_keys.PAGE_DOWN_KEY) {
        page_down(r, cur);
    } else if (key == edit_keys.PAGE_UP_KEY) {
        page_up(r, cur);
    }
}

// The end of a read: counted, stored unless abandoned, back in the window it began in.
void finish_read(const FieldRead& r) {
    r.list->reads++;
    if (r.list->last_key != edit_keys.ABANDON_KEY) {
        field_store(r.list);
    }
    if (r.home_window > 0) {
        win_select(r.home_window);
    }
}

// Whether `list` is a field list holding fields; sets the error when it is not.
bool list_with_fields(const FieldList* list) {
    if (list == nullptr || list->magic != FIELD_LIST_MAGIC) {
        form_error(FORM_ERR_BAD_LIST);
        return false;
    }
    if (list->first == nullptr) {
        form_error(FORM_ERR_EMPTY);
        return false;
    }
    return true;
}

}  // namespace

int field_list_read(FieldList* list) {
    if (!list_with_fields(list)) return -1;
    link_fields(list);
    list->current = list->start != nullptr ? list->start : list->first;
    FieldRead r{list, +1, form_current_window()};
    for (;;) {
        Field* cur = list->current;
        if (cur == nullptr) {
            if (g_form.end_of_list_hook != nullptr && g_form.end_of_list_hook(list) != 0) {
                continue;
            }
            break;
        }
        if (cur->magic != FIELD_MAGIC) {
            form_error(FORM_ERR_BAD_FIELD);
            return -1;
        }
        int key = 0;
        if (visit_field(r, cur, &key)) {
            move_on(r, cur, key);
        }
    }
    finish_read(r);
    return list->last_key;
}

int field_store(FieldList* list) {
    if (list == nullptr || list->magic != FIELD_LIST_MAGIC) {
        form_error(FORM_ERR_BAD_LIST);
        return -1;
    }
    for (Field* f = list->first; f != nullptr; f = f->next) {
        if (f->magic != FIELD_MAGIC || f->work_text == nullptr || f->storage == nullptr) {
            continue;
        }
        if ((f->flags & FIELD_TEXT) != 0) {
            std::memcpy(f->storage, f->work_text, std::strlen(f->work_text) + 1);
        } else {
            value_from_text(f->work_text, f->storage, f->flags);
        }
    }
    return 0;
}

void form_release_fields(FieldList* list) {
    Field* f = list->first;
    while (f != nullptr) {
        Field* next = f->next;
        mem_free(f->work_text);
        mem_free(f->own_mask);
        mem_free(f);
        f = next;
    }
    list->first = list->last = list->current = nullptr;
    list->start                              = nullptr;  // it pointed into the fields just released
}

int field_list_clear(FieldList* list) {
    if (!list_with_fields(list)) return -1;
    form_release_fields(list);
    return 0;
}

int read_fields(void) {
    FieldList* list = g_form.current_field_list;
    if (list == nullptr) {
        form_error(FORM_ERR_NO_LIST);
        return -1;
    }
    const int result = field_list_read(list);
    field_list_clear(list);
    return result;
}
