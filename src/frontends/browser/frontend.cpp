// The browser front end: the emulated PC on a web page. Frames go to the page's canvas, keys
// come from the page's key events, pauses and waits let the page run meanwhile.
// Two builds share this file. With worker threads (a page that is cross-origin isolated) the
// program runs on a worker of its own and blocks on a condition variable for keys; the page's
// thread only draws and queues keys. Without them everything shares the page's one thread,
// and a wait hands control back to the page (the build saves and restores the call stack
// around it), at least every YIELD_MS while a picture is computed so that it shows and ESC works.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "frontends/browser/browser.h"
#include "frontends/browser/private/bridge.h"
#include "machine/frontend_kit.h"
#include "frontends/render/render.h"

namespace {

constexpr double FRAME_MS = 1000.0 / KIT_FRAMES_PER_SECOND;  // the page's clock counts fractions
#if !defined(__EMSCRIPTEN_PTHREADS__)
constexpr double YIELD_MS = 50.0;  // one thread: the page runs at least this often
#endif

struct KeyQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<int> codes;  // typed on the page, not yet fed to the machine
    bool restart;           // the page asked for a new start after the program ended
};
KeyQueue& keys() {
    static KeyQueue q;
    return q;
}

struct Browser {
    bool started;
    RenderState render;  // the frame as the page shows it
    double last_frame_ms;
    double last_yield_ms;
    bool frame_unpainted;  // one thread: a frame went to the canvas since the page last ran
};
Browser g_browser = {};

// Moves the keys typed on the page into the machine's keyboard; true when there were some.
bool drain_keys(void) {
    std::deque<int> got;
    {
        std::lock_guard<std::mutex> hold(keys().lock);
        got.swap(keys().codes);
    }
    for (int code : got) pc_key_feed_code(code);
    return !got.empty();
}

// Waits until a key is queued or `ms` milliseconds have passed (ms < 0: no limit). Keys stay
// queued. Without worker threads the page runs meanwhile (and queues the keys).
void wait_for_keys(double ms) {
#if defined(__EMSCRIPTEN_PTHREADS__)
    std::unique_lock<std::mutex> hold(keys().lock);
    auto ready = [] { return !keys().codes.empty() || keys().restart; };
    if (ms < 0)
        keys().arrived.wait(hold, ready);
    else
        keys().arrived.wait_for(hold, std::chrono::duration<double, std::milli>(ms), ready);
#else
    {
        std::lock_guard<std::mutex> hold(keys().lock);
        if (!keys().codes.empty() || keys().restart) return;
    }
    bridge_wait(ms < 0 ? -1 : int(ms + 0.999));
    g_browser.last_yield_ms   = emscripten_get_now();
    g_browser.frame_unpainted = false;
#endif
}

// One thread: lets the page handle its events and paint when it has waited long enough.
void maybe_yield(double now) {
#if !defined(__EMSCRIPTEN_PTHREADS__)
    const double since = now - g_browser.last_yield_ms;
    if (since >= YIELD_MS || (g_browser.frame_unpainted && since >= FRAME_MS)) {
        bridge_wait(0);
        g_browser.last_yield_ms   = emscripten_get_now();
        g_browser.frame_unpainted = false;
    }
#else
    (void)now;
#endif
}

// ---------------------------------------------------------------------------------------------
// The front-end table.
// ---------------------------------------------------------------------------------------------
int frontend_start(void) {
    g_browser.started = true;
    render_reset(&g_browser.render);
    g_browser.last_frame_ms   = 0;
    g_browser.last_yield_ms   = emscripten_get_now();
    g_browser.frame_unpainted = false;
    {
        std::lock_guard<std::mutex> hold(keys().lock);
        keys().restart = false;
    }
    return 0;
}

// Hands the page what changed of the frame: the box around the rectangles the renderer drew.
void send_frame(bool wait_drawn) {
    const RenderState& r = g_browser.render;
    if (r.dirty.empty()) return;
    int x0 = r.frame.width, y0 = r.frame.height, x1 = 0, y1 = 0;
    for (const RenderRect& d : r.dirty) {
        x0 = std::min(x0, d.x);
        y0 = std::min(y0, d.y);
        x1 = std::max(x1, d.x + d.w);
        y1 = std::max(y1, d.y + d.h);
    }
    if (x1 <= x0 || y1 <= y0) return;
    bridge_frame(reinterpret_cast<const uint8_t*>(r.frame.dots.data()), r.frame.width, r.frame.height, x0, y0,
                 x1 - x0, y1 - y0, wait_drawn);
    g_browser.frame_unpainted = true;
}

