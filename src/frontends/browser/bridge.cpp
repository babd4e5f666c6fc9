// The calls between the program and the page's script. Every call runs its script on the
// page's thread: with worker threads the program's worker waits for those that hand over data
// (a frame, the last words) and goes on at once after the others.
#include "frontends/browser/private/bridge.h"

#include <emscripten.h>

// The script inside EM_ASM names the call's arguments $0, $1, ... (it is C++ tokens made into a
// string, so the script compares with == and !=: clang-format would split === and !==).
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"

#if defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#endif

extern "C" {
// library.js: one thread only, gives control to the page (the build unwinds the call stack).
void mavrelon_js_wait(int ms);
}

#if defined(__EMSCRIPTEN_PTHREADS__)
namespace {

// With worker threads a frame goes to the page through a mailbox in the shared memory rather than
// through the build's queue of calls for the page's thread: that queue has one lock for all
// threads, which the page's thread takes (spinning, as it cannot block) right after the worker
// that holds it woke it, so on a machine whose cores all compute the page's thread spun for
// milliseconds per frame and the worker waited as long. Here the worker writes the changed box
// into the page's copy of the frame and wakes the page's thread by the flag's futex (the page
// waits on it with Atomics.waitAsync); neither side ever waits for a lock the other holds while
// it runs. The page draws the box once the flag says READY; while it draws, the worker waits
// before writing again.
enum : int32_t { MAILBOX_IDLE = 0, MAILBOX_READY = 1, MAILBOX_DRAWING = 2, MAILBOX_WRITING = 3 };
struct FrameMailbox {
    std::atomic<int32_t> state;  // the page's script reads the fields below by these offsets
    int32_t width, height;       // of the copy
    int32_t x0, y0, x1, y1;      // the box changed since the page last drew
    uint8_t* dots;               // width x height dots, as the renderer's frame
};
static_assert(sizeof(std::atomic<int32_t>) == 4 && offsetof(FrameMailbox, dots) == 28,
              "the page's script reads the mailbox by these offsets");
FrameMailbox g_mailbox = {};
int g_mailbox_ready    = -1;  // whether the page waits on the mailbox; -1 not yet asked

// Sets up the page's side once: true when the page's thread can wait on the mailbox (a browser
// or node without Atomics.waitAsync takes each frame by the synchronous call instead).
bool mailbox_ready(void) {
    if (g_mailbox_ready < 0) {
        g_mailbox_ready = MAIN_THREAD_EM_ASM_INT(
            {
                if (typeof Atomics.waitAsync != 'function') return 0;
                var at = $0 >> 2;
                function take() {
                    for (;;) {
                        var state = Atomics.load(HEAP32, at);
                        if (state == 1 && Atomics.compareExchange(HEAP32, at, 1, 2) == 1) {
                            try {
                                if (Module.mavrelonFrame)
                                    Module.mavrelonFrame(HEAP32[at + 7], HEAP32[at + 1], HEAP32[at + 2],
                                                         HEAP32[at + 3], HEAP32[at + 4],
                                                         HEAP32[at + 5] - HEAP32[at + 3],
                                                         HEAP32[at + 6] - HEAP32[at + 4]);
                            } catch (error) {
                                // Reported on its own, the page goes on taking frames.
                                setTimeout(function() { throw error; });
                            }
                            Atomics.store(HEAP32, at, 0);
                            Atomics.notify(HEAP32, at);
                            continue;
                        }
                        if (state == 1) continue;  // the worker took it back to add to it
                        var wait = Atomics.waitAsync(HEAP32, at, state);
                        if (wait.async) {
                            wait.value.then(take);
                            return;
                        }
                    }
                }
                take();
                return 1;
            },
            &g_mailbox);
    }
    return g_mailbox_ready == 1;
}

// Waits while the mailbox holds `state`.
void mailbox_wait_while(int32_t state) {
    while (g_mailbox.state.load(std::memory_order_acquire) == state)
        emscripten_futex_wait(&g_mailbox.state, static_cast<uint32_t>(state), INFINITY);
}

// Until the page has drawn what the mailbox holds.
void mailbox_flush(void) {
    if (g_mailbox_ready != 1) return;
    for (int32_t s = g_mailbox.state.load(std::memory_order_acquire); s != MAILBOX_IDLE;
         s         = g_mailbox.state.load(std::memory_order_acquire))
        mailbox_wait_while(s);
}

// The box into the page's copy; false when there is no room for a copy of this size.
bool mailbox_post(const uint8_t* rgba, int width, int height, int x, int y, int w, int h) {
    int32_t before;
    for (;;) {
        before = g_mailbox.state.load(std::memory_order_acquire);
        if (before == MAILBOX_DRAWING) {
            mailbox_wait_while(MAILBOX_DRAWING);
            continue;
        }
        if (g_mailbox.state.compare_exchange_weak(before, MAILBOX_WRITING, std::memory_order_acquire)) break;
    }
    FrameMailbox& m = g_mailbox;
    if (m.width != width || m.height != height || !m.dots) {
        std::free(m.dots);
        m.dots   = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * height * 4));
        m.width  = m.dots ? width : 0;
        m.height = m.dots ? height : 0;
        if (!m.dots) {
            m.state.store(MAILBOX_IDLE, std::memory_order_release);
            return false;
        }
        // A copy afresh: all of it is taken from the frame.
        before = MAILBOX_IDLE;
        x = 0, y = 0, w = width, h = height;
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int row = y; row < y + h; ++row)
        std::memcpy(m.dots + row * stride + x * 4, rgba + row * stride + x * 4, static_cast<size_t>(w) * 4);
    if (before == MAILBOX_READY) {
        m.x0 = std::min(m.x0, x), m.y0 = std::min(m.y0, y);
        m.x1 = std::max(m.x1, x + w), m.y1 = std::max(m.y1, y + h);
    } else {
        m.x0 = x, m.y0 = y, m.x1 = x + w, m.y1 = y + h;
    }
    m.state.store(MAILBOX_READY, std::memory_order_release);
    emscripten_futex_wake(&m.state, INT_MAX);
    return true;
}

}  // namespace
#endif

