// The host cache and the look-ups beneath it, driven through the platform's seams: a
// scripted name service that counts every question, and clocks the test sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "addressing/host_cache.h"
#include "fake_name_service.h"
#include "frame/alloc.h"
#include "frame/platform.h"
#include "nvx.h"

namespace {

using nvx_test::Addr;
using nvx_test::FakeNameService;
using nvx_test::RecordShape;

constexpr int64_t kStart = 1'700'000'000;
constexpr uint32_t kTickStart = 4'000'000'000u;  // wraps during the longer tests
constexpr int kServiceDown = 110;                // a failure of the service itself

class HostCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeNameService::Install();
        FakeNameService::SetCalendar(kStart);
        FakeNameService::SetTick(kTickStart);
        FakeNameService::AddHost({"printer7.lab", {"p7", "Printer7"}, Addr(10, 7, 7, 7)});
        FakeNameService::AddHost({"scanner.lab", {}, Addr(10, 8, 8, 8)});
        // This host answers the text that EndBackoff asks for, so that look-up can succeed.
        FakeNameService::AddHost({"loopback.fake", {"127.0.0.1"}, Addr(127, 0, 0, 1)});
        ASSERT_EQ(NVX_startup(), 0);
        // Look-ups are refused before start-up, so this follows NVX_startup. Its own question is
        // then taken out of the counts. The direct look-up adds nothing to the cache, so a test
        // starts with no entries.
        EndBackoff();
        FakeNameService::ResetCounts();
    }
    void TearDown() override {
        // This has to come before NVX_cleanup, after which the look-up would be refused and the
        // back-off would stay.
        EndBackoff();  // the back-off outlives clean-up; leave none to the next test
        NVX_cleanup();
        FakeNameService::Uninstall();
    }
    // A successful look-up, the only kind let through during a back-off, resets it.
    static void EndBackoff() {
        // The scripted failure is switched off first; otherwise the look-up below could add a
        // failure instead of ending the back-off.
        FakeNameService::FailAllWith(0);
        struct hostent* h = nvx::os::ThreadHostRecord();
        NVX_gethostbyname("127.0.0.1", h, nullptr);
    }
    static int Retrieve(const char* name, uint32_t* addr = nullptr) {
        uint32_t ignored = 0;
        // The caller may leave out the address; a local variable then takes it, so the output
        // pointer is not null here.
        return NVX_HostCacheRetrieval(nullptr, name, nullptr, 0, addr ? addr : &ignored);
    }
    static int RetrieveAddr(uint32_t addr_net, char* name_buf, size_t size) {
        return NVX_HostCacheRetrieval(&addr_net, nullptr, name_buf, size, nullptr);
    }
    static bool Found(const char* name) {
        struct hostent* h = nvx::os::ThreadHostRecord();
        // This asks the look-up directly, without leaving a cache entry as Retrieve does.
        return NVX_gethostbyname(name, h, nullptr) != nullptr;
    }
    static void StartBackoff() {
        FakeNameService::FailAllWith(kServiceDown);
        EXPECT_FALSE(Found("down.lab"));
        // With the service working again, a later refusal comes from the back-off and not from the
        // fake.
        FakeNameService::FailAllWith(0);
    }
};

TEST_F(HostCacheTest, AnswerLivesSixHundredSeconds) {
    uint32_t addr = 0;
    ASSERT_EQ(Retrieve("p7", &addr), 0);
    EXPECT_EQ(addr, Addr(10, 7, 7, 7));
    FakeNameService::AdvanceCalendar(599);
    addr = 0;
    EXPECT_EQ(Retrieve("p7", &addr), 0);
    EXPECT_EQ(addr, Addr(10, 7, 7, 7));
    EXPECT_EQ(FakeNameService::NameCalls("p7"), 1);
    // The age goes from 599 to 600 seconds, the first age at which the entry no longer answers, so
    // the name is asked a second time.
    FakeNameService::AdvanceCalendar(1);
    EXPECT_EQ(Retrieve("p7"), 0);
    EXPECT_EQ(FakeNameService::NameCalls("p7"), 2);
}

