// A render that takes minutes (degree 50, a deep limit, the largest poster), started in a child
// process, and the wait until its rows are under way: for the tests that end it with a signal.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

// The child renders into `png`; its core files are off, so a signal that dumps core leaves none.
inline pid_t long_render_start(const std::string& tool, const std::string& png) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const struct rlimit core = {0, 0};
    setrlimit(RLIMIT_CORE, &core);
    execl(tool.c_str(), tool.c_str(), "--kind", "mandelbrot", "--degree", "50", "--x=-1.5:1.5",
          "--y=-1.2:1.2", "--m", "100", "--k", "5000", "--mode", "16", "--size", "16384x16384", "--threads",
          "2", "--quiet", "--png", png.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// The rows are under way once the PNG's header is in the new file beside the target; false when
// that did not happen within 20 seconds.
inline bool long_render_started(const std::string& png) {
    namespace fs              = std::filesystem;
    const std::string started = png + ".new0";
    const auto begun          = [&] {
        std::error_code ec;
        return fs::exists(started, ec) && fs::file_size(started, ec) > 0;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!begun() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return begun();
}
