// Code page 437 to Unicode, one entry per character byte, and its UTF-8 form.
#include "machine/cp437.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace {
// Index: the character byte. 0 shows as a blank; the control codes show as PC glyphs.
constexpr char32_t CP437_TABLE[] = {
    // 0x00
    U' ',
    U'☺',
    U'☻',
    U'♥',
    U'♦',
    U'♣',
    U'♠',
    U'•',
    U'◘',
    U'○',
    U'◙',
    U'♂',
    U'♀',
    U'♪',
    U'♫',
    U'☼',
    // 0x10
    U'►',
    U'◄',
    U'↕',
    U'‼',
    U'¶',
    U'§',
    U'▬',
    U'↨',
    U'↑',
    U'↓',
    U'→',
    U'←',
    U'∟',
    U'↔',
    U'▲',
    U'▼',
    // 0x20
    U' ',
    U'!',
    U'"',
    U'#',
    U'$',
    U'%',
    U'&',
    U'\'',
    U'(',
    U')',
    U'*',
    U'+',
    U',',
    U'-',
    U'.',
    U'/',
    // 0x30
    U'0',
    U'1',
    U'2',
    U'3',
    U'4',
    U'5',
    U'6',
    U'7',
    U'8',
    U'9',
    U':',
    U';',
    U'<',
    U'=',
    U'>',
    U'?',
    // 0x40
    U'@',
    U'A',
    U'B',
    U'C',
    U'D',
    U'E',
    U'F',
    U'G',
    U'H',
    U'I',
    U'J',
    U'K',
    U'L',
    U'M',
    U'N',
    U'O',
    // 0x50
    U'P',
    U'Q',
    U'R',
    U'S',
    U'T',
    U'U',
    U'V',
    U'W',
    U'X',
    U'Y',
    U'Z',
    U'[',
    U'\\',
    U']',
    U'^',
    U'_',
    // 0x60
    U'`',
    U'a',
    U'b',
    U'c',
    U'd',
    U'e',
    U'f',
    U'g',
    U'h',
    U'i',
    U'j',
    U'k',
    U'l',
    U'm',
    U'n',
    U'o',
    // 0x70
    U'p',
    U'q',
    U'r',
    U's',
    U't',
    U'u',
    U'v',
    U'w',
    U'x',
    U'y',
    U'z',
    U'{',
    U'|',
    U'}',
    U'~',
    U'⌂',
    // 0x80
    U'Ç',
    U'ü',
    U'é',
    U'â',
    U'ä',
    U'à',
    U'å',
    U'ç',
    U'ê',
    U'ë',
    U'è',
    U'ï',
    U'î',
    U'ì',
    U'Ä',
    U'Å',
    // 0x90
    U'É',
    U'æ',
    U'Æ',
    U'ô',
    U'ö',
    U'ò',
    U'û',
    U'ù',
    U'ÿ',
    U'Ö',
    U'Ü',
    U'¢',
    U'£',
    U'¥',
    U'₧',
    U'ƒ',
    // 0xA0
    U'á',
    U'í',
    U'ó',
    U'ú',
    U'ñ',
    U'Ñ',
    U'ª',
    U'º',
    U'¿',
    U'⌐',
    U'¬',
    U'½',
    U'¼',
    U'¡',
    U'«',
    U'»',
    // 0xB0
    U'░',
    U'▒',
    U'▓',
    U'│',
    U'┤',
    U'╡',
    U'╢',
    U'╖',
    U'╕',
    U'╣',
    U'║',
    U'╗',
    U'╝',
    U'╜',
    U'╛',
    U'┐',
    // 0xC0
    U'└',
    U'┴',
    U'┬',
    U'├',
    U'─',
    U'┼',
    U'╞',
    U'╟',
    U'╚',
    U'╔',
    U'╩',
    U'╦',
    U'╠',
    U'═',
    U'╬',
    U'╧',
    // 0xD0
    U'╨',
    U'╤',
    U'╥',
    U'╙',
    U'╘',
    U'╒',
    U'╓',
    U'╫',
    U'╪',
    U'┘',
    U'┌',
    U'█',
    U'▄',
    U'▌',
    U'▐',
    U'▀',
    // 0xE0
    U'α',
    U'ß',
    U'Γ',
    U'π',
    U'Σ',
    U'σ',
    U'µ',
    U'τ',
    U'Φ',
    U'Θ',
    U'Ω',
    U'δ',
    U'∞',
    U'φ',
    U'ε',
    U'∩',
    // 0xF0
    U'≡',
    U'±',
    U'≥',
    U'≤',
    U'⌠',
    U'⌡',
    U'÷',
    U'≈',
    U'°',
    U'∙',
    U'·',
    U'√',
    U'ⁿ',
    U'²',
    U'■',
    U'\u00A0',
};
// The array takes its size from its initialisers, so a line lost or added while editing would
// shift every later character to the wrong byte; this stops the build instead.
static_assert(std::size(CP437_TABLE) == 256, "one entry per character byte");
}  // namespace

