// The calls between the program and the page's script. Every call runs its script on the
// page's thread: with worker threads the program's worker waits for those that hand over data
// (a frame, the last words) and goes on at once after the others.
#include "frontends/browser/private/bridge.h"

#include <emscripten.h>

// The script inside EM_ASM names the call's arguments $0, $1, ...
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"

#if defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>
#endif

extern "C" {
// library.js: one thread only, gives control to the page (the build unwinds the call stack).
void mavrelon_js_wait(int ms);
}

void bridge_frame(const uint8_t* rgba, int width, int height, int x, int y, int w, int h) {
    MAIN_THREAD_EM_ASM(
        {
            if (Module.mavrelonFrame) Module.mavrelonFrame($0, $1, $2, $3, $4, $5, $6);
        },
        rgba, width, height, x, y, w, h);
}

void bridge_bell(void) {
    MAIN_THREAD_ASYNC_EM_ASM({
        if (Module.mavrelonBell) Module.mavrelonBell();
    });
}

void bridge_stop(const char* last_words_utf8) {
    MAIN_THREAD_EM_ASM(
        {
            if (Module.mavrelonStop) Module.mavrelonStop(UTF8ToString($0));
        },
        last_words_utf8);
}

void bridge_exit(int status) {
    MAIN_THREAD_EM_ASM(
        {
            if (Module.mavrelonExit) Module.mavrelonExit($0);
        },
        status);
}

void bridge_storage_changed(void) {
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
