// A scripted name service and clocks behind the platform's test seams, for the host
// cache tests: it knows a few hosts, counts every question, and can fail with a
// chosen error code. Safe to use from many threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nvx_test {

struct FakeHost {
    std::string official;
    std::vector<std::string> aliases;  // also answered by name
    uint32_t addr_net = 0;             // 0: no IPv4 address, when ipv6 has some
    // Answered only by the look-up of both families; a host with no IPv4 address is
    // "no data" to the IPv4 look-up.
    std::vector<std::array<uint8_t, 16>> ipv6 = {};
    // The scope its IPv6 addresses are named in by the address look-up (0: none).
    uint32_t ipv6_scope = 0;
};

// The shape of the record handed back, to test how malformed records are taken.
enum class RecordShape { kGood, kNoAddress, kSixteenByteAddress, kIpv6Type, kNoName };

class FakeNameService {
  public:
    // Installs the seams (name, address, calendar and tick clocks) and forgets all.
    static void Install();
    // Restores the real functions.
    static void Uninstall();

    static void AddHost(const FakeHost& host);
    static void RemoveAll();
    // Unknown names and addresses answer "host not found" (11001). A non-zero code
    // makes every question fail with it instead; 0 switches that off.
    static void FailAllWith(int code);
    static void SetRecordShape(RecordShape shape);
    // Every question takes this long before it is answered (0: at once), without
    // holding up the other threads' questions meanwhile.
    static void SetDelayMs(int ms);

    // Questions asked since Install or ResetCounts.
    static int NameCalls(const std::string& name);
    static int AddrCalls(uint32_t addr_net);
    // Questions for the name of an IPv6 address, by its text with its %scope.
    static int AddrNameCalls(const std::string& text);
    static int TotalCalls();
    static void ResetCounts();

    static void SetCalendar(int64_t seconds);
    static void AdvanceCalendar(int64_t seconds);
    static int64_t Calendar();
    static void SetTick(uint32_t ms);
    static void AdvanceTick(uint32_t ms);
};

// The 16 bytes of an IPv6 address text (the test fails on a bad one).
std::array<uint8_t, 16> Addr6(const char* text);

// The network-order address a.b.c.d.
uint32_t Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

}  // namespace nvx_test
