// Datagrams at the owner's shared socket from anyone, of every length: each one that
// the owner relays must reach every registered binder once, as the relay header
// (type 4, the true sender, the payload length) and the payload byte for byte; an
// empty one or one longer than 4084 bytes is not relayed at all.
#include <cstdint>
#include <cstring>
#include <string>

#include "frame/platform.h"
#include "nvx.h"
#include "sharedport/binding.h"
#include "sharedport/port_holders.h"
#include "sharedport/relay_thread.h"
#include "support/check.h"
#include "support/fuzz_input.h"
#include "support/scripted_receive.h"
#include "support/sources.h"

namespace {

using nvx::SockAddr16;
using nvx::fuzz::FuzzInput;
using nvx::fuzz::ScriptedReceive;

constexpr int kBinders = 2;

NVX_SOCKET g_shared = NVX_INVALID_SOCKET;  // scripted
NVX_SOCKET g_sender = NVX_INVALID_SOCKET;  // the owner's data socket
NVX_SOCKET g_binders[kBinders] = {NVX_INVALID_SOCKET, NVX_INVALID_SOCKET};
nvx::SharedPortClient g_clients[kBinders];

NVX_SOCKET LoopbackReceiver() {
    NVX_SOCKET s = nvx::os::Socket(2, 2, 0);
    if (s == NVX_INVALID_SOCKET) return s;
    SockAddr16 a = nvx::fuzz::Ipv4Addr(nvx::fuzz::Ipv4(127, 0, 0, 1), 0);
    uint32_t on = 1;
    if (nvx::os::Bind(s, a.sa(), 16) != 0 ||
        nvx::os::IoctlSocket(s, nvx::os::Consts().cmd_fionbio, &on) != 0) {
        nvx::os::CloseSocket(s);
        return NVX_INVALID_SOCKET;
    }
    return s;
}

// The one datagram a binder has, waiting a little for loopback to deliver it; then
// nothing more may be waiting.
void CheckDelivered(NVX_SOCKET s, const std::string& want) {
    NVX_fd_set set;
    set.fd_count = 1;
    set.fd_array[0] = s;
    NVX_FUZZ_CHECK(nvx::os::SelectMs(&set, nullptr, nullptr, 2000) == 1);
    static uint8_t buf[8192];
    NVX_FUZZ_CHECK(nvx::os::Recv(s, buf, sizeof buf, 0) == static_cast<int>(want.size()));
    NVX_FUZZ_CHECK(std::memcmp(buf, want.data(), want.size()) == 0);
    NVX_FUZZ_CHECK(nvx::os::Recv(s, buf, sizeof buf, 0) == -1);
}

void CheckNothing(NVX_SOCKET s) {
    static uint8_t buf[8192];
    NVX_FUZZ_CHECK(nvx::os::Recv(s, buf, sizeof buf, 0) == -1);
}

std::string Relayed(const SockAddr16& from, const std::string& payload) {
    std::string out(12, '\0');
    out[0] = 4;
    std::memcpy(out.data() + 4, from.bytes + 4, 4);
    std::memcpy(out.data() + 8, from.bytes + 2, 2);
    out[10] = static_cast<char>(payload.size() >> 8);
    out[11] = static_cast<char>(payload.size());
    return out + payload;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (nvx::fuzz::StartWithReadableSocket(&g_shared) != 0) return 1;
    g_sender = nvx::os::Socket(2, 2, 0);
    for (int i = 0; i < kBinders; ++i) {
        g_binders[i] = LoopbackReceiver();
        if (g_binders[i] == NVX_INVALID_SOCKET) return 1;
        SockAddr16 a;
        int len = 16;
        if (nvx::os::GetSockName(g_binders[i], a.sa(), &len) != 0) return 1;
        g_clients[i] = nvx::SharedPortClient{a.addr_net(), NVX_htons(9), a.port_net(),
                                             i + 1 < kBinders ? &g_clients[i + 1] : nullptr};
        // The socket that registered the data port: each relayed send checks it.
        if (!nvx::SocketAt(a.port_net(), nullptr, &g_clients[i].data_socket, a.addr_net()) ||
            g_clients[i].data_socket == 0) {
            return 1;
        }
    }
    return g_sender == NVX_INVALID_SOCKET ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NVX_FUZZ_CHECK(g_shared != NVX_INVALID_SOCKET);
    FuzzInput in(data, size);
    SharedPortBinding binding;
    binding.is_owner = 1;
    binding.shared_socket = g_shared;
    binding.data_socket = g_sender;
    binding.clients.head = g_clients;
    ScriptedReceive::Start(g_shared, nvx::fuzz::Framing::kDatagram);
    for (int i = 0; i < 6 && !in.empty(); ++i) {
        const SockAddr16 from = nvx::fuzz::PickSender(in);
        const uint8_t shape = in.Byte();
        const size_t length = shape < 16 ? 4080 + shape % 8 : in.U16() % 4200;
        const std::string payload(in.Bytes(length));
        ScriptedReceive::AddData(payload, from);
        const bool relays = !payload.empty() && payload.size() <= 4084;
        NVX_FUZZ_CHECK(nvx::RelaySharedDatagram(&binding) == (relays ? 1 : 0));
        for (NVX_SOCKET b : g_binders) {
            if (relays) {
                CheckDelivered(b, Relayed(from, payload));
            } else {
                CheckNothing(b);
            }
        }
    }
    binding.clients.head = nullptr;  // the table is the target's own
    ScriptedReceive::Stop();
    return 0;
}
