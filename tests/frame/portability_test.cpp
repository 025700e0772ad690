// Bounded text operations, sleep, threads, locks and ticks.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "frame/alloc.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "support/timing.h"

namespace {

// This character occurs in none of the source or expected texts, so an untouched byte cannot be
// mistaken for a copied one or for zero fill.
constexpr char kGuard = '\x7E';
using Buffer = std::array<char, 16>;

Buffer Guarded() {
    Buffer b;
    b.fill(kGuard);
    return b;
}

// The buffer's first `size` bytes must be `expected`, every later byte the guard.
void ExpectWritten(const Buffer& b, size_t size, const std::string& expected) {
    // A mismatch here means the table row is wrong, not the copy. The assertion leaves this helper
    // only; the calling test goes on.
    ASSERT_EQ(expected.size(), size);
    EXPECT_EQ(std::string(b.data(), size), expected);
    // With a size of 16 the loop has nothing to check, because the whole buffer was written.
    for (size_t i = size; i < b.size(); ++i) EXPECT_EQ(b[i], kGuard) << "overrun at " << i;
}

// The size must not exceed the 16 bytes of Buffer, as the copy is told it may fill that many.
struct CopyCase {
    const char* src;
    size_t size;
    std::string expected;  // exactly `size` bytes
};
// GoogleTest finds this overload by argument type when it prints a parameter. Null is replaced by
// a text because streaming a null char pointer is undefined.
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << '"' << (c.src ? c.src : "(null)") << "\" into " << c.size;
}

class BoundedCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(BoundedCopyTest, FillsExactlyTheBufferSize) {
    const CopyCase& c = GetParam();
    Buffer b = Guarded();
    EXPECT_EQ(nvx::BoundedCopy(b.data(), c.src, c.size), b.data());
    ExpectWritten(b, c.size, c.expected);
}

using namespace std::string_literals;
// The s suffix keeps embedded zeros: "abc\0"s has four characters, where a plain literal would end
// at the first zero. In the last row a 19-character source meets 16 bytes, so 15 characters and
// the terminator remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedCopyTest,
    ::testing::Values(CopyCase{"abcdef", 4, "abc\0"s},   // cut, terminated
                      CopyCase{"ab", 6, "ab\0\0\0\0"s},  // rest zero-filled
                      CopyCase{"abc", 4, "abc\0"s},      // exact fit
                      CopyCase{"abc", 1, "\0"s},         // room for the terminator only
                      CopyCase{"abc", 0, ""s},           // nothing written at all
                      CopyCase{"", 3, "\0\0\0"s},        // empty source
                      CopyCase{nullptr, 3, "\0\0\0"s},   // null source: empty text
                      CopyCase{"0123456789abcdefXYZ", 16, "0123456789abcde\0"s}));

TEST(BoundedCopy, NullDestinationIsReturnedUntouched) {
    EXPECT_EQ(nvx::BoundedCopy(nullptr, "abc", 4), nullptr);
}

// The expected text includes its terminator and may be shorter than the size.
struct FormatCase {
    size_t size;
    std::string expected;
};
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << "size " << c.size;
}

class BoundedFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BoundedFormatTest, CutsToTheBufferAndTerminates) {
    const FormatCase& c = GetParam();
    Buffer b = Guarded();
    nvx::BoundedFormat(b.data(), c.size, "%s-%d", "port", 9101);  // "port-9101"
    // Only the text and its terminator are written; the rest keeps the guard.
    size_t written = c.expected.size();
    EXPECT_EQ(std::string(b.data(), written), c.expected);
    // At size 16 the text takes nine characters and a terminator, so bytes 10 to 15 must still
    // hold the guard; BoundedCopy would have zeroed them.
    for (size_t i = written; i < b.size(); ++i) EXPECT_EQ(b[i], kGuard) << "overrun at " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BoundedFormatTest,
                         ::testing::Values(FormatCase{16, "port-9101\0"s},  // fits
                                           FormatCase{10, "port-9101\0"s},  // exactly fits
                                           FormatCase{9, "port-910\0"s},    // one short
                                           FormatCase{5, "port\0"s},        // cut
                                           FormatCase{1, "\0"s},            // terminator only
                                           FormatCase{0, ""s}));            // nothing

TEST(SleepMs, NegativeCountsReturnAtOnce) {
    // Taken as unsigned, -1 would be a wait of about 49 days. INT32_MIN is the value that cannot
    // be negated in 32 bits.
    for (int32_t ms : {-1, INT32_MIN}) {
        uint32_t before = nvx::GetTickMs();
        nvx::SleepMs(ms);
        EXPECT_LT(nvx::GetTickMs() - before, 1000u) << ms;
    }
}

TEST(SleepMs, SleepsAtLeastTheCount) {
    // Measured on the steady clock: Windows' tick count moves in steps of up to 16 ms.
    nvx::test::Stopwatch watch;
    nvx::SleepMs(30);
    // Allow the one millisecond a sleep rounded to whole milliseconds may lose.
    EXPECT_GE(watch.ElapsedUs(), 29000);
}

