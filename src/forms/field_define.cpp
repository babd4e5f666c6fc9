// Field definition: the library's state, field lists, queueing of fields with their working
// copies, typed-value conversion and the display of a field. Positions are (row, col) in the
// field's window (on the screen when no window is open).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "forms/forms.h"
#include "forms/private/forms_internal.h"

// Program-start state, the same that form_reset gives: plain fields are text fields.
FormState g_form = {.current_field_list  = nullptr,
                    .last_error          = 0,
                    .access_level        = 0,
                    .default_field_flags = FIELD_TEXT,
                    .insert_mode         = 0,
                    .before_field_hook   = nullptr,
                    .after_field_hook    = nullptr,
                    .end_of_list_hook    = nullptr};

namespace {

// -32768, the longest 16-bit value, takes exactly six characters, so an unmasked integer never
// turns into asterisks.
constexpr int INT_TEXT_WIDTH    = 6;   // positions of an integer field without a mask
// The mask made for this width is all '#', with no decimal point, so value_to_text drops the
// fraction: 12.75 becomes "12" at the right end of 20 positions.
constexpr int DOUBLE_TEXT_WIDTH = 20;  // positions of a double field without a mask
// Wider than the 6 or 20 positions made for an unmasked value; form_write_text stops at the end of
// the text anyway, so the larger figure does no harm there.
constexpr int TYPED_FIELD_WIDTH = 99;
constexpr int SCRATCH_SIZE      = 64;  // formatted value: up to 63 characters

// Returns len copies of ch with a terminator, or null when memory runs out. The error is left to
// the caller to report, and the string is the caller's to free with mem_free.
char* new_string(size_t len, char ch) {
    char* s = static_cast<char*>(mem_alloc(len + 1, 1));
    if (s != nullptr) {
        std::memset(s, ch, len);
        s[len] = '\0';
    }
    return s;
}

// Blanks text and copies the formatted value against its right end; '*' when it does not fit.
void text_right_align(char* text, const char* value) {
    // The present contents of text set the room, so it must already be filled to its full width,
    // as new_string leaves it. The length does not change here.
    const size_t room = std::strlen(text);
    size_t len        = std::strlen(value);
    // Blanks at the end of the value don't count towards the fit: "12  " goes into five positions
    // as "   12".
    while (len > 0 && value[len - 1] == ' ') {
        len--;
    }
    if (len > room) {
        std::memset(text, '*', room);
        return;
    }
    std::memset(text, ' ', room);
    std::memcpy(text + room - len, value, len);
}

// Text set-up of a field: its own copy of the caller's buffer and the mask in use.
int text_setup(Field* f) {
    // A null storage counts as an empty string, which makes a field of width 0.
    const char* buffer = f->storage != nullptr ? static_cast<const char*>(f->storage) : "";
    const size_t len   = std::strlen(buffer);
    f->work_text       = static_cast<char*>(mem_alloc(len + 1, 1));
    if (f->work_text == nullptr) {
        form_error(FORM_ERR_NO_MEMORY);
        return -1;
    }
    // The copy matters because field_display writes mask literals, points and zeros into
    // work_text; the caller's buffer is not touched by that.
    std::memcpy(f->work_text, buffer, len + 1);
    if (f->mask != nullptr) {
        // A mask from the caller is borrowed, not copied, so it must live as long as the field.
        // Only a mask made here goes into own_mask, which keeps the two kinds apart.
        f->work_mask = f->mask;
    } else {
        f->own_mask = new_string(len, 'x');
        if (f->own_mask == nullptr) {
            form_error(FORM_ERR_NO_MEMORY);
            return -1;
        }
        f->work_mask = f->own_mask;
    }
    // The mask decides this, not the flags: a text field whose mask holds a '#' also takes the
    // numeric path in field_display.
    f->numeric   = mask_is_numeric(f->work_mask) ? 1 : 0;
    // The width is the smallest of mask length, text length and width_limit, where a negative
    // limit means none. A 10-character buffer with an 8-character mask and a limit of 5 gives 5.
    // The last step keeps the result within int16_t.
    size_t width = std::strlen(f->work_mask);
    if (len < width) {
        width = len;
    }
    if (f->width_limit != -1 && f->width_limit >= 0 && static_cast<size_t>(f->width_limit) < width) {
        width = static_cast<size_t>(f->width_limit);
    }
    f->width = static_cast<int16_t>(width > INT16_MAX ? INT16_MAX : width);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers shared with the other files.
// ---------------------------------------------------------------------------------------------
int form_current_window(void) { return win_current(); }

bool form_window_open(void) { return form_current_window() > 0; }

// A positive number alone is not enough, since the window may have been closed meanwhile; flags of
// -1 tell that.
static bool window_is_open(int w) { return w > 0 && win_get_flags(w) != -1; }

// An explicit attribute passes through unchanged. ATTR_DEFAULT takes the window's edit attribute,
// or the screen's when w is no open window.
int form_edit_attr(int attr, int w) {
    if (attr != ATTR_DEFAULT) {
        return attr;
    }
    return window_is_open(w) ? win_get_attr(w, WIN_ATTR_EDIT) : win_screen_attr(WIN_ATTR_EDIT);
}

// Same rule as form_edit_attr, for a field that is not being edited; field_define draws new fields
// with it.
int form_done_attr(int attr, int w) {
    if (attr != ATTR_DEFAULT) {
        return attr;
    }
    return window_is_open(w) ? win_get_attr(w, WIN_ATTR_DONE) : win_screen_attr(WIN_ATTR_DONE);
}

// w above 0 means a window, anything else the screen. Text for a window that is no longer open is
// dropped and does not land on the screen.
void form_write(int w, int row, int col, const char* text, int attr) {
    if (w > 0) {
        if (!window_is_open(w)) {
            return;
        }
        if (attr == ATTR_DEFAULT) {
            attr = win_get_attr(w, WIN_ATTR_TEXT);
        }
        win_print_in_attr(w, row, col, text, attr);
        return;
    }
    win_print_attr(row, col, text, attr);
}

// Shows the part of work_text that starts at index `from`, at most width characters. With 30
// characters, width 10 and from 25, the last 5 are written. A negative `from` counts as 0, and one
// past the end gives an empty string.
int form_write_text(const Field* field, int w, int from, int attr) {
    const size_t len = std::strlen(field->work_text);
    size_t start     = from > 0 ? static_cast<size_t>(from) : 0;
    if (start > len) {
        start = len;
    }
    size_t count       = len - start;
    const size_t width = field->width > 0 ? static_cast<size_t>(field->width) : 0;
    if (count > width) {
        count = width;
    }
    char* shown = static_cast<char*>(mem_alloc(count + 1, 1));
    if (shown == nullptr) {
        form_error(FORM_ERR_NO_MEMORY);
        return -1;
    }
    // No terminator is written after the copy, so the extra byte must come zeroed from mem_alloc.
    std::memcpy(shown, field->work_text + start, count);
    form_write(w, field->row, field->col, shown, attr);
    mem_free(shown);
    return 0;
}

void form_place_cursor(int w, int row, int col) {
    if (w > 0) {
        win_set_cursor(w, row, col);
    } else {
        win_goto(row, col);
    }
}

// Every other mask character is a literal that field_display copies into the text. '@' is not
// listed here, but it makes a mask numeric, and numeric fields return before that copying.
bool mask_is_edit_char(int m) {
    return m == 'X' || m == 'x' || m == 'A' || m == 'a' || m == '#' || m == '8' || m == '9';
}

// Tells whether ch may stand at a position with mask character m. Literals admit nothing, and a
// blank is admitted only by 'X' and 'x'.
bool mask_admits(int m, int ch) {
    const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    const bool digit  = ch >= '0' && ch <= '9';
    switch (m) {
        case 'X':
        case 'x':
            return ch >= 32 && ch <= 127;
        case 'A':
        case 'a':
            return letter;
        case '9':
            return digit || ch == 'U' || ch == 'u';
        case '8':
            return digit || ch == 'U' || ch == 'u' || ch == 'F' || ch == 'f';
        case '#':
            return digit;
        default:
            return false;
    }
}

// Folds a to z to capitals under 'X', 'A', '8' and '9', and leaves the rest alone: 'q' becomes 'Q'
// under 'A' but stays 'q' under 'a'. The digit masks are included because they admit some letters.
int mask_case(int m, int ch) {
    if ((m == 'X' || m == 'A' || m == '8' || m == '9') && ch >= 'a' && ch <= 'z') {
        return ch - 'a' + 'A';
    }
    return ch;
}

// One '#' or '@' anywhere is enough; a null mask is not numeric.
bool mask_is_numeric(const char* mask) {
    return mask != nullptr && (std::strchr(mask, '#') != nullptr || std::strchr(mask, '@') != nullptr);
}

// ---------------------------------------------------------------------------------------------
// State.
// ---------------------------------------------------------------------------------------------
void form_reset(void) {
    FieldList* list = g_form.current_field_list;
    // The fields go before the list that leads to them, and both before g_form is cleared, which
    // drops the only pointer used here. Other lists made with field_list_new are left to their
    // holders.
    if (list != nullptr) {
        form_release_fields(list);
        mem_free(list);
    }
    g_form                     = FormState{};
    // The cleared state has no default flags, so FIELD_TEXT is put back to match the program-start
    // state.
    g_form.default_field_flags = FIELD_TEXT;
}

// Levels are two decimal digits: the tens govern editing, the units viewing. With access level 12,
// a field of level 21 can't be edited (2 > 1) but can be viewed (1 <= 2).
bool field_may_edit(const Field* field) {
    const int level = field->flags & FIELD_LEVEL;
    return level / 10 <= g_form.access_level / 10;
}

bool field_may_view(const Field* field) {
    const int level = field->flags & FIELD_LEVEL;
    return level % 10 <= g_form.access_level % 10;
}

// ---------------------------------------------------------------------------------------------
// Lists and queueing.
// ---------------------------------------------------------------------------------------------
FieldList* field_list_new(const char* name) {
    FieldList* list = static_cast<FieldList*>(mem_alloc(1, sizeof(FieldList)));
    if (list == nullptr) {
        form_error(FORM_ERR_NO_MEMORY);
        return nullptr;
    }
    if (name != nullptr) {
        // A longer name is cut to fit; strncpy adds no terminator in that case, so the next line
        // does.
        std::strncpy(list->name, name, sizeof list->name - 1);
        list->name[sizeof list->name - 1] = '\0';
    }
    // field_define refuses a list without this mark.
    list->magic = FIELD_LIST_MAGIC;
    return list;
}

// Queues a field and shows it, returning 0, or -1 on failure. The other get_field calls end up
// here. A null list means the current one, created on first use, and window -1 means the current
// window.
int field_define(FieldList* list, int window, int row, int col, void* storage, const char* mask,
                 FieldValidate validate, const char* message, const void* help, int edit_attr,
                 int display_attr, int width_limit, int flags, PickNode* pick_list, FieldHook before_edit,
                 FieldHook after_edit) {
    // 1. The list.
    if (list == nullptr) {
        if (g_form.current_field_list == nullptr) {
            g_form.current_field_list = field_list_new(nullptr);
            if (g_form.current_field_list == nullptr) {
                return -1;
            }
        }
        list = g_form.current_field_list;
    }
    // Checked before the list's links are followed, so a pointer to something else is reported and
    // nothing is queued.
    if (list->magic != FIELD_LIST_MAGIC) {
        form_error(FORM_ERR_BAD_LIST);
        return -1;
    }

    // 2. The record, queued at once.
    Field* f = static_cast<Field*>(mem_alloc(1, sizeof(Field)));
    if (f == nullptr) {
        form_error(FORM_ERR_NO_MEMORY);
        return -1;
    }
    f->magic = FIELD_MAGIC;
    // `first` alone tells an empty list; `last` is read only when there is a first field.
    if (list->first == nullptr) {
        list->first = f;
    } else {
        list->last->next = f;
    }
    list->last = f;

    // 3, 4.
    if (window == -1) {
        window = form_current_window();
    }
    f->window       = static_cast<int16_t>(window);
    f->row          = static_cast<int16_t>(row);
    f->col          = static_cast<int16_t>(col);
    f->storage      = storage;
    f->mask         = mask;
    f->flags        = static_cast<uint16_t>(flags);
    f->width_limit  = static_cast<int16_t>(width_limit);
    f->pick_list    = pick_list;
    f->before_edit  = before_edit;
    f->after_edit   = after_edit;
    f->message      = message;
    f->help         = help;
    f->validate     = validate;
    f->edit_attr    = static_cast<int16_t>(edit_attr);
    f->display_attr = static_cast<int16_t>(display_attr);

    // 5. The working copy.
    if ((flags & FIELD_TEXT) != 0) {
        // When set-up fails the record stays in the list, but the list's counter does not move.
        // The missing work_text or work_mask then makes field_display return -1 for it.
        if (text_setup(f) != 0) {
            return -1;
        }
    } else {
        const char* work_mask = nullptr;
        if (value_to_text(storage, mask, &f->work_text, &work_mask, flags) != 0) {
            return -1;
        }
        f->work_mask = work_mask;
        // value_to_text hands back the caller's mask when there is one. A different pointer is
        // therefore a mask it allocated, and own_mask records that the field owns it.
        if (work_mask != mask) {
            f->own_mask = const_cast<char*>(work_mask);
        }
        f->numeric = mask_is_numeric(work_mask) ? 1 : 0;
        f->width   = TYPED_FIELD_WIDTH;
    }

    // 6. Attributes.
    f->display_attr = static_cast<int16_t>(form_done_attr(display_attr, window));
    f->edit_attr    = static_cast<int16_t>(form_edit_attr(edit_attr, window));

    // 7, 8.
    list->counter++;
    // Numbers start at 1 on a fresh list and are given only to fields whose set-up succeeded.
    f->sequence = list->counter;
    // The result is not passed on: a field that the access level hides stays queued and the call
    // still returns 0.
    field_display(f, window, f->display_attr, 0);
    return 0;
}

int get_field_full(int row, int col, char* buffer, const char* mask, FieldValidate validate,
                   const char* message, const void* help, int edit_attr, int display_attr, int width_limit,
                   int flags, PickNode* pick_list) {
    // The current list may still be null here; field_define then creates it.
    return field_define(g_form.current_field_list, -1, row, col, buffer, mask, validate, message, help,
                        edit_attr, display_attr, width_limit, flags, pick_list, nullptr, nullptr);
}

int get_field(int row, int col, char* buffer, const char* mask) {
    return get_field_full(row, col, buffer, mask, nullptr, nullptr, nullptr, ATTR_DEFAULT, ATTR_DEFAULT, -1,
                          g_form.default_field_flags, nullptr);
}

int say_get(int row, int col, const char* prompt, char* buffer, const char* mask) {
    if (prompt == nullptr) {
        prompt = "";
    }
    win_print_at(row, col, prompt);
    // The field starts right behind the prompt with no gap: a 6-character prompt at column 10 puts
    // it at column 16.
    return get_field(row, col + static_cast<int>(std::strlen(prompt)), buffer, mask);
}

int get_field_here(char* buffer, const char* mask) {
    // The cursor is read from the same place the field will be drawn in, the current window or the
    // screen, so the coordinates agree.
    const int w = form_current_window();
    int row     = 0;
    int col     = 0;
    if (w > 0) {
        win_cursor_pos(w, &row, &col);
    } else {
        win_screen_cursor(&row, &col);
    }
    return get_field(row, col, buffer, mask);
}

int get_field_ex(int row, int col, char* buffer, const char* mask, FieldValidate validate,
                 const char* message, const void* help, int edit_attr, int display_attr) {
    return get_field_full(row, col, buffer, mask, validate, message, help, edit_attr, display_attr, -1,
                          g_form.default_field_flags, nullptr);
}

int get_field_picked(int row, int col, char* buffer, const char* mask, int width_limit, int flags,
                     PickNode* pick_list) {
    return get_field_full(row, col, buffer, mask, nullptr, nullptr, nullptr, ATTR_DEFAULT, ATTR_DEFAULT,
                          width_limit, flags, pick_list);
}

int get_field_in(FieldList* list, int window, int row, int col, char* buffer, const char* mask,
                 FieldValidate validate, const char* message, const void* help, int edit_attr,
                 int display_attr) {
    // Here the caller names the list and window; null and -1 still select the current ones.
    return field_define(list, window, row, col, buffer, mask, validate, message, help, edit_attr,
                        display_attr, -1, g_form.default_field_flags, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Typed values.
// ---------------------------------------------------------------------------------------------
int value_to_text(const void* storage, const char* mask, char** text_out, const char** mask_out, int flags) {
    *text_out            = nullptr;
    *mask_out            = nullptr;
    // If both type flags are set, the integer wins; value_from_text uses the same order, so both
    // directions agree.
    const bool is_int    = (flags & FIELD_INT) != 0;
    const bool is_double = !is_int && (flags & FIELD_DOUBLE) != 0;
    char* text           = nullptr;
    if (mask != nullptr) {
        text = new_string(std::strlen(mask), ' ');
        if (text == nullptr) {
            form_error(FORM_ERR_NO_MEMORY);
            return -1;
        }
        *mask_out = mask;
    } else {
        // With neither a mask nor a type there is nothing to take a width from.
        if (!is_int && !is_double) {
            return -1;
        }
        const size_t len = is_int ? INT_TEXT_WIDTH : DOUBLE_TEXT_WIDTH;
        text             = new_string(len, ' ');
        char* made       = new_string(len, '#');
        if (text == nullptr || made == nullptr) {
            mem_free(text);
            mem_free(made);
            form_error(FORM_ERR_NO_MEMORY);
            return -1;
        }
        *mask_out = made;
    }
    *text_out = text;
    // Still a success: the caller gets blank text as wide as the mask.
    if (storage == nullptr || (!is_int && !is_double)) {
        return 0;
    }

    const char* point  = std::strchr(*mask_out, edit_keys.DECIMAL_POINT);
    // Everything after the point in the mask counts as a decimal place, so "###.##" gives 2.
    const int decimals = point != nullptr ? static_cast<int>(std::strlen(point + 1)) : 0;

    char scratch[SCRATCH_SIZE];
    int n = 0;
    if (is_int) {
        // Storage is read as a 16-bit integer, so an integer field must point at an int16_t, not
        // an int.
        n = std::snprintf(scratch, sizeof scratch, "%d", *static_cast<const int16_t*>(storage));
    } else {
        // Rounding at nine places first hides binary error before the cut below: 0.29, stored
        // slightly low, prints as 0.290000000 and so keeps its 9.
        n = std::snprintf(scratch, sizeof scratch, "%.9f", *static_cast<const double*>(storage));
        if (n > 0 && n < SCRATCH_SIZE) {
            // Keep `decimals` digits; the point goes too when there are none.
            char* dot = std::strchr(scratch, '.');
            if (dot != nullptr) {
                // The digits are cut, not rounded: with two decimals `keep` is 3, point included,
                // and 2.999 becomes "2.99".
                const size_t keep = decimals == 0 ? 0 : static_cast<size_t>(decimals) + 1;
                if (std::strlen(dot) > keep) {
                    dot[keep] = '\0';
                }
            }
        }
    }
    // snprintf returns the length it needed, so 64 or more means scratch holds only a part. 1e53
    // needs 54 digits plus 10 characters and is shown as asterisks.
    if (n < 0 || n >= SCRATCH_SIZE) {
        std::memset(text, '*', std::strlen(text));
    } else {
        text_right_align(text, scratch);
    }
    return 0;
}

// Text without a number leaves storage unchanged and still returns 0, so a blanked field keeps its
// old value. Reading stops at the first character that can't belong to the number.
int value_from_text(const char* text, void* storage, int flags) {
    const bool is_int    = (flags & FIELD_INT) != 0;
    const bool is_double = !is_int && (flags & FIELD_DOUBLE) != 0;
    if (!is_int && !is_double) {
        return -1;
    }
    if (text == nullptr || storage == nullptr) {
        return 0;
    }
    while (*text == ' ') {
        text++;
    }
    char* end = nullptr;
    errno     = 0;
    if (is_int) {
        // Read as a long, so the range check sees the real number: "40000" is stored as 32767 and
        // does not wrap to a negative value.
        long v = std::strtol(text, &end, 10);
        if (end != text) {
            // A number beyond the 16-bit range keeps the nearest value it can hold.
            if (v > INT16_MAX) {
                v = INT16_MAX;
            } else if (v < INT16_MIN) {
                v = INT16_MIN;
            }
            *static_cast<int16_t*>(storage) = static_cast<int16_t>(v);
        }
    } else {
        const double v = std::strtod(text, &end);
        if (end != text) {
            *static_cast<double*>(storage) = v;
        }
    }
    return 0;
}

int value_display(int row, int col, const void* storage, const char* mask, int flags, int attr) {
    char* text            = nullptr;
    const char* work_mask = nullptr;
    if (value_to_text(storage, mask, &text, &work_mask, flags) != 0) {
        return -1;
    }
    number_display(row, col, text, work_mask, attr);
    mem_free(text);
    // The text is always ours to free, the mask only when value_to_text made it. On failure it
    // leaves both pointers null, so the early return has nothing to free.
    if (work_mask != mask) {
        mem_free(const_cast<char*>(work_mask));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Display.
// ---------------------------------------------------------------------------------------------
int field_display(Field* field, int window, int attr, int first) {
    // Either right is enough to show the field; it is refused only when both are missing.
    if (!field_may_edit(field) && !field_may_view(field)) {
        form_error(FORM_ERR_ACCESS);
        return -1;
    }
    char* text       = field->work_text;
    const char* mask = field->work_mask;
    if (text == nullptr || mask == nullptr) {
        return -1;  // a field whose set-up failed has nothing to show
    }
    field->attr       = static_cast<int16_t>(attr);
    const size_t tlen = std::strlen(text);
    const size_t mlen = std::strlen(mask);

    if (field->numeric) {
        const char point = static_cast<char>(edit_keys.DECIMAL_POINT);
        const char* mdot = std::strchr(mask, point);
        // (a) An empty text gets the point, with as many fraction positions as the mask.
        if (mdot != nullptr && std::strchr(text, point) == nullptr && str_is_blank(text)) {
            // For mask "####.##" and seven blanks this is 7 - 1 - 2 = 4, which puts the point
            // under the mask's own. Step (c) then completes it to "    .00".
            const long pos = static_cast<long>(tlen) - 1 - static_cast<long>(std::strlen(mdot + 1));
            if (pos >= 0) {
                text[pos] = point;
            }
        }
        // (b) Only a signed mask keeps a minus.
        if (std::strchr(mask, '-') == nullptr) {
            // This alters work_text itself, not just the picture, and blanks only the first minus.
            char* minus = std::strchr(text, '-');
            if (minus != nullptr) {
                *minus = ' ';
            }
        }
        // (c) Empty trailing positions hold '0'.
        if (mdot != nullptr) {
            const char* tdot = std::strchr(text, point);
            // The loop runs back from the end and stops short of the point, or at the first
            // character that is neither blank nor '0'. Under "###.##", " 12.5 " becomes " 12.50".
            const long stop  = tdot != nullptr ? tdot - text : -1;
            for (long k = static_cast<long>(tlen) - 1; k > stop; k--) {
                if (text[k] == ' ') {
                    text[k] = '0';
                }
                if (text[k] != '0') {
                    break;
                }
            }
        }
        // (d)
        number_display_in(window, field->row, field->col, text, mask, attr);
        return 0;
    }

    // Literals replace whatever the text holds at their positions: under "99/99", "12345" becomes
    // "12/45". Only the length both strings share is touched.
    for (size_t i = 0; i < tlen && i < mlen; i++) {
        if (!mask_is_edit_char(static_cast<unsigned char>(mask[i]))) {
            text[i] = mask[i];
        }
    }
    if (form_write_text(field, window, first, attr) != 0) {
        return -1;
    }
    // Leaves the cursor at the field's first position, whatever part of the text was shown.
    form_place_cursor(window, field->row, field->col);
    return 0;
}
