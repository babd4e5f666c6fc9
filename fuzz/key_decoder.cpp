// Fuzz target: the terminal key decoder under any bytes and any timing. Raw inputs check that
// only key codes of the PC keyboard come out; scripted inputs (whole key sequences, printable
// characters and broken sequences, fed in random pieces at random times) also check that every
// whole sequence gives its key and a broken one gives no character at all.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontends/terminal/terminal.h"
#include "support/fuzz_machine.h"

namespace {

// Scan codes of the extended keys a PC keyboard can deliver (Alt with Esc, Backspace, Enter and
// Tab, Shift-Tab and Ctrl-Tab, Alt letters and digits, function and cursor keys with their Shift,
// Ctrl and Alt forms).
constexpr uint8_t kScanRanges[][2] = {
    // first last
    {1, 1},     {14, 15},   {16, 25},   {28, 28},   {30, 38},   {44, 50},   {59, 68},
    {71, 73},   {75, 75},   {77, 77},   {79, 83},   {84, 113},  {115, 141}, {145, 148},
    {151, 153}, {155, 155}, {157, 157}, {159, 163}, {165, 165},
};
static_assert(sizeof kScanRanges / sizeof kScanRanges[0] == 19);

bool key_allowed(int key) {
    if (key >= 1 && key <= 255) {
        return true;
    }
    for (const auto& r : kScanRanges) {
        if (key >= 256 + r[0] && key <= 256 + r[1]) {
            return true;
        }
    }
    return false;
}

// Whole sequences and the key each one is (ORDER: none).
struct KnownKey {
    const char* bytes;
    int key;
};
constexpr KnownKey kKnown[] = {
    // bytes            key
    {"\x1b[A", 328},
    {"\x1b[B", 336},
    {"\x1b[C", 333},
    {"\x1b[D", 331},
    {"\x1bOA", 328},
    {"\x1bOD", 331},
    {"\x1b[H", 327},
    {"\x1b[F", 335},
    {"\x1b[1~", 327},
    {"\x1b[4~", 335},
    {"\x1b[2~", 338},
    {"\x1b[3~", 339},
    {"\x1b[5~", 329},
    {"\x1b[6~", 337},
    {"\x1bOP", 315},
    {"\x1bOQ", 316},
    {"\x1b[11~", 315},
    {"\x1b[12~", 316},
    {"\x1b[[A", 315},
    {"\x1b[[B", 316},
    {"\x1b[14~", 318},
    {"\x1b[15~", 319},
    {"\x1b[Z", 0x10F},
    {"\x1b[1;5F", 373},
    {"\x1b[1;5H", 375},
    {"\x1b[1;2P", 256 + 84},
    {"\x1bz", 300},
    {"\x1b"
     "E",
     0x112},
    {"\x1b[122;3u", 300},
    {"\x1b[27;3;122~", 300},
    {"\x1b[13u", 13},
    {"\x7f", 8},
    {"\r", 13},
    {"\t", 9},
    {"\n", 10},
    {"\x08", 8},
    {"\xc3\xa9", 0x82},
    {"\xe2\x96\x88", 0xDB},
    {"\x1b[57399u", '0'},
    {"\x1bOM", 13},
};
constexpr int kKnownCount = sizeof kKnown / sizeof kKnown[0];
static_assert(kKnownCount == 40);

// Starts of sequences that never complete: each gives no key (an ESC O prefix may give Alt-O).
constexpr const char* kBroken[] = {
    "\x1b[",     "\x1b[1", "\x1b[1;",   "\x1b[1;5", "\x1b[12", "\x1b[[",
    "\x1b[27;3", "\x1b[?", "\x1b[>0;1", "\x1bO1",   "\x1bO",   "\x1b[122;3",
};
constexpr int kBrokenCount = sizeof kBroken / sizeof kBroken[0];
static_assert(kBrokenCount == 12);

struct Run {
    TermKeyDecoder d{};
    uint64_t now = 1000;
    std::vector<int> keys;
    std::vector<std::string> replies;
    std::string log;
};

[[noreturn]] void fail(const Run& run, const char* what) {
    std::fprintf(stderr, "key_decoder: %s\nfeeds:\n%s\nkeys:", what, run.log.c_str());
    for (int k : run.keys) {
        std::fprintf(stderr, " %d", k);
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

void feed(Run& run, const std::string& bytes) {
    char line[64];
    std::snprintf(line, sizeof line, "t=%llu:", static_cast<unsigned long long>(run.now));
    run.log += line;
    for (unsigned char c : bytes) {
        std::snprintf(line, sizeof line, " %02X", c);
        run.log += line;
    }
    run.log += "\n";
    term_keys_feed(&run.d, bytes.data(), bytes.size(), run.now, &run.keys, &run.replies);
}

void tick(Run& run) {
    const int wait = term_keys_wait_ms(&run.d, run.now);
    if (wait < -1 || wait > TERM_ESC_TIMEOUT_MS) {
        fail(run, "wait time outside -1 to the Esc timeout");
    }
    term_keys_tick(&run.d, run.now, &run.keys);
}

void check_allowed(const Run& run) {
    for (int k : run.keys) {
        if (!key_allowed(k)) {
            fail(run, "a key code the PC keyboard cannot deliver");
        }
    }
}

// Any bytes at any time: pieces of 1 to 16 bytes, 0 to 63 ms apart, ticks in between.
void run_raw(FuzzInput& in) {
    Run run;
    term_keys_reset(&run.d);
    run.d.expect_replies = (in.byte() & 1) != 0;
    while (!in.done()) {
        const uint8_t ctl = in.byte();
        run.now += ctl & 63;
        if (ctl & 64) {
            tick(run);
        }
        const size_t n = 1 + (in.byte() & 15);
        std::string bytes;
        for (size_t k = 0; k < n && !in.done(); ++k) {
            bytes.push_back(static_cast<char>(in.byte()));
        }
        feed(run, bytes);
    }
    run.now += TERM_ESC_TIMEOUT_MS;
    tick(run);
    check_allowed(run);
    if (!run.d.pending.empty()) {
        fail(run, "bytes still pending after the Esc timeout");
    }
}

// Replies a terminal sends to the program's queries: never keys while replies are expected.
constexpr const char* kReplies[] = {
    "\x1bP>|tmux 3.3a\x1b\\", "\x1b]11;rgb:0000/0000/0000\x07", "\x1b[?62;4;22c", "\x1b[12;40R",
    "\x1b_Gi=31;OK\x1b\\",
};
constexpr int kReplyCount = sizeof kReplies / sizeof kReplies[0];
static_assert(kReplyCount == 5);

// A script of tokens with the keys they must give.
void run_script(FuzzInput& in) {
    Run run;
    term_keys_reset(&run.d);
    run.d.expect_replies = (in.byte() & 1) != 0;
    std::vector<int> expected;
    while (!in.done()) {
        const uint8_t t = in.byte();
        std::string bytes;
        bool broken = false;
        bool settle = false;  // the token must stand alone: the user paused after it
        if (t < 96) {
            const KnownKey& k = kKnown[t % kKnownCount];
            bytes             = k.bytes;
            expected.push_back(k.key);
            settle = bytes.size() > 1 && bytes[0] == '\x1b' && bytes.size() == 2;
        } else if (t < 176) {
            const char c = static_cast<char>(32 + (t - 96) % 95);
            bytes.assign(1, c);
            expected.push_back(c);
        } else if (t < 200) {
            bytes = "\x1b";  // Esc pressed alone
            expected.push_back(27);
            settle = true;
        } else if (t < 216 && run.d.expect_replies) {
            bytes = kReplies[t % kReplyCount];  // gives no key at all
        } else {
            bytes  = kBroken[t % kBrokenCount];
            broken = true;
            settle = true;
        }
        // The token in random pieces, each less than the Esc timeout after the one before.
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t n = 1 + in.byte() % bytes.size();
            feed(run, bytes.substr(at, n));
            at += n;
            run.now += in.byte() % TERM_ESC_TIMEOUT_MS;
            if (run.now < run.d.last_ms + TERM_ESC_TIMEOUT_MS) {
                tick(run);
            }
        }
        if (settle) {
            run.now = run.d.last_ms + TERM_ESC_TIMEOUT_MS + (in.byte() & 15);
            tick(run);
            if (!run.d.pending.empty()) {
                fail(run, "a settled token left bytes pending");
            }
        }
        if (broken) {
            // Nothing may come of it, except Alt-O for an "Esc O" the user really typed.
            const size_t have = expected.size();
            if (run.keys.size() > have) {
                if (run.keys.size() != have + 1 || bytes != "\x1bO" || run.keys.back() != 256 + 24) {
                    fail(run, "a broken sequence gave a key");
                }
                expected.push_back(256 + 24);
            }
        }
    }
    run.now += TERM_ESC_TIMEOUT_MS;
    tick(run);
    check_allowed(run);
    if (run.keys != expected) {
        std::string want;
        for (int k : expected) {
            want += " " + std::to_string(k);
        }
        run.log += "expected:" + want + "\n";
        fail(run, "the keys differ from the script");
    }
}

}  // namespace

// First byte: even runs raw bytes, odd runs a script.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    if (in.byte() & 1) {
        run_script(in);
    } else {
        run_raw(in);
    }
    return 0;
}
