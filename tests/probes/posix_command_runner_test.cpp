// The real command runner, carrying out the four command lines inside a namespace
// the test makes (root only). The library's namespace has two interfaces: vl holds
// 10.0.0.5, vm holds 10.1.0.5 and the default route.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/platform.h"
#include "support/posix_fds.h"
#include "support/posix_netns.h"

namespace {

using nvx::os::RunCommand;
using nvx::test::ChildOutcome;

constexpr int kChildTimeoutMs = 30000;

class CommandRunner : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = nvx::test::NamedNetnsUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        lib_ = nvx::test::Netns::Create("run");
        peers_ = nvx::test::Netns::Create("peer");
        ASSERT_TRUE(lib_ && peers_) << "cannot make the namespaces";
        ASSERT_TRUE(nvx::test::AddVethPair(*lib_, "vl", *peers_, "pl"));
        ASSERT_TRUE(nvx::test::AddVethPair(*lib_, "vm", *peers_, "pm"));
        ASSERT_TRUE(lib_->IpOk({"addr", "add", "10.0.0.5/24", "dev", "vl"}));
        ASSERT_TRUE(lib_->IpOk({"addr", "add", "10.1.0.5/24", "dev", "vm"}));
        ASSERT_TRUE(lib_->IpOk({"route", "add", "default", "dev", "vm"}));
    }

    // Runs body inside the library's namespace, as the library would.
    void InLibrary(const std::function<void()>& body) {
        const nvx::test::ChildResult r = nvx::test::RunInNetns(*lib_, body, kChildTimeoutMs);
        EXPECT_EQ(r.outcome, ChildOutcome::kPassed) << r.detail;
    }

    std::string Neighbours(const char* target) const {
        std::string out;
        lib_->Ip({"-4", "neigh", "show", "to", target}, &out);
        return out;
    }
    std::string Route(const char* target) const {
        std::string out;
        lib_->Ip({"-4", "route", "show", "to", "exact", std::string(target) + "/32"}, &out);
        return out;
    }

    std::unique_ptr<nvx::test::Netns> lib_, peers_;
};

TEST_F(CommandRunner, RouteGoesOnTheInterfaceOfTheLocalAddress) {
    InLibrary([] {
        EXPECT_EQ(RunCommand("arp -s 192.0.0.192 02-11-22-33-44-55"), 0);
        EXPECT_EQ(RunCommand("route add 192.0.0.192 10.0.0.5"), 0);
    });
    const std::string route = Route("192.0.0.192");
    EXPECT_NE(route.find("dev vl"), std::string::npos) << route;
    EXPECT_NE(route.find("src 10.0.0.5"), std::string::npos) << route;
    // The pin follows the route, so that the two meet on vl.
    EXPECT_NE(Neighbours("192.0.0.192").find("dev vl lladdr 02:11:22:33:44:55 PERMANENT"),
              std::string::npos)
        << Neighbours("192.0.0.192");
}

TEST_F(CommandRunner, LoopbackLocalAddressTakesTheKernelsInterface) {
    InLibrary([] {
        EXPECT_EQ(RunCommand("arp -s 192.0.0.192 02-11-22-33-44-55"), 0);
        EXPECT_EQ(RunCommand("route add 192.0.0.192 127.0.1.1"), 0);
    });
    const std::string route = Route("192.0.0.192");
    EXPECT_NE(route.find("dev vm"), std::string::npos) << route;
    EXPECT_EQ(route.find("src"), std::string::npos) << route;
    EXPECT_NE(Neighbours("192.0.0.192").find("dev vm lladdr 02:11:22:33:44:55 PERMANENT"),
              std::string::npos);
}

TEST_F(CommandRunner, AddressNoInterfaceHoldsIsRefused) {
    InLibrary([] { EXPECT_EQ(RunCommand("route add 192.0.0.192 10.9.9.9"), -1); });
    EXPECT_EQ(Route("192.0.0.192"), "");
}

