// The terminal front end: the emulated PC shown in the terminal the program runs in. Raw mode,
// the alternate screen, the query burst, drawing what changed (text cells, or the picture in a
// graphics mode), keys through the decoder, and the restoring of the terminal on every way out,
// signals and crashes included. Terminal cells are 0-based here; escape sequences add 1.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "frontends/terminal/terminal.h"
#include "machine/cp437.h"
#include "machine/frontend_kit.h"
#include "machine/pc_keys.h"

namespace {

constexpr int QUERY_WAIT_MS = 400;  // the longest wait for the answers to the query burst
constexpr int HANGUP_STATUS = 129;  // the terminal went away: as if ended by SIGHUP
constexpr int KEY_CTRL_C    = 3;    // Ctrl-C, a PC key while the program is shown

// The signals that end the program (restore, then die of the signal as the default would), and
// the crashes among them.
constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
static_assert(std::size(FATAL_SIGNALS) == 8);

struct Term {
    bool started;
    struct termios saved;  // the terminal's settings before the program
    struct termios raw;
    // Written by the signal handlers with write(2): filled in full before any handler runs.
    char restore_seq[256];
    size_t restore_len;
    char enter_seq[128];
    size_t enter_len;
    int wake_pipe[2];  // SIGWINCH and SIGCONT wake a waiting poll through it

    TermCaps caps;
    TermGraphics gfx;
    bool linux_console;
    TermKeyDecoder decoder;
    TermText text;
    int rows, cols;      // terminal size
    int cell_w, cell_h;  // pixels per cell, 0 unknown
    bool too_small;
    bool need_full;  // clear and draw everything on the next frame

    int shown_mode;       // video mode on the terminal, -1 none yet
    TermPicture picture;  // the picture's box, its half blocks, the text over it
    int cursor_shape;     // DECSCUSR number in force, 0 hidden, -1 unknown
    bool cursor_visible;

    uint64_t last_frame_ms;
    uint64_t picture_next_ms;  // earliest time for the next picture frame while computing
    uint64_t title_until_ms;   // when the notice in the title goes, 0 when none is shown
    bool hung_up;
    bool in_start;  // still in the query burst of frontend_start

    std::string out;
    std::vector<int> keys;
    std::vector<std::string> replies;
};
Term g_term = {};

volatile sig_atomic_t g_restored  = 0;
volatile sig_atomic_t g_resized   = 0;
volatile sig_atomic_t g_continued = 0;
// Set while program output is being written: a signal may cut a string sequence (a picture)
// short, and only then does the restoring start with ST to end it.
volatile sig_atomic_t g_writing = 0;
// The terminal's title was saved (XTWINOPS 22) for a notice and is to be put back (23).
volatile sig_atomic_t g_title_saved = 0;
// Puts the title back: emptied first, for terminals without the title stack, which take an
// empty title as their own default.
constexpr char TITLE_BACK[] = "\x1b]2;\x1b\\\x1b[23;2t";

uint64_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void raw_write(const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                struct pollfd pfd = {STDOUT_FILENO, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            return;  // the terminal is gone: nothing more can be shown
        }
        p += w;
        n -= size_t(w);
    }
}

// Program output, which may hold string sequences (pictures, the query burst).
void write_out(const char* p, size_t n) {
    g_writing = 1;
    raw_write(p, n);
    g_writing = 0;
}

void flush(void) {
    if (g_term.out.empty()) return;
    write_out(g_term.out.data(), g_term.out.size());
    g_term.out.clear();
}

// Puts the terminal back as it was. Async-signal-safe: the handlers call it.
void restore_terminal(void) {
    if (!g_term.started || g_restored) return;
    g_restored = 1;
    // ST ends a string cut off mid-way; sent after a complete one, terminals log it as stray.
    if (g_writing && !g_term.linux_console) raw_write("\x1b\\", 2);
    if (g_title_saved) raw_write(TITLE_BACK, sizeof TITLE_BACK - 1);
    g_title_saved = 0;
    raw_write(g_term.restore_seq, g_term.restore_len);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_term.saved);
}

