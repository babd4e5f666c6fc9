// Numeric display: lays the raw text of a numeric field (digits, sign, decimal point) out through
// its picture mask, and writes the result into a window. Indexes are into the text T, the mask M
// and the result, which always has the length of M.
#include <cstring>

#include "forms/forms.h"
#include "forms/private/forms_internal.h"

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_sign(int c) { return c == '-' || c == '+'; }

// Mask characters that take a digit of the integer part.
bool is_digit_position(int c) { return c == '#' || c == '-' || c == edit_keys.CURRENCY_CHAR || c == '*'; }

int index_of(const char* s, int len, int ch) {
    for (int k = 0; k < len; k++) {
        if (static_cast<unsigned char>(s[k]) == ch) {
            return k;
        }
    }
    return len;
}

// The result under construction, with every read and write kept inside its length.
struct Cells {
    char* w;
    int len;
    // A position outside the result reads as 0, which matches no rule.
    char at(int k) const { return k >= 0 && k < len ? w[k] : '\0'; }
    void set(int k, char c) {
        if (k >= 0 && k < len) {
            w[k] = c;
        }
    }
};

// The tidying rules of the fraction, with the point of the mask at d.
void tidy_fraction(Cells& r, int d) {
    const char point = static_cast<char>(edit_keys.DECIMAL_POINT);
    auto before      = [&]() { return d == 0 ? ' ' : r.at(d - 1); };

    // a. A point with nothing on either side is not shown.
    if (r.at(d + 1) == ' ' && before() == ' ') {
        r.set(d, ' ');
    }
    // b, c. Trailing zeros go; a value with no integer digit may vanish completely.
    if (before() == ' ' || before() == '$') {
        if (r.at(d + 1) == '0') {
            for (int k = r.len - 1; k >= d - 1 && k >= 0; k--) {
                const char c = r.w[k];
                if (c != '0' && c != ' ' && c != point && c != '$') {
                    break;
                }
                r.w[k] = ' ';
            }
        } else if (r.at(d + 1) == 'L') {
            for (int k = r.len - 1; k >= d + 1; k--) {
                if (r.w[k] != '0' && r.w[k] != ' ') {
                    break;
                }
                r.w[k] = ' ';
            }
        } else {
            for (int k = r.len - 1; k >= d + 3; k--) {
                if (r.w[k] != '0' && r.w[k] != ' ') {
                    break;
                }
                r.w[k] = ' ';
            }
        }
    } else {
        // At least two decimals stay after a digit or a sign.
        for (int k = r.len - 1; k >= d + 3; k--) {
            if (r.w[k] != '0') {
                break;
            }
            r.w[k] = ' ';
        }
    }
    // d. No dollar sign in front of a bare zero.
    if (d >= 2 && before() == '0' && r.at(d - 2) == '$') {
        r.set(d - 2, ' ');
    }
    // e. A single decimal digit gets its second place.
    const char f1 = r.at(d + 1);
    if (d + 2 < r.len && f1 != '\0' && f1 != '0' && f1 != ' ' && f1 != 'L' && r.at(d + 2) == ' ') {
        r.set(d + 2, '0');
    }
    // f. After an integer digit or sign the two first decimals are shown.
    if (before() != ' ') {
        if (r.at(d + 1) == ' ') {
            r.set(d + 1, '0');
        }
        if (r.at(d + 2) == ' ') {
            r.set(d + 2, '0');
        }
    }
}

}  // namespace

int mask_format(char* dest, const char* T, const char* M) {
    const int lm = static_cast<int>(std::strlen(M));
    const int lt = static_cast<int>(std::strlen(T));

    // 1. Unknown value.
    if (T[0] == 'U') {
        if (lm > 0) {
            dest[0] = 'U';
            std::memset(dest + 1, ' ', static_cast<size_t>(lm - 1));
        }
        dest[lm] = '\0';
        return 0;
    }
    if (lm == 0) {
        dest[0] = '\0';
        return 0;
    }

    // 2. Working storage for len(M) + len(T) characters.
    char* work = static_cast<char*>(mem_alloc(static_cast<size_t>(lm + lt) + 1, 1));
    if (work == nullptr) {
        std::memset(dest, '*', static_cast<size_t>(lm));
        dest[lm] = '\0';
        return 1;
    }
    std::memset(work, ' ', static_cast<size_t>(lm));
    Cells r{work, lm};

    const int point = edit_keys.DECIMAL_POINT;
    const int tdot  = index_of(T, lt, point);
    const int mdot  = index_of(M, lm, point);

    // 3. Leading fill character.
    int start   = 0;
    char fill   = ' ';
    bool floats = false;
    if (M[0] != '#' && M[0] != '-') {
        fill   = M[0];
        start  = 1;
        floats = lm > 1 && M[1] == M[0];
    }

    // 4. Integer part, right to left.
    int i = tdot - 1;
    int j = mdot - 1;
    while (i >= 0 && j >= start && (is_digit(T[i]) || is_sign(T[i]))) {
        if (is_digit_position(static_cast<unsigned char>(M[j]))) {
            work[j--] = T[i--];
        } else if (is_sign(T[i])) {
            work[j--] = T[i--];
            break;
        } else {
            work[j] = M[j];
            j--;
        }
    }

    // 5. Overflow shows asterisks; otherwise the empty positions get the fill.
    if (j < start && i >= 0 && (is_digit(T[i]) || is_sign(T[i]))) {
        for (int k = 0; k < mdot; k++) {
            work[k] = (k == 0 && start == 1) ? fill : '*';
        }
    } else if (start == 1) {
        for (int k = j; k >= 0; k--) {
            work[k] = (floats || k == j) ? fill : ' ';
        }
    }

    // 6. Full when every digit position is used.
    const int full = (j < start && !(start < lt && T[start] == '0')) ? 1 : 0;

    // 7. Fraction, padded with zeros.
    if (mdot < lm) {
        work[mdot] = static_cast<char>(point);
        int k      = mdot + 1;
        for (int t = tdot + 1; t < lt && k < lm; t++, k++) {
            work[k] = T[t];
        }
        for (; k < lm; k++) {
            work[k] = '0';
        }
        // 8. Tidying.
        tidy_fraction(r, mdot);
    } else {
        // Without a point only a dangling dollar sign is tidied.
        if (work[lm - 1] == '$') {
            work[lm - 1] = ' ';
        } else if (lm >= 2 && work[lm - 1] == '0' && work[lm - 2] == '$') {
            work[lm - 2] = ' ';
        }
    }

    std::memcpy(dest, work, static_cast<size_t>(lm));
    dest[lm] = '\0';
    mem_free(work);
    return full;
}

int number_display_in(int w, int row, int col, const char* T, const char* M, int attr) {
    char out[NUMBER_DISPLAY_SIZE];
    int full = 1;
    if (std::strlen(M) < sizeof out) {
        full = mask_format(out, T, M);
    } else {
        // A mask longer than the display buffer can hold is shown as a full row of asterisks.
        std::memset(out, '*', sizeof out - 1);
        out[sizeof out - 1] = '\0';
    }
    form_write(w, row, col, out, attr);
    return full;
}

int number_display(int row, int col, const char* T, const char* M, int attr) {
    return number_display_in(FORM_CURRENT_WINDOW, row, col, T, M, attr);
}
