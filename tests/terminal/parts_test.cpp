// Work cut in parts on the threads the front end keeps: every part runs once, side by side,
// callers take turns, the threads sleep between calls and do not keep a process from ending.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "frontends/terminal/terminal.h"

namespace {

double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

TEST(TermParts, EveryPartRunsOnce) {
    for (size_t parts : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{16}, size_t{100}}) {
        for (int call = 0; call < 50; ++call) {
            std::vector<std::atomic<int>> runs(parts);
            term_in_parts(parts, [&](size_t i) { runs[i].fetch_add(1); });
            for (size_t i = 0; i < parts; ++i)
                ASSERT_EQ(runs[i].load(), 1) << "part " << i << " of " << parts << ", call " << call;
        }
    }
}

// More parts than threads asked for: each thread takes the next part not yet taken, and no more
// threads take part than asked (the caller's among them).
TEST(TermParts, NoMoreThreadsThanAsked) {
    for (size_t threads : {size_t{1}, size_t{2}, size_t{3}, size_t{8}}) {
        std::vector<std::atomic<int>> runs(40);
        std::set<std::thread::id> ids;
        std::mutex m;
        term_in_parts(runs.size(), threads, [&](size_t i) {
            runs[i].fetch_add(1);
            std::lock_guard<std::mutex> lock(m);
            ids.insert(std::this_thread::get_id());
        });
        for (size_t i = 0; i < runs.size(); ++i)
            ASSERT_EQ(runs[i].load(), 1) << i << ", " << threads << " threads";
        EXPECT_LE(ids.size(), threads);
        if (threads == 1) {
            EXPECT_EQ(*ids.begin(), std::this_thread::get_id());
        }
    }
}

// The parts run side by side: part 0 returns only once part 1 has started, which one thread
// doing them in turn never sees (the wait gives up after seconds, and the test then fails).
TEST(TermParts, PartsRunSideBySide) {
    for (int call = 0; call < 20; ++call) {
        std::atomic<bool> second_started{false}, seen{false};
        std::set<std::thread::id> threads;
        std::mutex m;
        term_in_parts(2, [&](size_t i) {
            {
                std::lock_guard<std::mutex> lock(m);
                threads.insert(std::this_thread::get_id());
            }
            if (i == 1) {
                second_started = true;
                return;
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!second_started && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            seen = second_started.load();
        });
        ASSERT_TRUE(seen) << "call " << call << ": part 0 ran to its end before part 1 started";
        EXPECT_EQ(threads.size(), 2u);
    }
}

// A call from within a part runs its parts on that part's thread: no thread waits on itself.
TEST(TermParts, CallWithinAPartRunsOnItsThread) {
    std::vector<std::atomic<int>> inner(8 * 5);
    std::atomic<int> elsewhere{0};
    term_in_parts(8, [&](size_t i) {
        const std::thread::id mine = std::this_thread::get_id();
        term_in_parts(5, [&](size_t k) {
            inner[i * 5 + k].fetch_add(1);
            if (std::this_thread::get_id() != mine) elsewhere.fetch_add(1);
        });
    });
    for (size_t k = 0; k < inner.size(); ++k) EXPECT_EQ(inner[k].load(), 1) << k;
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(TermParts, CallersOnTwoThreadsTakeTurns) {
    std::vector<long> sums(2, 0);
    auto caller = [&](int who) {
        for (int call = 0; call < 300; ++call) {
            std::vector<long> part_sums(9, 0);
            term_in_parts(part_sums.size(), [&](size_t i) { part_sums[i] = long(i) * (who + 1); });
            for (long v : part_sums) sums[size_t(who)] += v;
        }
    };
    std::thread a(caller, 0), b(caller, 1);
    a.join();
    b.join();
    EXPECT_EQ(sums[0], 300L * 36);
    EXPECT_EQ(sums[1], 300L * 72);
}

// Between calls the threads kept are asleep: a fifth of a second later the process has used
// next to no processor time (seven threads looking for work would use seven times the wait).
TEST(TermParts, ThreadsSleepBetweenCalls) {
    std::atomic<int> runs{0};
    term_in_parts(8, [&](size_t) { runs.fetch_add(1); });
    ASSERT_EQ(runs.load(), 8);
    const double before = process_cpu_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(process_cpu_ms() - before, 100.0);
}

std::atomic<int> g_usr1_taken{0};
std::atomic<bool> g_usr1_on_main{false};
pthread_t g_main_thread;

void on_usr1(int) {
    g_usr1_taken.fetch_add(1);
    g_usr1_on_main = pthread_equal(pthread_self(), g_main_thread) != 0;
}

// A signal sent to the process is never taken by a thread kept for parts: while this thread
// blocks it, it waits; once unblocked, this thread takes it.
TEST(TermParts, SignalsAreLeftToTheProgramsThreads) {
    std::atomic<int> runs{0};
    term_in_parts(8, [&](size_t) { runs.fetch_add(1); });  // the threads are there, asleep
    ASSERT_EQ(runs.load(), 8);
    g_main_thread       = pthread_self();
    struct sigaction sa = {};
    sa.sa_handler       = on_usr1;
    sigemptyset(&sa.sa_mask);
    struct sigaction old = {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &before);
    kill(getpid(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_usr1_taken.load(), 0) << "a thread kept for parts took the signal";
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(g_usr1_taken.load(), 1);
    EXPECT_TRUE(g_usr1_on_main.load());
    sigaction(SIGUSR1, &old, nullptr);
}

// A process whose threads are kept ends when it returns from its work, and so does a child made
// by fork after its parent's threads were started (it has none of them).
TEST(TermParts, ProcessEndsWithItsThreadsKept) {
    // This process's threads, kept: each does a part (they meet in them), so that all are past
    // their start and asleep again when the child is made.
    std::atomic<int> met{0};
    term_in_parts(8, [&](size_t) {
        met.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (met.load() < 8 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
    ASSERT_EQ(met.load(), 8);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<int> child_runs{0};
        term_in_parts(8, [&](size_t) { child_runs.fetch_add(1); });
        std::exit(child_runs.load() == 8 ? 7 : 1);  // static destructors run: the pool's too
    }
    int status       = 0;
    pid_t done       = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child did not end within 30 s of its last call";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
