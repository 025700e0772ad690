// Host records made by tests, for fake name services behind the platform's seams.
// The record's layout is the platform's; this builds one without the test knowing it.
#pragma once

#include <cstddef>

struct hostent;

namespace nvx::test {

struct HostRecordSpec {
    const char* name = nullptr;           // official name; null for none
    int addrtype = 2;                     // address family
    int length = 4;                       // bytes per address
    const unsigned char* addr = nullptr;  // length bytes, or null for an empty list
};

// A record of the calling thread filled from spec, valid until the thread's next call.
struct hostent* ThreadHostRecordFrom(const HostRecordSpec& spec);
// The platform's IPv6 family number (10 on Linux, 23 on Windows).
int Ipv6Family();

}  // namespace nvx::test
