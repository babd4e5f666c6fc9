// The fast engine's worker threads, kept alive between pictures, and the wait they share with
// the plotting thread. The plotting thread is worker 0 and is not in the pool.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "engine/private/engine_internal.h"

// A picture is handed out by publishing its job and bumping `generation`, and reported back
// through `running`. The sleeping threads are woken as a tree: the plotting thread wakes two and
// goes on computing, each thread woken wakes two more. One thread waking them all would spend
// most of a small picture in the wake-ups (and be preempted by those it woke).
struct EnginePool {
    std::vector<std::thread> threads;
    std::atomic<int> generation{0};  // int: waited on directly, so one wake wakes one thread
    std::atomic<int> running{0};     // pool threads not through the current generation yet
    std::atomic<int> wakes_left{0};  // wake-ups still to hand out for the current generation
    // Written only while every pool thread is through the previous generation, read after the
    // generation that publishes them.
    const EngineJob* job          = nullptr;
    EngineWorkerFn kernel         = nullptr;
    EngineScratch* const* scratch = nullptr;  // pool thread i works in scratch[i]
    int wanted                    = 0;        // how many pool threads take part in the current picture
    bool quit                     = false;

    EnginePool()                             = default;
    EnginePool(const EnginePool&)            = delete;
    EnginePool& operator=(const EnginePool&) = delete;
    // Stops and joins every thread; the pool must be idle (wait_idle ran).
    ~EnginePool();

    // Hands `job` to `count` pool threads, starting the threads the pool does not have yet once
    // the others are at work, and returns how many take part: fewer than `count` when the system
    // would start no more. The pool must be idle (wait_idle ran after the previous picture).
    int start(const EngineJob* j, EngineWorkerFn fn, EngineScratch* const* s, int count);
    // Waits until every pool thread is through the current picture.
    void wait_idle();

private:
    void wake_two();
    void publish();
    void worker(int index, int seen);
};

// Waits until `flag` no longer holds `old`: looks for a while, then sleeps on it.
void engine_wait_while(const std::atomic<int32_t>& flag, int32_t old);