TEST_F(HostCacheTest, AliasOfficialNameAndAddressShareOneEntry) {
    ASSERT_EQ(Retrieve("p7"), 0);
    uint32_t addr = 0;
    // The one entry holds the asked name "p7", the resolved name "printer7.lab" and the address. A
    // question by either name or by the address finds it, and letter case does not matter.
    EXPECT_EQ(Retrieve("PRINTER7.LAB", &addr), 0);
    EXPECT_EQ(addr, Addr(10, 7, 7, 7));
    char name[32];
    EXPECT_EQ(RetrieveAddr(Addr(10, 7, 7, 7), name, sizeof name), 0);
    EXPECT_STREQ(name, "printer7.lab");
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
    EXPECT_EQ(nvx::HostCacheSize(), 1u);
}

TEST_F(HostCacheTest, FailureIsCachedEvenAfterTheNameResolves) {
    EXPECT_EQ(Retrieve("late.lab"), -1);
    // The name would resolve from here on, but the stored failure still answers until it is 600
    // seconds old.
    FakeNameService::AddHost({"late.lab", {}, Addr(10, 9, 9, 9)});
    FakeNameService::AdvanceCalendar(599);
    EXPECT_EQ(Retrieve("LATE.lab"), -1);
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
    FakeNameService::AdvanceCalendar(1);
    uint32_t addr = 0;
    EXPECT_EQ(Retrieve("late.lab", &addr), 0);
    EXPECT_EQ(addr, Addr(10, 9, 9, 9));
    EXPECT_EQ(FakeNameService::TotalCalls(), 2);
}

TEST_F(HostCacheTest, CalendarSetBackExpiresTheEntry) {
    ASSERT_EQ(Retrieve("p7"), 0);
    // The entry is now one second younger than zero, which counts as expired, so the name is asked
    // again.
    FakeNameService::AdvanceCalendar(-1);
    EXPECT_EQ(Retrieve("p7"), 0);
    EXPECT_EQ(FakeNameService::NameCalls("p7"), 2);
    // The entry made at the earlier time now answers.
    FakeNameService::AdvanceCalendar(1);
    // The second entry was created at kStart - 1 and is one second old. The first one, created at
    // kStart, was removed and does not come back, so the count stays at 2.
    EXPECT_EQ(Retrieve("p7"), 0);
    EXPECT_EQ(FakeNameService::NameCalls("p7"), 2);
}

TEST_F(HostCacheTest, NameBufferIsCutToItsSize) {
    const uint32_t addr = Addr(10, 7, 7, 7);
    char buf[12];
    std::memset(buf, '#', sizeof buf);
    // The full name has 12 characters. A size of 8 leaves room for "printer" and the terminator,
    // and the cut still counts as success.
    ASSERT_EQ(RetrieveAddr(addr, buf, 8), 0);
    EXPECT_STREQ(buf, "printer");
    EXPECT_EQ(std::string(buf + 8, 4), "####");

    std::memset(buf, '#', sizeof buf);
    // A size of 1 has room for the terminator alone.
    ASSERT_EQ(RetrieveAddr(addr, buf, 1), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');

    std::memset(buf, '#', sizeof buf);
    // With size 0 not even a terminator is written, though the retrieval succeeds.
    ASSERT_EQ(RetrieveAddr(addr, buf, 0), 0);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '#'));
}

TEST_F(HostCacheTest, NothingIsWrittenOnFailure) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // A recognisable pattern shows whether the output was touched; a plain zero could pass for a
    // written address.
    uint32_t addr = 0x5C5C5C5C;
    EXPECT_EQ(NVX_HostCacheRetrieval(nullptr, "nowhere", buf, sizeof buf, &addr), -1);
    EXPECT_EQ(addr, 0x5C5C5C5Cu);
    EXPECT_EQ(buf[0], '#');
}

