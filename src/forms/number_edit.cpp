// Numeric field editing, calculator style: integer digits enter at the right end of the integer
// part and push the others left; the fraction is typed left to right after the decimal key.
// T is the field's work_text (digits, sign, point), M its mask; columns are in the current window.
#include <cstring>

#include "forms/forms.h"
#include "forms/private/forms_internal.h"

namespace {

bool is_decimal_key(int key) { return key == edit_keys.DECIMAL_KEY || key == edit_keys.DECIMAL_POINT; }

// Where the integer part ends in T and in M, found again whenever the text may have changed.
struct Layout {
    int lt;          // length of T
    int tdot;        // index of the point in T, or lt
    int mdot;        // index of the point in M, or its length
    bool has_point;  // M has a point
    bool is_signed;  // M has a '-'
    int tpoint;      // index of the point in T, -1 when none
};

Layout scan(const char* T, const char* M) {
    const char point = static_cast<char>(edit_keys.DECIMAL_POINT);
    Layout l{};
    l.lt           = static_cast<int>(std::strlen(T));
    const char* tp = std::strchr(T, point);
    l.tdot         = tp != nullptr ? static_cast<int>(tp - T) : l.lt;
    l.tpoint       = tp != nullptr ? l.tdot : -1;
    const char* mp = std::strchr(M, point);
    l.mdot         = mp != nullptr ? static_cast<int>(mp - M) : static_cast<int>(std::strlen(M));
    l.has_point    = mp != nullptr;
    l.is_signed    = std::strchr(M, '-') != nullptr;
    return l;
}

// The fraction of T: the characters after its point (empty when T has none).
char* fraction_of(char* T, const Layout& l) { return l.tdot < l.lt ? T + l.tdot + 1 : T + l.lt; }

bool is_number_ending_key(int key) {
    return key == edit_keys.PREV_FIELD_KEY || key == edit_keys.NEXT_FIELD_KEY ||
           key == edit_keys.PAGE_UP_KEY || key == edit_keys.PAGE_DOWN_KEY || key == edit_keys.ABANDON_KEY ||
           key == edit_keys.ESCAPE_KEY || is_fixed_ending_key(key);
}

bool is_fraction_ending_key(int key) {
    return key == edit_keys.CURSOR_UP_KEY || key == edit_keys.CURSOR_DOWN_KEY ||
           key == edit_keys.PAGE_UP_KEY || key == edit_keys.PAGE_DOWN_KEY || key == edit_keys.ABANDON_KEY ||
           key == edit_keys.ESCAPE_KEY || is_decimal_key(key) || is_fixed_ending_key(key);
}

// The first character of T that is a significant digit, a sign, the point or the end of T.
int first_significant(const char* T, const Layout& l) {
    const char point = static_cast<char>(edit_keys.DECIMAL_POINT);
    int j            = 0;
    for (; j < l.lt; j++) {
        const char c = T[j];
        if ((c >= '1' && c <= '9') || c == '-' || c == '+' || c == point ||
            static_cast<unsigned char>(c) > '0') {
            break;
        }
    }
    return j;
}

// Final tidy of the fraction: trailing zeros are blanked, working from the end of T.
void tidy_fraction(char* T, const Layout& l) {
    const int d = l.tpoint;
    if (d < 0) {
        return;
    }
    const bool blank_before = d == 0 || T[d - 1] == ' ';
    const char first        = d + 1 < l.lt ? T[d + 1] : '\0';
    int keep                = d + 1;  // lowest index that may be blanked
    if (blank_before && first == '0') {
        keep = d + 1;
    } else if (blank_before && (first == 'L' || first == 'U')) {
        keep = d + 2;
    } else {
        keep = d + 3;
    }
    int k = l.lt - 1;
    for (; k >= keep && (T[k] == '0' || T[k] == ' '); k--) {
        T[k] = ' ';
    }
    // Nothing but zeros after the point: the point goes too, so an empty field comes back blank.
    if (blank_before && first == '0' && k == d) {
        T[d] = ' ';
    }
}

// A text that lost its point (a field tidied to all blanks on an earlier pass and entered
// again, or a caller's text without one) gets it back where the field would first have shown
// it, the integer part moved up against it and zeros in the fraction, so that the fraction can
// be typed. Nothing is done (false) when the move would drop a character that is not a blank.
bool give_point_back(char* T, const char* M, const Layout& l) {
    const int pos = l.lt - 1 - static_cast<int>(std::strlen(M + l.mdot + 1));
    if (pos < 0) {
        return false;
    }
    const int shift = l.lt - pos;
    for (int k = 0; k < shift; k++) {
        if (T[k] != ' ') {
            return false;
        }
    }
    for (int k = 0; k < pos; k++) {
        T[k] = T[k + shift];
    }
    T[pos] = static_cast<char>(edit_keys.DECIMAL_POINT);
    std::memset(T + pos + 1, '0', static_cast<size_t>(l.lt - pos - 1));
    return true;
}

}  // namespace

