// What the terminal can do: first what the environment tells, then the answers to one burst of
// queries sent at start (kitty graphics, sixel colour registers, cell size, keyboard protocol,
// and the primary device attributes last, which every terminal answers).
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "frontends/terminal/terminal.h"

namespace {
bool is(const char* v, const char* want) { return v && std::strcmp(v, want) == 0; }
bool starts(const char* v, const char* prefix) {
    return v && std::strncmp(v, prefix, std::strlen(prefix)) == 0;
}
bool set(const char* v) { return v && *v; }
bool ends(const char* v, const char* suffix) {
    const size_t n = v ? std::strlen(v) : 0, k = std::strlen(suffix);
    return n >= k && std::strcmp(v + n - k, suffix) == 0;
}

// Terminals that show iTerm2's inline images, by the name they answer XTVERSION with.
constexpr const char* ITERM_IMAGE_TERMINALS[] = {"iTerm2", "WezTerm", "mintty", "Konsole"};

// The numbers of a CSI reply between the introducer (and prefix) and the final byte.
std::vector<int> numbers(std::string_view body) {
    std::vector<int> out;
    int v = -1;
    for (size_t i = 0; i <= body.size(); ++i) {
        char c = i < body.size() ? body[i] : ';';
        if (c >= '0' && c <= '9') {
            v = (v < 0 ? 0 : v) * 10 + (c - '0');
            if (v > 1000000) v = 1000000;
        } else if (c == ';' || c == ':') {
            out.push_back(v);
            v = -1;
        }
    }
    return out;
}
}  // namespace

TermEnv term_env_from_process(void) {
    TermEnv e{};
    e.term               = std::getenv("TERM");
    e.term_program       = std::getenv("TERM_PROGRAM");
    e.colorterm          = std::getenv("COLORTERM");
    e.kitty_window_id    = std::getenv("KITTY_WINDOW_ID");
    e.wezterm_executable = std::getenv("WEZTERM_EXECUTABLE");
    e.konsole_version    = std::getenv("KONSOLE_VERSION");
    e.vte_version        = std::getenv("VTE_VERSION");
    e.tmux               = std::getenv("TMUX");
    e.sty                = std::getenv("STY");
    e.xterm_version      = std::getenv("XTERM_VERSION");
    e.lc_terminal        = std::getenv("LC_TERMINAL");
    e.mavrelon_graphics  = std::getenv("MAVRELON_GRAPHICS");
    return e;
}

void term_caps_from_env(const TermEnv& env, TermCaps* caps) {
    *caps            = TermCaps{};
    caps->truecolor  = is(env.colorterm, "truecolor") || is(env.colorterm, "24bit");
    caps->colours256 = ends(env.term, "256color");
    caps->in_tmux    = set(env.tmux) || starts(env.term, "tmux");
    // TERM screen without TMUX: screen, or either of them seen through ssh.
    caps->in_screen     = !caps->in_tmux && (set(env.sty) || starts(env.term, "screen"));
    caps->linux_console = is(env.term, "linux");
    // xterm sends Meta + key as one 8-bit character by default (Alt+Z as U+00FA): asked to
    // send ESC + key instead, as other terminals do, so that the Alt keys arrive.
    caps->xterm_meta = set(env.xterm_version) && !caps->in_tmux && !caps->in_screen;
    // xterm draws the sextants from its font, and the usual ones have none: they would show as
    // blanks, inside tmux or screen too.
    caps->sextants = !set(env.xterm_version);
    if (!caps->in_tmux && !caps->in_screen) {
        // Terminals known to show images; the queries confirm or add to this.
        if (is(env.term, "xterm-kitty") || set(env.kitty_window_id) || is(env.term_program, "ghostty") ||
            is(env.term, "xterm-ghostty"))
            caps->kitty_graphics = true;
        if (set(env.wezterm_executable) || is(env.term_program, "WezTerm") || set(env.konsole_version) ||
            starts(env.term, "foot") || is(env.term, "mlterm") || is(env.term, "yaft-256color"))
            caps->sixel = true;
        if (is(env.term_program, "iTerm.app") || is(env.lc_terminal, "iTerm2") ||
            is(env.term_program, "WezTerm") || set(env.wezterm_executable) ||
            is(env.term_program, "mintty") || set(env.konsole_version))
            caps->iterm_images = true;
    }
    (void)env.vte_version;  // VTE shows sixel only in some builds: the DA1 answer tells
    for (int g = 0; g < TERM_GFX_COUNT; ++g) {
        if (is(env.mavrelon_graphics, TERM_GRAPHICS_NAMES[g])) {
            caps->forced          = true;
            caps->forced_graphics = TermGraphics(g);
        }
    }
}

