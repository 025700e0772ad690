// The list probe over IPv6: an answering and a silent /112 and a link-local address in
// the fleet lab's namespaces, lists of every size and of both families at once, ::1,
// and without privilege the ICMPv6 datagram socket or SNMP to a real snmpd on
// [::1]:161. NVX_ProbeList keeps to IPv4 as it always has.
#include <arpa/inet.h>
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform.h"
#include "nvx.h"
#include "posix_fleet_lab.h"
#include "posix_private_net.h"
#include "posix_snmp_lab.h"
#include "support/host_record.h"
#include "support/net.h"
#include "support/posix_process.h"
#include "support/timing.h"

namespace {

using nvx::test::FleetLab;
using nvx::test::InPrivateNetwork;

NVX_ProbeListOptions Options(int32_t tries, uint32_t timeout_ms, int32_t family) {
    NVX_ProbeListOptions o{};
    o.size = sizeof o;
    o.tries = tries;
    o.timeout_ms = timeout_ms;
    o.family = family;
    return o;
}

std::vector<NVX_ProbeResultEx> Probe(const std::vector<std::string>& texts,
                                     const NVX_ProbeListOptions& o, int* up) {
    std::vector<const char*> v;
    for (const std::string& t : texts) v.push_back(t.c_str());
    std::vector<NVX_ProbeResultEx> results(texts.size());
    *up = NVX_ProbeListEx(v.data(), static_cast<int32_t>(v.size()), &o, results.data(),
                          sizeof(NVX_ProbeResultEx));
    return results;
}

class ListIpv6FleetTest : public nvx::test::FleetLabTest {};

// Every answering IPv6 device up over ICMPv6 and every silent one down, in the time of
// the tries plus what sending takes, whatever the length; each result gives its
// address as RFC 5952 writes it.
TEST_F(ListIpv6FleetTest, ListsOfEverySizeEndAfterTheirTriesWithEveryDeviceRight) {
    InProber([] {
        struct Case {
            uint32_t size;
            bool answering;
            long long limit_ms;
        } cases[] = {{1, true, 1000},     {1, false, 1000},    {1000, true, 1000},
                     {1000, false, 1100}, {65536, true, 3000}, {65536, false, 3000}};
        for (const Case& c : cases) {
            std::vector<std::string> texts;
            for (uint32_t i = 0; i < c.size; ++i)
                texts.push_back(c.answering ? FleetLab::Answering6(i) : FleetLab::Silent6(i));
            const std::string what =
                std::to_string(c.size) + (c.answering ? " answering" : " silent");
            nvx::test::Stopwatch watch;
            int up = -1;
            const auto results = Probe(texts, Options(1, 500, NVX_FAMILY_IPV4_FIRST), &up);
            const long long took = watch.ElapsedMs();
            EXPECT_EQ(up, c.answering ? static_cast<int>(c.size) : 0) << what;
            EXPECT_LT(took, c.limit_ms) << what;
            if (!c.answering) {
                EXPECT_GE(took, 480) << what;
            }
            for (size_t i = 0; i < results.size(); ++i) {
                const NVX_ProbeResultEx& r = results[i];
                EXPECT_EQ(r.status, c.answering ? NVX_PROBE_UP : NVX_PROBE_DOWN) << what << i;
                EXPECT_EQ(r.probe, NVX_PROBE_ICMP) << what;
                EXPECT_EQ(r.address_kind, NVX_ADDRESS_IPV6) << what;
                EXPECT_EQ(std::string(r.address), texts[i]) << what;
                if (r.status != (c.answering ? NVX_PROBE_UP : NVX_PROBE_DOWN)) break;
            }
        }
    });
}

// Both families in one list, each device right and at its own family; the link-local
// address with its zone, a bracketed literal, and text only an IPv6 address could be.
TEST_F(ListIpv6FleetTest, AMixedListGetsEachFamilyRight) {
    InProber([] {
        std::vector<std::string> texts;
        std::vector<int32_t> want;
        for (uint32_t i = 0; i < 400; ++i) {
            texts.push_back(FleetLab::Answering(i));
            texts.push_back(FleetLab::Answering6(i));
            texts.push_back(FleetLab::Silent6(i));
            texts.push_back(FleetLab::Silent(i));
            want.insert(want.end(), {NVX_PROBE_UP, NVX_PROBE_UP, NVX_PROBE_DOWN, NVX_PROBE_DOWN});
        }
        texts.push_back(FleetLab::LinkLocalAnswering());
        texts.push_back("[" + FleetLab::Answering6(7) + "]");
        texts.push_back("2001:db8:201::1::2");
        want.insert(want.end(), {NVX_PROBE_UP, NVX_PROBE_UP, NVX_PROBE_BAD_ADDRESS});
        int up = -1;
        const auto results = Probe(texts, Options(2, 400, NVX_FAMILY_IPV4_FIRST), &up);
        EXPECT_EQ(up, 802);
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(results[i].status, want[i]) << texts[i];
            if (want[i] == NVX_PROBE_BAD_ADDRESS) continue;
            const bool v6 = texts[i].find(':') != std::string::npos;
            EXPECT_EQ(results[i].address_kind, v6 ? NVX_ADDRESS_IPV6 : NVX_ADDRESS_IPV4);
            EXPECT_EQ(results[i].sent, want[i] == NVX_PROBE_UP ? 1u : 2u) << texts[i];
        }
        EXPECT_STREQ(results[1600].address, "fe80::a%pa");
        EXPECT_STREQ(results[1601].address, "2001:db8:201::7");
    });
}

