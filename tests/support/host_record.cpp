// Builds host records for fake name services. The record's fields differ in width by
// platform (int here, short in Winsock), so the values are cast to the platform's own.
#include "support/host_record.h"

#include <algorithm>
#include <cstring>

#include "system_records.h"

namespace nvx::test {
namespace {

struct Record {
    hostent h{};
    char name[256] = {};
    char* aliases[1] = {nullptr};
    unsigned char addr[16] = {};
    char* addr_list[2] = {nullptr, nullptr};
};

}  // namespace

hostent* ThreadHostRecordFrom(const HostRecordSpec& spec) {
    thread_local Record r;
    r = Record{};
    if (spec.name) {
        const size_t n = std::min(std::strlen(spec.name), sizeof r.name - 1);
        std::memcpy(r.name, spec.name, n);
    }
    if (spec.addr) {
        std::memcpy(r.addr, spec.addr, std::min(static_cast<size_t>(spec.length), sizeof r.addr));
        r.addr_list[0] = reinterpret_cast<char*>(r.addr);
    }
    r.h.h_name = spec.name ? r.name : nullptr;
    r.h.h_aliases = r.aliases;
    r.h.h_addrtype = static_cast<decltype(r.h.h_addrtype)>(spec.addrtype);
    r.h.h_length = static_cast<decltype(r.h.h_length)>(spec.length);
    r.h.h_addr_list = r.addr_list;
    return &r.h;
}

int Ipv6Family() {
    return AF_INET6;
}

}  // namespace nvx::test
