// The fast engine's worker pool on its own, with small kernels of the tests' making: pictures
// handed out again and again to changing numbers of threads, a stop in the middle of a
// picture, columns abandoned while the plotting thread waits for one, and the end of the pool.
// The ThreadSanitizer build runs these too, so every path here is also checked for races.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/private/engine_internal.h"
#include "engine/private/pool.h"

namespace {

// A picture of `columns` columns for the pool, with the shared counters a real one has.
struct TestPicture {
    EngineJob job = {};
    std::atomic<int> next_column{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> out_of_memory{false};
    std::unique_ptr<std::atomic<int32_t>[]> done;
    std::vector<int> taken_by;  // which worker took each column (written before its done flag)

    explicit TestPicture(int columns) : done(new std::atomic<int32_t>[static_cast<size_t>(columns)]) {
        taken_by.assign(static_cast<size_t>(columns), -1);
        for (int c = 0; c < columns; ++c) done[c].store(ENGINE_COLUMN_PENDING);
        job.columns       = columns;
        job.rows          = 1;
        job.done          = done.get();
        job.next_column   = &next_column;
        job.stop          = &stop;
        job.out_of_memory = &out_of_memory;
        job.on_progress   = nullptr;
    }
};

// The tests' scratch: which worker it is and what it did, laid out as the pool hands it out.
struct Workers {
    std::vector<std::unique_ptr<EngineScratch>> scratch;
    std::vector<EngineScratch*> list;
    explicit Workers(int count) {
        for (int i = 0; i < count; ++i) {
            scratch.push_back(std::make_unique<EngineScratch>());
            scratch.back()->rows = i;  // the worker's number, for the kernels below
            scratch.back()->used = 0;  // pictures this worker took part in
            list.push_back(scratch.back().get());
        }
    }
};

TestPicture* g_picture = nullptr;  // the picture the kernels below write their notes into

// Takes columns until none is left, as a kernel does, and marks each done.
void take_every_column(const EngineJob& job, EngineScratch& scratch) {
    ++scratch.used;
    for (;;) {
        const int c = job.next_column->fetch_add(1, std::memory_order_relaxed);
        if (c >= job.columns) return;
        g_picture->taken_by[static_cast<size_t>(c)] = scratch.rows;
        job.done[c].store(ENGINE_COLUMN_DONE, std::memory_order_release);
        job.done[c].notify_all();
    }
}

// Works until the picture is stopped, as a long column does between its looks at the flag.
void work_until_stopped(const EngineJob& job, EngineScratch& scratch) {
    ++scratch.used;
    job.next_column->fetch_add(1, std::memory_order_relaxed);  // "started"
    while (!job.stop->load(std::memory_order_relaxed)) {
    }
}

// Worker 0 finds no memory: it stops the picture and abandons every column not done; the others
// wait for the stop, as they would notice it between steps.
void run_out_of_memory(const EngineJob& job, EngineScratch& scratch) {
    ++scratch.used;
    if (scratch.rows == 0) {
        job.out_of_memory->store(true, std::memory_order_relaxed);
        job.stop->store(true, std::memory_order_relaxed);
        engine_abandon_columns(job);
        return;
    }
    while (!job.stop->load(std::memory_order_relaxed)) {
    }
}

TEST(EnginePool, PicturesAgainAndAgainOnChangingThreadCounts) {
    Workers workers(9);
    EnginePool pool;
    std::vector<int> took_part(9, 0);
    int most = 0;
    for (int count : {3, 9, 1, 9, 2, 0, 5}) {
        SCOPED_TRACE("threads " + std::to_string(count));
        TestPicture picture(40);
        g_picture = &picture;
        ASSERT_EQ(count, pool.start(&picture.job, take_every_column, workers.list.data(), count));
        for (int c = 0; c < 40 && count > 0; ++c) engine_wait_while(picture.done[c], ENGINE_COLUMN_PENDING);
        pool.wait_idle();
        for (int i = 0; i < count; ++i) ++took_part[static_cast<size_t>(i)];
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(took_part[static_cast<size_t>(i)], workers.scratch[static_cast<size_t>(i)]->used)
                << "worker " << i << ": only the threads asked for take part, once each";
        for (int c = 0; c < 40 && count > 0; ++c) {
            EXPECT_EQ(ENGINE_COLUMN_DONE, picture.done[c].load()) << "column " << c;
            EXPECT_GE(picture.taken_by[static_cast<size_t>(c)], 0) << "column " << c;
            EXPECT_LT(picture.taken_by[static_cast<size_t>(c)], count) << "column " << c;
        }
        most = std::max(most, count);
        EXPECT_EQ(most, static_cast<int>(pool.threads.size())) << "threads are kept, never started twice";
    }
    g_picture = nullptr;
}

TEST(EnginePool, StopEndsAPictureUnderWay) {
    Workers workers(4);
    EnginePool pool;
    for (int round = 0; round < 3; ++round) {
        TestPicture picture(10);
        ASSERT_EQ(4, pool.start(&picture.job, work_until_stopped, workers.list.data(), 4));
        // Every worker is under way before the stop.
        while (picture.next_column.load() < 4) {
        }
        picture.stop.store(true, std::memory_order_relaxed);
        pool.wait_idle();
        EXPECT_EQ(round + 1, workers.scratch[3]->used);
    }
}

TEST(EnginePool, AbandonedColumnsWakeThePlottingThread) {
    Workers workers(3);
    EnginePool pool;
    TestPicture picture(12);
    picture.done[2].store(ENGINE_COLUMN_DONE);  // finished before memory ran out: it stays done
    ASSERT_EQ(3, pool.start(&picture.job, run_out_of_memory, workers.list.data(), 3));
    // The plotting thread waits for a column nobody will compute: the abandon wakes it.
    engine_wait_while(picture.done[7], ENGINE_COLUMN_PENDING);
    pool.wait_idle();
    EXPECT_TRUE(picture.out_of_memory.load());
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(c == 2 ? ENGINE_COLUMN_DONE : ENGINE_COLUMN_ABANDONED, picture.done[c].load())
            << "column " << c;
    // The pool is whole again for the next picture.
    TestPicture next(20);
    g_picture = &next;
    ASSERT_EQ(3, pool.start(&next.job, take_every_column, workers.list.data(), 3));
    for (int c = 0; c < 20; ++c) engine_wait_while(next.done[c], ENGINE_COLUMN_PENDING);
    pool.wait_idle();
    for (int c = 0; c < 20; ++c) EXPECT_EQ(ENGINE_COLUMN_DONE, next.done[c].load()) << "column " << c;
    g_picture = nullptr;
}

TEST(EnginePool, EndsBetweenPictures) {
    // A pool between pictures is ended (as the program's reset ends it): every thread, looking
    // for work or asleep, sees the end and is joined.
    Workers workers(6);
    auto pool = std::make_unique<EnginePool>();
    TestPicture picture(6);
    g_picture = &picture;
    ASSERT_EQ(6, pool->start(&picture.job, take_every_column, workers.list.data(), 6));
    pool->wait_idle();
    pool.reset();
    EXPECT_EQ(1, workers.scratch[5]->used);
    g_picture = nullptr;
}

}  // namespace
