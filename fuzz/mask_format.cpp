// Fuzz target: mask_format with any mask of up to 49 characters and any text, and the typed
// values through value_to_text / value_from_text. Buffers are sized exactly as the callers'
// contracts say, so the sanitizers catch any write or read beyond them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "console/console.h"
#include "forms/forms.h"
#include "machine/pc.h"
#include "support/fuzz_machine.h"

namespace {

void fail(const char* what, const std::string& mask, const std::string& text) {
    std::fprintf(stderr, "mask_format: %s\n  mask \"%s\"\n  text \"%s\"\n", what, mask.c_str(), text.c_str());
    std::abort();
}

// A zero-terminated copy in a heap block of exactly its size.
std::unique_ptr<char[]> exact_copy(const std::string& s) {
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

void check_mask_format(const std::string& mask, const std::string& text) {
    std::unique_ptr<char[]> m = exact_copy(mask);
    std::unique_ptr<char[]> t = exact_copy(text);
    // dest has room for strlen(M) + 1 and nothing more.
    std::unique_ptr<char[]> dest(new char[mask.size() + 1]);
    std::memset(dest.get(), 0x7F, mask.size() + 1);
    const int full = mask_format(dest.get(), t.get(), m.get());
    if (full != 0 && full != 1) {
        fail("full is neither 0 nor 1", mask, text);
    }
    if (std::memchr(dest.get(), 0, mask.size() + 1) != dest.get() + mask.size()) {
        fail("result is not exactly as long as the mask", mask, text);
    }
    if (!text.empty() && text[0] == 'U') {
        if (dest[0] != (mask.empty() ? '\0' : 'U') || full != 0) {
            fail("an unknown value does not show as U", mask, text);
        }
    }
    // number_display formats into a NUMBER_DISPLAY_SIZE buffer: the same result must fit.
    if (mask.size() < static_cast<size_t>(NUMBER_DISPLAY_SIZE)) {
        char display[NUMBER_DISPLAY_SIZE];
        if (mask_format(display, t.get(), m.get()) != full || std::strcmp(display, dest.get()) != 0) {
            fail("two formats of one text differ", mask, text);
        }
    }
}

void check_typed(FuzzInput& in, const std::string& mask, const std::string& text) {
    const int kind  = in.byte() % 3;
    const int flags = kind == 0 ? FIELD_INT : kind == 1 ? FIELD_DOUBLE : FIELD_TEXT;
    int16_t i16     = static_cast<int16_t>(in.u16());
    double d        = 0;
    uint64_t bits   = 0;
    for (int k = 0; k < 8; ++k) {
        bits |= static_cast<uint64_t>(in.byte()) << (8 * k);
    }
    std::memcpy(&d, &bits, sizeof d);
    void* storage = kind == 0 ? static_cast<void*>(&i16) : static_cast<void*>(&d);

    std::unique_ptr<char[]> m = exact_copy(mask);
    const bool with_mask      = (in.byte() & 1) != 0;
    char* work_text           = nullptr;
    const char* work_mask     = nullptr;
    const int r = value_to_text(storage, with_mask ? m.get() : nullptr, &work_text, &work_mask, flags);
    if (r == 0) {
        if (work_text == nullptr || work_mask == nullptr) {
            fail("value_to_text succeeded without a text or mask", mask, text);
        }
        if (with_mask && work_mask != m.get()) {
            fail("value_to_text replaced the caller's mask", mask, text);
        }
        const size_t wm = std::strlen(work_mask);
        if (wm < static_cast<size_t>(NUMBER_DISPLAY_SIZE)) {
            char display[NUMBER_DISPLAY_SIZE];
            const int full = mask_format(display, work_text, work_mask);
            if ((full != 0 && full != 1) || std::strlen(display) != wm) {
                fail("typed value formats to the wrong length", mask, text);
            }
        }
        // The text a value shows as reads back into the same kind of storage.
        int16_t back_i = 0;
        double back_d  = 0;
        if (kind != 2) {
            value_from_text(work_text, kind == 0 ? static_cast<void*>(&back_i) : &back_d, flags);
        }
        mem_free(work_text);
        if (work_mask != m.get()) {
            mem_free(const_cast<char*>(work_mask));
        }
    } else if (work_text != nullptr || with_mask) {
        fail("value_to_text failed with a mask given, or left a text behind", mask, text);
    }

    // Any text into both kinds of storage.
    std::unique_ptr<char[]> t = exact_copy(text);
    int16_t into_i            = 0;
    double into_d             = 0;
    if (value_from_text(t.get(), &into_i, FIELD_INT) != 0 ||
        value_from_text(t.get(), &into_d, FIELD_DOUBLE) != 0) {
        fail("value_from_text refused a typed field", mask, text);
    }
    if (value_from_text(t.get(), &into_d, FIELD_TEXT) != -1) {
        fail("value_from_text took a text field", mask, text);
    }
}

}  // namespace

// Program-start state once; what matters here is the heap mask_format takes its working copy
// from, and DECIMAL_POINT and CURRENCY_CHAR.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_reset_all();
    return 0;
}

// Input: one byte of mask length (0 to 49), the mask, a byte of text length, the text, then
// the bytes of a typed value. Texts are zero-terminated, so a 0 byte ends them early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const size_t mask_len = in.byte() % NUMBER_DISPLAY_SIZE;
    std::string mask;
    for (size_t k = 0; k < mask_len && !in.done(); ++k) {
        const char c = static_cast<char>(in.byte());
        mask.push_back(c == 0 ? '#' : c);
    }
    const size_t text_len = in.byte();
    std::string text;
    for (size_t k = 0; k < text_len && !in.done(); ++k) {
        const char c = static_cast<char>(in.byte());
        text.push_back(c == 0 ? ' ' : c);
    }
    check_mask_format(mask, text);
    check_typed(in, mask, text);
    return 0;
}
