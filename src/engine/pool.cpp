// The fast engine's worker pool: threads kept from picture to picture that spin briefly and then
// sleep between pictures, woken as a tree when a picture is published.
#include "engine/private/pool.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <exception>

#if defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>
#endif

namespace {

// How long a thread that has run out of work keeps looking for more before it sleeps. Waking a
// sleeping thread takes the system a long while on some machines (a tenth of a millisecond on
// a virtual one), as long as a whole small picture; a thread still looking starts at once.
constexpr auto SPIN_BEFORE_SLEEP = std::chrono::milliseconds(3);

#if defined(__EMSCRIPTEN_PTHREADS__)
// On a page, std::atomic's wait has no futex behind it: it looks again and again, sleeping up to
// 8 ms between two looks, and its notify wakes nobody, so a worker asleep started a picture, and
// the plotting thread drew a column, milliseconds late. The page's threads sleep on the browser's
// own futex instead (Atomics.wait), which the pool's wake-ups below reach at once. The flags that
// others set without such a wake-up (a column done) are looked at every `recheck_ms`.
template <class A, class T>
void sleep_while(const A& flag, T old, double recheck_ms) {
    static_assert(sizeof(A) == 4 && sizeof(T) == 4, "a futex is 32 bits");
    while (flag.load(std::memory_order_acquire) == old)
        emscripten_futex_wait(const_cast<A*>(&flag), static_cast<uint32_t>(old), recheck_ms);
}
template <class A>
void wake(A& flag, int count) {
    emscripten_futex_wake(&flag, count);
}
constexpr double NO_RECHECK        = INFINITY;
constexpr double COLUMN_RECHECK_MS = 0.05;
#else
template <class A, class T>
void sleep_while(const A& flag, T old, double) {
    while (flag.load(std::memory_order_acquire) == old) flag.wait(old, std::memory_order_acquire);
}
template <class A>
void wake(A&, int) {}  // the notify beside each call does it
constexpr double NO_RECHECK        = 0.0;
constexpr double COLUMN_RECHECK_MS = 0.0;
#endif

// Waits until `flag` no longer holds `old`: looks for a while, then sleeps on it. Between the
// looks it lets other threads of this core run, so that spinning never holds up work.
template <class A, class T>
void spin_then_wait(const A& flag, T old, double recheck_ms) {
    const auto give_up = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
    for (int round = 0;; ++round) {
        for (int i = 0; i < 64; ++i) {
            if (flag.load(std::memory_order_acquire) != old) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (round % 16 == 15) {
            if (std::chrono::steady_clock::now() >= give_up) break;
#if !defined(__EMSCRIPTEN__)
            // On a page there is no yielding: the build's sched_yield runs the calls queued for
            // this thread instead, under the one lock of every thread's queue, which the page's
            // thread then waits for to take a frame or a file; the looks alone are enough.
            std::this_thread::yield();
#endif
        }
    }
    sleep_while(flag, old, recheck_ms);
}

}  // namespace

void engine_wait_while(const std::atomic<int32_t>& flag, int32_t old) {
    spin_then_wait(flag, old, COLUMN_RECHECK_MS);
}

EnginePool::~EnginePool() {
    quit = true;
    publish();
    for (std::thread& t : threads) t.join();
}

// Each wake-up goes to a thread still asleep, so as long as any sleeps the budget (one per
// thread) is not used up and the tree goes on.
void EnginePool::wake_two() {
    for (int i = 0; i < 2; ++i) {
        if (wakes_left.fetch_sub(1, std::memory_order_relaxed) <= 0) return;
        generation.notify_one();
        wake(generation, 1);
    }
}

void EnginePool::publish() {
    const int count = static_cast<int>(threads.size());
    running.store(count, std::memory_order_relaxed);
    wakes_left.store(count, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    wake_two();
}

void EnginePool::worker(int index, int seen) {
    for (;;) {
        spin_then_wait(generation, seen, NO_RECHECK);
        seen = generation.load(std::memory_order_acquire);
        wake_two();
        if (quit) return;
        if (index < wanted) kernel(*job, *scratch[index]);
        if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            running.notify_all();
            wake(running, INT_MAX);
        }
    }
}

int EnginePool::start(const EngineJob* j, EngineWorkerFn fn, EngineScratch* const* s, int count) {
    job           = j;
    kernel        = fn;
    scratch       = s;
    wanted        = count;
    const int had = static_cast<int>(threads.size());
    const int all = count > had ? count : had;
    // The threads there are go to work at once; the new ones are started after, and take part
    // as soon as each runs (the picture is already published when they look), so that the
    // plotting thread and the first threads compute while the rest are still being started.
    const int before = generation.load(std::memory_order_relaxed);
    running.store(all, std::memory_order_relaxed);
    wakes_left.store(had, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    wake_two();
    for (int index = had; index < all; ++index) {
        try {
            threads.emplace_back([this, index, before] { worker(index, before); });
        } catch (const std::exception&) {
            // The threads there are compute the picture; those never started are not waited for.
            if (running.fetch_sub(all - index, std::memory_order_acq_rel) == all - index) {
                running.notify_all();
                wake(running, INT_MAX);
            }
            return index;
        }
    }
    return count;
}

void EnginePool::wait_idle() {
    for (int r = running.load(std::memory_order_acquire); r != 0; r = running.load(std::memory_order_acquire))
        spin_then_wait(running, r, NO_RECHECK);
}
