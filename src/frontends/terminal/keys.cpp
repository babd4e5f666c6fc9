// The key decoder: bytes from the terminal (xterm, rxvt, Linux console, kitty keyboard protocol
// forms) to PC key codes. Pure: time comes in as an argument, so tests need no clock. Sequences
// that are not keys are handed back as replies (or dropped), never delivered as stray characters.
#include <array>
#include <cstring>
#include <iterator>

#include "machine/cp437.h"
#include "machine/frontend_kit.h"
#include "machine/pc_keys.h"
#include "frontends/terminal/terminal.h"

namespace {

// A sequence longer than this is not one a terminal sends for a key; it is dropped.
constexpr size_t MAX_SEQUENCE = 256;

// No key of PcNavKey: a sequence that names none.
constexpr int NAV_NONE = -1;

// Modifier bits of the xterm / kitty parameter (value - 1).
constexpr int MOD_SHIFT = 1;
constexpr int MOD_ALT   = 2;
constexpr int MOD_CTRL  = 4;

int nav_code(int nav, int mods) {
    return pc_nav_code(PcNavKey(nav), mods & MOD_SHIFT, mods & MOD_CTRL, mods & MOD_ALT);
}

// The number n of the CSI n ~ forms (vt220, xterm, rxvt, Linux console, kitty).
struct TildeKey {
    uint8_t n;
    int8_t nav;
    uint8_t mods;  // modifiers implied (rxvt sends Shift+F3..F10 as their own numbers)
};
// clang-format off
constexpr TildeKey TILDE_KEYS[] = {
    // n  key          implied
    { 1, PC_NAV_HOME,  0},         { 2, PC_NAV_INS,  0},         { 3, PC_NAV_DEL, 0},
    { 4, PC_NAV_END,   0},         { 5, PC_NAV_PGUP, 0},         { 6, PC_NAV_PGDN, 0},
    { 7, PC_NAV_HOME,  0},         { 8, PC_NAV_END,  0},         {11, PC_NAV_F1,  0},
    {12, PC_NAV_F2,    0},         {13, PC_NAV_F3,   0},         {14, PC_NAV_F4,  0},
    {15, PC_NAV_F5,    0},         {17, PC_NAV_F6,   0},         {18, PC_NAV_F7,  0},
    {19, PC_NAV_F8,    0},         {20, PC_NAV_F9,   0},         {21, PC_NAV_F10, 0},
    {23, PC_NAV_F11,   0},         {24, PC_NAV_F12,  0},         {25, PC_NAV_F3,  MOD_SHIFT},
    {26, PC_NAV_F4,    MOD_SHIFT}, {28, PC_NAV_F5,   MOD_SHIFT}, {29, PC_NAV_F6,  MOD_SHIFT},
    {31, PC_NAV_F7,    MOD_SHIFT}, {32, PC_NAV_F8,   MOD_SHIFT}, {33, PC_NAV_F9,  MOD_SHIFT},
    {34, PC_NAV_F10,   MOD_SHIFT},
};
// clang-format on
static_assert(std::size(TILDE_KEYS) == 28);

int tilde_nav(int n, int* mods) {
    for (const TildeKey& k : TILDE_KEYS) {
        if (k.n == n) {
            *mods |= k.mods;
            return k.nav;
        }
    }
    return NAV_NONE;
}

// Final bytes of CSI / SS3 forms that name a key by letter.
int letter_nav(char f) {
    // clang-format off
    switch (f) {
        case 'A': case 'a': return PC_NAV_UP;
        case 'B': case 'b': return PC_NAV_DOWN;
        case 'C': case 'c': return PC_NAV_RIGHT;
        case 'D': case 'd': return PC_NAV_LEFT;
        case 'H':           return PC_NAV_HOME;
        case 'F':           return PC_NAV_END;
        case 'P':           return PC_NAV_F1;
        case 'Q':           return PC_NAV_F2;
        case 'R':           return PC_NAV_F3;
        case 'S':           return PC_NAV_F4;
        default:            return NAV_NONE;
    }
    // clang-format on
}

// Kitty keyboard protocol code points of the keypad keys (private use area), from 57399 on.
constexpr int KITTY_KP_FIRST = 57399;
// clang-format off
constexpr int KITTY_KP[] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',  // 57399 KP_0 .. 57408 KP_9
    '.', '/', '*', '-', '+', 13, '=', ',',             // 57409 KP_DECIMAL .. 57416 KP_SEPARATOR
    -1 - PC_NAV_LEFT, -1 - PC_NAV_RIGHT, -1 - PC_NAV_UP,  -1 - PC_NAV_DOWN, -1 - PC_NAV_PGUP,
    -1 - PC_NAV_PGDN, -1 - PC_NAV_HOME,  -1 - PC_NAV_END, -1 - PC_NAV_INS,  -1 - PC_NAV_DEL,
                                                       // 57417 KP_LEFT .. 57426 KP_DELETE
};
// clang-format on
static_assert(std::size(KITTY_KP) == 28);

