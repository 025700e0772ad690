// The list probe of ::1 on every platform: over ICMPv6 where the host gives this
// process a socket for it, and IPv6 texts the list refuses before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nvx.h"
#include "support/started_library.h"

namespace {

class ListIpv6Test : public nvx::test::StartedLibraryTest {};

NVX_ProbeListOptions Options(int32_t probe_with) {
    NVX_ProbeListOptions o{};
    o.size = sizeof o;
    o.tries = 2;
    o.timeout_ms = 1000;
    o.probe_with = probe_with;
    return o;
}

TEST_F(ListIpv6Test, TheIpv6LoopbackAnswersEchoWhereTheHostGivesASocket) {
    const char* targets[] = {"::1", "[0:0::1]", "127.0.0.1"};
    NVX_ProbeResultEx r[3];
    const NVX_ProbeListOptions o = Options(NVX_PROBE_WITH_ICMP);
    const int up = NVX_ProbeListEx(targets, 3, &o, r, sizeof r[0]);
    if (r[0].status == NVX_PROBE_NO_SOCKET) {
        GTEST_SKIP() << "no ICMPv6 socket for this process (error " << r[0].error
                     << "): a raw one needs privilege (Wine refuses raw ICMPv6 even then) and "
                        "Windows has no unprivileged one";
    }
    EXPECT_EQ(r[0].status, NVX_PROBE_UP);
    EXPECT_EQ(r[1].status, NVX_PROBE_UP);
    EXPECT_EQ(r[0].probe, NVX_PROBE_ICMP);
    EXPECT_EQ(r[0].address_kind, NVX_ADDRESS_IPV6);
    EXPECT_STREQ(r[0].address, "::1");
    EXPECT_STREQ(r[1].address, "::1");
    EXPECT_EQ(up, r[2].status == NVX_PROBE_UP ? 3 : 2);
}

TEST_F(ListIpv6Test, BadIpv6TextsAreBadAddressesAndNothingElseIsProbed) {
    const std::vector<std::string> bad = {
        "1:2:3:4:5:6:7:8:9",  "1::2::3", "2001:db8::12345",   "fe80::1%", "fe80::1%nvxnosuch0",
        "::ffff:192.0.2.256", "[::1",    "00:11:22:33:44:55", "[::1]]"};
    std::vector<const char*> targets;
    for (const std::string& t : bad) targets.push_back(t.c_str());
    std::vector<NVX_ProbeResultEx> r(bad.size());
    const NVX_ProbeListOptions o = Options(NVX_PROBE_WITH_AUTO);
    EXPECT_EQ(NVX_ProbeListEx(targets.data(), static_cast<int32_t>(targets.size()), &o, r.data(),
                              sizeof r[0]),
              -1)
        << "no target could be probed";
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(r[i].status, NVX_PROBE_BAD_ADDRESS) << bad[i];
        EXPECT_EQ(r[i].sent, 0u) << bad[i];
        EXPECT_STREQ(r[i].address, "") << bad[i];
    }
}

}  // namespace
