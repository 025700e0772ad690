// The relay thread: drains control socket, notice socket and shared socket in that
// order, one datagram at a time, and sleeps only when all three are empty.
#include "sharedport/relay_thread.h"

#include "frame/library.h"
#include "frame/platform.h"
#include "sharedport/messages.h"
#include "sharedport/udp.h"

namespace nvx {
namespace {

constexpr int64_t kWaitMs = 60 * 1000;
constexpr int32_t kRegisterDelayMs = 500;

void Watch(WatchSet* w, NVX_SOCKET s) {
    NVX_FD_SET(s, &w->sockets);
}

bool IsOwner(const SharedPortBinding* b) {
    return b->is_owner.load(std::memory_order_relaxed);
}

// Leaves in *ready the watched sockets that have a datagram waiting, at once when
// any has, else after the first arrives or a minute has passed. The number ready,
// or -1 when the wait failed or the library was stopped under a live binding.
int WaitForTraffic(const WatchSet& w, NVX_fd_set* ready) {
    if (!IsStarted()) return -1;
    *ready = w.sockets;
    return os::SelectMs(ready, nullptr, nullptr, kWaitMs);
}

bool Ready(NVX_SOCKET s, NVX_fd_set* ready) {
    return NVX_FD_ISSET(s, ready) != 0;
}

// The binding has just lost its owner: try to own the port, else give the winner
// time to bind its control port; register with whoever owns it now.
void TakeOver(SharedPortBinding* b, WatchSet* watch) {
    bool owner = TakeSharedPortOwnership(b) == 1;
    *watch = WatchSet{};
    Watch(watch, b->notice_socket);
    if (owner) {
        Watch(watch, b->control_socket);
        Watch(watch, b->shared_socket);
    } else {
        SleepMs(kRegisterDelayMs);
    }
    SendSharedPortControl(b, NVX_SP_REGISTER);
}

}  // namespace

WatchSet BuildWatchSet(const SharedPortBinding* b) {
    WatchSet w{};
    Watch(&w, b->notice_socket);
    if (IsOwner(b)) {
        Watch(&w, b->control_socket);
        Watch(&w, b->shared_socket);
    }
    return w;
}

int HandleControlMessage(SharedPortBinding* b) {
    uint8_t buf[NVX_SP_BUFFER_SIZE];
    SockAddr16 from;
    int n = ReadDatagram(b->control_socket, buf, NVX_SP_BUFFER_SIZE, &from);
    if (n <= 0) return 0;
    ControlMessage msg;
    if (!ReadControlMessage(buf, n, from.addr_net(), &msg)) return 1;
    if (msg.type == NVX_SP_REGISTER) return AddClient(&b->clients, msg);
    RemoveClient(&b->clients, msg);
    return 1;
}

int HandleOwnerNotice(SharedPortBinding* b, WatchSet* watch) {
    uint8_t buf[NVX_SP_BUFFER_SIZE];
    SockAddr16 from;
    int n = ReadDatagram(b->notice_socket, buf, NVX_SP_BUFFER_SIZE, &from);
    if (n <= 0) return 0;
    if (IsOwnerGoneNotice(buf, n, from.addr_net()) && !IsOwner(b)) TakeOver(b, watch);
    return 1;
}

int RelaySharedDatagram(SharedPortBinding* b) {
    // Header and payload share one buffer, so each binder gets one send and the relay
    // allocates nothing.
    uint8_t buf[NVX_SP_BUFFER_SIZE];
    SockAddr16 from;
    int n =
        ReadDatagram(b->shared_socket, buf + NVX_SP_RELAY_HEADER_SIZE, NVX_SP_MAX_PAYLOAD, &from);
    if (n <= 0) return 0;
    WriteRelayHeader(buf, RelayHeader{from.addr_net(), from.port_net(), static_cast<uint16_t>(n)});
    SockAddr16 to;
    if (!FillSharedPortAddr("0.0.0.0", 0, &to)) return 1;
    const int total = n + NVX_SP_RELAY_HEADER_SIZE;
    for (const SharedPortClient* c = b->clients; c; c = c->next) {
        to.set_addr_net(c->address);
        to.set_port_net(c->data_port);
        // A binder that cannot be reached must not keep the others from their copy.
        _NVX_sendto(b->data_socket, buf, total, 0, to.sa(), static_cast<int>(sizeof to));
    }
    return 1;
}

uint32_t SharedPortRelayThread(void* arg) {
    auto* b = static_cast<SharedPortBinding*>(arg);
    WatchSet watch = BuildWatchSet(b);
    while (!b->stop_requested.load()) {
        // One readiness check per pass instead of a failed read of every empty
        // socket; the order of the reads below keeps control messages first.
        NVX_fd_set ready;
        int count = WaitForTraffic(watch, &ready);
        if (count < 0) {
            // A thread that can no longer relay must not keep the port from a binder
            // that could.
            if (IsOwner(b)) GiveUpOwnership(b);
            break;
        }
        if (count == 0) continue;
        if (IsOwner(b) && Ready(b->control_socket, &ready)) {
            HandleControlMessage(b);
        } else if (Ready(b->notice_socket, &ready)) {
            HandleOwnerNotice(b, &watch);
        } else if (IsOwner(b) && Ready(b->shared_socket, &ready)) {
            RelaySharedDatagram(b);
        }
    }
    return 0;
}

}  // namespace nvx