// A key reported by code point and modifiers (kitty CSI u, xterm CSI 27;m;c~); 0 when the PC
// has no such key.
int codepoint_key(int cp, int mods) {
    if (cp >= KITTY_KP_FIRST && cp < KITTY_KP_FIRST + int(std::size(KITTY_KP))) {
        int v = KITTY_KP[cp - KITTY_KP_FIRST];
        if (v < 0) return nav_code(-1 - v, mods);
        cp = v;
    }
    const bool shift = mods & MOD_SHIFT, ctrl = mods & MOD_CTRL, alt = mods & MOD_ALT;
    switch (cp) {
        case 27:
            return kit_control_code(KIT_KEY_ESC, shift, ctrl, alt);
        case 13:
            return kit_control_code(KIT_KEY_ENTER, shift, ctrl, alt);
        case 9:
            return kit_control_code(KIT_KEY_TAB, shift, ctrl, alt);
        case 127:
        case 8:
            return kit_control_code(KIT_KEY_BACKSPACE, shift, ctrl, alt);
        default:
            break;
    }
    if (cp >= 32 && cp < 127) {
        if (mods & MOD_ALT) return pc_alt_code(cp);
        if (mods & MOD_CTRL) return pc_ctrl_code(cp);
        if ((mods & MOD_SHIFT) && cp >= 'a' && cp <= 'z') return cp - 'a' + 'A';
        return cp;
    }
    if (cp >= 128 && !(mods & (MOD_ALT | MOD_CTRL))) return cp437_from_unicode(char32_t(cp));
    return 0;
}

struct Csi {
    char prefix;    // '?', '>', '<', '=' or 0
    int params[4];  // first value of each parameter (sub-parameters after ':' ignored)
    int count;
    bool bad;  // a parameter too large or too many
    char final_byte;
};

// Parses the parameter text of a CSI sequence.
Csi parse_csi(const std::string& s, size_t from, size_t final_at) {
    Csi c{};
    size_t i = from;
    if (i < final_at && std::strchr("?><=", s[i])) c.prefix = s[i++];
    int value = -1;
    bool sub  = false;
    for (; i <= final_at; ++i) {
        char ch = i < final_at ? s[i] : ';';
        if (ch >= '0' && ch <= '9') {
            // A parameter too long for any key stops growing: the sequence is dropped whole.
            if (sub || c.bad) continue;
            value = (value < 0 ? 0 : value) * 10 + (ch - '0');
            if (value > 10000000) c.bad = true;
        } else if (ch == ':') {
            sub = true;
        } else if (ch == ';') {
            if (c.count < 4)
                c.params[c.count++] = value;
            else
                c.bad = true;
            value = -1;
            sub   = false;
        } else {
            c.bad = true;  // intermediates: no key has them
        }
    }
    if (c.count == 1 && c.params[0] < 0) c.count = 0;
    c.final_byte = s[final_at];
    return c;
}

int param(const Csi& c, int index, int fallback) {
    return index < c.count && c.params[index] >= 0 ? c.params[index] : fallback;
}

// The key of a complete CSI sequence, 0 when it is not a key.
int csi_key(const Csi& c, int extra_mods) {
    if (c.prefix || c.bad) return 0;
    int mods = (param(c, 1, 1) - 1) | extra_mods;
    if (mods < 0) mods = extra_mods;
    int nav = NAV_NONE;
    switch (c.final_byte) {
        case '~':
            if (param(c, 0, 0) == 27 && c.count >= 3) return codepoint_key(param(c, 2, 0), mods);
            nav = tilde_nav(param(c, 0, 0), &mods);
            break;
        case '^':  // rxvt: Ctrl
            nav = tilde_nav(param(c, 0, 0), &mods);
            mods |= MOD_CTRL;
            break;
        case '$':  // rxvt: Shift
            nav = tilde_nav(param(c, 0, 0), &mods);
            mods |= MOD_SHIFT;
            break;
        case '@':  // rxvt: Ctrl + Shift
            nav = tilde_nav(param(c, 0, 0), &mods);
            mods |= MOD_CTRL | MOD_SHIFT;
            break;
        case 'u':
            return codepoint_key(param(c, 0, 0), mods);
        case 'Z':
            return PC_KEY_SHIFT_TAB;
        case 'a':
        case 'b':
        case 'c':
        case 'd':  // rxvt: Shift + cursor
            if (c.count) return 0;
            nav = letter_nav(c.final_byte);
            break;
        default:
            // CSI 1;m X with a modifier, or bare CSI X; anything else (a cursor position
            // report CSI r;c R, say) is not a key.
            if (c.count >= 1 && param(c, 0, 1) != 1) return 0;
            if (c.count > 2) return 0;
            nav = letter_nav(c.final_byte);
            break;
    }
    return nav == NAV_NONE ? 0 : nav_code(nav, mods);
}

