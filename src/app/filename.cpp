// File names from the text of a PIC_NAME_MASK field ("XXXXXXXX.XXX"): positions 0-7 hold the name, position 8
// the picture's '.', positions 9-11 the extension, blanks wherever nothing was typed. The names
// are those DOS can hold, in the current directory only, matched ignoring case as DOS does.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "machine/pc.h"

namespace {

constexpr int NAME_POSITIONS = 8;
constexpr int EXT_START      = 9;
constexpr int EXT_POSITIONS  = 3;
constexpr int MAX_EXT        = 3;
static_assert(std::string_view(PIC_NAME_MASK).size() == EXT_START + EXT_POSITIONS &&
                  std::string_view(PIC_NAME_MASK)[NAME_POSITIONS] == '.',
              "the positions of the name field's mask");

// Characters of a field position, blank past the end of the text.
std::string positions(const char* text, size_t start, size_t count) {
    std::string out(count, ' ');
    size_t len = std::strlen(text);
    for (size_t i = 0; i < count && start + i < len; ++i) {
        out[i] = text[start + i];
    }
    return out;
}

std::string strip(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) {
        return std::string();
    }
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

bool part_ok(const std::string& part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c != '.' && pic_name_char_ok(c); });
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool pic_name_char_ok(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= ' ') {
        return false;  // a blank inside the name, or a control character
    }
    return std::strchr("\"*+,/:;<=>?[\\]|", ch) == nullptr;
}

PicName pic_name_parse(const char* field_text) {
    std::string name_part = strip(positions(field_text, 0, NAME_POSITIONS));
    std::string ext_field = strip(positions(field_text, EXT_START, EXT_POSITIONS));
    if (name_part.empty()) {
        return {PIC_NAME_NONE, std::string()};
    }
    // What the user typed, without the padding blanks, for a message about an invalid name.
    std::string typed = ext_field.empty() ? name_part : name_part + "." + ext_field;
    PicName invalid{PIC_NAME_INVALID, typed};

    // A '.' typed among the name positions separates name and extension as meant: the text
    // typed runs on over the picture's '.' into the extension positions, so "LOWER.PIC" typed
    // straight through is LOWER.PIC.
    std::string base = name_part;
    std::string ext  = ext_field;
    size_t dot       = name_part.find('.');
    if (dot != std::string::npos) {
        std::string whole = name_part + ext_field;
        base              = strip(whole.substr(0, dot));
        ext               = strip(whole.substr(dot + 1));
    }
    if (base.empty() || base.size() > static_cast<size_t>(NAME_POSITIONS) ||
        ext.size() > static_cast<size_t>(MAX_EXT) || !part_ok(base) || !part_ok(ext)) {
        return invalid;
    }
    return {PIC_NAME_OK, ext.empty() ? base : base + "." + ext};
}

bool pic_name_find(const std::string& name, std::string* stored, bool* is_dir) {
    std::vector<PcDirEntry> entries;
    if (g_pc.files->list_dir(".", &entries) != 0) {
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const PcDirEntry& a, const PcDirEntry& b) { return a.name < b.name; });
    const PcDirEntry* found = nullptr;
    for (const PcDirEntry& e : entries) {
        if (e.name == name) {
            found = &e;
            break;
        }
        if (found == nullptr && equal_ignoring_case(e.name, name)) {
            found = &e;
        }
    }
    if (found == nullptr) {
        return false;
    }
    *stored = found->name;
    *is_dir = found->is_dir;
    return true;
}

std::string pic_name_for_save(const std::string& name) {
    std::string stored;
    bool is_dir = false;
    return pic_name_find(name, &stored, &is_dir) ? stored : name;
}