int fraction_edit(int row, int col, char* F, const char* FM, int attr, int flags) {
    const int n = static_cast<int>(std::strlen(F));
    // 1. Empty places at the end hold '0'; the cursor stands after the last digit typed.
    int p = 0;
    for (int k = n - 1; k >= 0; k--) {
        if (F[k] == ' ') {
            F[k] = '0';
        }
        if (F[k] != '0') {
            p = k + 1;
            break;
        }
    }
    if (p > n - 1) {
        p = n > 0 ? n - 1 : 0;
    }
    const bool slash_ok = FM[0] == '@';
    auto show           = [&]() {
        win_print_attr(row, col, F, attr);
        win_goto(row, col + p);
    };
    show();

    for (;;) {
        int key = key_get();
        if (is_fraction_ending_key(key)) {
            return key;
        }
        if (key == edit_keys.BACKSPACE_KEY || key == edit_keys.DELETE_KEY) {
            if (n > 0) {
                if (p == n - 1 && F[p] != '0') {
                    F[p] = '0';
                } else if (p > 0) {
                    F[--p] = '0';
                } else {
                    F[0] = '0';
                }
            }
            show();
            continue;
        }
        if (key >= 'a' && key <= 'z') {
            key = key - 'a' + 'A';
        }
        if ((key >= '0' && key <= '9') || (slash_ok && (key == '/' || key == 'L'))) {
            int stored = -1;
            if (p < n - 1) {
                F[p]   = static_cast<char>(key);
                stored = p++;
            } else if (p == n - 1 && F[p] == '0') {
                F[p]   = static_cast<char>(key);
                stored = p;
            }
            show();
            if (stored == n - 1 && (flags & FIELD_AUTO_EXIT) != 0) {
                return KEY_ENTER;
            }
            continue;
        }
        beep();
    }
}