TEST_F(HostCacheTest, BadQuestionsFailWithoutAskingOrCaching) {
    EXPECT_EQ(Retrieve(""), -1);
    // Neither a name nor an address is given, so there is no key to look up or to store.
    EXPECT_EQ(NVX_HostCacheRetrieval(nullptr, nullptr, nullptr, 0, nullptr), -1);
    EXPECT_FALSE(Found(""));
    EXPECT_FALSE(Found(nullptr));
    struct hostent* h = nvx::os::ThreadHostRecord();
    // The array really has three bytes, so the length must be checked before four are read.
    const uint8_t three[3] = {10, 7, 7};
    EXPECT_EQ(NVX_gethostbyaddr(three, 3, 2, h, nullptr), nullptr);
    EXPECT_EQ(NVX_gethostbyaddr(nullptr, 4, 2, h, nullptr), nullptr);
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
    EXPECT_EQ(nvx::HostCacheSize(), 0u);
}

TEST_F(HostCacheTest, NameAndAddressTogetherAskByAddressAndCacheTheName) {
    const uint32_t addr = Addr(10, 8, 8, 8);
    char buf[32];
    // With both keys given the address is the one asked. The name is stored as the asked name of
    // the new entry, although the service does not know it.
    ASSERT_EQ(NVX_HostCacheRetrieval(&addr, "my-scanner", buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "scanner.lab");
    EXPECT_EQ(FakeNameService::AddrCalls(addr), 1);
    EXPECT_EQ(FakeNameService::NameCalls("my-scanner"), 0);
    uint32_t got = 0;
    // The stored name now leads to the address without a question, and in different letter case.
    EXPECT_EQ(Retrieve("My-Scanner", &got), 0);
    EXPECT_EQ(got, addr);
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
}

TEST_F(HostCacheTest, DottedNameFallsBackToTheAddressLookUp) {
    struct hostent* h = nvx::os::ThreadHostRecord();
    // The fake name look-up knows no dotted texts; the address look-up knows 10.8.8.8.
    ASSERT_NE(NVX_gethostbyname("10.8.8.8", h, nullptr), nullptr);
    EXPECT_STREQ(nvx::os::ViewHost(h).name, "scanner.lab");
    // The text is first tried as a name, fails, and is then converted and asked as an address.
    EXPECT_EQ(FakeNameService::AddrCalls(Addr(10, 8, 8, 8)), 1);
}

TEST_F(HostCacheTest, PlaceholderAddressesAreNeverAsked) {
    struct hostent* h = nvx::os::ThreadHostRecord();
    EXPECT_EQ(NVX_gethostbyname("0.0.0.0", h, nullptr), nullptr);
    EXPECT_EQ(NVX_gethostbyname("192.0.0.192", h, nullptr), nullptr);
    // The same two addresses in binary form, through the direct look-up and through the cache;
    // both paths must refuse them.
    for (const uint32_t a : {Addr(0, 0, 0, 0), Addr(192, 0, 0, 192)}) {
        EXPECT_EQ(NVX_gethostbyaddr(&a, 4, 2, h, nullptr), nullptr);
        EXPECT_EQ(RetrieveAddr(a, nullptr, 0), -1);
    }
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
}

TEST_F(HostCacheTest, CleanupEmptiesTheCache) {
    ASSERT_EQ(Retrieve("p7"), 0);
    ASSERT_EQ(NVX_cleanup(), 0);
    EXPECT_EQ(nvx::HostCacheSize(), 0u);
    ASSERT_EQ(NVX_startup(), 0);
    EXPECT_EQ(Retrieve("p7"), 0);
    // The count of 2 shows that the entry from before the clean-up did not answer.
    EXPECT_EQ(FakeNameService::NameCalls("p7"), 2);
}

TEST_F(HostCacheTest, NotStartedRefusesWithoutCachingOrBackingOff) {
    ASSERT_EQ(NVX_cleanup(), 0);
    EXPECT_EQ(Retrieve("p7"), -1);
    EXPECT_FALSE(Found("p7"));
    const uint32_t a = Addr(10, 7, 7, 7);
    struct hostent* h = nvx::os::ThreadHostRecord();
    EXPECT_EQ(NVX_gethostbyaddr(&a, 4, 2, h, nullptr), nullptr);
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
    // Start-up is needed again here, both for the checks below and for the look-up in TearDown.
    ASSERT_EQ(NVX_startup(), 0);
    // Neither a negative entry nor a back-off was left by the refusals.
    EXPECT_EQ(Retrieve("p7"), 0);
    EXPECT_TRUE(Found("scanner.lab"));
    // One question for each of the two names. A negative entry would have saved the first, and a
    // back-off would have blocked both.
    EXPECT_EQ(FakeNameService::TotalCalls(), 2);
}

// Runs with the fixture of HostCacheTest, once for each malformed shape listed below; kGood is
// left out because it would succeed.
class UnusableRecordTest : public HostCacheTest,
                           public ::testing::WithParamInterface<RecordShape> {};

TEST_P(UnusableRecordTest, CountsAsAFailedLookUp) {
    FakeNameService::SetRecordShape(GetParam());
    uint32_t addr = 0x5C5C5C5C;
    EXPECT_EQ(Retrieve("p7", &addr), -1);
    EXPECT_EQ(addr, 0x5C5C5C5Cu);
    FakeNameService::SetRecordShape(RecordShape::kGood);
    // The fake would now return a usable record, so this failure can come from the cache alone.
    EXPECT_EQ(Retrieve("p7"), -1);  // cached as negative
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, UnusableRecordTest,
                         ::testing::Values(RecordShape::kNoAddress,
                                           RecordShape::kSixteenByteAddress, RecordShape::kIpv6Type,
                                           RecordShape::kNoName));

TEST_F(HostCacheTest, FailedAllocationFailsTheCallAndLeavesNothingBehind) {
    // Each allocation of a miss in turn; the cache must stay whole (run under
    // AddressSanitizer this also shows that nothing leaks).
    for (long n = 1; n <= 12; ++n) {
        // The string is built before the failure is armed, so its own construction is not the
        // allocation that fails.
        const std::string name = "p7";
        nvx::testing::FailAllocation(n);
        const int result = Retrieve(name.c_str());
        nvx::testing::FailAllocation(0);
        // The first success means that n has passed the last allocation of a miss, so larger
        // values would test nothing new.
        if (result == 0) break;
        // A miss that runs out of memory leaves no negative entry either; otherwise the next
        // attempt would be answered from the cache.
        EXPECT_EQ(nvx::HostCacheSize(), 0u) << "allocation " << n;
    }
    uint32_t addr = 0;
    EXPECT_EQ(Retrieve("p7", &addr), 0);
    EXPECT_EQ(addr, Addr(10, 7, 7, 7));
}

// ---- Back-off ----------------------------------------------------------------------

TEST_F(HostCacheTest, ServiceFailureSilencesLookUpsForSixtySeconds) {
    StartBackoff();
    FakeNameService::ResetCounts();
    // One millisecond short of the limit. The two refused look-ups that follow do not prolong the
    // silence, since one more millisecond is enough to end it.
    FakeNameService::AdvanceTick(59'999);
    EXPECT_FALSE(Found("scanner.lab"));
    const uint32_t a = Addr(10, 7, 7, 7);
    struct hostent* h = nvx::os::ThreadHostRecord();
    EXPECT_EQ(NVX_gethostbyaddr(&a, 4, 2, h, nullptr), nullptr);
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
    FakeNameService::AdvanceTick(1);
    EXPECT_TRUE(Found("scanner.lab"));
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
}

TEST_F(HostCacheTest, LoopbackTextIsAskedDuringTheBackoffAndEndsIt) {
    StartBackoff();
    FakeNameService::ResetCounts();
    EXPECT_TRUE(Found("127.0.0.1"));
    // This text is let through during a back-off, so the service can be found working again before
    // the 60 seconds are over.
    EXPECT_EQ(FakeNameService::NameCalls("127.0.0.1"), 1);
    EXPECT_TRUE(Found("scanner.lab"));  // the answer ended the back-off
}

TEST_F(HostCacheTest, EveryFailureDuringTheBackoffTakesOneMoreRelease) {
    StartBackoff();
    FakeNameService::FailAllWith(kServiceDown);
    // The failure count goes from 1 to 2.
    EXPECT_FALSE(Found("127.0.0.1"));  // asked, and failed again
    FakeNameService::FailAllWith(0);
    FakeNameService::ResetCounts();
    // Once the time is up, a look-up takes one off the count. The first goes from 2 to 1 and is
    // still refused; the second goes from 1 to 0 and is asked. Hence one question in total.
    FakeNameService::AdvanceTick(60'000);
    EXPECT_FALSE(Found("scanner.lab"));  // one step down, one failure still counted
    EXPECT_TRUE(Found("scanner.lab"));   // the next step ends it
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
}

TEST_F(HostCacheTest, LoopbackAnswerDuringTheBackoffEndsIt) {
    StartBackoff();
    // The look-up fails for its caller, but the reply proves that the service works, and that is
    // what ends the back-off.
    FakeNameService::FailAllWith(11001);  // an answer, though a negative one
    EXPECT_FALSE(Found("127.0.0.1"));
    FakeNameService::FailAllWith(0);
    EXPECT_TRUE(Found("scanner.lab"));
}

TEST_F(HostCacheTest, RetrievalDuringTheBackoffLeavesANegativeEntry) {
    StartBackoff();
    // The refusal is stored like an ordinary failure, so the name stays unknown for longer than
    // the back-off itself.
    EXPECT_EQ(Retrieve("scanner.lab"), -1);
    // Back-off is measured by the tick and entry life by the calendar, so both are moved. After 61
    // seconds the back-off is over while the entry has 539 seconds left.
    FakeNameService::AdvanceTick(61'000);
    FakeNameService::AdvanceCalendar(61);
    FakeNameService::ResetCounts();
    EXPECT_EQ(Retrieve("scanner.lab"), -1);  // from the cache
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
    // This brings the age to exactly 600 seconds, and the name is asked at last.
    FakeNameService::AdvanceCalendar(600 - 61);
    EXPECT_EQ(Retrieve("scanner.lab"), 0);
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
}

class AnswerCodeTest : public HostCacheTest, public ::testing::WithParamInterface<int> {};

// Host not found, try again, no recovery and no data are answers of the service, not
// failures of it: the next look-up is asked at once.
TEST_P(AnswerCodeTest, DoesNotStartTheBackoff) {
    FakeNameService::FailAllWith(GetParam());
    EXPECT_FALSE(Found("down.lab"));
    FakeNameService::FailAllWith(0);
    EXPECT_TRUE(Found("scanner.lab"));
    // Both look-ups reached the service; a back-off would have stopped the second and left the
    // count at 1.
    EXPECT_EQ(FakeNameService::TotalCalls(), 2);
}

INSTANTIATE_TEST_SUITE_P(Codes, AnswerCodeTest, ::testing::Values(11001, 11002, 11003, 11004));

// The counterpart of AnswerCodeTest: after one of these codes the next look-up is refused although
// the service would answer it.
class FailureCodeTest : public HostCacheTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailureCodeTest, StartsTheBackoff) {
    FakeNameService::FailAllWith(GetParam());
    EXPECT_FALSE(Found("down.lab"));
    FakeNameService::FailAllWith(0);
    EXPECT_FALSE(Found("scanner.lab"));
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
}

// 11000 and 11005 lie just outside the range 11001 to 11004, so both ends of the range of answers
// are tested.
INSTANTIATE_TEST_SUITE_P(Codes, FailureCodeTest, ::testing::Values(110, 12, 11000, 11005));

TEST_F(HostCacheTest, BackoffOutlivesCleanup) {
    StartBackoff();
    // Unlike the cache, which clean-up empties, the back-off state is kept across a restart, so
    // the known host is refused without a question.
    ASSERT_EQ(NVX_cleanup(), 0);
    ASSERT_EQ(NVX_startup(), 0);
    FakeNameService::ResetCounts();
    EXPECT_FALSE(Found("scanner.lab"));
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
}

}  // namespace
