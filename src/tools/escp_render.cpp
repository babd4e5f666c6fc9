// ESC/P interpreter for an 8-pin printer, drawing dots on paper instead of moving a head.
// Internal positions are exact fractions of an inch: the head across in 1/720 inch (every
// bit-image density divides it), the paper in 1/216 inch (the finest line-spacing unit).
#include "tools/escp_render.h"

#include <algorithm>

namespace {

constexpr int kUnitsX         = 720;  // head position units per inch
constexpr int kUnitsY         = 216;  // paper position units per inch
constexpr int kUnitsPerDotX   = kUnitsX / ESCP_DPI_X;
constexpr int kUnitsPerDotY   = kUnitsY / ESCP_DPI_Y;
constexpr int kPageUnitsY     = ESCP_PAGE_HEIGHT * kUnitsPerDotY;
constexpr int kDefaultSpacing = kUnitsY / 6;  // 1/6 inch, the printer's power-on spacing
constexpr int kPins           = 8;
constexpr int kLimitX         = 64 * kUnitsX;  // the head is kept within a sane distance

constexpr uint8_t ESC = 27;

// Bit-image densities of ESC "*" m, dots per inch (ESC K, L, Y, Z are m = 0, 1, 2, 3).
constexpr int kDensityDpi[] = {
    60,   // 0 single density
    120,  // 1 double density
    120,  // 2 high-speed double density
    240,  // 3 quadruple density
    80,   // 4 CRT graphics: 640 dots across 8 inches
    72,   // 5 one-to-one plotter
    90,   // 6 CRT graphics II
    144,  // 7 double-density plotter
};
static_assert(sizeof kDensityDpi / sizeof kDensityDpi[0] == 8);
static_assert(kUnitsX % 60 == 0 && kUnitsX % 72 == 0 && kUnitsX % 80 == 0 && kUnitsX % 90 == 0 &&
              kUnitsX % 120 == 0 && kUnitsX % 144 == 0 && kUnitsX % 240 == 0);

// How ESC sequences other than the drawn ones are skipped: a fixed number of parameter bytes,
// or a list of bytes up to a terminating NUL (tab stops).
enum SkipKind { SKIP_FIXED, SKIP_TO_NUL };
struct SkipRule {
    uint8_t code;  // byte after ESC
    SkipKind kind;
    uint8_t params;  // parameter bytes for SKIP_FIXED
};
constexpr SkipRule kSkipRules[] = {
    // code  kind          params
    {'!', SKIP_FIXED, 1},   // master select
    {'-', SKIP_FIXED, 1},   // underline
    {'/', SKIP_FIXED, 1},   // vertical tab channel
    {'4', SKIP_FIXED, 0},   // italic on
    {'5', SKIP_FIXED, 0},   // italic off
    {'6', SKIP_FIXED, 0},   // printable codes extended
    {'7', SKIP_FIXED, 0},   // printable codes back
    {'8', SKIP_FIXED, 0},   // paper-out detector off
    {'9', SKIP_FIXED, 0},   // paper-out detector on
    {'<', SKIP_FIXED, 0},   // one-line unidirectional
    {'?', SKIP_FIXED, 2},   // reassign bit-image density
    {'B', SKIP_TO_NUL, 0},  // vertical tabs
    {'C', SKIP_FIXED, 1},   // page length (ESC C 0 n takes one more byte, handled below)
    {'D', SKIP_TO_NUL, 0},  // horizontal tabs
    {'E', SKIP_FIXED, 0},   // emphasised on
    {'F', SKIP_FIXED, 0},   // emphasised off
    {'G', SKIP_FIXED, 0},   // double-strike on
    {'H', SKIP_FIXED, 0},   // double-strike off
    {'I', SKIP_FIXED, 1},   // control-code printing
    {'M', SKIP_FIXED, 0},   // elite
    {'N', SKIP_FIXED, 1},   // skip over perforation
    {'O', SKIP_FIXED, 0},   // skip over perforation off
    {'P', SKIP_FIXED, 0},   // pica
    {'Q', SKIP_FIXED, 1},   // right margin
    {'R', SKIP_FIXED, 1},   // international character set
    {'S', SKIP_FIXED, 1},   // super/subscript
    {'T', SKIP_FIXED, 0},   // super/subscript off
    {'U', SKIP_FIXED, 1},   // unidirectional
    {'W', SKIP_FIXED, 1},   // double width
    {'a', SKIP_FIXED, 1},   // justification
    {'e', SKIP_FIXED, 2},   // tab increment
    {'f', SKIP_FIXED, 2},   // skip
    {'g', SKIP_FIXED, 0},   // 15 cpi
    {'i', SKIP_FIXED, 1},   // immediate print
    {'j', SKIP_FIXED, 1},   // reverse feed (continuous paper is not pulled back)
    {'k', SKIP_FIXED, 1},   // typeface
    {'l', SKIP_FIXED, 1},   // left margin
    {'p', SKIP_FIXED, 1},   // proportional
    {'q', SKIP_FIXED, 1},   // character style
    {'r', SKIP_FIXED, 1},   // colour
    {'s', SKIP_FIXED, 1},   // half speed
    {'t', SKIP_FIXED, 1},   // character table
    {'w', SKIP_FIXED, 1},   // double height
    {'x', SKIP_FIXED, 1},   // quality
    {' ', SKIP_FIXED, 1},   // intercharacter space
    {14, SKIP_FIXED, 0},    // ESC SO double width
    {15, SKIP_FIXED, 0},    // ESC SI condensed
    {25, SKIP_FIXED, 1},    // cut-sheet feeder
};
static_assert(sizeof kSkipRules / sizeof kSkipRules[0] == 48);

const SkipRule* find_skip(uint8_t code) {
    for (const SkipRule& rule : kSkipRules)
        if (rule.code == code) return &rule;
    return nullptr;
}

// The head, the paper and the stream being read.
struct Printer {
    const uint8_t* data;
    size_t size;
    size_t pos;
    int x;        // head, 1/720 inch from the left margin
    int64_t y;    // paper, 1/216 inch from the top of the first page
    int spacing;  // line spacing, 1/216 inch
    EscpPaper* paper;
};

// Paper grows a page at a time as the head reaches it, up to the page limit.
bool reach_page(Printer* p, int64_t y_units) {
    int64_t page = y_units / kPageUnitsY;
    if (page >= ESCP_MAX_PAGES) return false;
    if (page >= p->paper->pages) {
        p->paper->pages  = static_cast<int>(page) + 1;
        p->paper->height = p->paper->pages * ESCP_PAGE_HEIGHT;
        p->paper->dots.resize(static_cast<size_t>(p->paper->width) * p->paper->height, 0);
    }
    return true;
}

void feed(Printer* p, int64_t units) {
    p->y = std::min<int64_t>(p->y + units, int64_t{ESCP_MAX_PAGES} * kPageUnitsY);
    reach_page(p, p->y);
}

// One column of eight pins, top pin in bit 7, at head position x (1/720 inch).
void strike(Printer* p, int x, uint8_t pins) {
    if (pins == 0) return;
    int dot_x = x / kUnitsPerDotX;
    if (dot_x < 0 || dot_x >= ESCP_PAGE_WIDTH) return;  // beyond the right margin: not printed
    int64_t top = p->y / kUnitsPerDotY;
    for (int k = 0; k < kPins; ++k) {
        if (!(pins & (0x80 >> k))) continue;
        int64_t dot_y = top + k;
        if (!reach_page(p, dot_y * kUnitsPerDotY)) return;
        p->paper->dots[static_cast<size_t>(dot_y) * p->paper->width + dot_x] = 1;
    }
}

// The bit-image data of n columns at `dpi`; a stream that ends early prints what arrived.
void bit_image(Printer* p, int dpi, size_t columns) {
    p->paper->image_lines++;
    size_t avail = std::min(columns, p->size - p->pos);
    int step     = dpi > 0 ? kUnitsX / dpi : 0;
    for (size_t i = 0; i < avail; ++i) {
        if (step) strike(p, p->x, p->data[p->pos + i]);
        p->x = std::min(p->x + step, kLimitX);
    }
    p->pos += avail;
    if (avail < columns) p->paper->truncated = true;
}

// Parameters of the ESC sequence at p->pos (just after the command byte): true when all there.
bool have(const Printer* p, size_t n) { return p->size - p->pos >= n; }

// The commands that draw or move: each gets its parameter bytes, already taken from the
// stream, and returns false when the stream ends inside the command's data.
using CommandRun = bool (*)(Printer* p, uint8_t code, const uint8_t* arg);

bool reset(Printer* p, uint8_t, const uint8_t*) {  // power-on spacing, head to the margin
    p->spacing = kDefaultSpacing;                  // (the paper stays where it is)
    p->x       = 0;
    return true;
}
bool spacing_72nds(Printer* p, uint8_t, const uint8_t* arg) {
    p->spacing = arg[0] * (kUnitsY / 72);
    return true;
}
bool spacing_216ths(Printer* p, uint8_t, const uint8_t* arg) {
    p->spacing = arg[0];
    return true;
}
bool spacing_eighth(Printer* p, uint8_t, const uint8_t*) {
    p->spacing = kUnitsY / 8;
    return true;
}
bool spacing_seven_72nds(Printer* p, uint8_t, const uint8_t*) {
    p->spacing = 7 * (kUnitsY / 72);
    return true;
}
bool spacing_sixth(Printer* p, uint8_t, const uint8_t*) {
    p->spacing = kDefaultSpacing;
    return true;
}
bool feed_216ths(Printer* p, uint8_t, const uint8_t* arg) {
    feed(p, arg[0]);
    return true;
}
bool head_absolute(Printer* p, uint8_t, const uint8_t* arg) {  // 1/60 inch
    p->x = std::min((arg[0] + 256 * arg[1]) * (kUnitsX / 60), kLimitX);
    return true;
}
bool head_relative(Printer* p, uint8_t, const uint8_t* arg) {  // signed, 1/120 inch
    int delta = static_cast<int16_t>(arg[0] | (arg[1] << 8)) * (kUnitsX / 120);
    p->x      = std::clamp(p->x + delta, 0, kLimitX);
    return true;
}
bool image_any_density(Printer* p, uint8_t, const uint8_t* arg) {  // ESC * m n1 n2
    uint8_t m = arg[0];
    size_t n  = arg[1] + 256u * arg[2];
    // A density this printer does not have: its data is passed over, nothing printed.
    bit_image(p, m < 8 ? kDensityDpi[m] : 0, n);
    return !p->paper->truncated;
}
bool image_named_density(Printer* p, uint8_t code, const uint8_t* arg) {  // ESC K/L/Y/Z n1 n2
    size_t n = arg[0] + 256u * arg[1];
    int m    = code == 'K' ? 0 : code == 'L' ? 1 : code == 'Y' ? 2 : 3;
    bit_image(p, kDensityDpi[m], n);
    return !p->paper->truncated;
}

struct Command {
    uint8_t code;    // byte after ESC
    uint8_t params;  // parameter bytes taken before `run`
    CommandRun run;
};
// clang-format off
constexpr Command kCommands[] = {
    // code params  run
    {'@',  0,       reset},
    {'A',  1,       spacing_72nds},
    {'3',  1,       spacing_216ths},
    {'0',  0,       spacing_eighth},
    {'1',  0,       spacing_seven_72nds},
    {'2',  0,       spacing_sixth},
    {'J',  1,       feed_216ths},
    {'$',  2,       head_absolute},
    {'\\', 2,       head_relative},
    {'*',  3,       image_any_density},
    {'K',  2,       image_named_density},
    {'L',  2,       image_named_density},
    {'Y',  2,       image_named_density},
    {'Z',  2,       image_named_density},
};
// clang-format on
static_assert(sizeof kCommands / sizeof kCommands[0] == 14);

// Interprets one ESC sequence whose command byte has been taken; false when the stream ends.
bool escape(Printer* p, uint8_t code) {
    for (const Command& command : kCommands) {
        if (command.code != code) continue;
        if (!have(p, command.params)) return false;
        const uint8_t* arg = p->data + p->pos;
        p->pos += command.params;
        return command.run(p, code, arg);
    }
    const SkipRule* rule = find_skip(code);
    if (!rule) {
        p->paper->unknown_commands++;
        return true;
    }
    if (rule->kind == SKIP_TO_NUL) {
        while (p->pos < p->size && p->data[p->pos] != 0) p->pos++;
        if (p->pos == p->size) return false;
        p->pos++;
        return true;
    }
    size_t n = rule->params;
    if (code == 'C' && have(p, 1) && p->data[p->pos] == 0) n = 2;
    if (!have(p, n)) return false;
    p->pos += n;
    return true;
}

}  // namespace

void escp_render(const uint8_t* data, size_t size, EscpPaper* paper) {
    *paper       = EscpPaper{};
    paper->width = ESCP_PAGE_WIDTH;
    Printer p{data, data ? size : 0, 0, 0, 0, kDefaultSpacing, paper};
    reach_page(&p, 0);
    while (p.pos < p.size) {
        uint8_t byte = p.data[p.pos++];
        if (byte == ESC) {
            if (p.pos == p.size) {
                paper->truncated = true;
                break;
            }
            uint8_t code = p.data[p.pos++];
            if (!escape(&p, code)) {
                paper->truncated = true;
                break;
            }
        } else if (byte == '\r') {
            p.x = 0;
        } else if (byte == '\n') {
            p.x = 0;
            feed(&p, p.spacing);
        } else if (byte == '\f') {
            p.x          = 0;
            int64_t next = (p.y / kPageUnitsY + 1) * kPageUnitsY;
            // Ejecting a page does not start the next one: it counts once something lands there.
            p.y = std::min<int64_t>(next, int64_t{ESCP_MAX_PAGES} * kPageUnitsY);
        }
        // Text and other control codes print nothing here.
    }
    paper->bytes_used = p.pos;
}