int number_field_edit(FieldList* list, Field* field) {
    (void)list;
    if (field == nullptr || field->magic != FIELD_MAGIC || field->work_text == nullptr ||
        field->work_mask == nullptr) {
        form_error(FORM_ERR_BAD_FIELD);
        return 0;
    }
    char* T                  = field->work_text;
    const char* M            = field->work_mask;
    const int row            = field->row;
    const int col            = field->col;
    const int attr           = field->attr;
    const int flags          = field->flags;
    const char point_text[2] = {static_cast<char>(edit_keys.DECIMAL_POINT), '\0'};

    Layout l   = scan(T, M);
    bool fresh = true;
    int full   = 0;

    // 2. A mask that is all fraction.
    if (l.mdot == 0) {
        int key = 0;
        do {
            win_print_attr(row, col, point_text, attr);
            key = fraction_edit(row, col + 1, fraction_of(T, l), M + 1, attr, flags);
        } while (is_decimal_key(key));
        return key;
    }

    auto redraw = [&]() { full = number_display(row, col, T, M, attr); };
    auto place  = [&]() { win_goto(row, col + l.mdot - 1); };
    // The first digit, sign or point typed clears a 'U' marker.
    auto clear_unknown = [&]() {
        if (fresh && T[0] == 'U') {
            T[0] = ' ';
            redraw();
        }
    };
    // With FIELD_CLEAR_ON_TYPE the first digit or sign replaces the previous contents.
    auto clear_on_type = [&]() {
        if (fresh && (flags & FIELD_CLEAR_ON_TYPE) != 0) {
            std::memset(T, ' ', static_cast<size_t>(l.lt));
            if (l.tpoint >= 0) {
                T[l.tpoint] = point_text[0];
            }
            field_display(field, field->window, attr, 0);
            l = scan(T, M);
            place();
        }
    };

    place();
    int key = 0;
    for (;;) {
        if ((flags & FIELD_AUTO_EXIT) != 0 && full && !l.has_point) {
            key = KEY_ENTER;
            break;
        }
        key = key_get();
        if (is_number_ending_key(key)) {
            break;
        }
        if (key == 'U' || key == 'u') {
            if (l.lt > 0) {
                T[0] = 'U';
            }
            win_print_attr(row, col, "U", attr);
            break;
        }
        if (is_decimal_key(key)) {
            if (!l.has_point) {
                beep();  // refused: a 'U' marker is still cleared by the next digit or sign
                continue;
            }
            clear_unknown();
            if (l.tpoint < 0 && give_point_back(T, M, l)) {
                l = scan(T, M);
            }
            if (fresh && (flags & FIELD_CLEAR_ON_TYPE) != 0) {
                char* F = fraction_of(T, l);
                std::memset(F, '0', std::strlen(F));
                redraw();
            }
            fresh = false;
            win_print_attr(row, col + l.mdot, point_text, attr);
            key = fraction_edit(row, col + l.mdot + 1, fraction_of(T, l), M + l.mdot + 1, attr, flags);
            if (is_decimal_key(key)) {
                place();
                continue;
            }
            break;
        }
        if (key == edit_keys.BACKSPACE_KEY || key == edit_keys.DELETE_KEY) {
            clear_unknown();
            fresh = false;
            if (l.tdot > 0) {
                // A 'U' still standing (a refused key came first) marks the value unknown only
                // in the first place: it is dropped, not shifted to where it would read as 0.
                if (T[0] == 'U') {
                    T[0] = ' ';
                }
                for (int k = l.tdot - 1; k >= 1; k--) {
                    T[k] = T[k - 1];
                }
                T[0] = ' ';
            }
            redraw();
            place();
            continue;
        }
        if (key == '+' || key == '-') {
            clear_unknown();
            clear_on_type();
            fresh       = false;
            const int j = first_significant(T, l);
            if (l.is_signed && j > 0 && (j == l.lt || T[j] == point_text[0])) {
                // The cursor stays where the redraw left it, after the field, until the next
                // digit puts it back on the last integer column.
                T[j - 1] = static_cast<char>(key);
                redraw();
            } else {
                beep();
            }
            continue;
        }
        if (key >= '0' && key <= '9') {
            clear_unknown();
            clear_on_type();
            fresh = false;
            if (full) {
                beep();
                continue;
            }
            const int j = first_significant(T, l);
            if (j == 0 && l.lt > 0 && ((T[0] > '0' && T[0] <= '9') || T[0] == '-' || T[0] == '+')) {
                beep();
                continue;
            }
            if (l.tdot == 0) {
                beep();
                continue;
            }
            if ((j == l.lt || T[j] == point_text[0]) && j > 0 && T[j - 1] == '0') {
                T[j - 1] = static_cast<char>(key);
            } else {
                for (int k = 0; k < l.tdot - 1; k++) {
                    T[k] = T[k + 1];
                }
                T[l.tdot - 1] = static_cast<char>(key);
            }
            redraw();
            place();
            continue;
        }
        fresh = false;
        beep();
    }

    // 4. Tidy the fraction.
    if (l.has_point && T[0] != 'U') {
        tidy_fraction(T, scan(T, M));
    }
    return key;
}