// Application keypad and SS3 forms: ESC O x.
int ss3_key(char f, int mods) {
    int nav = letter_nav(f);
    if (nav != NAV_NONE && f >= 'A' && f <= 'Z') return nav_code(nav, mods);
    if (f >= 'p' && f <= 'y') return '0' + (f - 'p');
    // clang-format off
    switch (f) {
        case 'M': return PC_KEY_ENTER;
        case 'j': return '*';
        case 'k': return '+';
        case 'l': return ',';
        case 'm': return '-';
        case 'n': return '.';
        case 'o': return '/';
        case 'X': return '=';
        default:  return 0;
    }
    // clang-format on
}

constexpr size_t NEED_MORE = 0;

// The branches of parse_escape. Each decodes the sequence whose ESC is at `i` and returns the
// bytes consumed, or NEED_MORE when it is incomplete and `flush` is false.

// CSI: ESC [ parameters final byte (and the Linux console's F1-F5, ESC [ [ A .. E).
size_t parse_csi_sequence(const std::string& s, size_t i, bool flush, int extra_mods, std::vector<int>* keys,
                          std::vector<std::string>* replies) {
    const size_t n = s.size();
    // Linux console F1-F5: ESC [ [ A .. E
    if (i + 2 < n && s[i + 2] == '[') {
        if (i + 3 >= n) return flush ? n - i : NEED_MORE;
        char f = s[i + 3];
        if (f >= 'A' && f <= 'E') keys->push_back(nav_code(PC_NAV_F1 + (f - 'A'), extra_mods));
        return 4;
    }
    size_t j         = i + 2;
    bool digits_only = true;
    while (j < n) {
        unsigned char ch = static_cast<unsigned char>(s[j]);
        if (ch >= 0x40 && ch <= 0x7E) break;
        // rxvt ends Shift + key forms with '$', which is otherwise an intermediate byte.
        if (ch == '$' && digits_only && j > i + 2) break;
        if (ch < 0x20 || ch > 0x3F) {
            if (ch < 0x20 || ch > 0x2F) {
                // Not part of a CSI sequence: drop what came so far and go on from here.
                return j - i;
            }
        }
        if (!(ch >= '0' && ch <= '9')) digits_only = false;
        ++j;
        if (j - i > MAX_SEQUENCE) return j - i;
    }
    if (j >= n) return flush ? n - i : NEED_MORE;
    Csi c   = parse_csi(s, i + 2, j);
    int key = csi_key(c, extra_mods);
    if (key)
        keys->push_back(key);
    else if (replies)
        replies->push_back(s.substr(i, j + 1 - i));
    return j + 1 - i;
}

// SS3: ESC O, an optional modifier number, and the key's letter.
size_t parse_ss3_sequence(const std::string& s, size_t i, bool flush, int extra_mods,
                          std::vector<int>* keys) {
    const size_t n = s.size();
    if (i + 2 >= n) {
        if (!flush) return NEED_MORE;
        keys->push_back(pc_alt_code('O'));
        return 2;
    }
    size_t j = i + 2;
    int mod  = 0;
    while (j < n && s[j] >= '0' && s[j] <= '9' && j < i + 6) mod = mod * 10 + (s[j++] - '0');
    if (j >= n) return flush ? n - i : NEED_MORE;
    int mods = (mod > 1 ? mod - 1 : 0) | extra_mods;
    int key  = ss3_key(s[j], mods);
    if (key) keys->push_back(key);
    return j + 1 - i;
}

// A terminal's reply string (DCS, APC, OSC, PM, SOS), ended by ST (ESC \) or, for OSC, BEL.
size_t parse_reply_string(const std::string& s, size_t i, bool flush, std::vector<std::string>* replies) {
    const size_t n = s.size();
    const char b   = s[i + 1];
    for (size_t j = i + 2; j < n; ++j) {
        if (s[j] == '\a' && b == ']') {
            if (replies) replies->push_back(s.substr(i, j + 1 - i));
            return j + 1 - i;
        }
        if (s[j] == '\x1b' && j + 1 < n && s[j + 1] == '\\') {
            if (replies) replies->push_back(s.substr(i, j + 2 - i));
            return j + 2 - i;
        }
        if (j - i > 65536) return j - i;
    }
    return flush ? n - i : NEED_MORE;
}

size_t parse_escape(const TermKeyDecoder* d, const std::string& s, size_t i, bool flush, int extra_mods,
                    std::vector<int>* keys, std::vector<std::string>* replies);

