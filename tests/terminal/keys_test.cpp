// The key decoder: terminal byte sequences to PC key codes, whole, split and with timeouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/terminal/terminal.h"

namespace {

// Feeds `bytes` at once at t = 1000 ms, then lets the Esc timeout pass.
std::vector<int> decode(const std::string& bytes, bool settle = true) {
    TermKeyDecoder d;
    term_keys_reset(&d);
    std::vector<int> keys;
    term_keys_feed(&d, bytes.data(), bytes.size(), 1000, &keys, nullptr);
    if (settle) term_keys_tick(&d, 1000 + TERM_ESC_TIMEOUT_MS, &keys);
    return keys;
}

std::string show(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1b)
            out += "ESC ";
        else if (c < 0x20 || c >= 0x7f)
            out += "\\x" + std::to_string(c) + " ";
        else
            out += std::string(1, char(c)) + " ";
    }
    return out;
}

struct Case {
    const char* bytes;
    std::vector<int> keys;
};

constexpr int K(int scan) { return 256 + scan; }

// Key codes named as the application names them.
constexpr int F1 = K(59), F2 = K(60), F3 = K(61), F4 = K(62), F5 = K(63), F6 = K(64);
constexpr int F7 = K(65), F8 = K(66), F9 = K(67), F10 = K(68);
constexpr int HOME = K(71), UP = K(72), PGUP = K(73), LEFT = K(75), RIGHT = K(77);
constexpr int END = K(79), DOWN = K(80), PGDN = K(81), INS = K(82), DEL = K(83);
constexpr int CTRL_END = K(117), CTRL_HOME = K(119), SHIFT_TAB = K(15);
constexpr int ALT_Z = K(44), ALT_E = K(18), ALT_F3 = K(106), ALT_F10 = K(113);