void enter_terminal(void) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_term.raw);
    raw_write(g_term.enter_seq, g_term.enter_len);
    g_restored = 0;
}

void on_fatal_signal(int sig) {
    restore_terminal();
    // Die of the signal as if it had not been caught, so the parent sees what happened.
    signal(sig, SIG_DFL);
    raise(sig);
}

void wake(void) {
    char b    = 1;
    ssize_t r = ::write(g_term.wake_pipe[1], &b, 1);
    (void)r;
}

void on_winch(int) {
    g_resized = 1;
    wake();
}

void on_tstp(int) {
    // Stopped from outside: give the terminal back once, stop, and take it again on SIGCONT.
    // SIGTSTP is blocked while its handler runs: raised as it is, it would only be delivered
    // when the handler returns, to the handler put back by then, which would give the terminal
    // back and take it again for ever without stopping. So it is unblocked for the raise, which
    // stops the process at once, and blocked again once continued until the handler is back.
    int saved_errno = errno;
    restore_terminal();
    struct sigaction dfl = {};
    dfl.sa_handler       = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // Continued.
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    struct sigaction sa = {};
    sa.sa_handler       = on_tstp;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    enter_terminal();
    g_continued = 1;
    wake();
    errno = saved_errno;
}

void install_signals(void) {
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags   = SA_RESETHAND;
    for (int sig : FATAL_SIGNALS) sigaction(sig, &sa, nullptr);
    sa.sa_flags   = 0;
    sa.sa_handler = on_winch;
    sigaction(SIGWINCH, &sa, nullptr);
    sa.sa_handler = on_tstp;
    sigaction(SIGTSTP, &sa, nullptr);
}

