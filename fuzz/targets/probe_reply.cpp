// Replies arriving at a probe from anyone: ICMP with and without an IPv4 header (any
// header length), SNMP, and IPX with and without the IPX-over-UDP header, of every
// length, before the request (the drain) and after it. The probe's socket is real
// (its request really goes to 127.0.0.1); its receives come from the script, and the
// tick clock stands still. Checks that the probe answers 0 exactly when a datagram
// from the target came before the first failed receive (an IPX header naming another
// node than its UDP sender is dropped, never taken from its claimed node), writes the
// elapsed time only then, and for ICMP takes the time from its own echo reply and
// from nothing else.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/platform.h"
#include "ipxudp/ipx_layer.h"
#include "nvx.h"
#include "probes/icmp_echo.h"
#include "support/check.h"
#include "support/fuzz_input.h"
#include "support/scripted_receive.h"
#include "support/sources.h"

namespace {

using nvx::SockAddr16;
using nvx::fuzz::FuzzInput;
using nvx::fuzz::ScriptedReceive;

constexpr uint32_t kTick = 0x80000000u;  // the frozen tick clock
constexpr uint32_t kUntouched = 0xC0FFEEu;

enum class Probe { kIcmp, kSnmp, kIpx };

NVX_SOCKET g_icmp = NVX_INVALID_SOCKET;  // only when the host grants a raw socket
NVX_SOCKET g_snmp = NVX_INVALID_SOCKET;
NVX_SOCKET g_ipx = NVX_INVALID_SOCKET;
uint16_t g_echo_calls = 0;  // ICMP probes run so far: the next carries this + 1

uint32_t Tick() {
    return kTick;
}

uint32_t Loopback() {
    return nvx::fuzz::Ipv4(127, 0, 0, 1);
}

struct Reply {
    std::string bytes;
    SockAddr16 from;  // the UDP or IP sender
    bool from_target = false;
    bool dropped = false;   // an IPX header naming another node than its UDP sender
    bool decided = true;    // false: whether it counts cannot be told from the shape
    bool own_echo = false;  // an intact echo reply to this probe's request
    uint32_t echoed = 0;
};

// Whether a datagram holds the intact echo reply to request id (after an IPv4
// header when its first byte says version 4, at 0 otherwise), and the tick it echoes.
bool IsOwnEcho(const std::string& d, uint16_t id, uint32_t* echoed) {
    const auto* b = reinterpret_cast<const uint8_t*>(d.data());
    if (d.size() < 32) return false;
    size_t off = (b[0] >> 4) == 4 ? static_cast<size_t>(b[0] & 15) * 4 : 0;
    if (off + 12 > d.size()) return false;
    const uint8_t* m = b + off;
    if (m[0] != 0 || m[4] != (id >> 8) || m[5] != (id & 0xFF) || m[6] != m[4] || m[7] != m[5]) {
        return false;
    }
    if (nvx::IcmpChecksum(m, 12) != 0) return false;
    std::memcpy(echoed, m + 8, 4);
    return true;
}

// An ICMP message: sometimes made into the intact echo reply to the coming request,
// sometimes behind an IPv4 header of any length.
void ShapeIcmp(FuzzInput& in, uint8_t shape, Reply* r) {
    std::string msg(in.Bytes(in.U16() % 1100));
    const uint16_t id = static_cast<uint16_t>(g_echo_calls + 1);
    if (shape & 2) {
        msg.resize(msg.size() < 12 ? 12 : msg.size());
        const uint32_t tick = in.U32();
        uint8_t head[12] = {0,
                            0,
                            0,
                            0,
                            static_cast<uint8_t>(id >> 8),
                            static_cast<uint8_t>(id),
                            static_cast<uint8_t>(id >> 8),
                            static_cast<uint8_t>(id)};
        std::memcpy(head + 8, &tick, 4);
        const uint16_t sum = nvx::IcmpChecksum(head, 12);
        std::memcpy(head + 2, &sum, 2);
        msg.replace(0, 12, reinterpret_cast<const char*>(head), 12);
    }
    if (shape & 4) {
        const uint8_t ihl = static_cast<uint8_t>((shape & 8) ? in.Byte() % 16 : 5);
        std::string ip(static_cast<size_t>(ihl) * 4, '\0');
        if (!ip.empty()) ip[0] = static_cast<char>(0x40 | ihl);
        msg = ip + msg;
    }
    r->bytes = msg;
    r->own_echo = IsOwnEcho(msg, id, &r->echoed);
}

// An IPX datagram: with a well-formed header naming a source node (dropped unless it
// is the UDP sender's own), or raw bytes that cannot be taken for one (their sender
// is then the UDP sender's node).
void ShapeIpx(FuzzInput& in, uint8_t shape, Reply* r) {
    std::string payload(in.Bytes(in.U16() % 1100));
    if (shape & 2) {
        std::string h(30, '\0');
        const size_t total = h.size() + payload.size();
        h[0] = h[1] = static_cast<char>(0xFF);
        h[2] = static_cast<char>(total >> 8);
        h[3] = static_cast<char>(total);
        const bool target_node = in.Flag();
        const uint32_t node_addr = target_node ? Loopback() : nvx::fuzz::PickAddress(in);
        std::memcpy(h.data() + 18, std::string(in.Bytes(4)).append(4, '\0').data(), 4);
        h[22] = h[23] = 0;
        std::memcpy(h.data() + 24, &node_addr, 4);
        r->bytes = h + payload;
        r->dropped = node_addr != r->from.addr_net();
        r->from_target = !r->dropped && node_addr == Loopback();
        r->decided = total <= 1054;  // longer ones arrive cut and are judged on what came
        return;
    }
    if (!payload.empty() && static_cast<uint8_t>(payload[0]) == 0xFF) payload[0] = 0;
    r->bytes = payload;
    r->from_target = r->from.addr_net() == Loopback();
}

Reply MakeReply(FuzzInput& in, Probe probe) {
    Reply r;
    r.from = nvx::fuzz::PickSender(in);
    const uint8_t shape = in.Byte();
    if (probe == Probe::kIcmp) {
        ShapeIcmp(in, shape, &r);
    } else if (probe == Probe::kIpx) {
        ShapeIpx(in, shape, &r);
        return r;
    } else {
        r.bytes = std::string(in.Bytes(in.U16() % 1100));
    }
    r.from_target = r.from.addr_net() == Loopback();
    return r;
}

int RunProbe(Probe probe, int tries, uint32_t* elapsed) {
    switch (probe) {
        case Probe::kIcmp:
            // A probe that sends nothing builds no request and takes no number.
            if (tries >= 0) ++g_echo_calls;
            return _NVX_icmpping(g_icmp, "127.0.0.1", nullptr, tries, 5, elapsed);
        case Probe::kSnmp:
            return _NVX_snmpping(g_snmp, "public", "127.0.0.1", nullptr, tries, 5, elapsed);
        default:
            return _NVX_diagping(g_ipx, "00000000.00007F000001", nullptr, tries, 5, elapsed);
    }
}

NVX_SOCKET SocketFor(Probe probe) {
    return probe == Probe::kIcmp ? g_icmp : probe == Probe::kSnmp ? g_snmp : g_ipx;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (NVX_startup() != 0) return 1;
    nvx::os::seams::SetTickClock(Tick);
    const char byte = 'r';
    g_snmp = nvx::fuzz::ReadableUdpSocket();
    nvx::ipx::SetEnabled(true);
    g_ipx = NVX_socket(NVX_AF_IPX, 2, 1000);
    if (g_ipx == NVX_INVALID_SOCKET || !nvx::fuzz::MakeReadable(g_ipx, &byte, 1)) return 1;
    // Raw sockets need privileges; without them the ICMP runs are left out.
    g_icmp = NVX_socket(2, 3, 1);
    const uint8_t echo[8] = {8, 0, 0xF7, 0xFF, 0, 0, 0, 0};
    if (g_icmp != NVX_INVALID_SOCKET && !nvx::fuzz::MakeReadable(g_icmp, echo, sizeof echo)) {
        NVX_closesocket(g_icmp);
        g_icmp = NVX_INVALID_SOCKET;
    }
    return g_snmp == NVX_INVALID_SOCKET ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const Probe probe = static_cast<Probe>(mode % 3);
    if (SocketFor(probe) == NVX_INVALID_SOCKET) return 0;
    const int tries = static_cast<int>(in.Byte() % 5) - 1;
    ScriptedReceive::Start(SocketFor(probe), nvx::fuzz::Framing::kDatagram);
    // A receive that would block is no failure to a probe (it waits on), and the
    // clock stands still: the script's end fails for good.
    ScriptedReceive::SetExhaustedError(nvx::os::Consts().err_conn_reset);
    // What the drain throws away, then the replies, then silence.
    const uint32_t drained = in.Below(3);
    for (uint32_t i = 0; i < drained; ++i) {
        const Reply r = MakeReply(in, probe);
        ScriptedReceive::AddData(r.bytes, r.from);
    }
    ScriptedReceive::AddFailure(nvx::os::Consts().err_would_block);
    std::vector<Reply> replies;
    const uint32_t count = in.Below(5);
    for (uint32_t i = 0; i < count; ++i) {
        replies.push_back(MakeReply(in, probe));
        ScriptedReceive::AddData(replies.back().bytes, replies.back().from);
    }
    uint32_t elapsed = kUntouched;
    const int result = RunProbe(probe, tries, &elapsed);
    ScriptedReceive::Stop();
    NVX_FUZZ_CHECK(result == 0 || result == -1);
    if (result != 0) NVX_FUZZ_CHECK(elapsed == kUntouched);
    if (tries < 0) {
        // A negative count sends nothing and reads nothing.
        NVX_FUZZ_CHECK(result == -1 && ScriptedReceive::Receives() == 0);
        return 0;
    }
    // The first datagram from the target ends the probe; a failed receive ends it too.
    // A dropped one is no datagram to the probe.
    const Reply* matched = nullptr;
    for (const Reply& r : replies) {
        if (!r.decided) return 0;
        if (r.dropped) continue;
        if (r.from_target) {
            matched = &r;
            break;
        }
    }
    NVX_FUZZ_CHECK(result == (matched ? 0 : -1));
    if (!matched) return 0;
    // The clock stands still: only an echoed tick can make the time other than 0.
    const uint32_t want = probe == Probe::kIcmp && matched->own_echo ? kTick - matched->echoed : 0;
    NVX_FUZZ_CHECK(elapsed == want);
    return 0;
}