TEST_F(CommandRunner, RemovalsTakeEveryEntryButOnlyStaticRoutes) {
    ASSERT_TRUE(lib_->IpOk({"neigh", "add", "192.0.0.192", "lladdr", "02:00:00:00:00:01", "dev",
                            "vl", "nud", "permanent"}));
    ASSERT_TRUE(lib_->IpOk({"neigh", "add", "192.0.0.192", "lladdr", "02:00:00:00:00:02", "dev",
                            "vm", "nud", "permanent"}));
    ASSERT_TRUE(lib_->IpOk({"route", "add", "10.7.7.7/32", "dev", "vl", "proto", "boot"}));
    InLibrary([] {
        EXPECT_EQ(RunCommand("arp -d 192.0.0.192"), 0);
        EXPECT_EQ(RunCommand("route delete 10.7.7.7"), 0);  // answered: not ours to take
    });
    EXPECT_EQ(Neighbours("192.0.0.192"), "");
    EXPECT_NE(Route("10.7.7.7").find("dev vl"), std::string::npos);
}

TEST_F(CommandRunner, SetUpThenRemovedLeavesNothing) {
    InLibrary([] {
        EXPECT_EQ(RunCommand("arp -s 255.255.255.255 02-11-22-33-44-55"), 0);
        EXPECT_EQ(RunCommand("route add 255.255.255.255 10.0.0.5"), 0);
    });
    EXPECT_NE(Route("255.255.255.255").find("dev vl"), std::string::npos);
    InLibrary([] {
        EXPECT_EQ(RunCommand("route delete 255.255.255.255"), 0);
        EXPECT_EQ(RunCommand("arp -d 255.255.255.255"), 0);
    });
    EXPECT_EQ(Route("255.255.255.255"), "");
    EXPECT_EQ(Neighbours("255.255.255.255"), "");
}

// Removing what is not there is a refusal the kernel answers: the command ended.
TEST_F(CommandRunner, RemovingNothingStillEnds) {
    InLibrary([] {
        EXPECT_EQ(RunCommand("route delete 192.0.0.192"), 0);
        EXPECT_EQ(RunCommand("arp -d 192.0.0.192"), 0);
    });
}

TEST_F(CommandRunner, OtherLinesChangeNothing) {
    ASSERT_TRUE(lib_->IpOk({"neigh", "add", "10.0.0.9", "lladdr", "02:00:00:00:00:09", "dev", "vl",
                            "nud", "permanent"}));
    std::string before;
    lib_->Ip({"-4", "neigh", "show"}, &before);
    InLibrary([] {
        EXPECT_EQ(RunCommand(nullptr), -1);
        EXPECT_EQ(RunCommand(""), -1);
        EXPECT_EQ(RunCommand("ip neigh flush all"), -1);
        EXPECT_EQ(RunCommand("arp -d 10.0.0.9; arp -d 10.0.0.9"), -1);
        EXPECT_EQ(RunCommand("arp -s 10.0.0.9 02:00:00:00:00:0a"), -1);
    });
    std::string after;
    lib_->Ip({"-4", "neigh", "show"}, &after);
    EXPECT_EQ(after, before);
}

TEST_F(CommandRunner, LeavesNoDescriptorOpen) {
    InLibrary([] {
        const int before = nvx::test::CountOpenDescriptors();
        EXPECT_EQ(RunCommand("arp -s 192.0.0.192 02-11-22-33-44-55"), 0);
        EXPECT_EQ(RunCommand("route add 192.0.0.192 10.0.0.5"), 0);
        EXPECT_EQ(RunCommand("route delete 192.0.0.192"), 0);
        EXPECT_EQ(RunCommand("arp -d 192.0.0.192"), 0);
        EXPECT_EQ(nvx::test::CountOpenDescriptors(), before);
    });
}

}  // namespace
