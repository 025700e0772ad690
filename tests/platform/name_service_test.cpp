// Name-service look-ups through the contract: records per thread, Winsock's codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "frame/platform.h"
#include "support/timing.h"

namespace nvx {
namespace {

constexpr int kNoData = 11004;

TEST(NameServiceTest, LocalhostResolvesToLoopback) {
    const os::HostView v = os::ViewHost(os::GetHostByName("localhost"));
    ASSERT_NE(v.name, nullptr);
    EXPECT_EQ(v.addrtype, 2);
    ASSERT_EQ(v.length, 4);
    ASSERT_NE(v.addr_list, nullptr);
    ASSERT_NE(v.addr_list[0], nullptr);
    EXPECT_EQ(static_cast<unsigned char>(v.addr_list[0][0]), 127);
}

TEST(NameServiceTest, LoopbackAddressHasAName) {
    const unsigned char loopback[4] = {127, 0, 0, 1};
    const os::HostView v = os::ViewHost(os::GetHostByAddr(loopback, 4, 2));
    ASSERT_NE(v.name, nullptr);
    EXPECT_GT(std::strlen(v.name), 0u);
    os::SetLastError(0);
    EXPECT_EQ(os::GetHostByAddr(nullptr, 4, 2), nullptr);
    EXPECT_EQ(os::LastError(), os::Consts().err_fault);
}

// The address look-up of both families, on the host's own files' loopback name.
TEST(NameServiceTest, TheLoopbackAddressIsNamedNeverByItsText) {
    const NetAddress loopback = NetAddress::Ipv4(0x0100007F, 0);
    char name[os::kAddressNameSize];
    ASSERT_EQ(os::LookUpAddressName(loopback, name, sizeof name), 0) << os::LastError();
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_STRNE(name, "127.0.0.1");
    char cut[4];
    ASSERT_EQ(os::LookUpAddressName(loopback, cut, sizeof cut), 0);
    EXPECT_EQ(std::string(name).substr(0, 3), cut);
    const int fault = os::Consts().err_fault;
    os::SetLastError(0);
    EXPECT_EQ(os::LookUpAddressName(loopback, nullptr, sizeof name), -1);
    EXPECT_EQ(os::LastError(), fault);
    EXPECT_EQ(os::LookUpAddressName(loopback, name, 0), -1);
    EXPECT_EQ(os::LookUpAddressName(NetAddress{}, name, sizeof name), -1);
    EXPECT_STREQ(name, "");
}

// A record stays valid on its thread while other threads look names up.
TEST(NameServiceTest, RecordsBelongToTheirThread) {
    struct hostent* mine = os::GetHostByName("localhost");
    ASSERT_NE(mine, nullptr);
    const std::string name = os::ViewHost(mine).name;
    test::TimedThread other([] {
        const unsigned char addr[4] = {127, 0, 0, 1};
        for (int i = 0; i < 20; ++i) {
            os::GetHostByAddr(addr, 4, 2);
            os::GetServByName("ftp", "tcp");
        }
    });
    ASSERT_TRUE(other.FinishedWithin(std::chrono::seconds(10)));
    EXPECT_EQ(os::ViewHost(mine).name, name);
}

TEST(NameServiceTest, UnknownNamesGiveNoDataAndNullTextsAFault) {
    const int fault = os::Consts().err_fault;
    const struct {
        const char* what;
        std::function<const void*()> look_up;
        int error;
    } cases[] = {
        {"service", [] { return os::GetServByName("no-such-service-here", "tcp"); }, kNoData},
        {"port", [] { return os::GetServByPort(0, "no-such-protocol"); }, kNoData},
        {"protocol", [] { return os::GetProtoByName("no-such-protocol"); }, kNoData},
        {"protocol number", [] { return os::GetProtoByNumber(250); }, kNoData},
        {"null service", [] { return os::GetServByName(nullptr, "tcp"); }, fault},
        {"null protocol", [] { return os::GetProtoByName(nullptr); }, fault},
    };
    for (const auto& c : cases) {
        os::SetLastError(0);
        EXPECT_EQ(c.look_up(), nullptr) << c.what;
        EXPECT_EQ(os::LastError(), c.error) << c.what;
    }
}

// The raw host look-ups can be replaced by a test, and a null replacement restores
// the real ones.
struct hostent* FakeByName(const char*) {
    os::SetLastError(11002);
    return nullptr;
}

TEST(NameServiceTest, HostLookUpSeams) {
    os::seams::SetHostByName(FakeByName);
    os::SetLastError(0);
    EXPECT_EQ(os::GetHostByName("localhost"), nullptr);
    EXPECT_EQ(os::LastError(), 11002);
    os::seams::SetHostByName(nullptr);
    EXPECT_NE(os::GetHostByName("localhost"), nullptr);

    // Only its address is compared: the record's layout is the platform's.
    alignas(16) static unsigned char fake_storage[64];
    static struct hostent* const fake_record = reinterpret_cast<struct hostent*>(fake_storage);
    os::seams::SetHostByAddr([](const void*, int, int) { return fake_record; });
    const unsigned char addr[4] = {127, 0, 0, 1};
    EXPECT_EQ(os::GetHostByAddr(addr, 4, 2), fake_record);
    os::seams::SetHostByAddr(nullptr);
    EXPECT_NE(os::GetHostByAddr(addr, 4, 2), fake_record);
}

}  // namespace
}  // namespace nvx
