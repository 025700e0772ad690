// Datagrams at a client's notice socket from anyone: owner-gone notices, true and
// forged, wake-up bytes and anything else. Checks that exactly the 1-byte notice 1
// from loopback makes a client take the shared port over (it then owns both ports
// and watches its new sockets) and that nothing makes an owner act on a notice.
#include <cstdint>
#include <cstring>
#include <string>

#include "frame/platform.h"
#include "nvx.h"
#include "sharedport/binding.h"
#include "sharedport/messages.h"
#include "sharedport/relay_thread.h"
#include "sharedport/udp.h"
#include "support/check.h"
#include "support/fuzz_input.h"
#include "support/scripted_receive.h"
#include "support/sources.h"

namespace {

using nvx::SockAddr16;
using nvx::fuzz::FuzzInput;
using nvx::fuzz::ScriptedReceive;

NVX_SOCKET g_socket = NVX_INVALID_SOCKET;
uint16_t g_shared_port = 0;  // host order; free, and so is its control port

bool PortFree(uint32_t addr_net, uint16_t port) {
    NVX_SOCKET s = nvx::os::Socket(2, 2, 0);
    SockAddr16 a = nvx::fuzz::Ipv4Addr(addr_net, NVX_htons(port));
    const bool ok = s != NVX_INVALID_SOCKET && nvx::os::BindExclusive(s, a.sa(), 16) == 0;
    if (s != NVX_INVALID_SOCKET) nvx::os::CloseSocket(s);
    return ok;
}

// A shared port whose control port is free as well, found by the system's choice.
uint16_t FindFreeSharedPort() {
    for (int tries = 0; tries < 64; ++tries) {
        NVX_SOCKET s = nvx::os::Socket(2, 2, 0);
        SockAddr16 a = nvx::fuzz::Ipv4Addr(0, 0);
        int len = 16;
        if (s == NVX_INVALID_SOCKET) return 0;
        const bool bound =
            nvx::os::Bind(s, a.sa(), len) == 0 && nvx::os::GetSockName(s, a.sa(), &len) == 0;
        nvx::os::CloseSocket(s);
        if (!bound) continue;
        const uint16_t port = NVX_ntohs(a.port_net());
        const uint16_t control = nvx::ControlPortFor(port);
        if (control != 0 && PortFree(nvx::fuzz::Ipv4(127, 0, 0, 1), control)) return port;
    }
    return 0;
}

std::string MakeNotice(FuzzInput& in) {
    const uint8_t shape = in.Byte();
    if (shape < 128) return std::string(1, static_cast<char>(1));
    if (shape < 192) return std::string(1, static_cast<char>(in.Byte()));
    if (shape < 224) return std::string(in.Bytes(in.Byte() % 4));
    return std::string(in.Bytes(in.U16() % 4200));
}

bool Watches(const nvx::WatchSet& w, NVX_SOCKET s) {
    for (uint32_t i = 0; i < w.sockets.fd_count; ++i) {
        if (w.sockets.fd_array[i] == s) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (NVX_startup() != 0) return 1;
    g_socket = nvx::fuzz::ReadableUdpSocket();
    g_shared_port = FindFreeSharedPort();
    return g_socket == NVX_INVALID_SOCKET || g_shared_port == 0 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NVX_FUZZ_CHECK(g_socket != NVX_INVALID_SOCKET && g_shared_port != 0);
    FuzzInput in(data, size);
    SharedPortBinding binding;
    binding.shared_port = NVX_htons(g_shared_port);
    binding.control_port = NVX_htons(nvx::ControlPortFor(g_shared_port));
    binding.notice_socket = g_socket;
    binding.notice_port = nvx::BoundPortNet(g_socket);
    binding.data_port = NVX_htons(9);
    nvx::WatchSet watch = nvx::BuildWatchSet(&binding);
    ScriptedReceive::Start(g_socket, nvx::fuzz::Framing::kDatagram);
    for (int i = 0; i < 8 && !in.empty(); ++i) {
        const SockAddr16 from = nvx::fuzz::PickSender(in);
        const std::string notice = MakeNotice(in);
        ScriptedReceive::AddData(notice, from);
        const bool was_owner = binding.is_owner.load() != 0;
        const int read = nvx::HandleOwnerNotice(&binding, &watch);
        NVX_FUZZ_CHECK(read == (!notice.empty() && notice.size() <= 4096 ? 1 : 0));
        const bool admitted =
            notice.size() == 1 && notice[0] == 1 && nvx::fuzz::IsLoopback(from.addr_net());
        if (was_owner || !admitted) {
            NVX_FUZZ_CHECK((binding.is_owner.load() != 0) == was_owner);
            continue;
        }
        // The takeover; it can only fail while someone else holds one of the ports.
        if (binding.is_owner.load() == 0) {
            NVX_FUZZ_CHECK(
                !PortFree(0, g_shared_port) ||
                !PortFree(nvx::fuzz::Ipv4(127, 0, 0, 1), nvx::ControlPortFor(g_shared_port)));
            continue;
        }
        NVX_FUZZ_CHECK(Watches(watch, binding.control_socket) &&
                       Watches(watch, binding.shared_socket) && Watches(watch, g_socket));
    }
    if (binding.is_owner.load()) nvx::GiveUpOwnership(&binding);
    NVX_FUZZ_CHECK(binding.clients.head == nullptr && binding.clients.count == 0);
    ScriptedReceive::Stop();
    return 0;
}