// Gives the table external linkage under a reference that keeps the length 256 in its type. A
// uint8_t index can't run past the end.
const char32_t (&CP437_TO_UNICODE)[256] = CP437_TABLE;

// Encodes the glyph of one byte as one to three UTF-8 bytes. The result is never empty, since byte
// 0 maps to a space. Control codes come out as their glyphs, so 10 gives ◙ and not a line break.
std::string cp437_utf8(uint8_t ch) {
    char32_t c = CP437_TO_UNICODE[ch];
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Byte 0x80 is Ç, U+00C7: 0xC0 | 3 gives 0xC3 and 0x80 | 7 gives 0x87.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Every glyph of the table lies in the Basic Multilingual Plane.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

namespace {
// The upper half of the table sorted by Unicode character, for typed characters.
struct Cp437Reverse {
    // Pairs of character and byte, in that order, because pairs compare by their first member and
    // the search goes by character.
    std::array<std::pair<char32_t, uint8_t>, 128> entries;
    Cp437Reverse() {
        for (int i = 0; i < 128; ++i) entries[i] = {CP437_TO_UNICODE[128 + i], uint8_t(128 + i)};
        std::sort(entries.begin(), entries.end());
    }
};
}  // namespace

// Returns 0 when there is no byte for the character. 1 to 0x7E pass through unchanged, control
// codes included, and the rest are looked up in the upper half only, so the glyphs of bytes 1 to
// 31 and 127, such as ☺ or ⌂, give 0.
uint8_t cp437_from_unicode(char32_t cp) {
    if (cp > 0 && cp < 0x7F) return uint8_t(cp);
    // Built and sorted once, on the first call that gets this far.
    static const Cp437Reverse rev;
    // Stored bytes are 128 or more, so a key with byte 0 sorts just before the entry of the same
    // character and the search lands on it: é finds {U+00E9, 0x82}.
    auto it = std::lower_bound(rev.entries.begin(), rev.entries.end(), std::pair<char32_t, uint8_t>{cp, 0});
    return it != rev.entries.end() && it->first == cp ? it->second : 0;
}

// Converts running text, where line feeds and tabs must stay what they are. Other control bytes
// and 0x7F are dropped, so a CR LF pair becomes a single LF.
std::string cp437_text_utf8(const std::string& text) {
    std::string out;
    for (char c : text) {
        const uint8_t b = uint8_t(c);
        if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F))
            out.push_back(char(b));
        else if (b >= 0x80)
            out.append(cp437_utf8(b));
    }
    return out;
}

// Decodes one character of a zero-terminated string and returns the bytes to advance by. 0 means
// the end of the text; a malformed sequence returns a positive length with *cp 0, so a caller can
// skip it and go on.
size_t utf8_next(const char* s, char32_t* cp) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the one-byte test below.
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    *cp           = 0;
    if (p[0] == 0) return 0;
    if (p[0] < 0x80) {
        *cp = p[0];
        return 1;
    }
    int more   = 0;
    char32_t c = 0;
    if ((p[0] & 0xE0) == 0xC0) {
        c    = p[0] & 0x1F;
        more = 1;
    } else if ((p[0] & 0xF0) == 0xE0) {
        c    = p[0] & 0x0F;
        more = 2;
    } else if ((p[0] & 0xF8) == 0xF0) {
        c    = p[0] & 0x07;
        more = 3;
    } else {
        return 1;  // a stray continuation byte, or no lead byte at all
    }
    for (int i = 1; i <= more; ++i) {
        // Stops before the offending byte, so the next call reads it afresh: 0xE2 followed by 'A'
        // returns 1, then 'A' decodes normally. The terminating zero fails this test too, which
        // keeps the loop from reading beyond it.
        if ((p[i] & 0xC0) != 0x80) return size_t(i);  // the text's end breaks it too
        // Each continuation byte adds six low bits: 0xC3 0xA9 starts with 3, and 3 << 6 | 0x29 is
        // 0xE9, é.
        c = c << 6 | (p[i] & 0x3F);
    }
    *cp = c;
    return size_t(more) + 1;
}