std::string term_graphics_choice_error(const char* choice) {
    if (!set(choice)) return "";
    std::string names;
    for (int g = 0; g < TERM_GFX_COUNT; ++g) {
        if (is(choice, TERM_GRAPHICS_NAMES[g])) return "";
        names += std::string(g == 0 ? "" : g + 1 == TERM_GFX_COUNT ? " or " : ", ") + TERM_GRAPHICS_NAMES[g];
    }
    return "mavrelon: MAVRELON_GRAPHICS must be " + names + ", not '" + choice + "'";
}

std::string term_query_burst(const TermCaps& caps) {
    if (caps.linux_console || caps.in_screen) return "\x1b[c";
    std::string q;
    if (!caps.in_tmux) q = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";  // kitty: OK or error
    // xterm answers CSI 18 t only where its window operations are allowed (allowWindowOps; off
    // by default), and then it also resizes its window when asked.
    if (caps.xterm_meta) q += "\x1b[18t";  // text area in cells
    // XTSMGRAPHICS asks for sixel, which a terminal known for kitty's pictures does not need
    // (they come first) and may not parse: kitty logs it as an error.
    if (!caps.kitty_graphics) {
        q += "\x1b[?1;1;0S";  // XTSMGRAPHICS: colour registers
        q += "\x1b[?2;1;0S";  // XTSMGRAPHICS: largest sixel image
    }
    return q +
           "\x1b[16t"  // cell size in pixels
           "\x1b[14t"  // text area in pixels
           "\x1b[?u"   // kitty keyboard protocol flags
           "\x1b[>0q"  // XTVERSION: the terminal's name
           "\x1b[c";   // DA1, answered by every terminal
}

std::string term_resize_queries(const TermCaps& caps, TermGraphics shown) {
    if (shown != TERM_GFX_SIXEL || caps.linux_console || caps.in_screen || caps.in_tmux) return "";
    return "\x1b[?2;1;0S"  // XTSMGRAPHICS: largest sixel image
           "\x1b[14t"      // text area in pixels
           "\x1b[16t";     // cell size in pixels
}

