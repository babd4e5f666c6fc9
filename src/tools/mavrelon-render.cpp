// mavrelon-render: renders a Julia or Mandelbrot set from the command line into the picture file
// an interactive plot with the same settings saves, or with --size into a PNG of any size.
// Status 0 done, 1 not written, 2 bad options; a --size render ended by SIGINT, SIGTERM or
// SIGHUP removes its unfinished PNG and then dies of the signal, as the shell expects.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "tools/render_options.h"
#include "tools/render_size.h"

namespace {

// Set by the signal handler, read by the render (lock-free, so safe to set from a handler).
struct RenderSignals {
    std::atomic<bool> cancel{false};
    std::atomic<int> number{0};
};
RenderSignals g_render_signals;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void on_stop_signal(int number) {
    g_render_signals.number.store(number, std::memory_order_relaxed);
    g_render_signals.cancel.store(true, std::memory_order_relaxed);
}

void catch_stop_signals(void) {
    struct sigaction action = {};
    action.sa_handler       = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int s : STOP_SIGNALS) sigaction(s, &action, nullptr);
}

// Ends the program by the signal that stopped the render, its default action restored.
[[noreturn]] void die_of_stop_signal(void) {
    const int number = g_render_signals.number.load(std::memory_order_relaxed);
    signal(number, SIG_DFL);
    raise(number);
    _exit(128 + number);
}

int render_sized_picture(const RenderOptions& options) {
    catch_stop_signals();
    std::string error;
    switch (render_size(options, &g_render_signals.cancel, &error)) {
        case RENDER_SIZE_DONE:
            return 0;
        case RENDER_SIZE_CANCELLED:
            die_of_stop_signal();
        default:
            std::fprintf(stderr, "mavrelon-render: %s\n", error.c_str());
            return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    RenderOptions options;
    std::string message;
    switch (render_parse(argc, argv, &options, &message)) {
        case RENDER_HELP:
            std::fputs(message.c_str(), stdout);
            return 0;
        case RENDER_USAGE:
            std::fprintf(stderr, "%s\n", message.c_str());
            return 2;
        default:
            break;
    }
    if (options.width > 0) return render_sized_picture(options);
    std::string error;
    if (render_picture(options, &error) != 0) {
        std::fprintf(stderr, "mavrelon-render: %s\n", error.c_str());
        return 1;
    }
    // The files are written and durable: nothing is left to do but end. The engine's worker
    // threads and the emulated machine need no orderly teardown, which would join every thread
    // in turn; the system ends them all at once.
    std::fflush(nullptr);
    _exit(0);
}
