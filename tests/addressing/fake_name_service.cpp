#include "fake_name_service.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "frame/platform.h"

namespace nvx_test {
namespace {

struct State {
    std::mutex mutex;
    std::vector<FakeHost> hosts;
    std::map<std::string, int> name_calls;
    std::map<uint32_t, int> addr_calls;
    int total = 0;
    int fail_code = 0;
    RecordShape shape = RecordShape::kGood;
};

State& S() {
    static State state;
    return state;
}

std::atomic<int64_t> g_calendar{0};
std::atomic<uint32_t> g_tick{0};

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Per-thread record storage, as the platform's own look-ups keep it.
struct Record {
    hostent h{};
    char name[256] = {};
    char* aliases[1] = {nullptr};
    unsigned char addr[16] = {};
    char* addr_list[2] = {nullptr, nullptr};
};

hostent* Answer(const FakeHost& host, RecordShape shape) {
    thread_local Record r;
    r = Record{};
    std::snprintf(r.name, sizeof r.name, "%s", host.official.c_str());
    std::memcpy(r.addr, &host.addr_net, 4);
    r.addr_list[0] = reinterpret_cast<char*>(r.addr);
    r.h.h_name = r.name;
    r.h.h_aliases = r.aliases;
    r.h.h_addrtype = AF_INET;
    r.h.h_length = 4;
    r.h.h_addr_list = r.addr_list;
    switch (shape) {
        case RecordShape::kGood:
            break;
        case RecordShape::kNoAddress:
            r.addr_list[0] = nullptr;
            break;
        case RecordShape::kSixteenByteAddress:
            r.h.h_length = 16;
            break;
        case RecordShape::kIpv6Type:
            r.h.h_addrtype = AF_INET6;
            break;
        case RecordShape::kNoName:
            r.h.h_name = nullptr;
            break;
    }
    return &r.h;
}

hostent* Fail(int code) {
    nvx::os::SetLastError(code);
    return nullptr;
}

hostent* ByName(const char* name) {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    ++s.total;
    ++s.name_calls[name ? name : ""];
    if (s.fail_code != 0) return Fail(s.fail_code);
    const std::string wanted = Lower(name ? name : "");
    for (const FakeHost& host : s.hosts) {
        bool hit = Lower(host.official) == wanted;
        for (const std::string& alias : host.aliases) hit = hit || Lower(alias) == wanted;
        if (hit) return Answer(host, s.shape);
    }
    return Fail(11001);
}

hostent* ByAddr(const void* addr, int len, int type) {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    ++s.total;
    uint32_t a = 0;
    if (addr && len >= 4) std::memcpy(&a, addr, 4);
    ++s.addr_calls[a];
    if (s.fail_code != 0) return Fail(s.fail_code);
    if (type != AF_INET || len != 4) return Fail(11003);
    for (const FakeHost& host : s.hosts) {
        if (host.addr_net == a) return Answer(host, s.shape);
    }
    return Fail(11001);
}

int64_t Calendar() {
    return g_calendar.load();
}
uint32_t Tick() {
    return g_tick.load();
}

}  // namespace

void FakeNameService::Install() {
    RemoveAll();
    FailAllWith(0);
    SetRecordShape(RecordShape::kGood);
    ResetCounts();
    nvx::os::seams::SetHostByName(ByName);
    nvx::os::seams::SetHostByAddr(ByAddr);
    nvx::os::seams::SetCalendarClock(nvx_test::Calendar);
    nvx::os::seams::SetTickClock(Tick);
}

void FakeNameService::Uninstall() {
    nvx::os::seams::SetHostByName(nullptr);
    nvx::os::seams::SetHostByAddr(nullptr);
    nvx::os::seams::SetCalendarClock(nullptr);
    nvx::os::seams::SetTickClock(nullptr);
}

void FakeNameService::AddHost(const FakeHost& host) {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().hosts.push_back(host);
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
    auto it = S().name_calls.find(name);
    return it == S().name_calls.end() ? 0 : it->second;
}

int FakeNameService::AddrCalls(uint32_t addr_net) {
    std::lock_guard<std::mutex> hold(S().mutex);
    auto it = S().addr_calls.find(addr_net);
    return it == S().addr_calls.end() ? 0 : it->second;
}

int FakeNameService::TotalCalls() {
    std::lock_guard<std::mutex> hold(S().mutex);
    return S().total;
}

void FakeNameService::ResetCounts() {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().name_calls.clear();
    S().addr_calls.clear();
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

uint32_t Addr(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

}  // namespace nvx_test