// Two IPv6 lists of one process at once, as fast as the host sends: each raw ICMPv6
// socket takes in only its own replies and none is lost.
TEST_F(ListIpv6FleetTest, ListsRunningAtOnceLoseNoReply) {
    InProber([] {
        constexpr uint32_t kEach = 20000;
        auto probe = [](uint32_t first, int* up) {
            std::vector<std::string> texts;
            for (uint32_t i = first; i < first + kEach; ++i)
                texts.push_back(FleetLab::Answering6(i));
            Probe(texts, Options(1, 2000, NVX_FAMILY_IPV4_FIRST), up);
        };
        int up_a = -1, up_b = -1;
        std::thread a(probe, 0, &up_a);
        std::thread b(probe, kEach, &up_b);
        a.join();
        b.join();
        EXPECT_EQ(up_a, static_cast<int>(kEach));
        EXPECT_EQ(up_b, static_cast<int>(kEach));
    });
}

// The older call is unchanged: an IPv6 literal is still a bad address there.
TEST_F(ListIpv6FleetTest, NVXProbeListStillTakesIpv4Only) {
    InProber([] {
        const char* targets[] = {"2001:db8:201::5", "[2001:db8:201::5]", "10.201.0.5"};
        NVX_ProbeResult results[3];
        NVX_ProbeOptions o{};
        o.timeout_ms = 500;
        EXPECT_EQ(NVX_ProbeList(targets, 3, &o, results), 1);
        EXPECT_EQ(results[0].status, NVX_PROBE_BAD_ADDRESS);
        EXPECT_EQ(results[1].status, NVX_PROBE_BAD_ADDRESS);
        EXPECT_EQ(results[2].status, NVX_PROBE_UP);
    });
}

using nvx::test::BecomeNobody;
using nvx::test::SetPingGroups;

// Probes ::1 as the unprivileged user: 0 with the probe that ran, else what failed.
int ProbeLoopback6AsNobody(int32_t want_probe) {
    return nvx::test::RunInChildProcess(
        [want_probe] {
            if (!BecomeNobody()) return 10;
            if (NVX_startup() != 0) return 11;
            int up = -1;
            const auto r = Probe({"::1"}, Options(2, 1000, NVX_FAMILY_IPV4_FIRST), &up);
            NVX_cleanup();
            if (up != 1) return 12;
            if (r[0].address_kind != NVX_ADDRESS_IPV6) return 14;
            return r[0].probe == want_probe ? 0 : 13;
        },
        10000);
}