TEST(Ticks, DifferenceAcrossTheWrapIsUnsigned) {
    // Static so that the lambda can use it without a capture, and set to 0 again in case the test
    // is repeated in one process.
    static std::atomic<int> call{0};
    call = 0;
    // The first reading is 6 ticks before the wrap and the second 10 after it, so the unsigned
    // difference is 6 + 10 = 16.
    nvx::os::seams::SetTickClock([]() -> uint32_t { return call++ == 0 ? 0xFFFFFFFAu : 10u; });
    uint32_t before = nvx::GetTickMs();
    uint32_t after = nvx::GetTickMs();
    // Left in place, the fake would answer 10 to every later reading.
    nvx::os::seams::SetTickClock(nullptr);
    EXPECT_EQ(after - before, 16u);
}

uint32_t ReturnSeven(void*) {
    return 7;
}

// The argument is an atomic flag that must outlive the thread. Polling ends after 5000 sleeps, so
// a flag that is never set gives exit code 1 instead of a join that hangs.
uint32_t WaitForRelease(void* arg) {
    auto* release = static_cast<std::atomic<bool>*>(arg);
    for (int i = 0; i < 5000 && !release->load(); ++i) nvx::SleepMs(1);
    return release->load() ? 42 : 1;
}

TEST(Threads, JoinOfAnEndedThreadGivesItsExitCode) {
    nvx::ThreadHandle t = nullptr;
    ASSERT_EQ(nvx::StartThread(&t, ReturnSeven, nullptr, 0), 0);
    ASSERT_NE(t, nullptr);
    nvx::SleepMs(20);  // let it end first
    uint32_t code = 0;
    EXPECT_EQ(nvx::JoinThread(&code, t), 0);
    EXPECT_EQ(code, 7u);
}

TEST(Threads, JoinWaitsForARunningThread) {
    std::atomic<bool> release{false};
    nvx::ThreadHandle t = nullptr;
    ASSERT_EQ(nvx::StartThread(&t, WaitForRelease, &release, 0), 0);
    nvx::SleepMs(10);
    release = true;
    uint32_t code = 0;
    EXPECT_EQ(nvx::JoinThread(&code, t), 0);
    EXPECT_EQ(code, 42u);
}

TEST(Threads, BadArgumentsFail) {
    // Starts as a non-null value, so the null check below proves that a failed start clears the
    // handle.
    nvx::ThreadHandle t = reinterpret_cast<nvx::ThreadHandle>(&t);
    EXPECT_EQ(nvx::StartThread(&t, nullptr, nullptr, 0), -1);
    EXPECT_EQ(t, nullptr);
    uint32_t code = 0;
    EXPECT_EQ(nvx::JoinThread(&code, nullptr), -1);
}

// The counter is a plain long, so the lock alone keeps its increments from colliding.
struct Shared {
    nvx::Lock* lock;
    long counter;
};

uint32_t AddUnderLock(void* arg) {
    auto* shared = static_cast<Shared*>(arg);
    for (int i = 0; i < 20000; ++i) {
        // Taken and released in each round, which gives the two threads many chances to
        // interleave.
        nvx::LockGuard hold(shared->lock);
        ++shared->counter;
    }
    return 0;
}

TEST(Locks, SerialiseTwoThreads) {
    Shared shared{nullptr, 0};
    ASSERT_EQ(nvx::CreateLock(&shared.lock), 0);
    ASSERT_NE(shared.lock, nullptr);
    nvx::ThreadHandle a = nullptr, b = nullptr;
    ASSERT_EQ(nvx::StartThread(&a, AddUnderLock, &shared, 0), 0);
    ASSERT_EQ(nvx::StartThread(&b, AddUnderLock, &shared, 0), 0);
    uint32_t code = 1;
    EXPECT_EQ(nvx::JoinThread(&code, a), 0);
    EXPECT_EQ(nvx::JoinThread(&code, b), 0);
    // Two threads add 20000 each; a lost increment would leave less. Both joins come first, so
    // nobody uses the counter or the lock when it is read and destroyed.
    EXPECT_EQ(shared.counter, 40000);
    nvx::DestroyLock(shared.lock);
}

TEST(Locks, CreationWithoutMemoryLeavesTheSlot) {
    // A recognisable non-null value that is compared but not dereferenced. It shows that a failed
    // creation leaves the slot alone, unlike StartThread, which nulls its handle.
    nvx::Lock* marker = reinterpret_cast<nvx::Lock*>(&marker);
    nvx::Lock* slot = marker;
    nvx::testing::FailAllocation(1);
    int result = nvx::CreateLock(&slot);
    nvx::testing::FailAllocation(0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(slot, marker);
    // Only a successful creation puts a real lock in the slot; after a failure it holds the
    // marker, which must not be destroyed.
    if (result == 0) nvx::DestroyLock(slot);
}

}  // namespace
