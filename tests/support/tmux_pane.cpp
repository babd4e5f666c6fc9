// The tmux pane driver of the end-to-end tests.
#include "support/tmux_pane.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/headless.h"

// Runs a program in a detached tmux pane of fixed size and lets a test type to it and read back
// what the pane shows. A start writes a shell script into a temporary directory and launches it in
// the pane; the script leaves behind files with the program's pid and the terminal settings, which
// later calls poll for. Every tmux action is a shell command, so text passed through is quoted
// first. Captures come back as text, and the parsing functions turn their escape sequences into
// cells with colours. A start must come before the other pane calls, and a stop ends the server
// and removes the directory.
std::string sh_quote(const std::string& s) {
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string run_command(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    // When the pipe cannot be opened, the result is empty and *status stays untouched, so a caller
    // that reads the status must set it beforehand.
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = ::pclose(p);
    // This is the raw wait status from pclose, to be taken apart with WIFEXITED and WEXITSTATUS,
    // not the exit code itself.
    if (status != nullptr) *status = st;
    return out;
}

// A file that cannot be opened reads as empty. The polling in settings_after and program_pid
// relies on this to treat missing and still empty files alike.
std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string mavrelon_binary(void) { return std::string(MAVRELON_BIN_DIR) + "/mavrelon"; }

// Returns an empty string on success, otherwise the reason the pane could not be started.
std::string TmuxPane::start(const TmuxPaneOptions& options) {
    const std::string bin = mavrelon_binary();
    struct stat st;
    if (::stat(bin.c_str(), &st) != 0) return "no " + bin + ": the mavrelon target was not built";
    if (run_command("command -v tmux").empty())
        return "tmux is not installed (scripts/install-deps.sh installs it)";
    try {
        dir_ = test_temp_dir(options.dir_prefix).string();
    } catch (const std::exception& e) {
        return e.what();
    }
    wait_ms_ = options.wait_ms;
    // The process id names the server: each test runs in a process of its own.
    socket_ = std::string(options.dir_prefix) + "-" + std::to_string(::getpid());
    // The pane runs a script: note the terminal settings, run the program under its own pid
    // file, report its status, note the settings again, and stay for capture-pane.
    const std::string script = dir_ + "/run.sh";
    // Both forms write their own pid and then exec the program, which keeps that pid. The perl
    // form first moves into a new process group and makes it the terminal's foreground group.
    // SIGTTOU is ignored meanwhile because tcsetpgrp from a background group would stop the
    // process, and restored because an ignored signal stays ignored across exec.
    const std::string launch =
        options.own_group ? "perl -MPOSIX -e '$SIG{TTOU} = \"IGNORE\"; setpgid(0, 0); tcsetpgrp(0, $$); "
                            "$SIG{TTOU} = \"DEFAULT\"; open(my $f, \">\", \"mavrelon.pid\"); print $f $$; "
                            "close($f); exec { $ARGV[0] } @ARGV' "
                          : "sh -c 'echo $$ > mavrelon.pid; exec \"$0\"' ";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // tmux runs it. The rename from after.tmp makes after.txt appear with its full content, since
    // settings_after accepts the first non-empty read.
    std::ofstream(script) << "cd " << sh_quote(dir_) << "\n"
                          << "ulimit -c 0\n"
                          << "stty -a > before.txt\n"
                          << (options.term[0] != '\0' ? "TERM=" + sh_quote(options.term) + " " : "") << launch
                          << sh_quote(bin) << "\n"
                          << "echo \"STATUS=$?\"\n"
                          << "stty -a > after.tmp && mv after.tmp after.txt\n"
                          << "exec sleep 600\n";
    const std::string env  = options.env[0] != '\0' ? std::string("-e ") + options.env + " " : "";
    const std::string rows = std::to_string(options.rows);
    tmux("-f /dev/null new-session -d -x 80 -y " + rows + " " + env + sh_quote("sh " + script));
    // Set before the size check, so that stop still kills the server when that check fails.
    started_ = true;
    tmux("set -s escape-time 0");
    // tmux's error output is merged into the result, so a server that did not start fails this
    // comparison as well as a wrong size does.
    if (tmux("display -p -t 0 '#{pane_width}x#{pane_height}'") != "80x" + rows + "\n") {
        return "tmux could not start an 80 x " + rows + " pane";
    }
    return "";
}

// Can be called again, or after a failed start: the flag and the emptied path make the second call
// do nothing.
void TmuxPane::stop(void) {
    if (started_) tmux("kill-server");
    started_ = false;
    if (!dir_.empty()) run_command("rm -rf " + sh_quote(dir_));
    dir_.clear();
}

bool TmuxPane::resize(int cols, int rows) {
    tmux("resize-window -t 0 -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    std::string tty = tmux("display -p -t 0 '#{pane_tty}'");
    if (!tty.empty() && tty.back() == '\n') tty.pop_back();
    const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool sized = false;
    // Polls the pane's terminal for up to about 5 seconds until the kernel reports the new size,
    // so that a true result means a program in the pane can already read it.
    for (int waited = 0; waited < 5000 && !sized; waited += 10) {
        struct winsize ws = {};
        sized             = ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col == cols && ws.ws_row == rows;
        if (!sized) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    return sized;
}

std::string TmuxPane::tmux(const std::string& args) {
    return run_command("tmux -L " + socket_ + " " + args + " 2>&1");
}

// Returns the byte length of the symbol starting at i, or 0. The UTF-8 ranges are U+2580 to U+259F
// (3 bytes) and U+1FB00 to U+1FB3B (4 bytes).
size_t pane_block_symbol_at(const std::string& s, size_t i) {
    if (i + 2 < s.size() && s.compare(i, 2, "\xe2\x96") == 0 && uint8_t(s[i + 2]) >= 0x80 &&
        uint8_t(s[i + 2]) <= 0x9F)
        return 3;
    if (i + 3 < s.size() && s.compare(i, 3, "\xf0\x9f\xac") == 0 && uint8_t(s[i + 3]) >= 0x80 &&
        uint8_t(s[i + 3]) <= 0xBB)
        return 4;
    return 0;
}

bool pane_shows_block_symbols(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (pane_block_symbol_at(s, i) != 0) return true;
    return false;
}

std::vector<std::vector<PaneCell>> pane_cells(const std::string& capture) {
    std::vector<std::vector<PaneCell>> rows;
    std::istringstream in(capture);
    for (std::string line; std::getline(in, line);) {
        // Colours start at the default on each line and are not carried over from the previous
        // one. They are coded as "d" for default, "aN" for the 16 basic colours, "cN" for a
        // palette index and "r,g,b" for direct colour.
        std::string fg = "d", bg = "d";
        std::vector<PaneCell> row;
        for (size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                const size_t m = line.find('m', i);
                if (m == std::string::npos) break;
                std::vector<int> ps;
                std::stringstream params(line.substr(i + 2, m - i - 2));
                for (std::string p; std::getline(params, p, ';');) ps.push_back(std::atoi(p.c_str()));
                // A sequence without parameters means a reset, the same as 0.
                if (ps.empty()) ps.push_back(0);
                for (size_t k = 0; k < ps.size(); ++k) {
                    const int p = ps[k];
                    if (p == 0)
                        fg = bg = "d";
                    else if (p == 39)
                        fg = "d";
                    else if (p == 49)
                        bg = "d";
                    else if ((p == 38 || p == 48) && k + 4 < ps.size() && ps[k + 1] == 2) {
                        (p == 38 ? fg : bg) = std::to_string(ps[k + 2]) + "," + std::to_string(ps[k + 3]) +
                                              "," + std::to_string(ps[k + 4]);
                        k += 4;
                    } else if ((p == 38 || p == 48) && k + 2 < ps.size() && ps[k + 1] == 5) {
                        (p == 38 ? fg : bg) = "c" + std::to_string(ps[k + 2]);
                        // Skips the colour's own parameters: in 38;5;31 the 31 would otherwise be
                        // read as a basic foreground colour and turn "c31" into "a1".
                        k += 2;
                    } else if (p >= 30 && p <= 37)
                        fg = "a" + std::to_string(p - 30);
                    else if (p >= 90 && p <= 97)
                        fg = "a" + std::to_string(p - 90 + 8);
                    else if (p >= 40 && p <= 47)
                        bg = "a" + std::to_string(p - 40);
                    else if (p >= 100 && p <= 107)
                        bg = "a" + std::to_string(p - 100 + 8);
                }
                i = m + 1;
                continue;
            }
            const unsigned char b = static_cast<unsigned char>(line[i]);
            // The lead byte gives the character's length, so 0xE2 takes 3 bytes. Each character
            // becomes one cell, whatever its display width.
            const size_t len      = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            const std::string ch  = line.substr(i, len);
            // A blank's foreground shows nowhere.
            row.push_back({ch, ch == " " ? "-" : fg, bg});
            i += len;
        }
        rows.push_back(row);
    }
    return rows;
}

// Waits for five captures in a row equal to the one before, 50 ms apart. After 200 rounds it
// returns the latest capture even if the screen is still changing. The -N flag keeps trailing
// blanks, so their backgrounds reach pane_cells.
std::string TmuxPane::settled_capture(void) {
    std::string last = tmux("capture-pane -p -e -N -t 0");
    for (int i = 0, same = 0; i < 200 && same < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string now = tmux("capture-pane -p -e -N -t 0");
        same                  = now == last ? same + 1 : 0;
        last                  = now;
    }
    return last;
}

std::string TmuxPane::screen(void) { return tmux("capture-pane -p -t 0"); }

// A negative ms means the wait set at start. Only the sleeps are counted, so the real wait is
// longer by the time the captures take. A timeout records a test failure without ending the test,
// and the caller gets false.
bool TmuxPane::wait_for(const std::string& text, int ms) {
    if (ms < 0) ms = wait_ms_;
    std::string s;
    for (int waited = 0; waited < ms; waited += 25) {
        s = screen();
        if (s.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "no \"" << text << "\" on the screen:\n" << s;
    return false;
}

// Succeeds at once if the text has not appeared yet, so wait for it to show before waiting for it
// to go.
bool TmuxPane::wait_gone(const std::string& text, int ms) {
    if (ms < 0) ms = wait_ms_;
    std::string s;
    for (int waited = 0; waited < ms; waited += 25) {
        s = screen();
        if (s.find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "\"" << text << "\" stays on the screen:\n" << s;
    return false;
}

// The names reach the shell unquoted, so several separated by spaces are sent as separate keys.
void TmuxPane::keys(const std::string& key_names) { tmux("send-keys -t 0 " + key_names); }
// "--" ends the flags: text such as "-2" would otherwise be read as one.
void TmuxPane::type(const std::string& text) { tmux("send-keys -t 0 -l -- " + sh_quote(text)); }
void TmuxPane::answer(const std::string& text) {
    type(text);
    // Enter has to go through keys, since type sends literally and would enter the word.
    keys("Enter");
}

std::string TmuxPane::settings_after(void) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms_);
    std::string s    = read_whole_file(file("after.txt"));
    while (s.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s = read_whole_file(file("after.txt"));
    }
    if (s.empty()) ADD_FAILURE() << "no after.txt: the pane's script did not note the settings after the end";
    return s;
}

// Tries for about 2 seconds and then returns -1. Check for that before passing the result to kill,
// where -1 addresses every process the caller may signal.
int TmuxPane::program_pid(void) {
    for (int i = 0; i < 200; ++i) {
        const std::string s = read_whole_file(file("mavrelon.pid"));
        if (!s.empty()) return std::atoi(s.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}
