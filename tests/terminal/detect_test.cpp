// Choosing how to draw pictures: from the environment, then from the terminal's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/terminal/terminal.h"

namespace {

// One row of the table below: an environment, the answers that follow it, and what detection must
// hold at the end. Fields of `env` that a row doesn't name keep the defaults of TermEnv, so a row
// shows just the variables that matter to it.
struct Case {
    const char* what;
    TermEnv env;
    // Each string is one complete escape sequence, handed over in the order written. An empty list
    // stands for a terminal that answered nothing.
    std::vector<std::string> replies;
    TermGraphics want;
    bool truecolor;
};

// Each row goes through the same three calls: the environment fills the caps, every reply amends
// them, and the protocol is worked out from the result. Several rows differ from a neighbour in
// one input, so that a failure points at the rule that broke. A valid MAVRELON_GRAPHICS outranks
// everything else: with TERM xterm-kitty and kitty's OK answer, "sixel" still gives sixel.
TEST(TermDetect, ProtocolFromEnvironmentAndReplies) {
    // The two DA1 answers differ in the attribute 4 alone, by which a terminal announces sixel.
    // Rows such as WezTerm and Konsole use the plain one and still expect sixel, so there the
    // environment has to supply what DA1 leaves out.
    const std::string da1_plain = "\x1b[?62;22c";
    const std::string da1_sixel = "\x1b[?62;4;22c";
    // An APC string closed by ESC and a backslash. The word after the semicolon decides: the
    // "kitty error answer" row has the same id with an error in place of OK, and must end with
    // symbols.
    const std::string kitty_ok  = "\x1b_Gi=31;OK\x1b\\";
    // CSI 6 ; height ; width t, with the height first: these cells are 16 pixels high and 8 wide.
    const std::string cells     = "\x1b[6;16;8t";  // sixel needs the cell size to place a picture
    const Case cases[]          = {
                 {"plain xterm", {.term = "xterm-256color"}, {da1_plain}, TERM_GFX_SYMBOLS, false},
                 {"xterm with sixel", {.term = "xterm"}, {cells, da1_sixel}, TERM_GFX_SIXEL, false},
                 {"kitty by TERM", {.term = "xterm-kitty", .colorterm = "truecolor"}, {}, TERM_GFX_KITTY, true},
                 {"kitty by window id",
                  {.term = "xterm-256color", .kitty_window_id = "1"},
                  {da1_plain},
                  TERM_GFX_KITTY,
                  false},
                 {"kitty by its answer",
                  {.term = "xterm-256color", .colorterm = "24bit"},
                  {kitty_ok, da1_plain},
                  TERM_GFX_KITTY,
                  true},
                 {"kitty error answer",
                  {.term = "xterm-256color"},
                  {"\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\", da1_plain},
                  TERM_GFX_SYMBOLS,
                  false},
                 {"WezTerm",
                  {.term = "xterm-256color", .wezterm_executable = "/usr/bin/wezterm-gui"},
                  {cells, da1_plain},
                  TERM_GFX_SIXEL,
                  false},
                 {"Konsole",
                  {.term = "xterm-256color", .konsole_version = "230804"},
                  {cells, da1_plain},
                  TERM_GFX_SIXEL,
                  false},
                 {"foot", {.term = "foot"}, {cells}, TERM_GFX_SIXEL, false},
                 {"sixel registers answered",
                  {.term = "xterm"},
                  {"\x1b[?1;0;256S", cells, da1_plain},
                  TERM_GFX_SIXEL,
                  false},
                 {"sixel query failed", {.term = "xterm"}, {"\x1b[?1;3;0S", da1_plain}, TERM_GFX_SYMBOLS, false},
                 {"tmux hides kitty",
                  {.term = "tmux-256color", .kitty_window_id = "3", .tmux = "/tmp/x,1,0"},
                  {kitty_ok, da1_plain},
                  TERM_GFX_SYMBOLS,
                  false},
                 {"tmux with its own sixel",
                  {.term = "tmux-256color", .tmux = "/tmp/x,1,0"},
                  {cells, da1_sixel},
                  TERM_GFX_SIXEL,
                  false},
                 {"Linux console", {.term = "linux"}, {"\x1b[?6c"}, TERM_GFX_HALF_BLOCKS, false},
                 {"iTerm2",
                  {.term = "xterm-256color", .term_program = "iTerm.app"},
                  {da1_plain},
                  TERM_GFX_ITERM,
                  false},
                 {"iTerm2 with sixel",
                  {.term = "xterm-256color", .term_program = "iTerm.app"},
                  {cells, da1_sixel},
                  TERM_GFX_SIXEL,
                  false},
                 {"iTerm2 through ssh",
                  {.term = "xterm-256color", .lc_terminal = "iTerm2"},
                  {da1_plain},
                  TERM_GFX_ITERM,
                  false},
                 {"mintty", {.term = "xterm", .term_program = "mintty"}, {da1_plain}, TERM_GFX_ITERM, false},
                 {"iTerm2's images by XTVERSION",
                  {.term = "xterm-256color"},
                  {"\x1bP>|WezTerm 20230712-072601-f4abf8fd\x1b\\", da1_plain},
                  TERM_GFX_ITERM,
                  false},
                 {"XTVERSION of another terminal",
                  {.term = "xterm"},
                  {"\x1bP>|XTerm(379)\x1b\\", da1_plain},
                  TERM_GFX_SYMBOLS,
                  false},
                 {"iTerm2 outside tmux",
                  {.term = "tmux-256color", .tmux = "/tmp/x,1,0", .lc_terminal = "iTerm2"},
                  {"\x1bP>|iTerm2 3.4.19\x1b\\", da1_plain},
                  TERM_GFX_SYMBOLS,
                  false},
                 {"user's choice of iTerm2's images",
                  {.term = "xterm-kitty", .mavrelon_graphics = "iterm"},
                  {kitty_ok},
                  TERM_GFX_ITERM,
                  false},
                 {"user's choice of half blocks",
                  {.term = "xterm-256color", .mavrelon_graphics = "halfblocks"},
                  {da1_plain},
                  TERM_GFX_HALF_BLOCKS,
                  false},
                 {"user's choice",
                  {.term = "xterm-kitty", .mavrelon_graphics = "sixel"},
                  {kitty_ok},
                  TERM_GFX_SIXEL,
                  false},
                 {"user's choice of symbols",
                  {.term = "foot", .mavrelon_graphics = "symbols"},
                  {da1_sixel},
                  TERM_GFX_SYMBOLS,
                  false},
                 {"unknown choice ignored",
                  {.term = "foot", .mavrelon_graphics = "png"},
                  {cells},
                  TERM_GFX_SIXEL,
                  false},
    };
    for (const Case& c : cases) {
        TermCaps caps;
        // The environment goes in before the replies because it decides what a reply is worth. The
        // same OK answer gives kitty under xterm-256color, but symbols when TMUX is set.
        term_caps_from_env(c.env, &caps);
        for (const std::string& r : c.replies) term_caps_reply(&caps, r);
        // EXPECT and not ASSERT, so that one failing row doesn't hide the rows after it; `what`
        // tells which one failed.
        EXPECT_EQ(term_caps_graphics(caps), c.want) << c.what;
        // True is expected just in the rows whose COLORTERM is "truecolor" or "24bit". Being kitty
        // is not enough: the row that knows it by its window id has no COLORTERM and expects
        // false.
        EXPECT_EQ(caps.truecolor, c.truecolor) << c.what;
    }
}

// Sixel places its picture by pixels and must not exceed the terminal's limit: without a cell
// size from any source, or with a limit too small for a picture, the next protocol draws it.
TEST(TermDetect, SixelOnlyWithAUsableAnswer) {
    // Most rows get this answer, so sixel support is settled there and the pixel size or the limit
    // alone decides the outcome.
    const std::string da1_sixel = "\x1b[?62;4;22c";
    struct {
        const char* what;
        TermEnv env;
        // The text area in pixels as the kernel reports it, 0 when it gives none. 480 x 325 over
        // 80 columns and 25 rows makes cells of 6 x 13, the same size the "cell size" row gets
        // from CSI 6 ; 13 ; 6 t.
        int kernel_w, kernel_h;
        std::vector<std::string> replies;
        TermGraphics want;
    } const cases[] = {
        {"DA1 alone", {.term = "xterm"}, 0, 0, {da1_sixel}, TERM_GFX_SYMBOLS},
        {"cell size", {.term = "xterm"}, 0, 0, {"\x1b[6;13;6t", da1_sixel}, TERM_GFX_SIXEL},
        {"text area", {.term = "xterm"}, 0, 0, {"\x1b[4;325;480t", da1_sixel}, TERM_GFX_SIXEL},
        {"kernel's size", {.term = "xterm"}, 480, 325, {da1_sixel}, TERM_GFX_SIXEL},
        {"limit answered", {.term = "xterm"}, 480, 325, {"\x1b[?2;0;1000;968S", da1_sixel}, TERM_GFX_SIXEL},
        {"limit failed", {.term = "xterm"}, 480, 325, {"\x1b[?2;3;0S", da1_sixel}, TERM_GFX_SIXEL},
        {"limit too small", {.term = "xterm"}, 480, 325, {"\x1b[?2;0;64;48S", da1_sixel}, TERM_GFX_SYMBOLS},
        {"foot by name alone", {.term = "foot"}, 0, 0, {}, TERM_GFX_SYMBOLS},
        {"kitty needs none", {.term = "xterm-kitty"}, 0, 0, {}, TERM_GFX_KITTY},
        {"WezTerm's other images",
         {.term = "xterm-256color", .term_program = "WezTerm"},
         0,
         0,
         {da1_sixel},
         TERM_GFX_ITERM},
        {"the user's choice", {.term = "xterm", .mavrelon_graphics = "sixel"}, 0, 0, {}, TERM_GFX_SIXEL},
    };
    for (const auto& c : cases) {
        TermCaps caps;
        term_caps_from_env(c.env, &caps);
        // The kernel's size comes neither from a variable nor from a reply, so the test writes it
        // into the caps itself. It has to be there before the protocol is asked for.
        caps.kernel_w = c.kernel_w;
        caps.kernel_h = c.kernel_h;
        for (const std::string& r : c.replies) term_caps_reply(&caps, r);
        // What replaces sixel depends on the terminal: without a cell size the xterm row falls to
        // symbols, the WezTerm row to iTerm2's images. A failed limit query (status 3) counts as
        // no limit, while an answered 64 x 48 rules sixel out. The user's own choice of sixel
        // stands even with no size known.
        EXPECT_EQ(term_caps_graphics(caps), c.want) << c.what;
    }
}

// The cell size: the kernel's text area first (current after a change of font), then CSI 16 t,
// then CSI 14 t over the cells.
TEST(TermDetect, CellSizeFromTheBestSource) {
    // All sizes are for a grid of 80 x 25. CSI 4 ; 450 ; 720 t gives the height first, so cells
    // are 720 / 80 = 9 wide and 450 / 25 = 18 high; the kernel's 800 x 500 gives 10 x 20. A kernel
    // size of 40 x 20 would leave less than one pixel a cell, so the next source is used.
    struct {
        const char* what;
        int kernel_w, kernel_h;
        std::vector<std::string> replies;
        bool known;
        int cw, ch;
    } const cases[] = {
        {"nothing", 0, 0, {}, false, 0, 0},
        {"CSI 14 t", 0, 0, {"\x1b[4;450;720t"}, true, 9, 18},
        {"CSI 16 t over 14 t", 0, 0, {"\x1b[4;450;720t", "\x1b[6;16;8t"}, true, 8, 16},
        {"kernel over both", 800, 500, {"\x1b[4;450;720t", "\x1b[6;16;8t"}, true, 10, 20},
        // A kernel size smaller than the cells is no pixel size.
        {"kernel in cells", 40, 20, {"\x1b[6;16;8t"}, true, 8, 16},
    };
    for (const auto& c : cases) {
        TermCaps caps;
        term_caps_from_env(TermEnv{.term = "xterm"}, &caps);
        caps.kernel_w = c.kernel_w;
        caps.kernel_h = c.kernel_h;
        for (const std::string& r : c.replies) term_caps_reply(&caps, r);
        // Both start at 0 because the row without any source expects 0 x 0 after the call has
        // returned false.
        int cw = 0, ch = 0;
        // The grid goes in as rows, then columns, while the result comes out as width, then
        // height.
        EXPECT_EQ(term_caps_cell_size(caps, 25, 80, &cw, &ch), c.known) << c.what;
        EXPECT_EQ(cw, c.cw) << c.what;
        EXPECT_EQ(ch, c.ch) << c.what;
    }
}

// The XTVERSION answer reaches detection whole, through the key decoder, and types no key.
TEST(TermDetect, TerminalNameThroughTheKeyDecoder) {
    TermKeyDecoder d;
    term_keys_reset(&d);
    // Set after the reset, so that it holds when the burst is fed and the answers are collected as
    // replies.
    d.expect_replies = true;
    std::vector<int> keys;
    std::vector<std::string> replies;
    // Two answers in one read with nothing between them: the name's string ends with ESC and a
    // backslash, and DA1 begins at the very next byte. The decoder has to cut there, and the
    // letters and digits of the name must not come out as typed keys.
    const std::string burst = "\x1bP>|WezTerm 20230712-072601-f4abf8fd\x1b\\\x1b[?62;22c";
    term_keys_feed(&d, burst.data(), burst.size(), 0, &keys, &replies);
    EXPECT_TRUE(keys.empty());
    ASSERT_EQ(replies.size(), 2u);
    TermCaps caps;
    term_caps_from_env(TermEnv{.term = "xterm-256color"}, &caps);
    for (const std::string& r : replies) term_caps_reply(&caps, r);
    // TERM says nothing of WezTerm here, so the name in the reply is the one thing that can set
    // this. DA1 came without the attribute 4, which leaves iTerm2's images as the protocol.
    EXPECT_TRUE(caps.iterm_images);
    EXPECT_EQ(term_caps_graphics(caps), TERM_GFX_ITERM);
}

// Colour depth is read from the environment alone, as no reply is fed. COLORTERM wins over TERM: a
// plain "xterm" with "truecolor" gives 24 bits. The 256 colours need "256color" at the end of the
// name, since "256color-not" gets 16, as does an environment without TERM.
TEST(TermDetect, ColourDepth) {
    struct {
        TermEnv env;
        TermColours want;
    } const cases[] = {
        {{.term = "xterm-256color"}, TERM_COLOURS_256},
        {{.term = "xterm"}, TERM_COLOURS_16},
        {{.term = "xterm", .colorterm = "truecolor"}, TERM_COLOURS_24BIT},
        {{.term = "xterm-256color", .colorterm = "24bit"}, TERM_COLOURS_24BIT},
        {{.term = "tmux-256color", .tmux = "/tmp/x,1,0"}, TERM_COLOURS_256},
        {{.term = "screen-256color"}, TERM_COLOURS_256},
        {{.term = "rxvt-unicode-256color"}, TERM_COLOURS_256},
        {{.term = "256color-not"}, TERM_COLOURS_16},
        {{.term = "linux"}, TERM_COLOURS_16},
        {{}, TERM_COLOURS_16},
    };
    for (const auto& c : cases) {
        TermCaps caps;
        term_caps_from_env(c.env, &caps);
        // The last row has no TERM and most rows no COLORTERM, so the message puts words in place
        // of the null pointers.
        EXPECT_EQ(term_caps_colours(caps), c.want) << (c.env.term ? c.env.term : "no TERM") << " COLORTERM "
                                                   << (c.env.colorterm ? c.env.colorterm : "unset");
    }
}

// One set of caps takes all the answers in turn, unlike the tables above, to show that each answer
// fills its own fields and leaves the earlier ones as they were.
TEST(TermDetect, CellSizeKeyboardAndDeviceAttributes) {
    TermCaps caps;
    term_caps_from_env(TermEnv{.term = "xterm"}, &caps);
    EXPECT_FALSE(caps.da1_seen);
    term_caps_reply(&caps, "\x1b[6;18;9t");
    term_caps_reply(&caps, "\x1b[?1u");
    term_caps_reply(&caps, "\x1b[4;700;900t");  // the window size answer is not the cell size
    EXPECT_EQ(caps.cell_h, 18);
    EXPECT_EQ(caps.cell_w, 9);
    EXPECT_EQ(caps.window_h, 700);
    EXPECT_EQ(caps.window_w, 900);
    EXPECT_TRUE(caps.kitty_keyboard);
    // This answer gives the width first, 1000 x 600, whereas the CSI t answers above give the
    // height first.
    term_caps_reply(&caps, "\x1b[?2;0;1000;600S");
    EXPECT_EQ(caps.sixel_max_w, 1000);
    EXPECT_EQ(caps.sixel_max_h, 600);
    // There is no attribute 4 in this list, though 64 contains the digit. The numbers must be
    // compared whole, or this terminal would be taken for one with sixel.
    term_caps_reply(&caps, "\x1b[?64;1;2;6;9;15;18;21;22c");
    EXPECT_TRUE(caps.da1_seen);
    EXPECT_FALSE(caps.sixel);
}

// DA1 goes last because practically every terminal answers it, and answers come in the order of
// the questions: once it arrives, nothing more is to be expected from the burst.
TEST(TermDetect, QueryBurstEndsWithDeviceAttributes) {
    struct {
        const char* what;
        TermEnv env;
        bool all;     // every query; else DA1 alone
        bool apc;     // the kitty graphics query, an APC string
        bool sixel;   // XTSMGRAPHICS, which kitty does not parse (it logs an error)
        bool window;  // CSI 18 t, which xterm answers where it may be resized
    } const cases[] = {
        {"xterm-256color", {.term = "xterm-256color"}, true, true, true, false},
        {"xterm", {.term = "xterm", .xterm_version = "XTerm(379)"}, true, true, true, true},
        {"kitty", {.term = "xterm-kitty"}, true, true, false, false},
        {"kitty by its window", {.term = "xterm-256color", .kitty_window_id = "1"}, true, true, false, false},
        // tmux takes an APC string as the pane title, which would stay after the program.
        {"tmux", {.term = "tmux-256color", .tmux = "/tmp/t,1,0"}, true, false, true, false},
        {"tmux, TERM screen", {.term = "screen-256color", .tmux = "/tmp/t,1,0"}, true, false, true, false},
        {"xterm around tmux",
         {.term = "tmux-256color", .tmux = "/tmp/t,1,0", .xterm_version = "XTerm(379)"},
         true,
         false,
         true,
         false},
        // screen takes it as its status line; the Linux console prints what it does not know.
        {"screen", {.term = "screen.xterm-256color", .sty = "123.pts-0.host"}, false, false, false, false},
        {"screen through ssh", {.term = "screen"}, false, false, false, false},
        {"Linux console", {.term = "linux"}, false, false, false, false},
    };
    for (const auto& c : cases) {
        TermCaps caps;
        term_caps_from_env(c.env, &caps);
        const std::string q = term_query_burst(caps);
        // This must be an ASSERT: with fewer than 3 bytes the subtraction on the next line would
        // wrap round and substr would throw.
        ASSERT_GE(q.size(), 3u) << c.what;
        EXPECT_EQ(q.substr(q.size() - 3), "\x1b[c") << c.what;
        // ESC _ opens any APC string, so this catches every one of them and not just kitty's
        // query.
        EXPECT_EQ(q.find("\x1b_") != std::string::npos, c.apc) << c.what;
        EXPECT_EQ(q.find("\x1b[16t") != std::string::npos, c.all) << c.what;
        EXPECT_EQ(q.find("\x1b[14t") != std::string::npos, c.all) << c.what;
        EXPECT_EQ(q.find("\x1b[?1;1;0S") != std::string::npos, c.sixel) << c.what;
        EXPECT_EQ(q.find("\x1b[?2;1;0S") != std::string::npos, c.sixel) << c.what;
        // Asked for in one row alone, where XTERM_VERSION is set and TMUX is not. Inside tmux the
        // variable can be inherited from the xterm around it, and the question would reach tmux
        // instead.
        EXPECT_EQ(q.find("\x1b[18t") != std::string::npos, c.window) << c.what;
        EXPECT_EQ(q.find("\x1b[?u") != std::string::npos, c.all) << c.what;
        EXPECT_EQ(q.find("\x1b[>0q") != std::string::npos, c.all) << c.what;
    }
}

// After a resize only a sixel picture needs the terminal's pixels again (xterm bounds its
// limit by the window); the answers, taken in as replies, replace the ones of the start.
TEST(TermDetect, SixelLimitAskedAgainAfterAResize) {
    struct {
        const char* what;
        TermEnv env;
        // The protocol in use is passed beside the caps, because a user can force sixel where
        // detection would not pick it. Inside tmux or screen even a forced sixel asks nothing.
        TermGraphics shown;
        bool asks;
    } const cases[] = {
        {"xterm showing sixel", {.term = "xterm"}, TERM_GFX_SIXEL, true},
        {"kitty", {.term = "xterm-kitty"}, TERM_GFX_KITTY, false},
        {"iTerm2 images", {.term = "xterm-256color", .term_program = "iTerm.app"}, TERM_GFX_ITERM, false},
        {"symbols", {.term = "xterm-256color"}, TERM_GFX_SYMBOLS, false},
        {"sixel forced inside tmux", {.term = "tmux-256color", .tmux = "/t,1,0"}, TERM_GFX_SIXEL, false},
        {"sixel forced inside screen", {.term = "screen", .sty = "1.a"}, TERM_GFX_SIXEL, false},
    };
    for (const auto& c : cases) {
        TermCaps caps{};
        term_caps_from_env(c.env, &caps);
        const std::string q = term_resize_queries(caps, c.shown);
        EXPECT_EQ(q.find("\x1b[?2;1;0S") != std::string::npos, c.asks) << c.what;
        EXPECT_EQ(q.find("\x1b[14t") != std::string::npos, c.asks) << c.what;
        // Where nothing is to be asked the string must be empty altogether, not just free of the
        // two queries above.
        EXPECT_EQ(q.empty(), !c.asks) << c.what;
    }
    TermCaps caps{};
    term_caps_from_env({.term = "xterm"}, &caps);
    // The answers of the start: a limit of 554 x 415, a window 600 wide and 415 high, then DA1.
    for (const char* r : {"\x1b[?2;0;554;415S", "\x1b[4;415;600t", "\x1b[?62;4;22c"})
        term_caps_reply(&caps, r);
    // The answers after the window grew, without a new DA1. The larger values must win, so a later
    // answer overwrites the field and is not combined with the old one.
    for (const char* r : {"\x1b[?2;0;1000;968S", "\x1b[4;1105;1200t"}) term_caps_reply(&caps, r);
    EXPECT_EQ(caps.sixel_max_w, 1000);
    EXPECT_EQ(caps.sixel_max_h, 968);
    EXPECT_EQ(caps.window_w, 1200);
    EXPECT_EQ(caps.window_h, 1105);
}

TEST(TermDetect, ScreenAndXtermMeta) {
    struct {
        const char* what;
        TermEnv env;
        bool screen, xterm_meta;
    } const cases[] = {
        {"xterm", {.term = "xterm-256color", .xterm_version = "XTerm(379)"}, false, true},
        {"xterm under tmux",
         {.term = "tmux-256color", .tmux = "/t,1,0", .xterm_version = "XTerm(379)"},
         false,
         false},
        {"xterm under screen", {.term = "screen", .sty = "1.a", .xterm_version = "XTerm(379)"}, true, false},
        {"VTE", {.term = "xterm-256color", .vte_version = "7600"}, false, false},
    };
    for (const auto& c : cases) {
        TermCaps caps;
        term_caps_from_env(c.env, &caps);
        EXPECT_EQ(caps.in_screen, c.screen) << c.what;
        // Needs XTERM_VERSION with neither tmux nor screen in between. Under those two the
        // variable is still set, but the program no longer talks to xterm directly.
        EXPECT_EQ(caps.xterm_meta, c.xterm_meta) << c.what;
        // xterm's fonts have no sextants, whether tmux or screen runs in it or not.
        EXPECT_EQ(caps.sextants, c.env.xterm_version == nullptr) << c.what;
        // Inside screen pictures are half blocks, whatever its DA1 says.
        term_caps_reply(&caps, "\x1b[?62;4c");
        // The reply just fed announces sixel, so this shows that screen overrides it. The other
        // rows are not checked for a protocol here.
        if (c.screen) {
            EXPECT_EQ(term_caps_graphics(caps), TERM_GFX_HALF_BLOCKS) << c.what;
        }
    }
}

TEST(TermDetect, AnUnknownGraphicsChoiceIsRefusedNamingTheProtocols) {
    // Unset and empty both count as no choice made, so neither is an error.
    const char* const known[] = {nullptr, "", "kitty", "sixel", "iterm", "symbols", "halfblocks"};
    for (const char* choice : known)
        EXPECT_EQ(term_graphics_choice_error(choice), "") << (choice ? choice : "unset");
    // The match is exact: a capital letter, a trailing space or a shortened name is refused.
    // Detection itself passes over an unknown value, as the "png" row of the first table shows, so
    // this check is what tells the user about it.
    for (const char* choice : {"png", "Kitty", "sixel ", "half"}) {
        EXPECT_EQ(
            term_graphics_choice_error(choice),
            std::string(
                "mavrelon: MAVRELON_GRAPHICS must be symbols, sixel, kitty, iterm or halfblocks, not '") +
                choice + "'");
    }
}

}  // namespace

// xterm answers CSI 18 t only where its window operations are allowed, and then resizes when
// asked: the answer is what lets the notice of a small terminal offer it.
TEST(TermDetect, WindowOperationsFromXtermsAnswerOnly) {
    // Two things must come together: XTERM_VERSION in the environment and a CSI 8 answer. The same
    // CSI 8 ; 24 ; 80 t counts for xterm and not for a terminal without that variable, and xterm's
    // CSI 4 answer, a size in pixels, proves nothing.
    struct {
        const char* what;
        TermEnv env;
        const char* reply;
        bool window_ops;
    } const cases[] = {
        {"xterm, answered", {.term = "xterm", .xterm_version = "XTerm(379)"}, "\x1b[8;24;80t", true},
        {"xterm, silent",
         {.term = "xterm", .xterm_version = "XTerm(379)"},
         "\x1b[?64;1;2;6;9;15;18;21;22c",
         false},
        {"another terminal's answer", {.term = "xterm-256color"}, "\x1b[8;24;80t", false},
        {"xterm's other answer", {.term = "xterm", .xterm_version = "XTerm(379)"}, "\x1b[4;312;480t", false},
    };
    for (const auto& c : cases) {
        TermCaps caps;
        term_caps_from_env(c.env, &caps);
        term_caps_reply(&caps, c.reply);
        EXPECT_EQ(caps.window_ops, c.window_ops) << c.what;
    }
}