TEST(TermKeys, SequencesOfTheCommonTerminals) {
    const Case cases[] = {
        // Ordinary keys and control characters.
        {"a", {'a'}},
        {"Z9 ", {'Z', '9', ' '}},
        {"\r", {13}},
        {"\n", {10}},  // Ctrl+J
        {"\t", {9}},
        {"\x7f", {8}},  // Backspace as most terminals send it
        {"\x08", {8}},
        {"\x03", {3}},  // Ctrl+C: no break handling
        {"\x1a", {26}},
        // Cursor keys, normal and application mode.
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {UP, DOWN, RIGHT, LEFT}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {UP, DOWN, RIGHT, LEFT}},
        // Home and End in all their forms.
        {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {HOME, HOME, HOME, HOME}},
        {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {END, END, END, END}},
        // CSI n ~ keys.
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {INS, DEL, PGUP, PGDN}},
        // F1-F10: SS3, CSI n ~ (vt220 / rxvt / xterm), Linux console, kitty.
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {F1, F2, F3, F4}},
        {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {F1, F2, F3, F4}},
        {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {F5, F6, F7, F8, F9, F10}},
        {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {F1, F2, F3, F4, F5}},
        {"\x1b[P\x1b[Q\x1b[S", {F1, F2, F4}},
        // Ctrl+Home / Ctrl+End: xterm and rxvt.
        {"\x1b[1;5H\x1b[1;5F", {CTRL_HOME, CTRL_END}},
        {"\x1b[7^\x1b[8^", {CTRL_HOME, CTRL_END}},
        {"\x1b[1;2H\x1b[7$\x1b[8$\x1b[2$", {HOME, HOME, END, INS}},  // Shift: the plain keys
        {"\x1b[5^\x1b[6^\x1b[1;5B", {K(132), K(118), K(145)}},       // Ctrl+PgUp/PgDn/Down
        {"\x1b[1;5C\x1b[1;5D", {K(116), K(115)}},
        // Shift+Tab.
        {"\x1b[Z", {SHIFT_TAB}},
        // Alt+letter as Esc + letter, either case; Alt+digit.
        {"\x1bz\x1bZ\x1b"
         "e",
         {ALT_Z, ALT_Z, ALT_E}},
        {"\x1b"
         "1\x1b"
         "0",
         {K(120), K(129)}},
        // Alt+F3 and Alt+F10: xterm, then rxvt (Esc before the key).
        {"\x1b[1;3R\x1b[21;3~", {ALT_F3, ALT_F10}},
        {"\x1b\x1b[13~\x1b\x1b[21~", {ALT_F3, ALT_F10}},
        {"\x1b\x1bOR", {ALT_F3}},
        // F4, F5, F6 as the fixed ending keys.
        {"\x1b[14~\x1b[15~\x1b[17~", {F4, F5, F6}},
        // Shifted function keys (xterm modifiers, rxvt numbers).
        {"\x1b[1;2P\x1b[25~", {K(84), K(86)}},
        // Keypad in application mode.
        {"\x1bOp\x1bOy\x1bOM\x1bOk", {'0', '9', 13, '+'}},
        // UTF-8 characters typed that code page 437 has; others are dropped.
        {"\xc3\xa9", {0x82}},      // é
        {"\xe2\x96\x91", {0xB0}},  // light shade
        {"\xe2\x82\xac", {}},      // euro sign: not on the PC
        // Kitty keyboard protocol (level 1).
        {"\x1b[27u", {27}},
        {"\x1b[122;3u", {ALT_Z}},
        {"\x1b[99;5u", {3}},
        {"\x1b[13u\x1b[13;5u", {13, 10}},
        {"\x1b[9;2u", {SHIFT_TAB}},
        {"\x1b[127u", {8}},
        {"\x1b[57399u\x1b[57414u\x1b[57419u", {'0', 13, UP}},
        {"\x1b[13;3~", {ALT_F3}},
        // xterm modifyOtherKeys form.
        {"\x1b[27;3;122~", {ALT_Z}},
        // Modifiers in the SS3 form (older Konsole and xterm), kitty's Ctrl+J and Alt+E, F1 and
        // F3 as kitty sends them, tmux's extended keys.
        {"\x1bO3R\x1bO5H", {ALT_F3, CTRL_HOME}},
        {"\x1b[106;5u\x1b[101;3u", {10, ALT_E}},
        {"\x1b[1P\x1b[13~\x1b[13;3~", {F1, F3, ALT_F3}},
        {"\x1b[27;5;106~\x1b[27;2;9~", {10, SHIFT_TAB}},
        // Caps Lock and Num Lock reported with the kitty protocol change nothing.
        {"\x1b[122;67u\x1b[99;133u", {ALT_Z, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.keys) << "bytes: " << show(c.bytes);
    }
}

// A NUL (Ctrl+Space) would read as the prefix of an extended key: dropped.
TEST(TermKeys, NulIsDroppedButFollowingBytesKept) {
    EXPECT_EQ(decode(std::string("\0x", 2)), std::vector<int>({'x'}));
}

TEST(TermKeys, UnrecognisedSequencesAreDroppedWhole) {
    const Case cases[] = {
        {"\x1b[99~x", {'x'}},                    // no such key number
        {"\x1b[5;10Ry", {'y'}},                  // a cursor position report
        {"\x1b[?62;4cq", {'q'}},                 // device attributes
        {"\x1b[200~a", {'a'}},                   // paste start marker
        {"\x1b[1;2;3;4;5;6Ab", {'b'}},           // too many parameters
        {"\x1bO5Zc", {'c'}},                     // SS3 with an unknown final byte
        {"\x1b[[Zd", {'d'}},                     // Linux console form past F5
        {"\x1b[99999999999999999999Ae", {'e'}},  // a parameter longer than any number
        {"\x1b%", {}},                           // Alt + a character the PC has no code for
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.keys) << "bytes: " << show(c.bytes);
    }
}

TEST(TermKeys, RepliesAreHandedBackNotDelivered) {
    TermKeyDecoder d;
    term_keys_reset(&d);
    d.expect_replies = true;
    std::vector<int> keys;
    std::vector<std::string> replies;
    const std::string in =
        "\x1b_Gi=31;OK\x1b\\"
        "a"
        "\x1b[?1;0;256S"
        "\x1b[6;16;8t"
        "\x1b[?62;4c";
    term_keys_feed(&d, in.data(), in.size(), 5, &keys, &replies);
    EXPECT_EQ(keys, std::vector<int>({'a'}));
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0], "\x1b_Gi=31;OK\x1b\\");
    EXPECT_EQ(replies[1], "\x1b[?1;0;256S");
    EXPECT_EQ(replies[2], "\x1b[6;16;8t");
    EXPECT_EQ(replies[3], "\x1b[?62;4c");
}

