// Every allocation of the library's fallible entry points failing in turn: each call
// reports its failure value (or, where the library may go on without the memory,
// goes on soundly), leaves no memory or descriptor behind, and leaves what it was
// working on whole and usable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "addressing/host_cache.h"
#include "allocation_attempts.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "nvx.h"
#include "sharedport/binding.h"
#include "streams/stream_record.h"
#include "support/host_record.h"
#include "support/net.h"
#include "support/started_library.h"
#include "support/temp_registry.h"

namespace nvx::hardening {
namespace {

using test::StartedLibraryTest;

// ---- NVX_startup -------------------------------------------------------------------

TEST(StartupAllocations, FailWholeOrStartWithTheAdministratorsValuesKept) {
    test::TempRegistry registry;
    const std::string file =
        std::string("[") + test::kConfigSection + "]\nDNSLookup=Disable\nArpRouteExecution=\n";
    int failed = 0;
    FailEachAllocation("NVX_startup", [&](long fail_at) {
        registry.Write(file);
        int result = 0;
        const long made = CountingAllocations(fail_at, [&] { result = NVX_startup(); });
        if (result != 0) {
            ++failed;
            EXPECT_EQ(result, -1);
            EXPECT_FALSE(IsStarted());
            EXPECT_EQ(NVX_cleanup(), -1);
        } else {
            EXPECT_TRUE(IsStarted());
            if (fail_at == 0) {
                EXPECT_FALSE(DnsLookupEnabled());
                EXPECT_TRUE(ArpRouteExecutionEnabled());
            }
            EXPECT_EQ(NVX_cleanup(), 0);
        }
        // A value the administrator set is never replaced, whatever could not be read.
        EXPECT_EQ(registry.Value(test::kConfigSection, "DNSLookup"), "Disable");
        return made;
    });
    EXPECT_GE(failed, 1) << "no allocation makes the start-up fail";
}

// ---- NVX_BindToSharedPort ------------------------------------------------------------

class BindAllocations : public StartedLibraryTest,
                        public ::testing::WithParamInterface<const char*> {};

// A binder that becomes the owner allocates its record, the group's copy and its
// thread before the call returns, and its relay thread then adds the owner's own
// entry to the client table. Failing that last one loses the owner's registration,
// which the library takes as a lost control message; every earlier one fails the bind.
TEST_P(BindAllocations, FailTheBindAndReleaseEverything) {
    const char* group = GetParam();
    const uint16_t port = test::FreePortPair(test::kDatagram, 10000);
    ASSERT_NE(port, 0);
    long total = 0;
    FailEachAllocation(
        "NVX_BindToSharedPort",
        [&](long fail_at) {
            test::Socket s(NVX_socket(test::kInet, test::kDatagram, 0));
            EXPECT_TRUE(s.valid());
            SharedPortBinding* binding = reinterpret_cast<SharedPortBinding*>(uintptr_t{8});
            int result = -1;
            long made = CountingAllocations(fail_at, [&] {
                result = NVX_BindToSharedPort(s.get(), port, group, &binding);
                // The relay thread's first allocation, when it has one, comes soon after.
                SleepMs(100);
            });
            if (fail_at == 0) total = made;
            if (result == 0) {
                EXPECT_TRUE(fail_at == 0 || fail_at == total) << "a bind that should have failed";
                EXPECT_EQ(NVX_UnbindFromSharedPort(binding), 0);
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(binding, nullptr);
            }
            // The caller's socket stays open and both ports are free again.
            EXPECT_EQ(test::PortOf(s.get()) != 0 || result != 0, true);
            EXPECT_TRUE(test::BoundSocket(test::kDatagram, port).valid());
            EXPECT_TRUE(
                test::BoundSocket(test::kDatagram, static_cast<uint16_t>(port + 10000)).valid());
            return made;
        },
        group ? 4 : 3);
}

INSTANTIATE_TEST_SUITE_P(Groups, BindAllocations, ::testing::Values(nullptr, "239.255.7.7"),
                         [](const auto& param_info) {
                             return param_info.param ? "Group" : "NoGroup";
                         });

// ---- Streams ----------------------------------------------------------------------

class StreamAllocations : public StartedLibraryTest {
  protected:
    void SetUp() override {
        StartedLibraryTest::SetUp();
        ASSERT_TRUE(test::MakeTcpPair(&pair_));
    }
    void TearDown() override {
        NVXS_Finish(&context_);
        StartedLibraryTest::TearDown();
    }
    void Open(int32_t write_size = 1024) {
        ASSERT_EQ(
            NVXS_Open(pair_.client.get(), 64, write_size, &context_, &read_, &write_, &params_), 0);
    }
    // What the peer receives within a second, up to n bytes.
    std::string PeerReceives(size_t n) {
        std::string got;
        char buf[4096];
        while (got.size() < n && test::WaitReadable(pair_.server.get(), 1000)) {
            const int r = NVX_recv(pair_.server.get(), buf, sizeof buf, 0);
            if (r <= 0) break;
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }

    test::TcpPair pair_;
    StreamContext* context_ = nullptr;
    SocketStream* read_ = nullptr;
    SocketStream* write_ = nullptr;
    char** params_ = nullptr;
};

TEST_F(StreamAllocations, OpenFailsWholeAndHandsOutNothing) {
    FailEachAllocation(
        "NVXS_Open",
        [&](long fail_at) {
            StreamContext* context = nullptr;
            SocketStream* rd = read_;
            int32_t result = 0;
            const long made = CountingAllocations(fail_at, [&] {
                result = NVXS_Open(pair_.client.get(), 64, 64, &context, &rd, nullptr, nullptr);
            });
            if (fail_at == 0) {
                EXPECT_EQ(result, 0);
                NVXS_Finish(&context);
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(context, nullptr);
                EXPECT_EQ(rd, read_) << "an out-pointer written by a failed open";
            }
            return made;
        },
        4);
}

// The 30th value makes the list grow: the copy and the larger array both allocate.
// A put that cannot get its memory drops the value and leaves the list as it was.
TEST_F(StreamAllocations, PutParamDropsTheValueAndKeepsTheList) {
    for (const int stored : {0, 29}) {
        SCOPED_TRACE(std::to_string(stored) + " values stored before");
        FailEachAllocation(
            "NVXS_PutParam",
            [&](long fail_at) {
                Open();
                for (int i = 0; i < stored; ++i)
                    NVXS_PutParam(context_->param_list, std::to_string(i).c_str());
                const long made = CountingAllocations(
                    fail_at, [&] { NVXS_PutParam(context_->param_list, "the new one"); });
                ParamList* list = context_->param_list;
                const int now = static_cast<int>(list->next - list->array);
                EXPECT_EQ(now, fail_at == 0 ? stored + 1 : stored);
                for (int i = 0; i < stored; ++i)
                    EXPECT_STREQ(list->array[i], std::to_string(i).c_str());
                EXPECT_EQ(list->array[now], nullptr);
                EXPECT_GT(list->capacity, now);
                // The list still takes values afterwards.
                NVXS_PutParam(list, "after");
                EXPECT_STREQ(list->next[-1], "after");
                NVXS_Finish(&context_);
                return made;
            },
            stored == 29 ? 2 : 1);
    }
}

// The resize sends what is pending before it allocates; when the new buffer cannot be
// had, the stream keeps its old one, empty, and goes on working.
TEST_F(StreamAllocations, SetBufferSizeKeepsTheOldBufferWorking) {
    FailEachAllocation("NVXS_SetBufferSize", [&](long fail_at) {
        Open(600);
        EXPECT_EQ(NVXS_fputs("pending", write_), 7);
        int32_t result = 0;
        const long made =
            CountingAllocations(fail_at, [&] { result = NVXS_SetBufferSize(write_, 4096); });
        EXPECT_EQ(result, fail_at == 0 ? 0 : -1);
        EXPECT_EQ(write_->size, fail_at == 0 ? 4096u : 600u);
        EXPECT_EQ(NVXS_feof(write_), 0);
        EXPECT_EQ(nvx::PendingBytes(write_), 0u);
        EXPECT_EQ(NVXS_fputs(" then more", write_), 10);
        EXPECT_EQ(NVXS_fflush(write_), 0);
        EXPECT_EQ(PeerReceives(17), "pending then more");
        NVXS_Finish(&context_);
        return made;
    });
}

// A conversion too big for the engine's own buffer takes one from the heap; a second,
// bigger one replaces it. Either failing fails the call; text written before stays.
TEST_F(StreamAllocations, FprintfFailsAndKeepsWhatItWroteBefore) {
    FailEachAllocation(
        "NVXS_fprintf",
        [&](long fail_at) {
            Open(4096);
            int32_t result = 0;
            const long made = CountingAllocations(
                fail_at, [&] { result = NVXS_fprintf(write_, "<%200d|%300d>", 1, 2); });
            const std::string first = "<" + std::string(199, ' ') + "1|";
            const std::string all = first + std::string(299, ' ') + "2>";
            EXPECT_EQ(result, fail_at == 0 ? static_cast<int32_t>(all.size()) : -1);
            EXPECT_EQ(NVXS_fflush(write_), 0);
            const std::string sent = PeerReceives(fail_at == 2   ? first.size()
                                                  : fail_at == 0 ? all.size()
                                                                 : 1);
            EXPECT_EQ(sent, fail_at == 0 ? all : fail_at == 2 ? first : "<");
            NVXS_Finish(&context_);
            return made;
        },
        2);
}

// ---- NVX_HostCacheRetrieval ---------------------------------------------------------

struct hostent* PrinterHost(const char* name) {
    if (std::strcmp(name, "printer-7.lab") != 0) {
        os::SetLastError(11001);
        return nullptr;
    }
    static const unsigned char kAddr[4] = {10, 7, 7, 7};
    test::HostRecordSpec spec;
    spec.name = "printer-7.lab";
    spec.addr = kAddr;
    return test::ThreadHostRecordFrom(spec);
}

class CacheAllocations : public StartedLibraryTest,
                         public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        os::seams::SetHostByName(PrinterHost);
        StartedLibraryTest::SetUp();
    }
    void TearDown() override {
        StartedLibraryTest::TearDown();
        os::seams::SetHostByName(nullptr);
    }
};

// A name that resolves and one that does not (a negative entry): a failed allocation
// fails the retrieval and caches nothing; the next retrieval asks again and succeeds.
TEST_P(CacheAllocations, FailTheRetrievalAndCacheNothing) {
    const char* name = GetParam();
    const bool resolves = std::strcmp(name, "printer-7.lab") == 0;
    FailEachAllocation(
        "NVX_HostCacheRetrieval",
        [&](long fail_at) {
            PurgeHostCache();
            char official[64] = "untouched";
            uint32_t addr = 0xDEADBEEF;
            int result = 0;
            const long made = CountingAllocations(fail_at, [&] {
                result = NVX_HostCacheRetrieval(nullptr, name, official, sizeof official, &addr);
            });
            if (fail_at != 0) {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(HostCacheSize(), 0u);
                EXPECT_STREQ(official, "untouched");
                EXPECT_EQ(addr, 0xDEADBEEFu);
                result = NVX_HostCacheRetrieval(nullptr, name, official, sizeof official, &addr);
            }
            EXPECT_EQ(HostCacheSize(), 1u);
            EXPECT_EQ(result, resolves ? 0 : -1);
            if (resolves) {
                EXPECT_STREQ(official, "printer-7.lab");
            }
            return made;
        },
        2);
}

INSTANTIATE_TEST_SUITE_P(Names, CacheAllocations, ::testing::Values("printer-7.lab", "missing.lab"),
                         [](const auto& param_info) {
                             return std::string(param_info.param) == "missing.lab" ? "Unresolved"
                                                                                   : "Resolved";
                         });

}  // namespace
}  // namespace nvx::hardening
