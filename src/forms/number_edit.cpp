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

// ---------------------------------------------------------------------------------------------
// The fraction: typed left to right after the decimal key, shown as its raw digits.
// ---------------------------------------------------------------------------------------------

// One edit of a fraction F shown at (row, col); p is the cursor index into F.
struct FractionEdit {
    int row, col;
    char* F;
    int n;          // length of F
    bool slash_ok;  // the mask's fraction starts with '@': '/' and 'L' are taken too
    int attr, flags;
    int p;
};

void fraction_show(const FractionEdit& e) {
    win_print_attr(e.row, e.col, e.F, e.attr);
    win_goto(e.row, e.col + e.p);
}

// Empty places at the end hold '0'; the cursor stands after the last digit typed.
void fraction_start(FractionEdit& e) {
    e.p = 0;
    for (int k = e.n - 1; k >= 0; k--) {
        if (e.F[k] == ' ') {
            e.F[k] = '0';
        }
        if (e.F[k] != '0') {
            e.p = k + 1;
            break;
        }
    }
    if (e.p > e.n - 1) {
        e.p = e.n > 0 ? e.n - 1 : 0;
    }
}

void fraction_erase(FractionEdit& e) {
    if (e.n > 0) {
        if (e.p == e.n - 1 && e.F[e.p] != '0') {
            e.F[e.p] = '0';
        } else if (e.p > 0) {
            e.F[--e.p] = '0';
        } else {
            e.F[0] = '0';
        }
    }
    fraction_show(e);
}

// A digit (or '/' and 'L') goes in at the cursor; the last place takes one only while it holds
// '0'. Returns true when the fraction ends by itself (FIELD_AUTO_EXIT, last place filled).
bool fraction_store(FractionEdit& e, int key) {
    int stored = -1;
    if (e.p < e.n - 1) {
        e.F[e.p] = static_cast<char>(key);
        stored   = e.p++;
    } else if (e.p == e.n - 1 && e.F[e.p] == '0') {
        e.F[e.p] = static_cast<char>(key);
        stored   = e.p;
    }
    fraction_show(e);
    return stored == e.n - 1 && (e.flags & FIELD_AUTO_EXIT) != 0;
}

// ---------------------------------------------------------------------------------------------
// The integer part: calculator-style entry, every change redrawn through the mask.
// ---------------------------------------------------------------------------------------------

// One edit of a numeric field: its text T and mask M at (row, col) of the current window.
struct NumberEdit {
    Field* field;
    char* T;
    const char* M;
    int row, col, attr, flags;
    char point;
    Layout l;
    bool fresh;   // no key handled yet
    int full;     // what the last drawing reported: the integer part fills the mask
    int end_key;  // the key that ended the field
};

NumberEdit number_start(Field* field) {
    NumberEdit e{};
    e.field = field;
    e.T     = field->work_text;
    e.M     = field->work_mask;
    e.row   = field->row;
    e.col   = field->col;
    e.attr  = field->attr;
    e.flags = field->flags;
    e.point = static_cast<char>(edit_keys.DECIMAL_POINT);
    e.l     = scan(e.T, e.M);
    e.fresh = true;
    e.full  = 0;
    return e;
}

void redraw(NumberEdit& e) { e.full = number_display(e.row, e.col, e.T, e.M, e.attr); }

// The cursor rests on the last integer column while the integer part is edited.
void place(const NumberEdit& e) { win_goto(e.row, e.col + e.l.mdot - 1); }

void write_point(const NumberEdit& e, int col) {
    const char text[2] = {e.point, '\0'};
    win_print_attr(e.row, col, text, e.attr);
}

// The first digit, sign, point or deletion clears a 'U' marker.
void clear_unknown(NumberEdit& e) {
    if (e.fresh && e.T[0] == 'U') {
        e.T[0] = ' ';
        redraw(e);
    }
}

// With FIELD_CLEAR_ON_TYPE the first digit or sign replaces the previous contents.
void clear_on_type(NumberEdit& e) {
    if (e.fresh && (e.flags & FIELD_CLEAR_ON_TYPE) != 0) {
        std::memset(e.T, ' ', static_cast<size_t>(e.l.lt));
        if (e.l.tpoint >= 0) {
            e.T[e.l.tpoint] = e.point;
        }
        field_display(e.field, e.field->window, e.attr, 0);
        e.l = scan(e.T, e.M);
        place(e);
    }
}

// Each key handler returns true when the key ends the field (its key in end_key).
bool end_with(NumberEdit& e, int key) {
    e.end_key = key;
    return true;
}

// U or u: the value is marked unknown and the field ends (the read loop enters it again).
bool mark_unknown(NumberEdit& e, int key) {
    if (e.l.lt > 0) {
        e.T[0] = 'U';
    }
    win_print_attr(e.row, e.col, "U", e.attr);
    return end_with(e, key);
}

