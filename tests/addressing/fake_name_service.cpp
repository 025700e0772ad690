#include "fake_name_service.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "frame/platform.h"
#include "frame/portability.h"
#include "sockets/inet6_text.h"
#include "support/host_record.h"

namespace nvx_test {
namespace {

struct State {
    std::mutex mutex;
    std::vector<FakeHost> hosts;
    std::map<std::string, int> name_calls;
    std::map<uint32_t, int> addr_calls;
    std::map<std::string, int> addr_name_calls;
    int total = 0;
    int fail_code = 0;
    RecordShape shape = RecordShape::kGood;
};

State& S() {
    // Built on first use, and by one thread even when several arrive at once.
    static State state;
    return state;
}

std::atomic<int64_t> g_calendar{0};
std::atomic<int> g_delay_ms{0};

void Delay() {
    // The look-ups call this before they take the mutex; sleeping under it would make concurrent
    // questions wait in line.
    const int ms = g_delay_ms.load();
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
std::atomic<uint32_t> g_tick{0};

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

struct hostent* Answer(const FakeHost& host, RecordShape shape) {
    // Sixteen zeroed bytes although four are filled: kSixteenByteAddress announces a length of 16,
    // and a reader may then take that many.
    unsigned char addr[16] = {};
    std::memcpy(addr, &host.addr_net, 4);
    nvx::test::HostRecordSpec spec;
    spec.name = host.official.c_str();
    spec.addr = addr;
    switch (shape) {
        case RecordShape::kGood:
            break;
        case RecordShape::kNoAddress:
            spec.addr = nullptr;
            break;
        case RecordShape::kSixteenByteAddress:
            spec.length = 16;
            break;
        case RecordShape::kIpv6Type:
            spec.addrtype = nvx::test::Ipv6Family();
            break;
        case RecordShape::kNoName:
            spec.name = nullptr;
            break;
    }
    return nvx::test::ThreadHostRecordFrom(spec);
}

struct hostent* Fail(int code) {
    nvx::os::SetLastError(code);
    return nullptr;
}

int FailedLookUp(int code) {
    nvx::os::SetLastError(code);
    return -1;
}

// The host known by that name or alias; null when none. The state's lock is held.
const FakeHost* Named(const State& s, const char* name) {
    const std::string wanted = Lower(name ? name : "");
    for (const FakeHost& host : s.hosts) {
        bool hit = Lower(host.official) == wanted;
        for (const std::string& alias : host.aliases) hit = hit || Lower(alias) == wanted;
        if (hit) return &host;
    }
    return nullptr;
}

struct hostent* ByName(const char* name) {
    Delay();
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    ++s.total;
    ++s.name_calls[name ? name : ""];
    if (s.fail_code != 0) return Fail(s.fail_code);
    const FakeHost* host = Named(s, name);
    if (!host) return Fail(11001);
    if (host->addr_net == 0 && !host->ipv6.empty()) return Fail(11004);
    return Answer(*host, s.shape);
}

// The look-up of both families: the IPv4 address first, then the IPv6 ones.
int ByNameBothFamilies(const char* name, nvx::os::NameAddresses* out) {
    Delay();
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    ++s.total;
    ++s.name_calls[name ? name : ""];
    if (s.fail_code != 0) return FailedLookUp(s.fail_code);
    const FakeHost* host = Named(s, name);
    if (!host) return FailedLookUp(11001);
    nvx::BoundedCopy(out->canonical, host->official.c_str(), sizeof out->canonical);
    if (host->addr_net != 0) out->Add(nvx::NetAddress::Ipv4(host->addr_net, 0));
    for (const auto& bytes : host->ipv6) {
        uint8_t b[16];
        std::memcpy(b, bytes.data(), sizeof b);
        out->Add(nvx::NetAddress::Ipv6(b, 0, 0));
    }
    return out->count > 0 ? 0 : FailedLookUp(11004);
}

struct hostent* ByAddr(const void* addr, int len, int type) {
    Delay();
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    ++s.total;
    uint32_t a = 0;
    // A null or short address is not read; it is counted under address 0.
    if (addr && len >= 4) std::memcpy(&a, addr, 4);
    ++s.addr_calls[a];
    if (s.fail_code != 0) return Fail(s.fail_code);
    // A scripted failure code takes precedence over this check of family and length.
    if (type != 2 || len != 4) return Fail(11003);
    for (const FakeHost& host : s.hosts) {
        if (host.addr_net == a) return Answer(host, s.shape);
    }
    return Fail(11001);
}

// The name of an IPv6 address: the host that has it in the same scope. The IPv4 look-up
// is ByAddr's.
int ByAddressName(const nvx::NetAddress& a, char* name, size_t size) {
    Delay();
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    ++s.total;
    char text[nvx::kNetAddressTextSize];
    nvx::FormatNetAddress(a, text, sizeof text);
    ++s.addr_name_calls[text];
    if (s.fail_code != 0) return FailedLookUp(s.fail_code);
    if (!a.is_ipv6()) return FailedLookUp(11003);
    for (const FakeHost& host : s.hosts) {
        for (const auto& bytes : host.ipv6) {
            if (host.ipv6_scope == a.scope_id && std::memcmp(bytes.data(), a.bytes, 16) == 0) {
                nvx::BoundedCopy(name, host.official.c_str(), size);
                return 0;
            }
        }
    }
    return FailedLookUp(11001);
}

int64_t Calendar() {
    return g_calendar.load();
}
uint32_t Tick() {
    return g_tick.load();
}

}  // namespace

void FakeNameService::Install() {
    SetDelayMs(0);
    RemoveAll();
    FailAllWith(0);
    SetRecordShape(RecordShape::kGood);
    ResetCounts();
    nvx::os::seams::SetHostByName(ByName);
    nvx::os::seams::SetHostByAddr(ByAddr);
    nvx::os::seams::SetAddressLookup(ByNameBothFamilies);
    nvx::os::seams::SetAddressNameLookup(ByAddressName);
    nvx::os::seams::SetCalendarClock(nvx_test::Calendar);
    nvx::os::seams::SetTickClock(Tick);
}

void FakeNameService::Uninstall() {
    nvx::os::seams::SetHostByName(nullptr);
    nvx::os::seams::SetHostByAddr(nullptr);
    nvx::os::seams::SetAddressLookup(nullptr);
    nvx::os::seams::SetAddressNameLookup(nullptr);
    nvx::os::seams::SetCalendarClock(nullptr);
    nvx::os::seams::SetTickClock(nullptr);
}

void FakeNameService::AddHost(const FakeHost& host) {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().hosts.push_back(host);
}

void FakeNameService::SetDelayMs(int ms) {
    g_delay_ms.store(ms);
}

void FakeNameService::RemoveAll() {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().hosts.clear();
}

void FakeNameService::FailAllWith(int code) {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().fail_code = code;
}

void FakeNameService::SetRecordShape(RecordShape shape) {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().shape = shape;
}

int FakeNameService::NameCalls(const std::string& name) {
    std::lock_guard<std::mutex> hold(S().mutex);
    // Looked up with find because operator[] would add an entry for a name nobody asked. The
    // spelling must be the one used in the question.
    auto it = S().name_calls.find(name);
    return it == S().name_calls.end() ? 0 : it->second;
}

int FakeNameService::AddrCalls(uint32_t addr_net) {
    std::lock_guard<std::mutex> hold(S().mutex);
    auto it = S().addr_calls.find(addr_net);
    return it == S().addr_calls.end() ? 0 : it->second;
}

int FakeNameService::AddrNameCalls(const std::string& text) {
    std::lock_guard<std::mutex> hold(S().mutex);
    auto it = S().addr_name_calls.find(text);
    return it == S().addr_name_calls.end() ? 0 : it->second;
}

int FakeNameService::TotalCalls() {
    std::lock_guard<std::mutex> hold(S().mutex);
    return S().total;
}

void FakeNameService::ResetCounts() {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().name_calls.clear();
    S().addr_calls.clear();
    S().addr_name_calls.clear();
    S().total = 0;
}

void FakeNameService::SetCalendar(int64_t seconds) {
    g_calendar.store(seconds);
}
void FakeNameService::AdvanceCalendar(int64_t seconds) {
    g_calendar.fetch_add(seconds);
}
int64_t FakeNameService::Calendar() {
    return g_calendar.load();
}
void FakeNameService::SetTick(uint32_t ms) {
    g_tick.store(ms);
}
void FakeNameService::AdvanceTick(uint32_t ms) {
    g_tick.fetch_add(ms);
}

std::array<uint8_t, 16> Addr6(const char* text) {
    nvx::NetAddress a;
    std::array<uint8_t, 16> bytes{};
    if (!nvx::ParseIpLiteral(text, &a) || !a.is_ipv6()) {
        ADD_FAILURE() << "not an IPv6 address: " << text;
        return bytes;
    }
    std::memcpy(bytes.data(), a.bytes, bytes.size());
    return bytes;
}

uint32_t Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // The bytes are laid down in memory order, which is network order on any machine. On a
    // little-endian one Addr(10, 0, 0, 1) therefore reads as 0x0100000A.
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t addr_net;
    std::memcpy(&addr_net, bytes, 4);
    return addr_net;
}

}  // namespace nvx_test
