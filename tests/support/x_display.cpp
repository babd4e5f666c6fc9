// The virtual X display of the real-terminal tests.
#include "support/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/tmux_pane.h"

namespace {

// Starts a private X server, runs a client on it, sends it keys and pointer moves, and decodes
// screen dumps into pixels. XDisplay::start learns the display number from a pipe the server
// writes to; launch, the input calls and shot all pass that number on in DISPLAY, so start has to
// come first. Both processes are made by spawn in groups of their own, which lets end() stop each
// with its children. shot hands the dump to xwd_decode, which reads its header through card32,
// most significant byte first.
uint32_t card32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

// The value of a colour channel under `mask`, scaled to 0-255.
uint32_t channel(uint32_t pixel, uint32_t mask) {
    // Without this the search for the lowest set bit below would never find one.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    // The largest value the channel can hold. For mask 0x00FF00 shift is 8 and max 255, so pixel
    // 0x123456 gives 0x34; narrower channels are stretched so that their maximum becomes 255.
    const uint32_t max = mask >> shift;
    return ((pixel & mask) >> shift) * 255u / max;
}

// Forks and runs `argv` with the environment `env`; `keep_fd` stays open in the child.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep_fd) {
    // The pointer lists are built before the fork and borrow the strings of `argv` and `env`,
    // which outlive the exec. Each list ends with the null pointer that exec requires.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    // Set on both sides so that the group exists before either goes on; otherwise end() could
    // signal a group not made yet.
    if (pid > 0) ::setpgid(pid, pid);  // as the child does: whichever comes first
    // Returns in the parent, with -1 if the fork failed. A failed exec does not show here: the
    // child then exits with 127.
    if (pid != 0) return pid;
    // The child: its own process group (stopped as a whole), quiet, and nothing else open.
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // Inherited descriptors would keep the test's files and pipes open for as long as the child
    // lives. A keep_fd of -1 matches none, so all from 3 to 1023 are closed.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) ::close(fd);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

void end(pid_t* pid) {
    // This guard matters because kill gives 0 and -1 special meanings: -1 would signal every
    // process the user may signal.
    if (*pid <= 0) return;
    ::kill(-*pid, SIGTERM);
    ::kill(*pid, SIGTERM);
    // Allows about 1 s for a normal end, reaping the child as soon as it exits, before SIGKILL and
    // a blocking wait. *pid becomes -1 either way, so a second call does nothing.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(*pid, nullptr, WNOHANG) == *pid) {
            *pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-*pid, SIGKILL);
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    *pid = -1;
}

}  // namespace

std::string xwd_decode(const std::string& d, XShot* out) {
    // The fixed header fields take 100 bytes, so this check covers all the card32 reads below.
    if (d.size() < 100) return "the window dump is " + std::to_string(d.size()) + " bytes long";
    const uint32_t header = card32(d, 0), version = card32(d, 4), format = card32(d, 8);
    const uint32_t w = card32(d, 16), h = card32(d, 20), order = card32(d, 28), bpp = card32(d, 44);
    const uint32_t line = card32(d, 48), rmask = card32(d, 56), gmask = card32(d, 60), bmask = card32(d, 64);
    const uint32_t ncolours = card32(d, 76);
    if (version != 7 || format != 2) return "not a ZPixmap window dump of version 7";
    if (bpp != 24 && bpp != 32) return "a window dump of " + std::to_string(bpp) + " bits a pixel";
    // The pixels follow the header, whose size the dump itself gives, and a colour table of 12
    // bytes an entry.
    const size_t data = size_t(header) + size_t(ncolours) * 12;
    // The size limits also bound the memory asked for below. `out` is first written after this
    // check, so an error leaves it as it was.
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || d.size() < data + size_t(line) * h)
        return "a window dump cut short";
    out->width  = int(w);
    out->height = int(h);
    out->px.resize(size_t(w) * h);
    const size_t bytes = bpp / 8;
    for (uint32_t y = 0; y < h; ++y) {
        const char* row = d.data() + data + size_t(y) * line;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t p = 0;
            for (size_t k = 0; k < bytes; ++k) {
                const uint32_t b = uint8_t(row[x * bytes + k]);
                // Byte order 0 puts the least significant byte first: 56 34 12 00 gives
                // 0x00123456. In the other order the first byte gets the highest shift.
                p |= order == 0 ? b << (8 * k) : b << (8 * (bytes - 1 - k));
            }
            out->px[size_t(y) * w + x] = channel(p, rmask) << 16 | channel(p, gmask) << 8 | channel(p, bmask);
        }
    }
    return "";
}

std::string XDisplay::start(int width, int height) {
    for (const char* tool : {"Xvfb", "xwd", "xdotool"})
        if (run_command(std::string("command -v ") + tool).empty())
            return std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
    int fds[2];
    if (::pipe(fds) != 0) return std::string("no pipe: ") + std::strerror(errno);
    // -displayfd: the server takes the first free display number and writes it to the pipe.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* path         = std::getenv("PATH");
    // The pipe's write end has to stay open in the server, under the same number as in its
    // arguments, hence keep_fd. The parent closes its own copy next, so that a server that dies
    // shows as end of file on the read end.
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                     "-noreset"},
                    {std::string("PATH=") + (path ? path : "/usr/bin:/bin")}, fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The number may arrive in pieces, and the newline marks it complete: "1" alone could be the
    // start of "12".
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd pfd = {fds[0], POLLIN, 0};
        // The short poll timeout lets the loop look at the deadline about ten times a second while
        // nothing arrives.
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        end(&server_);
        return "Xvfb did not start (no display number within 10 s)";
    }
    display_ = std::atoi(number.c_str());
    return "";
}

std::string XDisplay::launch(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    if (display_ < 0) return "no display";
    // Looked up beforehand because spawn cannot report a program that is missing.
    if (run_command("command -v " + sh_quote(argv[0])).empty())
        return argv[0] + " is not installed (scripts/install-deps.sh installs it)";
    std::vector<std::string> e = env;
    // DISPLAY is added to the given environment; the client gets nothing else from the test's own.
    e.push_back("DISPLAY=:" + std::to_string(display_));
    client_ = spawn(argv, e, -1);
    if (client_ < 0) return std::string("cannot start ") + argv[0];
    return "";
}

// waitpid gives 0 while the child still runs. Once it has ended, the call that notices also reaps
// it, and later calls get an error, so the answer stays false.
bool XDisplay::client_running(void) { return client_ > 0 && ::waitpid(client_, nullptr, WNOHANG) == 0; }

std::string XDisplay::xrun(const std::string& command) {
    return run_command("DISPLAY=:" + std::to_string(display_) + " " + command + " 2>/dev/null");
}

std::string XDisplay::shot(XShot* out) {
    // Error output is dropped by xrun, so a failed xwd shows as an empty dump, which xwd_decode
    // reports as 0 bytes long.
    const std::string dump = xrun("xwd -root -silent");
    return xwd_decode(dump, out);
}

void XDisplay::type(const std::string& text) { xrun("xdotool type --delay 30 " + sh_quote(text)); }
void XDisplay::key(const std::string& name) { xrun("xdotool key " + sh_quote(name)); }
void XDisplay::pointer_to(int x, int y) {
    xrun("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
}

void XDisplay::stop(void) {
    // The client ends while its server is still there. display_ then goes back to -1, which makes
    // launch refuse until start has run again.
    end(&client_);
    end(&server_);
    display_ = -1;
}
