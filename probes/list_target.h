// What the list probe keeps per target while it runs: 40 bytes, so that a list of
// 65,536 targets needs 2.5 MiB of it.
#pragma once

#include <cstdint>

#include "frame/sockaddr16.h"

namespace nvx {

// The way a target is probed, as NVX_ping would pick it (with the ICMP datagram
// socket between raw ICMP and SNMP).
enum class ProbeWay : uint8_t { kNone, kIcmpRaw, kIcmpDatagram, kSnmp, kIpx };

enum class Phase : uint8_t {
    kUnsent,   // nothing sent yet
    kQueued,   // a try is waiting for its turn to be sent
    kWaiting,  // a try is out, its deadline in the timer queue
    kDone,     // result written
};

// kIp6: its address is its result's (RoundResult::ipv6), so that the 40 bytes stay.
enum class Family : uint8_t { kNone, kIp, kIpx, kIp6 };

struct ListTarget {
    SockAddr16 addr;
    uint64_t sent_us = 0;    // the latest send
    int32_t next_same = -1;  // next target with the same sender key, or -1
    int32_t tries_sent = 0;
    Family family = Family::kNone;
    ProbeWay way = ProbeWay::kNone;
    Phase phase = Phase::kUnsent;
    bool placeholder = false;  // reached through its MAC address, off the main loop
};
static_assert(sizeof(ListTarget) == 40);

// The user-visible kind of a way.
int32_t ProbeKindOf(ProbeWay way);

}  // namespace nvx