// ESC ESC: rxvt sends Alt + a function key as ESC before the key's own sequence; else Esc.
size_t parse_alt_prefix(const TermKeyDecoder* d, const std::string& s, size_t i, bool flush, int extra_mods,
                        std::vector<int>* keys, std::vector<std::string>* replies) {
    if (i + 2 >= s.size()) {
        if (!flush) return NEED_MORE;
        keys->push_back(PC_KEY_ESC);
        return 1;
    }
    if ((s[i + 2] == '[' || s[i + 2] == 'O') && !extra_mods) {
        size_t used = parse_escape(d, s, i + 1, flush, MOD_ALT, keys, replies);
        return used == NEED_MORE ? NEED_MORE : used + 1;
    }
    keys->push_back(PC_KEY_ESC);
    return 1;
}

// Decodes the sequence starting with ESC at `i` (an extra Alt from a leading ESC in
// `extra_mods`). Returns bytes consumed, or NEED_MORE when it is incomplete and `flush` is false.
size_t parse_escape(const TermKeyDecoder* d, const std::string& s, size_t i, bool flush, int extra_mods,
                    std::vector<int>* keys, std::vector<std::string>* replies) {
    if (i + 1 >= s.size()) {
        if (!flush) return NEED_MORE;
        keys->push_back(PC_KEY_ESC);
        return 1;
    }
    const char b = s[i + 1];
    if (b == '[') return parse_csi_sequence(s, i, flush, extra_mods, keys, replies);
    if (b == 'O') return parse_ss3_sequence(s, i, flush, extra_mods, keys);
    if (d->expect_replies && (b == 'P' || b == '_' || b == ']' || b == '^' || b == 'X'))
        return parse_reply_string(s, i, flush, replies);
    if (b == '\x1b') return parse_alt_prefix(d, s, i, flush, extra_mods, keys, replies);
    unsigned char ub = static_cast<unsigned char>(b);
    if (ub >= 0x20 && ub < 0x7F) {
        int key = pc_alt_code(ub);
        if (key) keys->push_back(key);
        return 2;
    }
    // Esc followed by a control character or a non-ASCII byte: two keys typed quickly.
    keys->push_back(PC_KEY_ESC);
    return 1;
}

// Decodes one key or sequence at `i`. Returns bytes consumed, or NEED_MORE.
size_t parse_one(const TermKeyDecoder* d, const std::string& s, size_t i, bool flush, std::vector<int>* keys,
                 std::vector<std::string>* replies) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b == 0x1b) return parse_escape(d, s, i, flush, 0, keys, replies);
    if (b < 0x80) {
        if (b == 0x7F)
            keys->push_back(PC_KEY_BACKSPACE);  // the Backspace key of most terminals
        else if (b != 0)
            keys->push_back(b);  // 0 would read as the prefix of an extended key
        return 1;
    }
    // UTF-8: the character as its code page 437 byte, if it has one.
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || b > 0xF4) return 1;
    if (i + len > s.size()) {
        for (size_t k = i + 1; k < s.size(); ++k)
            if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return 1;
        return flush ? 1 : NEED_MORE;
    }
    char32_t cp = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        unsigned char c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 1;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (uint8_t ch = cp437_from_unicode(cp)) keys->push_back(ch);
    return len;
}

void decode(TermKeyDecoder* d, bool flush, std::vector<int>* keys, std::vector<std::string>* replies) {
    size_t i = 0;
    while (i < d->pending.size()) {
        size_t used = parse_one(d, d->pending, i, flush, keys, replies);
        if (used == NEED_MORE) break;
        i += used;
    }
    d->pending.erase(0, i);
}

}  // namespace

void term_keys_reset(TermKeyDecoder* d) {
    d->pending.clear();
    d->last_ms        = 0;
    d->expect_replies = false;
}

void term_keys_feed(TermKeyDecoder* d, const char* bytes, size_t n, uint64_t now_ms, std::vector<int>* keys,
                    std::vector<std::string>* replies) {
    if (n == 0) return;
    d->pending.append(bytes, n);
    d->last_ms = now_ms;
    decode(d, false, keys, replies);
}

void term_keys_tick(TermKeyDecoder* d, uint64_t now_ms, std::vector<int>* keys) {
    if (d->pending.empty() || now_ms < d->last_ms + TERM_ESC_TIMEOUT_MS) return;
    decode(d, true, keys, nullptr);
}

int term_keys_wait_ms(const TermKeyDecoder* d, uint64_t now_ms) {
    if (d->pending.empty()) return -1;
    uint64_t due = d->last_ms + TERM_ESC_TIMEOUT_MS;
    return now_ms >= due ? 0 : int(due - now_ms);
}
