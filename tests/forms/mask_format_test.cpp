// mask_format and the typed-value conversions: tables of text, mask and expected result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "forms/forms.h"
#include "machine/pc.h"
#include "support/headless.h"

namespace {

// A 79-character numeric text: the integer part right-aligned before the point at 68, the
// fraction after it padded with '0' (as a field shows it), or without a point when frac is null.
std::string real_text(const char* int_part, const char* frac) {
    std::string t(68 - std::strlen(int_part), ' ');
    t += int_part;
    if (frac != nullptr) {
        t += '.';
        std::string f = frac;
        f.resize(10, '0');
        t += f;
    } else {
        t.resize(79, ' ');
    }
    return t;
}

// The integer part right-aligned in a 79-character text with no point.
std::string int_text(const char* digits) { return std::string(79 - std::strlen(digits), ' ') + digits; }

constexpr const char* REAL_MASK = "-#,###.##########";

struct MaskCase {
    std::string text;
    const char* mask;
    std::string expected;
    int full;
};

class MaskFormat : public ::testing::Test {
protected:
    void SetUp() override { test_reset_all(); }
};

TEST_F(MaskFormat, Table) {
    const std::string b8(8, ' ');
    const MaskCase cases[] = {
        // Integer masks of the application, on its 79-character buffers.
        {int_text("1234"), "#,###", "1,234", 1},
        {int_text("100"), "#,###", "  100", 0},
        {int_text("12345"), "#,###", "*****", 1},
        {int_text("5"), "##", " 5", 0},
        {int_text("50"), "##", "50", 1},
        {int_text("3"), "#", "3", 1},
        {int_text(""), "#,###", "     ", 0},
        // The real-number mask.
        {real_text("", ""), REAL_MASK, std::string(17, ' '), 0},
        {real_text("-", ""), REAL_MASK, "     -.00" + b8, 0},
        {real_text("-1", "5"), REAL_MASK, "    -1.50" + b8, 0},
        {real_text("1234", "5"), REAL_MASK, " 1,234.50" + b8, 0},
        {real_text("12345", ""), REAL_MASK, "12,345.00" + b8, 1},
        {real_text("-1234", "25"), REAL_MASK, "-1,234.25" + b8, 1},
        {real_text("0", ""), REAL_MASK, "     0.00" + b8, 0},
        {real_text("", "5"), REAL_MASK, "      .50" + b8, 0},
        {real_text("3", "14159"), REAL_MASK, "     3.14159" + std::string(5, ' '), 0},
        {real_text("123456", ""), REAL_MASK, "******.00" + b8, 1},
        {real_text("3", "1415926535"), REAL_MASK, "     3.1415926535", 0},
        // The tidied text a numeric editor hands back, shown again: trailing blanks.
        {std::string(66, ' ') + "-1.5" + std::string(9, ' '), REAL_MASK, "    -1.50" + b8, 0},
        // Fill characters, currency and overflow.
        {"12", "$###", " $12", 0},
        {"12", "$$###", "$$$12", 0},
        {"12.5", "**###.##", "***12.50", 0},
        {"0.5", "###.##", "  0.50", 0},
        {"0.00", "$###.##", "   0.00", 0},
        {"1234", "###", "***", 1},
        {"1234", "$###", "$***", 1},
        {"123", "$###", "$123", 1},
        {"1234567", "$$#,###", "$******", 1},
        {"1234", "$$#,###", "$$1,234", 0},
        // A sign meeting a literal takes its place.
        {"-123", "-#,###", "  -123", 0},
        // A dangling dollar sign without a point.
        {"", "$", " ", 1},
        {"0", "$#", " 0", 1},
        // Fraction tidying: two decimals after a digit, a blank point, the 'L' marker.
        {"1.5", "###.###", "  1.50 ", 0},
        {"1.  ", "#.##", "1.00", 1},
        {"  .  ", "##.##", "     ", 0},
        {"  .L0", "##.@#", "  .L ", 0},
        {"  .05", "##.##", "  .05", 0},
        // A point in the text is ignored under a mask without one.
        {"12.5", "####", "  12", 0},
        // A fraction-only mask.
        {".5", ".##", ".50", 1},
        // Unknown value.
        {"U" + std::string(78, ' '), "#,###", "U    ", 0},
        {"U", REAL_MASK, "U" + std::string(16, ' '), 0},
    };
    for (const MaskCase& c : cases) {
        char dest[NUMBER_DISPLAY_SIZE];
        std::memset(dest, '?', sizeof dest);
        const int full = mask_format(dest, c.text.c_str(), c.mask);
        EXPECT_EQ(std::string(dest), c.expected) << "T='" << c.text << "' M='" << c.mask << "' full=" << full;
        EXPECT_EQ(full, c.full) << "T='" << c.text << "' M='" << c.mask << "' result='" << dest << "'";
    }
}

TEST_F(MaskFormat, ResultNeverLongerThanMask) {
    // Long texts and short masks: the result has exactly the mask's length.
    const char* masks[] = {"#", "$", "-#.#", ".#", "**", "$$$.$$"};
    for (const char* m : masks) {
        char dest[NUMBER_DISPLAY_SIZE];
        std::memset(dest, '?', sizeof dest);
        mask_format(dest, real_text("-99999", "99").c_str(), m);
        EXPECT_EQ(std::strlen(dest), std::strlen(m)) << "M='" << m << "' result='" << dest << "'";
        EXPECT_EQ(dest[std::strlen(m) + 1], '?') << "M='" << m << "' wrote past its result";
    }
}

TEST_F(MaskFormat, NoWorkingStorageShowsAsterisksAndFull) {
    g_pc.heap_alloc_fail_at = 0;
    char dest[NUMBER_DISPLAY_SIZE];
    EXPECT_EQ(mask_format(dest, "12", "#,###"), 1);
    EXPECT_STREQ(dest, "*****");
    g_pc.heap_alloc_fail_at = -1;
    EXPECT_EQ(mask_format(dest, "12", "#,###"), 0);
    EXPECT_STREQ(dest, "   12");
}

// ---------------------------------------------------------------------------------------------
// Typed values.
// ---------------------------------------------------------------------------------------------
struct ToTextCase {
    int flags;
    int16_t i;
    double d;
    const char* mask;
    const char* text;
    const char* mask_out;
};

TEST_F(MaskFormat, ValueToText) {
    const ToTextCase cases[] = {
        {FIELD_INT, 42, 0, nullptr, "    42", "######"},
        {FIELD_INT, -12345, 0, nullptr, "-12345", "######"},
        {FIELD_INT, -32768, 0, "#####", "*****", "#####"},
        {FIELD_DOUBLE, 0, 3.14159, "###.##", "  3.14", "###.##"},
        {FIELD_DOUBLE, 0, 2.999, "###", "  2", "###"},
        // Without a mask there is no point, so no decimals either.
        {FIELD_DOUBLE, 0, -1.5, nullptr, "                  -1", "####################"},
        {FIELD_DOUBLE, 0, 1e300, "##.##", "*****", "##.##"},
        // FIELD_INT wins over FIELD_DOUBLE.
        {FIELD_INT | FIELD_DOUBLE, 7, 0, "###", "  7", "###"},
    };
    for (const ToTextCase& c : cases) {
        char* text           = nullptr;
        const char* mask_out = nullptr;
        const void* storage =
            (c.flags & FIELD_INT) ? static_cast<const void*>(&c.i) : static_cast<const void*>(&c.d);
        ASSERT_EQ(value_to_text(storage, c.mask, &text, &mask_out, c.flags), 0);
        EXPECT_STREQ(text, c.text) << "flags=" << c.flags << " int=" << c.i << " double=" << c.d;
        EXPECT_STREQ(mask_out, c.mask_out);
        if (c.mask != nullptr) {
            EXPECT_EQ(mask_out, c.mask) << "the caller's mask is used as it is";
        } else {
            mem_free(const_cast<char*>(mask_out));
        }
        mem_free(text);
    }
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
}

TEST_F(MaskFormat, ValueToTextFailures) {
    int16_t v            = 1;
    char* text           = nullptr;
    const char* mask_out = nullptr;
    EXPECT_EQ(value_to_text(&v, nullptr, &text, &mask_out, FIELD_TEXT), -1);
    EXPECT_EQ(text, nullptr);
    g_pc.heap_alloc_fail_at = 0;
    g_form.last_error       = 0;
    EXPECT_EQ(value_to_text(&v, "###", &text, &mask_out, FIELD_INT), -1);
    EXPECT_EQ(g_form.last_error, FORM_ERR_NO_MEMORY);
    // The text succeeds, the made-up mask does not: nothing is left allocated.
    g_pc.heap_alloc_fail_at = 1;
    EXPECT_EQ(value_to_text(&v, nullptr, &text, &mask_out, FIELD_INT), -1);
    EXPECT_EQ(g_pc.heap_bytes_live, 0u);
}

TEST_F(MaskFormat, ValueFromText) {
    struct Case {
        const char* text;
        int flags;
        int16_t i;
        double d;
    } cases[] = {
        {"    42", FIELD_INT, 42, 0},
        {"  -7 rest", FIELD_INT, -7, 0},
        {" 99999", FIELD_INT, 32767, 0},  // kept at the nearest 16-bit value
        {"-99999", FIELD_INT, -32768, 0},
        {"      ", FIELD_INT, 555, 0},  // nothing to read: unchanged
        {"    -1.50   ", FIELD_DOUBLE, 0, -1.5},
        {"  3.14159", FIELD_DOUBLE, 0, 3.14159},
    };
    for (const Case& c : cases) {
        int16_t i     = 555;
        double d      = 0;
        void* storage = (c.flags & FIELD_INT) ? static_cast<void*>(&i) : static_cast<void*>(&d);
        EXPECT_EQ(value_from_text(c.text, storage, c.flags), 0) << c.text;
        if (c.flags & FIELD_INT) {
            EXPECT_EQ(i, c.i) << "text '" << c.text << "'";
        } else {
            EXPECT_EQ(d, c.d) << "text '" << c.text << "'";
        }
    }
    int16_t untouched = 3;
    EXPECT_EQ(value_from_text("12", &untouched, FIELD_TEXT), -1);
    EXPECT_EQ(untouched, 3);
}

}  // namespace