void bridge_frame(const uint8_t* rgba, int width, int height, int x, int y, int w, int h, bool wait_drawn) {
#if defined(__EMSCRIPTEN_PTHREADS__)
    if (mailbox_ready() && mailbox_post(rgba, width, height, x, y, w, h)) {
        if (wait_drawn) mailbox_flush();
        return;
    }
#else
    (void)wait_drawn;
#endif
    MAIN_THREAD_EM_ASM(
        {
            if (Module.mavrelonFrame) Module.mavrelonFrame($0, $1, $2, $3, $4, $5, $6);
        },
        rgba, width, height, x, y, w, h);
}

// Whatever the page is told next comes after the frames sent before.
void bridge_frames_drawn(void) {
#if defined(__EMSCRIPTEN_PTHREADS__)
    mailbox_flush();
#endif
}

void bridge_bell(void) {
    bridge_frames_drawn();
    MAIN_THREAD_ASYNC_EM_ASM({
        if (Module.mavrelonBell) Module.mavrelonBell();
    });
}

void bridge_stop(const char* last_words_utf8) {
    bridge_frames_drawn();
    MAIN_THREAD_EM_ASM(
        {
            if (Module.mavrelonStop) Module.mavrelonStop(UTF8ToString($0));
        },
        last_words_utf8);
}

void bridge_exit(int status) {
    bridge_frames_drawn();
    MAIN_THREAD_EM_ASM(
        {
            if (Module.mavrelonExit) Module.mavrelonExit($0);
        },
        status);
}

void bridge_storage_changed(void) {
    bridge_frames_drawn();
    MAIN_THREAD_ASYNC_EM_ASM({
        if (Module.mavrelonStorageChanged) Module.mavrelonStorageChanged();
    });
}

void bridge_wait(int ms) {
#if defined(__EMSCRIPTEN_PTHREADS__)
    (void)ms;  // the worker blocks on its condition variable instead
#else
    mavrelon_js_wait(ms);
#endif
}

void bridge_wake(void) {
#if !defined(__EMSCRIPTEN_PTHREADS__)
    EM_ASM({
        if (Module.mavrelonWaker) Module.mavrelonWaker();
    });
#endif
}

bool bridge_bench_requested(void) {
    return MAIN_THREAD_EM_ASM_INT({ return Module.mavrelonBench ? 1 : 0; }) != 0;
}

void bridge_bench_result(const char* json) {
    MAIN_THREAD_EM_ASM(
        {
            if (Module.mavrelonBenchResult) Module.mavrelonBenchResult(UTF8ToString($0));
        },
        json);
}