TEST(TermKeys, WithoutRepliesExpectedEscPIsAltP) {
    EXPECT_EQ(decode("\x1bP"), std::vector<int>({K(25)}));
    EXPECT_EQ(decode("\x1b_"), std::vector<int>({}));
}

// Every sequence split at every byte boundary, with the pieces arriving close together, gives
// the same keys as when it arrives whole.
TEST(TermKeys, SplitReadsGiveTheSameKeys) {
    const char* const inputs[] = {
        "\x1b[1;5H", "\x1b[21;3~",   "\x1b\x1b[13~", "\x1bOP",   "\x1b[[A",
        "\x1bz",     "\xe2\x96\x91", "\x1b[122;3u",  "a\x1b[Bb",
    };
    for (const char* in : inputs) {
        const std::string s          = in;
        const std::vector<int> whole = decode(s);
        for (size_t cut = 1; cut < s.size(); ++cut) {
            TermKeyDecoder d;
            term_keys_reset(&d);
            std::vector<int> keys;
            term_keys_feed(&d, s.data(), cut, 100, &keys, nullptr);
            term_keys_tick(&d, 100 + TERM_ESC_TIMEOUT_MS - 1, &keys);  // not yet silence
            term_keys_feed(&d, s.data() + cut, s.size() - cut, 110, &keys, nullptr);
            term_keys_tick(&d, 110 + TERM_ESC_TIMEOUT_MS, &keys);
            EXPECT_EQ(keys, whole) << "bytes: " << show(s) << " cut after " << cut;
        }
    }
}

TEST(TermKeys, LoneEscWaitsForSilence) {
    TermKeyDecoder d;
    term_keys_reset(&d);
    std::vector<int> keys;
    term_keys_feed(&d, "\x1b", 1, 500, &keys, nullptr);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(term_keys_wait_ms(&d, 500), TERM_ESC_TIMEOUT_MS);
    EXPECT_EQ(term_keys_wait_ms(&d, 520), TERM_ESC_TIMEOUT_MS - 20);
    term_keys_tick(&d, 500 + TERM_ESC_TIMEOUT_MS - 1, &keys);
    EXPECT_TRUE(keys.empty());
    term_keys_tick(&d, 500 + TERM_ESC_TIMEOUT_MS, &keys);
    EXPECT_EQ(keys, std::vector<int>({27}));
    EXPECT_EQ(term_keys_wait_ms(&d, 600), -1);
}

TEST(TermKeys, TimeoutsSettlePartialSequences) {
    const Case cases[] = {
        {"\x1b\x1b", {27, 27}},                      // Esc pressed twice
        {"\x1b[", {}},                               // broken sequence: nothing delivered
        {"\x1b[1;5", {}},       {"\x1bO", {K(24)}},  // Alt+O
        {"\xe2\x96", {}},                            // a broken UTF-8 character
        {"\x1b\r", {27, 13}},                        // Esc then Enter, typed quickly
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes, true), c.keys) << "bytes: " << show(c.bytes);
    }
    // Before the timeout nothing of these is delivered.
    for (const char* partial : {"\x1b", "\x1b\x1b", "\x1b[", "\x1bO", "\xe2\x96"}) {
        EXPECT_EQ(decode(partial, false), std::vector<int>()) << "bytes: " << show(partial);
    }
}

TEST(TermKeys, KeysTypedAfterAnEscAreNotLost) {
    TermKeyDecoder d;
    term_keys_reset(&d);
    std::vector<int> keys;
    term_keys_feed(&d, "\x1b", 1, 0, &keys, nullptr);
    term_keys_tick(&d, 40, &keys);
    term_keys_feed(&d, "y", 1, 50, &keys, nullptr);
    EXPECT_EQ(keys, std::vector<int>({27, 'y'}));
}

}  // namespace
