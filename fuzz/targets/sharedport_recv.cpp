// Datagrams at a binder's data socket from anyone: relayed ones from the owner, forged
// ones, direct replies, empty and over-long ones, read with any buffer length. Checks
// that a datagram is taken for relayed exactly when it is one (loopback sender, at
// least 12 bytes, type 4, a length field that matches, and a sender port held by the
// shared port's holder, as a model of the host answers), that the caller sees its
// payload and true sender then and the whole datagram and its own sender otherwise,
// and that nothing is written past the buffer the caller gave.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "frame/platform.h"
#include "nvx.h"
#include "sharedport/binding.h"
#include "support/check.h"
#include "support/fuzz_input.h"
#include "support/scripted_receive.h"
#include "support/sources.h"

namespace {

using nvx::SockAddr16;
using nvx::fuzz::FuzzInput;
using nvx::fuzz::ScriptedReceive;

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA7;

NVX_SOCKET g_socket = NVX_INVALID_SOCKET;
constexpr uint16_t kSharedPortNet = 0xA200;  // 162

// The host as the model sees it: the shared port and every odd port are the
// owner's, every other port another holder's.
uint64_t HolderOf(uint16_t port_net) {
    return port_net == kSharedPortNet || (port_net & 1) ? 1 : 2;
}
bool ModelHolders(nvx::os::UdpPortHolder* ports, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ports[i].held = true;
        ports[i].named = true;
        ports[i].holder = HolderOf(ports[i].port_net);
    }
    return true;
}

struct Datagram {
    std::string bytes;
    SockAddr16 from;
};

// Often a well-formed relay header, so that the fuzzer starts where forgeries matter.
Datagram MakeDatagram(FuzzInput& in) {
    Datagram d;
    d.from = nvx::fuzz::PickSender(in);
    const uint8_t shape = in.Byte();
    const size_t length = in.U16() % 4200;
    std::string payload(in.Bytes(length));
    if (shape & 1) {
        const uint16_t field =
            static_cast<uint16_t>(payload.size() + ((shape & 2) ? in.Byte() % 3 - 1 : 0));
        const uint32_t addr = nvx::fuzz::PickAddress(in);
        const uint16_t port = in.U16();
        uint8_t header[12] = {4, 0, 0, 0};
        std::memcpy(header + 4, &addr, 4);
        std::memcpy(header + 8, &port, 2);
        header[10] = static_cast<uint8_t>(field >> 8);
        header[11] = static_cast<uint8_t>(field);
        d.bytes.assign(reinterpret_cast<const char*>(header), sizeof header);
    }
    d.bytes += payload;
    return d;
}

bool IsRelayed(const Datagram& d) {
    const auto* b = reinterpret_cast<const uint8_t*>(d.bytes.data());
    const size_t n = d.bytes.size();
    return nvx::fuzz::IsLoopback(d.from.addr_net()) && n >= 12 && b[0] == 4 &&
           (static_cast<size_t>(b[10]) << 8 | b[11]) == n - 12 &&
           HolderOf(d.from.port_net()) == HolderOf(kSharedPortNet);
}

// The plain receive gives the same bytes and count.
void ReceivePlain(const SharedPortBinding& binding, const Datagram& d) {
    auto buf = std::make_unique<uint8_t[]>(4096);
    const int n = NVX_RecvSharedPort(&binding, buf.get(), 4096, 0);
    const std::string_view want = IsRelayed(d) ? std::string_view(d.bytes).substr(12) : d.bytes;
    if (d.bytes.size() > 4096) {
        NVX_FUZZ_CHECK(n == -1);
        return;
    }
    NVX_FUZZ_CHECK(n == static_cast<int>(want.size()));
    NVX_FUZZ_CHECK(std::memcmp(buf.get(), want.data(), want.size()) == 0);
}

void ReceiveOne(const SharedPortBinding& binding, const Datagram& d, FuzzInput& in) {
    const int len = in.Flag() ? static_cast<int>(in.U16() % 10001) : 4096;
    const bool want_from = in.Flag();
    const bool short_from = want_from && in.Byte() == 0xFF;
    auto buf = std::make_unique<uint8_t[]>(static_cast<size_t>(len) + kGuard);
    std::memset(buf.get(), kGuardByte, static_cast<size_t>(len) + kGuard);
    SockAddr16 from;
    std::memset(from.bytes, 0x5A, sizeof from.bytes);
    int fromlen = short_from ? 15 : static_cast<int>(sizeof from.bytes);
    const size_t events = ScriptedReceive::EventsLeft();
    const int n =
        NVX_RecvFromSharedPort(&binding, buf.get(), len, 0, want_from ? from.sa() : nullptr,
                               want_from ? &fromlen : nullptr);
    for (size_t i = 0; i < kGuard; ++i)
        NVX_FUZZ_CHECK(buf[static_cast<size_t>(len) + i] == kGuardByte);
    if (short_from) {
        // No room for the sender: refused before anything is received.
        NVX_FUZZ_CHECK(n == -1 && ScriptedReceive::EventsLeft() == events);
        // The datagram still waits; the plain receive takes it.
        ReceivePlain(binding, d);
        return;
    }
    NVX_FUZZ_CHECK(ScriptedReceive::EventsLeft() == events - 1);
    const size_t cap = len < 4096 ? static_cast<size_t>(len) : 4096;
    if (d.bytes.size() > cap) {
        NVX_FUZZ_CHECK(n == -1);
        return;
    }
    const bool relayed = IsRelayed(d);
    const std::string_view want = relayed ? std::string_view(d.bytes).substr(12) : d.bytes;
    NVX_FUZZ_CHECK(n == static_cast<int>(want.size()));
    NVX_FUZZ_CHECK(std::memcmp(buf.get(), want.data(), want.size()) == 0);
    if (!want_from) return;
    NVX_FUZZ_CHECK(fromlen == 16 && from.family() == 2);
    if (relayed) {
        NVX_FUZZ_CHECK(std::memcmp(from.bytes + 4, d.bytes.data() + 4, 4) == 0);
        NVX_FUZZ_CHECK(std::memcmp(from.bytes + 2, d.bytes.data() + 8, 2) == 0);
    } else {
        NVX_FUZZ_CHECK(from.addr_net() == d.from.addr_net() &&
                       from.port_net() == d.from.port_net());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    return nvx::fuzz::StartWithReadableSocket(&g_socket);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NVX_FUZZ_CHECK(g_socket != NVX_INVALID_SOCKET);
    FuzzInput in(data, size);
    SharedPortBinding binding;
    binding.data_socket = g_socket;
    binding.shared_port = kSharedPortNet;
    nvx::os::seams::SetUdpPortHolders(ModelHolders);
    ScriptedReceive::Start(g_socket, nvx::fuzz::Framing::kDatagram);
    for (int i = 0; i < 8 && !in.empty(); ++i) {
        const Datagram d = MakeDatagram(in);
        ScriptedReceive::AddData(d.bytes, d.from);
        if (in.Byte() == 0) {
            ReceivePlain(binding, d);
        } else {
            ReceiveOne(binding, d, in);
        }
    }
    ScriptedReceive::Stop();
    nvx::os::seams::SetUdpPortHolders(nullptr);
    return 0;
}