void frontend_present(bool force) {
    if (!g_browser.started) return;
    const double now = emscripten_get_now();
    if (force || now - g_browser.last_frame_ms >= FRAME_MS) {
        if (render_update(&g_browser.render, render_screen_from_pc(), uint64_t(now))) send_frame(force);
        kit_clear_marks();
        g_browser.last_frame_ms = now;
    }
    maybe_yield(now);
}

// Milliseconds until the blinking cursor or characters change the frame; -1 when nothing blinks.
double next_blink_ms(void) { return render_next_blink_ms(&g_browser.render, uint64_t(emscripten_get_now())); }

bool frontend_poll_input(int timeout_ms) {
    if (!g_browser.started) return false;
    if (drain_keys()) return true;
    if (timeout_ms == 0) {
        maybe_yield(emscripten_get_now());
        drain_keys();
        return true;
    }
    // While waiting, the cursor goes on blinking.
    const double until = emscripten_get_now() + timeout_ms;
    for (;;) {
        double left = timeout_ms < 0 ? -1.0 : until - emscripten_get_now();
        if (timeout_ms >= 0 && left <= 0) return true;
        const double blink   = next_blink_ms();
        const bool for_blink = kit_sooner(left, blink) != left;
        wait_for_keys(for_blink ? std::max(1.0, blink) : left);
        if (drain_keys()) return true;
        if (for_blink) frontend_present(true);
    }
}

void frontend_bell(void) {
    if (g_browser.started) bridge_bell();
}

void frontend_pause(uint32_t microseconds) {
    if (!g_browser.started) return;
    // What was drawn before the pause is what the pause is for (a message, an effect's step).
    frontend_present(microseconds >= FRAME_MS * 1000.0);
    const double until = emscripten_get_now() + microseconds / 1000.0;
    for (;;) {
        const double now = emscripten_get_now();
        if (now >= until) break;
#if defined(__EMSCRIPTEN_PTHREADS__)
        // A key does not end a pause: it waits in the queue (the condition variable may wake
        // early; the loop goes on to the end).
        std::unique_lock<std::mutex> hold(keys().lock);
        keys().arrived.wait_for(hold, std::chrono::duration<double, std::milli>(until - now));
#else
        // Short pauses are too short for a timer: the page runs when one is due anyway.
        if (until - now < 4.0) {
            maybe_yield(now);
            continue;
        }
        bridge_wait(int(until - now));
        g_browser.last_yield_ms   = emscripten_get_now();
        g_browser.frame_unpainted = false;
#endif
    }
    drain_keys();
}

void frontend_stop(const std::string& last_words) {
    if (!g_browser.started) return;
    g_browser.started = false;
    // The program's last words as the page shows them.
    bridge_stop(kit_last_words(last_words).c_str());
}

}  // namespace

void browser_key_push(int key_code) {
    {
        std::lock_guard<std::mutex> hold(keys().lock);
        keys().codes.push_back(key_code);
    }
    keys().arrived.notify_all();
    bridge_wake();
}

void browser_wait_restart(void) {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(keys().lock);
            keys().codes.clear();  // keys typed while the page showed the farewell
            if (keys().restart) {
                keys().restart = false;
                return;
            }
        }
#if defined(__EMSCRIPTEN_PTHREADS__)
        std::unique_lock<std::mutex> hold(keys().lock);
        keys().arrived.wait(hold, [] { return keys().restart || !keys().codes.empty(); });
#else
        bridge_wait(-1);
#endif
    }
}

void browser_request_restart(void) {
    {
        std::lock_guard<std::mutex> hold(keys().lock);
        keys().restart = true;
    }
    keys().arrived.notify_all();
    bridge_wake();
}

const PcFrontEnd pc_frontend_browser = {
    .name       = "browser",
    .start      = frontend_start,
    .present    = frontend_present,
    .poll_input = frontend_poll_input,
    .bell       = frontend_bell,
    .pause      = frontend_pause,
    .stop       = frontend_stop,
};
