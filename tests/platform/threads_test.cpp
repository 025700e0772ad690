// Threads, locks and sleep of the platform contract.
#include <gtest/gtest.h>

#include <atomic>

#include "frame/platform.h"
#include "support/timing.h"

namespace nvx {
namespace {

// Runs real threads through the os layer and checks what JoinThread, the mutex and Sleep give
// back. The exit-code tests go through StartAndJoin, which hands the routine a pointer and
// compares the value that returns through the join. The lock test shares one Counter among four
// threads and reads its total only after joining them all.
uint32_t ReturnArgument(void* arg) {
    return *static_cast<uint32_t*>(arg);
}

// The thread reads code through a pointer into this frame, so the join must come before the
// return.
uint32_t StartAndJoin(uint32_t code) {
    os::Thread* t = nullptr;
    EXPECT_EQ(os::StartThread(&t, ReturnArgument, &code), 0);
    EXPECT_NE(t, nullptr);
    // No caller passes 12345, so a join that leaves exit_code unwritten shows as a mismatch.
    uint32_t exit_code = 12345;
    EXPECT_EQ(os::JoinThread(&exit_code, t), 0);
    return exit_code;
}

TEST(ThreadTest, JoinGivesTheRoutinesExitCode) {
    for (uint32_t code : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(StartAndJoin(code), code);
}

// 259 is Windows' "still active" code; a thread that ended with it has still ended.
TEST(ThreadTest, JoinOfAThreadThatReturnedTheStillActiveCodeEnds) {
    EXPECT_EQ(StartAndJoin(259u), 259u);
}

TEST(ThreadTest, JoinOfAnEndedThreadReturnsAtOnce) {
    // Static, so the lambda needs no capture and still converts to a plain function pointer; the
    // reset below covers repeated runs in one process.
    static std::atomic<bool> ended{false};
    ended = false;
    os::Thread* t = nullptr;
    ASSERT_EQ(os::StartThread(
                  &t, [](void*) -> uint32_t { return ended = true, 7u; }, nullptr),
              0);
    for (int i = 0; i < 500 && !ended; ++i) os::Sleep(10);
    ASSERT_TRUE(ended);
    // The flag is set before the routine returns, so this gives the thread time to end.
    os::Sleep(50);
    test::Stopwatch watch;
    uint32_t exit_code = 0;
    EXPECT_EQ(os::JoinThread(&exit_code, t), 0);
    EXPECT_EQ(exit_code, 7u);
    EXPECT_LT(watch.ElapsedMs(), 500);
}

TEST(ThreadTest, StartWithoutARoutineFails) {
    // A non-null start value shows that the failed start itself writes null.
    os::Thread* t = reinterpret_cast<os::Thread*>(0x1);
    EXPECT_EQ(os::StartThread(&t, nullptr, nullptr), -1);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(os::JoinThread(nullptr, nullptr), -1);
}

struct Counter {
    os::Mutex* lock;
    long value;
};

uint32_t CountUnderLock(void* arg) {
    auto* c = static_cast<Counter*>(arg);
    for (int i = 0; i < 100000; ++i) {
        os::LockMutex(c->lock);
        // A read and a separate write: lost updates show if the lock does not hold.
        const long v = c->value;
        c->value = v + 1;
        os::UnlockMutex(c->lock);
    }
    return 0;
}

TEST(LockTest, SerialisesThreads) {
    Counter counter{os::NewMutex(), 0};
    ASSERT_NE(counter.lock, nullptr);
    os::Thread* threads[4] = {};
    for (auto& t : threads) ASSERT_EQ(os::StartThread(&t, CountUnderLock, &counter), 0);
    for (auto* t : threads) ASSERT_EQ(os::JoinThread(nullptr, t), 0);
    EXPECT_EQ(counter.value, 400000);
    os::DeleteMutex(counter.lock);
}

TEST(SleepTest, SleepsAtLeastTheTimeAsked) {
    for (uint32_t ms : {1u, 30u}) {
        test::Stopwatch watch;
        os::Sleep(ms);
        // Allows 100 microseconds of timer error: 30 ms must measure at least 29900.
        EXPECT_GE(watch.ElapsedUs(), ms * 1000 - 100) << ms;
        EXPECT_LT(watch.ElapsedMs(), ms + 1000) << ms;
    }
    test::Stopwatch watch;
    os::Sleep(0);
    EXPECT_LT(watch.ElapsedMs(), 500);
}

}  // namespace
}  // namespace nvx