void uninstall_signals(void) {
    for (int sig : FATAL_SIGNALS) signal(sig, SIG_DFL);
    signal(SIGWINCH, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
}

void append_seq(char* buf, size_t cap, size_t* len, const char* s) {
    size_t n = std::strlen(s);
    if (*len + n >= cap) return;
    std::memcpy(buf + *len, s, n);
    *len += n;
}

// What puts the terminal back, ready before any signal handler can need it (restore_terminal
// ends a picture cut off by a signal first); the keyboard protocol is popped on the alternate
// screen, whose stack it was pushed on.
void build_restore_seq(bool pop_keyboard) {
    char* buf        = g_term.restore_seq;
    const size_t cap = sizeof g_term.restore_seq;
    size_t len       = 0;
    // The image is deleted only where APC strings reach a terminal that shows images: tmux
    // takes them as the pane title, screen as its status line.
    if (!g_term.linux_console && !g_term.caps.in_tmux && !g_term.caps.in_screen)
        append_seq(buf, cap, &len, "\x1b_Ga=d,d=I,i=1,q=2\x1b\\");
    if (g_term.caps.xterm_meta) append_seq(buf, cap, &len, "\x1b[?1036r");
    if (pop_keyboard) append_seq(buf, cap, &len, "\x1b[<u");
    // The Linux console has no alternate screen: the program's screen is cleared instead.
    append_seq(buf, cap, &len, g_term.linux_console ? "\x1b[0m\x1b[?0c\x1b[2J\x1b[H" : "\x1b[0m\x1b[0 q");
    append_seq(buf, cap, &len, "\x1b[?25h\x1b[?7h\x1b[?1049l");
    g_term.restore_len = len;
}

void read_size(void) {
    struct winsize ws = {};
    const bool got    = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
    g_term.rows       = got ? ws.ws_row : PC_TEXT_ROWS;
    g_term.cols       = got ? ws.ws_col : PC_TEXT_COLS;
    // The cell size in pixels: the kernel's is current (the font may have changed since the
    // start, and a sixel image sized for the old cells would run off the screen and scroll
    // it), else the terminal's answers to CSI 16 t or CSI 14 t.
    const bool kernel    = got && ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row;
    g_term.caps.kernel_w = kernel ? ws.ws_xpixel : 0;
    g_term.caps.kernel_h = kernel ? ws.ws_ypixel : 0;
    term_caps_cell_size(g_term.caps, g_term.rows, g_term.cols, &g_term.cell_w, &g_term.cell_h);
    g_term.too_small = g_term.rows < PC_TEXT_ROWS || g_term.cols < PC_TEXT_COLS;
}

// Keys to the keyboard. While the notice of a terminal too small is shown the program's screen is
// not: q, Esc and Ctrl-C end the program there (status 0, as quitting does), r asks the terminal
// to grow where it can, and other keys are dropped rather than typed blind into screens that
// cannot be seen.
void take_keys(const std::vector<int>& keys) {
    for (int k : keys) {
        if (g_resized && !g_term.in_start) read_size();  // a resize not yet drawn counts already
        if (!g_term.too_small || g_term.in_start) {
            pc_key_feed_code(k);
        } else if (k == 'q' || k == 'Q' || k == PC_KEY_ESC || k == KEY_CTRL_C) {
            pc_exit(0);
        } else if ((k == 'r' || k == 'R') && g_term.caps.window_ops) {
            // XTWINOPS 8: the text area in cells, never smaller than it is.
            char seq[32];
            const int n =
                std::snprintf(seq, sizeof seq, "\x1b[8;%d;%dt", std::max(g_term.rows, int(PC_TEXT_ROWS)),
                              std::max(g_term.cols, int(PC_TEXT_COLS)));
            raw_write(seq, size_t(n));
        }
    }
}

// Reads what the terminal sent; keys go to the keyboard, replies to the capabilities.
// Returns false when the terminal hung up.
bool read_input(void) {
    char buf[4096];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    g_term.keys.clear();
    g_term.replies.clear();
    term_keys_feed(&g_term.decoder, buf, size_t(n), now_ms(), &g_term.keys, &g_term.replies);
    take_keys(g_term.keys);
    const bool answered = g_term.caps.da1_seen;
    const TermCaps had  = g_term.caps;
    for (const std::string& r : g_term.replies) term_caps_reply(&g_term.caps, r);
    const TermCaps& c = g_term.caps;
    if (g_term.started && !g_term.in_start && answered &&
        (c.sixel_max_w != had.sixel_max_w || c.sixel_max_h != had.sixel_max_h || c.window_w != had.window_w ||
         c.window_h != had.window_h || c.cell_w != had.cell_w || c.cell_h != had.cell_h)) {
        // Answers to the queries sent after a resize: the picture is placed again with them.
        read_size();
        g_term.gfx       = term_caps_graphics(g_term.caps);
        g_term.need_full = true;
    }
    if (g_term.caps.da1_seen && !answered && g_term.started && g_term.decoder.expect_replies) {
        // The answers came after the wait at start: they count from now on.
        g_term.decoder.expect_replies = false;
        if (!g_term.in_start) {
            read_size();  // the cell size may have come with them
            g_term.gfx       = term_caps_graphics(g_term.caps);
            g_term.need_full = true;
        }
    }
    return true;
}

void drain_wake_pipe(void) {
    char buf[64];
    while (::read(g_term.wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

void hang_up(void) {
    g_term.hung_up = true;
    pc_exit(HANGUP_STATUS);
}

// The notice's time is up: the title as it was.
void end_notice(void) {
    if (g_term.title_until_ms == 0 || now_ms() < g_term.title_until_ms) return;
    g_term.title_until_ms = 0;
    if (g_title_saved) {
        g_term.out.append(TITLE_BACK);
        g_title_saved = 0;
        flush();
    }
}

// Waits up to `timeout_ms` (-1: no limit) for input, a resize or the end of a pending Esc;
// takes in what came. Returns true when something arrived.
bool wait_input(int timeout_ms) {
    int wait = kit_sooner(timeout_ms, term_keys_wait_ms(&g_term.decoder, now_ms()));
    if (g_term.title_until_ms != 0) {
        const uint64_t now = now_ms();
        wait = kit_sooner(wait, g_term.title_until_ms > now ? int(g_term.title_until_ms - now) : 0);
    }
    struct pollfd pfd[2] = {{STDIN_FILENO, POLLIN, 0}, {g_term.wake_pipe[0], POLLIN, 0}};
    int r                = ::poll(pfd, 2, wait);
    bool got             = false;
    if (r > 0) {
        if (pfd[1].revents & POLLIN) drain_wake_pipe();
        if (pfd[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!read_input()) hang_up();
            got = true;
        }
    }
    g_term.keys.clear();
    term_keys_tick(&g_term.decoder, now_ms(), &g_term.keys);
    take_keys(g_term.keys);
    end_notice();
    return got || !g_term.keys.empty();
}

// ---------------------------------------------------------------------------------------------
// Drawing.
// ---------------------------------------------------------------------------------------------
bool graphics_mode(void) { return pc_plane_width() > 0; }

void clear_screen(void) {
    std::string& o = g_term.out;
    o.append("\x1b[0m\x1b[2J");
    term_text_reset(&g_term.text, g_term.rows, g_term.cols, term_caps_colours(g_term.caps));
    g_term.text.sgr_fg = g_term.text.sgr_bg = -2;
}

void delete_picture(void) {
    if (g_term.picture.kitty_placed) {
        g_term.out.append("\x1b_Ga=d,d=I,i=1,q=2\x1b\\");
        g_term.picture.kitty_placed = false;
    }
}

void show_too_small(void) {
    delete_picture();
    clear_screen();
    char size[64];
    std::snprintf(size, sizeof size, "mavrelon needs at least 80 x 25 (now %d x %d).", g_term.cols,
                  g_term.rows);
    const char* const lines[] = {
        size,
        g_term.caps.window_ops ? "Press r to make this window 80 x 25, or make it larger to go on."
                               : "Make this window larger to go on.",
        "Press q (or Esc, Ctrl-C) to quit.",
    };
    for (int row = 0; row < int(std::size(lines)) && row < g_term.rows; ++row) {
        // Without automatic wrap a longer line would pile up in the last column.
        const size_t n = std::min(std::strlen(lines[row]), size_t(g_term.cols));
        char at[24];
        std::snprintf(at, sizeof at, "\x1b[%d;1H", row + 1);
        g_term.out.append(at);
        g_term.out.append(lines[row], n);
    }
    g_term.text.cur_row = g_term.text.cur_col = -1;
    g_term.cursor_visible                     = true;  // make the hide below take effect
}

void set_cursor(void) {
    std::string& o = g_term.out;
    int shape      = graphics_mode() || g_term.too_small
                         ? 0
                         : term_cursor_shape(g_pc.cursor_row, g_pc.cursor_start, g_pc.cursor_end);
    if (g_pc.cursor_col >= PC_TEXT_COLS) shape = 0;
    if (shape == 0) {
        if (g_term.cursor_visible) o.append("\x1b[?25l");
        g_term.cursor_visible = false;
        return;
    }
    term_text_move(&g_term.text, g_term.text.top + g_pc.cursor_row, g_term.text.left + g_pc.cursor_col, &o);
    if (shape != g_term.cursor_shape) {
        if (g_term.linux_console)
            o.append(shape == 2 ? "\x1b[?6c" : "\x1b[?2c");
        else
            o.append(shape == 2 ? "\x1b[2 q" : "\x1b[4 q");
        g_term.cursor_shape = shape;
    }
    if (!g_term.cursor_visible) o.append("\x1b[?25h");
    g_term.cursor_visible = true;
}

void draw_graphics(bool force) {
    TermPicture& p = g_term.picture;
    if (g_term.need_full) {
        TermPictureBox box =
            term_picture_place(g_term.gfx, g_term.rows, g_term.cols, g_term.cell_w, g_term.cell_h,
                               g_term.caps.sixel_max_w, g_term.caps.sixel_max_h);
        term_picture_reset(&p, g_term.gfx, box);
        p.cell_w           = g_term.cell_w;
        p.cell_h           = g_term.cell_h;
        p.symbols.sextants = g_term.caps.sextants;
        // Pixel pictures are drawn over what stands there: a cleared screen first would show as
        // a blank frame before each picture.
        if (g_term.gfx != TERM_GFX_SYMBOLS) term_picture_clear_around(&p, &g_term.text, &g_term.out);
        g_pc.plane_dirty = true;
        force            = true;
    }
    const uint64_t start      = now_ms();
    const bool pixel_protocol = g_term.gfx != TERM_GFX_SYMBOLS && g_term.gfx != TERM_GFX_HALF_BLOCKS;
    TermPictureIn in{};
    in.plane  = g_pc.plane;
    in.width  = pc_plane_width();
    in.height = pc_plane_height();
    term_mode_colours(g_pc.video_mode, g_pc.cga_palette, g_pc.cga_background, in.pc);
    in.text          = g_pc.text;
    in.overlay       = g_pc.overlay;
    in.plane_dirty   = g_pc.plane_dirty;
    const bool allow = force || start >= g_term.picture_next_ms;
    // A frame shown before the program waits (the finished picture) or one that draws the whole
    // box (the new picture's first) may use up to 8 cores; the others leave them to the plot's
    // workers.
    p.threads = force ? std::min(pc_host_cores(), 8) : 1;
    if (!term_picture_frame(&p, &g_term.text, in, allow, &g_term.out)) return;
    kit_clear_plane_marks();
    if (pixel_protocol) {
        // Big frames: leave the terminal time to take each one in before the next.
        flush();
        uint64_t cost          = now_ms() - start;
        g_term.picture_next_ms = now_ms() + std::max<uint64_t>(KIT_FRAME_MS, 2 * cost);
    } else {
        // Symbols chosen for most of a large box take longer than a frame: while a picture is
        // computed the plotting thread spends at most a third of its time on them, and the
        // finished picture seldom waits for a frame still being chosen.
        g_term.picture_next_ms = now_ms() + 2 * (now_ms() - start);
    }
}

void frontend_present(bool force) {
    if (!g_term.started) return;
    if (g_continued) {
        g_continued           = 0;
        g_term.need_full      = true;
        g_term.cursor_shape   = -1;
        g_term.cursor_visible = true;
    }
    if (g_resized) {
        g_resized = 0;
        read_size();
        g_term.need_full = true;
        // The sixel limit and the window's pixels may have grown with it: asked again, the
        // answers come in with the keys (read_input).
        g_term.out.append(term_resize_queries(g_term.caps, g_term.gfx));
    }
    const uint64_t now = now_ms();
    if (!force && !g_term.need_full && now < g_term.last_frame_ms + KIT_FRAME_MS) return;
    g_term.last_frame_ms = now;

    if (g_term.too_small) {
        if (g_term.need_full) show_too_small();
        g_term.need_full = false;
        set_cursor();
        flush();
        return;
    }
    const int mode = g_pc.video_mode;
    if (mode != g_term.shown_mode || g_pc.mode_changed) {
        g_term.need_full  = true;
        g_term.shown_mode = mode;
        g_pc.mode_changed = false;
    }
    // A pixel picture replaces what stands there without a clear (see draw_graphics).
    if (g_term.need_full && !(graphics_mode() && g_term.gfx != TERM_GFX_SYMBOLS)) {
        delete_picture();
        clear_screen();
    }
    if (graphics_mode()) {
        draw_graphics(force);
    } else {
        const bool* dirty = g_term.need_full ? nullptr : g_pc.text_dirty;
        if (g_term.need_full || g_pc.text_any_dirty)
            term_text_render(&g_term.text, g_pc.text, dirty, nullptr, &g_term.out);
    }
    kit_clear_text_marks();
    g_term.need_full = false;
    set_cursor();
    flush();
}

// ---------------------------------------------------------------------------------------------
// The front-end table.
// ---------------------------------------------------------------------------------------------
// The notice in the terminal's title (OSC 2), the title before it saved on the terminal's stack
// (XTWINOPS 22) and put back when the time is up. Not on the Linux console, which has no title.
void frontend_notice(const std::string& text) {
    if (!g_term.started || g_term.linux_console) return;
    if (!g_title_saved) g_term.out.append("\x1b[22;2t");
    g_title_saved = 1;
    g_term.out.append("\x1b]2;mavrelon: ");
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) g_term.out.push_back(c);
    g_term.out.append("\x1b\\");
    g_term.title_until_ms = now_ms() + PC_NOTICE_MS;
    flush();
}

// The terminal settings as found, and the pipe that wakes the input wait; 0, or the status
// with the reason on standard error.
int take_terminal(void) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("mavrelon needs a terminal: standard input and output must not be redirected\n", stderr);
        return 2;
    }
    if (tcgetattr(STDIN_FILENO, &g_term.saved) != 0) {
        std::fputs("mavrelon needs a terminal: cannot read the terminal settings\n", stderr);
        return 2;
    }
    if (pipe(g_term.wake_pipe) != 0) {
        std::fputs("mavrelon: cannot create a pipe\n", stderr);
        return 2;
    }
    for (int fd : g_term.wake_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return 0;
}

// Raw mode with signals off: Ctrl-C is key 3, Ctrl-Z, Ctrl-\ and Ctrl-S are keys too.
void set_raw_mode(void) {
    g_term.raw = g_term.saved;
    g_term.raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    g_term.raw.c_oflag &= ~tcflag_t(OPOST);
    g_term.raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    g_term.raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    g_term.raw.c_cflag |= CS8;
    g_term.raw.c_cc[VMIN]  = 1;
    g_term.raw.c_cc[VTIME] = 0;
}

// The enter sequence: alternate screen, no automatic wrap (the last cell must not scroll),
// cursor hidden; and the restore sequence that undoes it.
void build_enter_seq(void) {
    g_term.enter_len = 0;
    append_seq(g_term.enter_seq, sizeof g_term.enter_seq, &g_term.enter_len, "\x1b[?1049h\x1b[?7l\x1b[?25l");
    // xterm: Meta sends ESC (mode saved, then put back on the way out).
    if (g_term.caps.xterm_meta)
        append_seq(g_term.enter_seq, sizeof g_term.enter_seq, &g_term.enter_len, "\x1b[?1036s\x1b[?1036h");
    build_restore_seq(false);
}

// One burst of queries, answered until the reply to the last (DA1) or a deadline; keys typed
// meanwhile are kept. False when the terminal hung up meanwhile.
bool query_burst(void) {
    term_keys_reset(&g_term.decoder);
    g_term.decoder.expect_replies = true;
    g_term.in_start               = true;
    const std::string burst       = term_query_burst(g_term.caps);
    write_out(burst.data(), burst.size());
    const uint64_t deadline = now_ms() + QUERY_WAIT_MS;
    while (!g_term.caps.da1_seen) {
        uint64_t t = now_ms();
        if (t >= deadline) break;
        struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        if (::poll(&pfd, 1, int(deadline - t)) > 0 && !read_input()) return false;
    }
    // Answers still to come (a slow link) are taken in as they arrive, not typed as keys.
    g_term.decoder.expect_replies = !g_term.caps.da1_seen;
    g_term.in_start               = false;
    return true;
}

int frontend_start(void) {
    // A mistyped choice is named before anything else, with or without a terminal.
    const std::string wrong_choice = term_graphics_choice_error(std::getenv("MAVRELON_GRAPHICS"));
    if (!wrong_choice.empty()) {
        std::fprintf(stderr, "%s\n", wrong_choice.c_str());
        return 2;
    }
    if (const int status = take_terminal(); status != 0) return status;
    TermEnv env = term_env_from_process();
    term_caps_from_env(env, &g_term.caps);
    g_term.linux_console = g_term.caps.linux_console;
    set_raw_mode();
    build_enter_seq();

    g_term.started = true;
    g_restored     = 1;  // nothing to restore until the terminal is taken
    install_signals();
    enter_terminal();

    if (!query_burst()) {
        restore_terminal();
        uninstall_signals();
        g_term.started = false;
        return HANGUP_STATUS;
    }
    read_size();
    g_term.gfx = term_caps_graphics(g_term.caps);
    if (g_term.caps.kitty_keyboard) {
        // Kitty keyboard protocol, level 1: Esc and Alt combinations arrive unambiguous.
        raw_write("\x1b[>1u", 5);
        build_restore_seq(true);
        append_seq(g_term.enter_seq, sizeof g_term.enter_seq, &g_term.enter_len, "\x1b[>1u");
    }

    g_term.shown_mode      = -1;
    g_term.need_full       = true;
    g_term.cursor_shape    = -1;
    g_term.cursor_visible  = false;
    g_term.last_frame_ms   = 0;
    g_term.picture_next_ms = 0;
    g_term.title_until_ms  = 0;
    g_term.hung_up         = false;
    g_pc.notice_sink       = frontend_notice;
    return 0;
}

bool frontend_poll_input(int timeout_ms) {
    if (!g_term.started) return false;
    const uint64_t until = kit_deadline(timeout_ms, now_ms());
    for (;;) {
        const size_t before = pc_keys_pending();
        int wait            = kit_time_left(timeout_ms, until, now_ms());
        wait_input(wait);
        if (g_resized || g_continued || g_term.need_full) frontend_present(true);  // at once, even mid-wait
        if (pc_keys_pending() > before) return true;
        if (timeout_ms >= 0 && now_ms() >= until && term_keys_wait_ms(&g_term.decoder, now_ms()) < 0)
            return true;
        if (timeout_ms == 0) return true;
    }
}

void frontend_pause(uint32_t microseconds) {
    if (!g_term.started) return;
    // What was drawn before the pause is what the pause is for (a message, an effect's step).
    frontend_present(microseconds >= KIT_FRAME_MS * 1000u);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const uint64_t start_us = uint64_t(start.tv_sec) * 1000000u + uint64_t(start.tv_nsec) / 1000u;
    const uint64_t end_us   = start_us + microseconds;
    for (;;) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t t = uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
        if (t >= end_us) break;
        uint64_t left        = end_us - t;
        struct pollfd pfd[2] = {{STDIN_FILENO, POLLIN, 0}, {g_term.wake_pipe[0], POLLIN, 0}};
        struct timespec wait = {time_t(left / 1000000u), long(left % 1000000u) * 1000};
        if (ppoll(pfd, 2, &wait, nullptr) > 0) {
            if (pfd[1].revents & POLLIN) drain_wake_pipe();
            if ((pfd[0].revents & (POLLIN | POLLHUP | POLLERR)) && !read_input()) hang_up();
        }
        if (g_resized || g_continued || g_term.need_full) frontend_present(true);
    }
    g_term.keys.clear();
    term_keys_tick(&g_term.decoder, now_ms(), &g_term.keys);
    take_keys(g_term.keys);
}

void frontend_bell(void) {
    if (!g_term.started) return;
    g_term.out.push_back('\a');
    flush();
}

void frontend_stop(const std::string& last_words) {
    if (!g_term.started) return;
    if (g_pc.notice_sink == frontend_notice) g_pc.notice_sink = nullptr;
    flush();
    restore_terminal();
    uninstall_signals();
    g_term.started = false;
    close(g_term.wake_pipe[0]);
    close(g_term.wake_pipe[1]);
    if (g_term.hung_up) return;
    // The program's last words, in the shell's character set; the bell and other control
    // characters have had their effect already.
    const std::string text = kit_last_words(last_words);
    raw_write(text.data(), text.size());
}

}  // namespace

const PcFrontEnd pc_frontend_terminal = {
    .name       = "terminal",
    .start      = frontend_start,
    .present    = frontend_present,
    .poll_input = frontend_poll_input,
    .bell       = frontend_bell,
    .pause      = frontend_pause,
    .stop       = frontend_stop,
};