// ::1 over raw ICMPv6 as root; without privilege over an ICMPv6 datagram socket where
// ping_group_range lets the user open one, else SNMP to the system's agent on [::1].
TEST(ListIpv6LoopbackTest, RootThenDatagramSocketThenSnmp) {
    InPrivateNetwork(true, [] {
        ASSERT_EQ(NVX_startup(), 0);
        int up = -1;
        const auto r = Probe({"::1", "127.0.0.1"}, Options(1, 1000, NVX_FAMILY_IPV4_FIRST), &up);
        NVX_cleanup();
        EXPECT_EQ(up, 2);
        EXPECT_EQ(r[0].probe, NVX_PROBE_ICMP);
        EXPECT_STREQ(r[0].address, "::1");

        const char* kWhy =
            "10: could not drop root, 11: no start-up, 12: not up, "
            "13: another probe ran, 14: not probed over IPv6";
        ASSERT_TRUE(SetPingGroups("0 2147483647"));
        EXPECT_EQ(ProbeLoopback6AsNobody(NVX_PROBE_ICMP), 0) << kWhy;
        ASSERT_TRUE(SetPingGroups("1 0"));
        if (access(nvx::test::kSnmpdProgram, X_OK) != 0) {
            GTEST_SKIP() << "snmpd is not installed (Debian package snmpd; scripts/test.sh "
                            "installs it)";
        }
        nvx::test::Snmpd snmpd(true);
        ASSERT_EQ(snmpd.error(), "");
        EXPECT_EQ(ProbeLoopback6AsNobody(NVX_PROBE_SNMP), 0) << kWhy;
    });
}

// The raw ICMPv6 socket lets in only echo replies carrying its own identifier: not the
// echo request the host loops back to itself, not another identifier's reply.
TEST(ListIpv6LoopbackTest, ARawIcmpv6SocketTakesOnlyItsOwnEchoReplies) {
    InPrivateNetwork(true, [] {
        ASSERT_EQ(NVX_startup(), 0);
        const NVX_SOCKET mine = nvx::os::OpenIcmp6RawSocket(0x1111);
        const NVX_SOCKET other = nvx::os::OpenIcmp6RawSocket(0x2222);
        ASSERT_NE(mine, NVX_INVALID_SOCKET);
        ASSERT_NE(other, NVX_INVALID_SOCKET);
        NVX_SockAddrStorage to;
        const int len = NVX_FillAddrStorage("::1", NVX_FAMILY_IPV6_ONLY, 0, &to);
        ASSERT_GT(len, 0);
        // Echo requests (type 128) with the other socket's identifier, sequence 1.
        const uint8_t request[8] = {128, 0, 0, 0, 0x22, 0x22, 0, 1};
        for (int i = 0; i < 3; ++i) ASSERT_EQ(NVX_sendtoStorage(other, request, 8, 0, &to), 8);
        uint8_t buf[64];
        ASSERT_TRUE(nvx::test::WaitReadable(other, 2000));
        ASSERT_EQ(NVX_recvfromStorage(other, buf, sizeof buf, 0, nullptr), 8);
        EXPECT_EQ(buf[0], 129) << "the first message in is the reply, not the looped request";
        EXPECT_EQ(buf[4], 0x22);
        EXPECT_FALSE(nvx::test::WaitReadable(mine, 300)) << "another identifier's reply came in";
        nvx::os::CloseSocket(mine);
        nvx::os::CloseSocket(other);
        NVX_cleanup();
    });
}

