// Binding a caller's socket to a shared port, and unbinding it again.
#include "sharedport/binding.h"

#include <memory>

#include "frame/alloc.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "sharedport/live_bindings.h"
#include "sharedport/messages.h"
#include "sharedport/port_holders.h"
#include "sharedport/udp.h"
#include "sockets/byte_order.h"

namespace nvx {
namespace {

// Releases what a binding holds of its own; never the caller's socket.
void DestroyBinding(SharedPortBinding* b) {
    CloseUdpSocket(&b->notice_socket);
    os::ClosePortQuestions(b->questions);
    Release(b->group);
    Delete(b);
}

struct BindingDeleter {
    void operator()(SharedPortBinding* b) const { DestroyBinding(b); }
};
using BindingPtr = std::unique_ptr<SharedPortBinding, BindingDeleter>;

BindingPtr NewBinding(NVX_SOCKET s, uint16_t port, const char* group) {
    BindingPtr b(New<SharedPortBinding>());
    if (!b) return nullptr;
    b->shared_port = HostToNet16(port);
    b->control_port = HostToNet16(ControlPortFor(port));
    b->data_socket = s;
    if (!os::OpenPortQuestions(&b->questions)) return nullptr;
    if (group) {
        b->group = DuplicateText(group);
        if (!b->group) return nullptr;
    }
    return b;
}

// Binds the caller's socket to an ephemeral port on every interface. An owner relays
// from it to every client, and a client that has gone must not turn the caller's
// next receive into a failure.
bool BindDataSocket(SharedPortBinding* b) {
    const SockAddr16 any = Ipv4Addr(kAnyAddrNet, 0);
    if (!IsStarted()) return false;
    if (os::Bind(b->data_socket, any.sa(), static_cast<int>(sizeof any)) != 0) return false;
    os::IgnorePortUnreachable(b->data_socket);
    b->data_port = BoundPortNet(b->data_socket);
    return true;
}

bool OpenNoticeSocket(SharedPortBinding* b) {
    const SockAddr16 any = Ipv4Addr(kAnyAddrNet, 0);
    b->notice_socket = OpenUdpSocket(kDefaultProtocol);
    if (b->notice_socket == NVX_INVALID_SOCKET) return false;
    if (os::Bind(b->notice_socket, any.sa(), static_cast<int>(sizeof any)) != 0) return false;
    MakeNonBlocking(b->notice_socket);
    b->notice_port = BoundPortNet(b->notice_socket);
    return true;
}

// The owner hands the port on; a client tells the owner to stop relaying to it.
void LeaveSharedPort(SharedPortBinding* b) {
    if (b->is_owner.load(std::memory_order_relaxed)) {
        GiveUpOwnership(b);
    } else {
        SendSharedPortControl(b, kUnregisterType);
    }
}

void SendWakeUp(SharedPortBinding* b) {
    SendByte(b->notice_socket, kWakeUpType, LoopbackAddrNet(), b->notice_port);
}

// Takes the port, or finds whom to register with. False, with the last error, when
// the binder must fail: a bind refused for lack of privilege would leave a client no
// owner can ever serve, and a shared port held by a program that does not share it
// (the control port free a while after, or held by someone else) would leave the
// binding receiving nothing: the address-in-use code then.
bool FindRole(SharedPortBinding* b) {
    if (TakeSharedPortOwnership(b)) return true;
    if (os::LastError() != os::Consts().err_addr_in_use) return false;
    // A client gives the owner time to bind its control port before registering.
    SleepMs(500);
    if (!ControlPortServes(b->shared_port, b->control_port, b->questions)) return false;
    uint64_t control = 0;
    if (!SocketAt(b->control_port, b->questions, &control)) return false;
    if (control != 0) return true;
    // Nobody holds the control port: a shared port held now is held without sharing.
    if (!TakeSharedPortOwnership(b)) {
        os::SetLastError(os::Consts().err_addr_in_use);
        return false;
    }
    return true;
}

}  // namespace

void StopAndLeave(SharedPortBinding* b) {
    if (b->relay_thread) {
        b->stop_requested.store(1);
        SendWakeUp(b);
        uint32_t exit_code = 0;
        nvx::JoinThread(&exit_code, b->relay_thread);
        b->relay_thread = nullptr;
    }
    // A binding that has left has no notice socket.
    if (b->notice_socket == NVX_INVALID_SOCKET) return;
    LeaveSharedPort(b);
    CloseUdpSocket(&b->notice_socket);
    os::ClosePortQuestions(b->questions);
    b->questions = nullptr;
}

}  // namespace nvx

using nvx::BindingPtr;

extern "C" NVX_API int NVX_BindToSharedPort(NVX_SOCKET s, uint16_t port, const char* group,
                                            SharedPortBinding** out) {
    if (!out) return -1;
    *out = nullptr;
    // Port 55536 would have control port 0, which no binder could ever bind.
    if (port == 0 || nvx::ControlPortFor(port) == 0) return -1;
    BindingPtr b = nvx::NewBinding(s, port, group);
    if (!b || !nvx::BindDataSocket(b.get()) || !nvx::OpenNoticeSocket(b.get())) return -1;
    if (!nvx::FindRole(b.get())) return -1;
    b->next_check_ms = nvx::GetTickMs() + nvx::kCheckPeriodMs;
    nvx::SendSharedPortControl(b.get(), nvx::kRegisterType);
    if (nvx::StartThread(&b->relay_thread, nvx::SharedPortRelayThread, b.get(), 0) != 0) {
        // An owner without a relay thread would hold the port and serve nobody.
        nvx::LeaveSharedPort(b.get());
        return -1;
    }
    nvx::ListBinding(b.get());
    *out = b.release();
    return 0;
}

extern "C" NVX_API int NVX_UnbindFromSharedPort(SharedPortBinding* binding) {
    if (!binding) return -1;
    nvx::UnlistBinding(binding);
    nvx::StopAndLeave(binding);
    nvx::DestroyBinding(binding);
    return 0;
}

extern "C" NVX_API NVX_SOCKET NVX_GetSocketSharedPort(const SharedPortBinding* binding) {
    return binding ? binding->data_socket : NVX_INVALID_SOCKET;
}