// The decimal key: the fraction is edited until a key ends it; the decimal key again comes
// back to the integer part.
bool decimal_key(NumberEdit& e) {
    if (!e.l.has_point) {
        beep();  // refused: a 'U' marker is still cleared by the next digit or sign
        return false;
    }
    clear_unknown(e);
    if (e.l.tpoint < 0 && give_point_back(e.T, e.M, e.l)) {
        e.l = scan(e.T, e.M);
    }
    if (e.fresh && (e.flags & FIELD_CLEAR_ON_TYPE) != 0) {
        char* F = fraction_of(e.T, e.l);
        std::memset(F, '0', std::strlen(F));
        redraw(e);
    }
    e.fresh = false;
    write_point(e, e.col + e.l.mdot);
    const int key = fraction_edit(e.row, e.col + e.l.mdot + 1, fraction_of(e.T, e.l), e.M + e.l.mdot + 1,
                                  e.attr, e.flags);
    if (is_decimal_key(key)) {
        place(e);
        return false;
    }
    return end_with(e, key);
}

// Backspace or Delete: the last integer character goes, the others move right.
bool drop_last(NumberEdit& e) {
    clear_unknown(e);
    e.fresh = false;
    if (e.l.tdot > 0) {
        // A 'U' still standing (a refused key came first) marks the value unknown only in the
        // first place: it is dropped, not shifted to where it would read as 0.
        if (e.T[0] == 'U') {
            e.T[0] = ' ';
        }
        for (int k = e.l.tdot - 1; k >= 1; k--) {
            e.T[k] = e.T[k - 1];
        }
        e.T[0] = ' ';
    }
    redraw(e);
    place(e);
    return false;
}

// The integer part holds no significant digit and no sign: j is its end.
bool integer_part_empty(const NumberEdit& e, int j) { return j == e.l.lt || e.T[j] == e.point; }

// '+' or '-': taken by a signed field whose integer part holds nothing yet, just left of it.
bool sign_key(NumberEdit& e, int key) {
    clear_unknown(e);
    clear_on_type(e);
    e.fresh     = false;
    const int j = first_significant(e.T, e.l);
    if (e.l.is_signed && j > 0 && integer_part_empty(e, j)) {
        e.T[j - 1] = static_cast<char>(key);
        redraw(e);
    } else {
        beep();
    }
    place(e);
    return false;
}

// A digit enters at the right end of the integer part and pushes the others left.
bool digit_key(NumberEdit& e, int key) {
    clear_unknown(e);
    clear_on_type(e);
    e.fresh = false;
    if (e.full) {
        beep();
        return false;
    }
    // No room: the first place already holds a significant digit or a sign.
    const int j        = first_significant(e.T, e.l);
    const char first   = e.l.lt > 0 ? e.T[0] : '\0';
    const bool no_room = j == 0 && ((first > '0' && first <= '9') || first == '-' || first == '+');
    if (no_room || e.l.tdot == 0) {
        beep();
        return false;
    }
    if (integer_part_empty(e, j) && j > 0 && e.T[j - 1] == '0') {
        e.T[j - 1] = static_cast<char>(key);
    } else {
        for (int k = 0; k < e.l.tdot - 1; k++) {
            e.T[k] = e.T[k + 1];
        }
        e.T[e.l.tdot - 1] = static_cast<char>(key);
    }
    redraw(e);
    place(e);
    return false;
}

bool refuse(NumberEdit& e) {
    e.fresh = false;
    beep();
    return false;
}

// Routes one key of the integer part to its handler.
bool number_key(NumberEdit& e, int key) {
    if (is_number_ending_key(key)) {
        return end_with(e, key);
    }
    if (key == 'U' || key == 'u') {
        return mark_unknown(e, key);
    }
    if (is_decimal_key(key)) {
        return decimal_key(e);
    }
    if (key == edit_keys.BACKSPACE_KEY || key == edit_keys.DELETE_KEY) {
        return drop_last(e);
    }
    if (key == '+' || key == '-') {
        return sign_key(e, key);
    }
    if (key >= '0' && key <= '9') {
        return digit_key(e, key);
    }
    return refuse(e);
}

// A mask that is all fraction: only the fraction is edited, the point stays in front of it.
int fraction_only(NumberEdit& e) {
    int key = 0;
    do {
        write_point(e, e.col);
        key = fraction_edit(e.row, e.col + 1, fraction_of(e.T, e.l), e.M + 1, e.attr, e.flags);
    } while (is_decimal_key(key));
    return key;
}

}  // namespace

int fraction_edit(int row, int col, char* F, const char* FM, int attr, int flags) {
    FractionEdit e{row, col, F, static_cast<int>(std::strlen(F)), FM[0] == '@', attr, flags, 0};
    fraction_start(e);
    fraction_show(e);
    for (;;) {
        int key = key_get();
        if (is_fraction_ending_key(key)) {
            return key;
        }
        if (key == edit_keys.BACKSPACE_KEY || key == edit_keys.DELETE_KEY) {
            fraction_erase(e);
            continue;
        }
        if (key >= 'a' && key <= 'z') {
            key = key - 'a' + 'A';
        }
        if ((key >= '0' && key <= '9') || (e.slash_ok && (key == '/' || key == 'L'))) {
            if (fraction_store(e, key)) {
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
    NumberEdit e = number_start(field);
    if (e.l.mdot == 0) {
        return fraction_only(e);
    }
    place(e);
    for (;;) {
        if ((e.flags & FIELD_AUTO_EXIT) != 0 && e.full && !e.l.has_point) {
            e.end_key = KEY_ENTER;
            break;
        }
        if (number_key(e, key_get())) {
            break;
        }
    }
    // Trailing zeros of the fraction are tidied away.
    if (e.l.has_point && e.T[0] != 'U') {
        tidy_fraction(e.T, scan(e.T, e.M));
    }
    return e.end_key;
}