// ICMPv6 left silent (the namespace ignores echo): with ICMP then SNMP the target
// goes over to SNMP over UDP/IPv6 and the real agent answers; ICMP alone says down.
TEST(ListIpv6LoopbackTest, SilentIcmpv6FallsBackToSnmpOverIpv6) {
    InPrivateNetwork(false, [] {
        std::ofstream ignore("/proc/sys/net/ipv6/icmp/echo_ignore_all");
        ignore << "1\n";
        ignore.close();
        ASSERT_TRUE(ignore) << "cannot make the namespace ignore ICMPv6 echo";
        if (access(nvx::test::kSnmpdProgram, X_OK) != 0) {
            GTEST_SKIP() << "snmpd is not installed (Debian package snmpd; scripts/test.sh "
                            "installs it)";
        }
        nvx::test::Snmpd snmpd(true);
        ASSERT_EQ(snmpd.error(), "");
        ASSERT_EQ(NVX_startup(), 0);
        NVX_ProbeListOptions o = Options(1, 500, NVX_FAMILY_IPV4_FIRST);
        o.probe_with = NVX_PROBE_WITH_ICMP;
        int up = -1;
        auto r = Probe({"::1"}, o, &up);
        EXPECT_EQ(r[0].status, NVX_PROBE_DOWN);
        o.probe_with = NVX_PROBE_WITH_ICMP_THEN_SNMP;
        r = Probe({"::1"}, o, &up);
        EXPECT_EQ(up, 1);
        EXPECT_EQ(r[0].status, NVX_PROBE_UP);
        EXPECT_EQ(r[0].probe, NVX_PROBE_SNMP);
        EXPECT_EQ(r[0].sent, 2u) << "one echo request, then one SNMP request";
        NVX_cleanup();
    });
}

// A scripted name service: "v6.lab" has only ::1, "dual.lab" 127.0.0.1 and ::1.
int LookUpBoth(const char* name, nvx::os::NameAddresses* out) {
    const uint8_t loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::string n = name;
    if (n != "v6.lab" && n != "dual.lab") {
        nvx::os::SetLastError(11001);
        return -1;
    }
    if (n == "dual.lab") out->Add(nvx::NetAddress::Ipv4(htonl(INADDR_LOOPBACK), 0));
    out->Add(nvx::NetAddress::Ipv6(loopback6, 0, 0));
    return 0;
}

struct hostent* LookUpIpv4(const char* name) {
    static const uint8_t kLoopback[4] = {127, 0, 0, 1};
    if (std::string(name) != "dual.lab") {
        nvx::os::SetLastError(std::string(name) == "v6.lab" ? 11004 : 11001);
        return nullptr;
    }
    nvx::test::HostRecordSpec spec;
    spec.name = "dual.lab";
    spec.addr = kLoopback;
    return nvx::test::ThreadHostRecordFrom(spec);
}

// Names are probed at the family the list asks for: IPv4 first falls to the IPv6
// address of a name without an IPv4 one, which IPv4 only leaves unresolved.
TEST(ListIpv6LoopbackTest, NamesAreProbedAtTheFamilyAsked) {
    InPrivateNetwork(true, [] {
        nvx::os::seams::SetAddressLookup(LookUpBoth);
        nvx::os::seams::SetHostByName(LookUpIpv4);
        ASSERT_EQ(NVX_startup(), 0);
        struct Case {
            int32_t family;
            int32_t v6_status, v6_kind, dual_kind;
        } cases[] = {
            {NVX_FAMILY_IPV4_FIRST, NVX_PROBE_UP, NVX_ADDRESS_IPV6, NVX_ADDRESS_IPV4},
            {NVX_FAMILY_IPV4_ONLY, NVX_PROBE_UNRESOLVED, NVX_ADDRESS_NONE, NVX_ADDRESS_IPV4},
            {NVX_FAMILY_IPV6_ONLY, NVX_PROBE_UP, NVX_ADDRESS_IPV6, NVX_ADDRESS_IPV6},
            {NVX_FAMILY_IPV6_FIRST, NVX_PROBE_UP, NVX_ADDRESS_IPV6, NVX_ADDRESS_IPV6},
        };
        for (const Case& c : cases) {
            int up = -1;
            const auto r = Probe({"v6.lab", "dual.lab"}, Options(1, 1000, c.family), &up);
            EXPECT_EQ(r[0].status, c.v6_status) << c.family;
            EXPECT_EQ(r[0].address_kind, c.v6_kind) << c.family;
            EXPECT_EQ(r[1].status, NVX_PROBE_UP) << c.family;
            EXPECT_EQ(r[1].address_kind, c.dual_kind) << c.family;
        }
        NVX_cleanup();
        nvx::os::seams::SetAddressLookup(nullptr);
        nvx::os::seams::SetHostByName(nullptr);
    });
}

}  // namespace
