// Work cut in parts and run side by side: on the calling thread and on threads of the front
// end's own, started when first needed and kept asleep between calls, so that a frame's steps
// on several cores do not start and join threads each time (7 of them cost 0.2 to 0.3 ms).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "frontends/terminal/terminal.h"

namespace {

// The threads kept: the calling thread is one more.
constexpr size_t HELPERS_MAX = 15;

struct Pool {
    Pool(pid_t owner, Pool* before) : pid(owner), inherited(before) {}
    const pid_t pid;        // the process whose threads these are
    Pool* const inherited;  // a forked child's parent's pool, whose threads the child has not
    std::mutex call;        // one caller at a time
    std::mutex m;           // guards what follows up to `next`
    std::condition_variable wake, done;
    std::vector<std::thread> helpers;
    uint64_t job    = 0;  // counts the calls: a helper joins each once
    size_t seats    = 0;  // helpers that may still join this call
    size_t busy     = 0;  // helpers that joined this call and are not done
    bool stop       = false;
    TermPart part   = nullptr;
    const void* ctx = nullptr;
    size_t parts    = 0;
    std::atomic<size_t> next{0};  // the next part to take

    // At the program's end the helpers, asleep, are woken to end and joined.
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        wake.notify_all();
        for (std::thread& t : helpers) t.join();
    }
};

// Set on a thread while it runs parts: a call from within a part runs on that thread alone.
thread_local bool t_in_parts = false;

void take_parts(Pool* p) {
    for (size_t i = p->next.fetch_add(1); i < p->parts; i = p->next.fetch_add(1)) p->part(p->ctx, i);
}

void helper(Pool* p, uint64_t seen) {
    t_in_parts = true;
    std::unique_lock<std::mutex> lock(p->m);
    for (;;) {
        // Asleep until a call has a seat for this thread, or the program ends.
        p->wake.wait(lock, [&] { return p->stop || (p->job != seen && p->seats > 0); });
        if (p->stop) return;
        seen = p->job;
        --p->seats;
        ++p->busy;
        lock.unlock();
        take_parts(p);
        lock.lock();
        if (--p->busy == 0) p->done.notify_all();
    }
}

// The process's pool, made on first use. A child made by fork has none of its parent's
// threads: it makes a pool of its own and leaves the parent's untouched.
struct Owner {
    std::mutex m;
    Pool* pool = nullptr;
    ~Owner() {
        if (!pool || pool->pid != getpid()) return;
        Pool* inherited = pool->inherited;
        delete pool;
        pool = inherited;  // left as it was, still known
    }
};

Pool& pool() {
    static Owner owner;
    std::lock_guard<std::mutex> lock(owner.m);
    const pid_t pid = getpid();
    if (!owner.pool || owner.pool->pid != pid) owner.pool = new Pool(pid, owner.pool);
    return *owner.pool;
}

}  // namespace

void term_run_parts(size_t parts, size_t threads, TermPart part, const void* ctx) {
    if (parts <= 1 || threads <= 1 || t_in_parts) {
        for (size_t i = 0; i < parts; ++i) part(ctx, i);
        return;
    }
    Pool& p = pool();
    std::lock_guard<std::mutex> serial(p.call);
    size_t want = std::min({parts, threads, HELPERS_MAX + 1}) - 1;
    if (p.helpers.size() < want) {
        // Signals sent to the process are left to the program's own threads, whose handlers and
        // waits expect them there (a stop, a resize, an end): the helpers start with them
        // blocked. A fault of a helper stays its own.
        sigset_t others, before;
        sigfillset(&others);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&others, sig);
        pthread_sigmask(SIG_BLOCK, &others, &before);
        try {
            while (p.helpers.size() < want) p.helpers.emplace_back(helper, &p, p.job);
        } catch (const std::system_error&) {
            want = p.helpers.size();  // no more threads to be had: those there are do it
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(p.m);
        p.part  = part;
        p.ctx   = ctx;
        p.parts = parts;
        p.next.store(0);
        p.seats = want;
        p.busy  = 0;
        ++p.job;
    }
    // All are woken, those without a seat to sleep again: a signal at a time could wake a thread
    // that has done its share of this call and sleeps again, and leave a seat free for ever.
    p.wake.notify_all();
    t_in_parts = true;
    take_parts(&p);
    t_in_parts = false;
    // Every part is taken: a helper not awake by now is not waited for (on a busy machine it
    // may not run for a while), only those doing a part.
    std::unique_lock<std::mutex> lock(p.m);
    p.seats = 0;
    p.done.wait(lock, [&] { return p.busy == 0; });
}
