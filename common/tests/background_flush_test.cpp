// The flushing thread of a file being written: no thread and no flush without a request,
// requests made during a flush served by one more flush, a failed flush reported once and
// ending the flushes, finish waiting for the flush under way.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "common/background_flush.h"

using common::BackgroundFlush;
using namespace std::chrono_literals;

namespace {

// A flush that counts its calls and, while held, does not return.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool held = false;
    int result = 0;

    int flush() {
        std::unique_lock lock(mutex);
        ++calls;
        changed.notify_all();
        changed.wait(lock, [&] { return !held; });
        return result;
    }
    bool waitForCalls(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return calls >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
    int callsNow() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

}  // namespace

TEST(BackgroundFlush, WithoutARequestNothingIsFlushed) {
    Gate gate;
    {
        BackgroundFlush f([&] { return gate.flush(); });
        EXPECT_EQ(f.finish(), 0);
        f.request();  // after finish: ignored
    }
    EXPECT_EQ(gate.callsNow(), 0);
}

TEST(BackgroundFlush, RequestsDuringAFlushAreServedByOneMore) {
    Gate gate;
    gate.held = true;
    BackgroundFlush f([&] { return gate.flush(); });
    f.request();
    ASSERT_TRUE(gate.waitForCalls(1));
    for (int i = 0; i < 3; ++i) f.request();
    gate.release();
    ASSERT_TRUE(gate.waitForCalls(2));
    EXPECT_EQ(f.finish(), 0);
    EXPECT_EQ(gate.callsNow(), 2);
}

TEST(BackgroundFlush, AFailedFlushIsReportedAndEndsTheFlushes) {
    Gate gate;
    gate.result = EIO;
    BackgroundFlush f([&] { return gate.flush(); });
    f.request();
    ASSERT_TRUE(gate.waitForCalls(1));
    // The thread records the error and stops; later requests do not flush again.
    std::this_thread::sleep_for(20ms);
    f.request();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.finish(), EIO);
    EXPECT_EQ(gate.callsNow(), 1);
}

TEST(BackgroundFlush, FinishWaitsForTheFlushUnderWay) {
    Gate gate;
    gate.held = true;
    gate.result = ENOSPC;
    BackgroundFlush f([&] { return gate.flush(); });
    f.request();
    ASSERT_TRUE(gate.waitForCalls(1));
    auto finished = std::async(std::launch::async, [&] { return f.finish(); });
    EXPECT_EQ(finished.wait_for(50ms), std::future_status::timeout);
    gate.release();
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(finished.get(), ENOSPC);  // the flush under way still counts
    EXPECT_EQ(gate.callsNow(), 1);
}