void term_caps_reply(TermCaps* caps, const std::string& reply) {
    std::string_view r = reply;
    if (r.size() < 3 || r[0] != '\x1b') return;
    if (r[1] == '_' && r.substr(2, 1) == "G") {
        // ESC _ G i=31;OK ESC \  (an error names itself instead of OK)
        size_t semi = r.find(';');
        if (r.find("i=31") != std::string_view::npos && semi != std::string_view::npos &&
            r.substr(semi + 1, 2) == "OK" && !caps->in_tmux)
            caps->kitty_graphics = true;
        return;
    }
    if (r[1] == 'P' && r.substr(2, 2) == ">|") {
        // XTVERSION: ESC P > | name version ESC \ .
        for (const char* name : ITERM_IMAGE_TERMINALS)
            if (r.substr(4, std::strlen(name)) == name && !caps->in_tmux) caps->iterm_images = true;
        return;
    }
    if (r[1] != '[') return;
    const char final_byte = r.back();
    const bool priv       = r[2] == '?';
    std::vector<int> n    = numbers(r.substr(priv ? 3 : 2, r.size() - (priv ? 4 : 3)));
    if (priv && final_byte == 'c') {
        for (size_t i = 1; i < n.size(); ++i)
            if (n[i] == 4) caps->sixel = true;
        caps->da1_seen = true;
        if (caps->in_tmux && caps->sixel) caps->tmux_passthrough = true;
    } else if (priv && final_byte == 'S') {
        // ?1;0;N S: item 1 (colour registers), status 0 (success), N registers.
        if (n.size() >= 3 && n[0] == 1 && n[1] == 0) {
            caps->sixel_colours = n[2];
            if (n[2] > 0) caps->sixel = true;
        }
        // ?2;0;W;H S: the largest image (xterm: its limit, 1000 x 968 by default; others: the
        // window).
        if (n.size() >= 4 && n[0] == 2 && n[1] == 0 && n[2] > 0 && n[3] > 0) {
            caps->sixel_max_w = n[2];
            caps->sixel_max_h = n[3];
        }
    } else if (priv && final_byte == 'u') {
        caps->kitty_keyboard = true;
    } else if (!priv && final_byte == 't') {
        if (n.size() >= 3 && n[0] == 6 && n[1] > 0 && n[2] > 0 && n[1] < 1000 && n[2] < 1000) {
            caps->cell_h = n[1];
            caps->cell_w = n[2];
        }
        // 8;H;W t: the text area in cells, from xterm only where it lets programs resize it.
        if (n.size() >= 3 && n[0] == 8 && caps->xterm_meta) caps->window_ops = true;
        // 4;H;W t: the text area in pixels.
        if (n.size() >= 3 && n[0] == 4 && n[1] > 0 && n[2] > 0 && n[1] < 100000 && n[2] < 100000) {
            caps->window_h = n[1];
            caps->window_w = n[2];
        }
    }
}

namespace {
// The smallest sixel limit a picture is still worth showing in: an eighth of the PC screen.
constexpr int SIXEL_MIN_W = 80, SIXEL_MIN_H = 60;

// Sixel images are placed by pixels: the cell size must be known, and the limit (when the terminal
// told it) must leave room for a picture.
bool sixel_usable(const TermCaps& caps) {
    const bool cells = (caps.kernel_w > 0 && caps.kernel_h > 0) || (caps.cell_w > 0 && caps.cell_h > 0) ||
                       (caps.window_w > 0 && caps.window_h > 0);
    if (!cells) return false;
    if (caps.sixel_max_w > 0 && (caps.sixel_max_w < SIXEL_MIN_W || caps.sixel_max_h < SIXEL_MIN_H))
        return false;
    return true;
}
}  // namespace

TermGraphics term_caps_graphics(const TermCaps& caps) {
    if (caps.forced) return caps.forced_graphics;
    if (caps.in_tmux && !caps.tmux_passthrough) return TERM_GFX_SYMBOLS;
    // screen does not pass characters beyond the 16-bit range (sextants); the console's font
    // has half blocks but no quadrants or sextants.
    if (caps.in_screen || caps.linux_console) return TERM_GFX_HALF_BLOCKS;
    if (caps.kitty_graphics && !caps.in_tmux) return TERM_GFX_KITTY;
    if (caps.sixel && sixel_usable(caps)) return TERM_GFX_SIXEL;
    if (caps.iterm_images && !caps.in_tmux) return TERM_GFX_ITERM;
    return TERM_GFX_SYMBOLS;
}

bool term_caps_cell_size(const TermCaps& caps, int rows, int cols, int* cw, int* ch) {
    if (rows <= 0 || cols <= 0) return false;
    if (caps.kernel_w >= cols && caps.kernel_h >= rows) {
        *cw = caps.kernel_w / cols;
        *ch = caps.kernel_h / rows;
    } else if (caps.cell_w > 0 && caps.cell_h > 0) {
        *cw = caps.cell_w;
        *ch = caps.cell_h;
    } else if (caps.window_w >= cols && caps.window_h >= rows) {
        *cw = caps.window_w / cols;
        *ch = caps.window_h / rows;
    } else {
        return false;
    }
    return true;
}

TermColours term_caps_colours(const TermCaps& caps) {
    if (caps.truecolor) return TERM_COLOURS_24BIT;
    return caps.colours256 ? TERM_COLOURS_256 : TERM_COLOURS_16;
}
