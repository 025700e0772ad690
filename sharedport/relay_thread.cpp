// The relay thread: waits for the control, notice and shared sockets and serves each
// that is ready with a bounded share of work, so that no flood of one kind can
// starve the others, and wakes at least once a period for its checks.
#include "sharedport/relay_thread.h"

#include "frame/library.h"
#include "frame/platform.h"
#include "sharedport/messages.h"
#include "sharedport/port_holders.h"
#include "sharedport/udp.h"

namespace nvx {
namespace {

constexpr int32_t kRegisterDelayMs = 500;
// Shares of one pass: control messages (a register may cost a look-up of the
// system's socket table), notices, and batches of the shared socket (more only while
// each comes full).
constexpr int kControlShare = 16;
constexpr int kNoticeShare = 8;
// After traffic the thread looks again this many times without sleeping (a system
// call of a microsecond or two each) before it waits: waking a sleeping thread costs
// far more than that on an idle machine, and a quiet binding still sleeps.
constexpr int kLooksBeforeSleep = 64;

void Watch(WatchSet* w, NVX_SOCKET s) {
    NVX_FD_SET(s, &w->sockets);
}

bool IsOwner(const SharedPortBinding* b) {
    return b->is_owner.load(std::memory_order_relaxed);
}

// Milliseconds until the periodic check is due; 0 when it is. A clock set back
// starts the period again rather than postponing the check.
int64_t UntilCheck(SharedPortBinding* b) {
    const uint32_t now = GetTickMs();
    const auto left = static_cast<int32_t>(b->next_check_ms - now);
    if (left > static_cast<int32_t>(kCheckPeriodMs)) {
        b->next_check_ms = now + kCheckPeriodMs;
        return kCheckPeriodMs;
    }
    return left > 0 ? left : 0;
}

// Leaves in *ready the watched sockets that have a datagram waiting, at once when
// any has, else after the first arrives or the periodic check is due. The number
// ready, or -1 when the wait failed or the library was stopped under a live binding.
int WaitForTraffic(SharedPortBinding* b, const WatchSet& w, NVX_fd_set* ready, bool look_only) {
    if (!IsStarted()) return -1;
    *ready = w.sockets;
    return os::SelectMs(ready, nullptr, nullptr, look_only ? 0 : UntilCheck(b));
}

bool Ready(NVX_SOCKET s, NVX_fd_set* ready) {
    return NVX_FD_ISSET(s, ready) != 0;
}

void WatchRole(const SharedPortBinding* b, WatchSet* watch) {
    *watch = WatchSet{};
    Watch(watch, b->notice_socket);
    if (IsOwner(b)) {
        Watch(watch, b->control_socket);
        Watch(watch, b->shared_socket);
    }
}

// The binding has just lost its owner: try to own the port, else give the winner
// time to bind its control port; register with whoever owns it now.
void TakeOver(SharedPortBinding* b, WatchSet* watch) {
    b->relay_source.store(0);
    bool owner = TakeSharedPortOwnership(b);
    WatchRole(b, watch);
    if (!owner) SleepMs(kRegisterDelayMs);
    SendSharedPortControl(b, NVX_SP_REGISTER);
}

bool IsOwnPort(const SharedPortBinding* b, uint16_t port_net) {
    return port_net == b->shared_port || port_net == b->control_port || port_net == 0;
}

// A register that names a port of the shared port itself would have the owner relay
// into its own socket, each copy 12 bytes longer.
bool NamesOwnPorts(const SharedPortBinding* b, const ControlMessage& msg) {
    return IsOwnPort(b, msg.notice_port) || IsOwnPort(b, msg.data_port);
}

bool RecentlyRefused(const SharedPortBinding* b, uint16_t notice_port) {
    return b->refused_notice_port == notice_port && b->refused_at_ms != 0 &&
           GetTickMs() - b->refused_at_ms < kCheckPeriodMs;
}

void Refuse(SharedPortBinding* b, uint16_t notice_port) {
    b->refused_notice_port = notice_port;
    b->refused_at_ms = GetTickMs() | 1;
}

// A register from its own notice port. The binder's ports are asked of the system
// only when the table does not already hold exactly this entry, so that a repeated
// register costs a look-up in the index.
bool IsOwnEntry(const SharedPortBinding* b, uint16_t notice_port, uint16_t data_port) {
    return notice_port == b->notice_port && data_port == b->data_port;
}

int Register(SharedPortBinding* b, const ControlMessage& msg) {
    ClientTable& t = b->clients;
    SharedPortClient* same = FindByNotice(t, msg.address, msg.notice_port);
    if (same && same->data_port == msg.data_port) return 1;
    // Only this binding sends from its notice port: its own ports need no look-up.
    if (IsOwnEntry(b, msg.notice_port, msg.data_port)) return AddClient(&t, msg);
    if (RecentlyRefused(b, msg.notice_port)) return 1;
    uint64_t holder = 0;
    if (!SameHolder(msg.notice_port, msg.data_port, &holder)) {
        Refuse(b, msg.notice_port);
        return 1;
    }
    if (same) {
        // A live binder keeps its first data port; one whose data port has gone left
        // its entry to whoever holds its notice port now.
        if (SameHolder(msg.notice_port, same->data_port)) return 1;
        DropClient(&t, same);
    }
    // The data port is this binder's now: an entry naming it is a gone binder's.
    if (SharedPortClient* stale = FindByData(t, msg.address, msg.data_port)) DropClient(&t, stale);
    if (CountOfHolder(t, holder) >= kMaxClientsPerHolder) return 1;
    // A full table refuses the register; the binder tries again next period.
    if (t.count >= kMaxClients) return 1;
    return AddClient(&t, msg, holder);
}

// Whether the socket at sender_port may end the entry: its own notice socket or the
// socket on its data port. Anyone else could have read the entry's ports.
bool MayEnd(const SharedPortClient* c, uint16_t sender_port) {
    return c && (c->notice_port == sender_port || c->data_port == sender_port);
}

// Ends the entry the message matches (by either port) that its sender may end; of
// two, the one nearer the head. Nothing for any other sender.
void Unregister(ClientTable* t, const ControlMessage& msg, uint16_t sender_port) {
    SharedPortClient* by_notice = FindByNotice(*t, msg.address, msg.notice_port);
    SharedPortClient* by_data = FindByData(*t, msg.address, msg.data_port);
    if (!MayEnd(by_notice, sender_port)) by_notice = nullptr;
    if (!MayEnd(by_data, sender_port)) by_data = nullptr;
    SharedPortClient* c = by_notice;
    if (!c || (by_data && by_data->age > c->age)) c = by_data;
    if (c) DropClient(t, c);
}

// The owner's own check: an entry whose data port is free, or held by another
// holder than registered it, belongs to a binder that is gone.
void ForgetGoneBinders(SharedPortBinding* b) {
    // A host whose table cannot be relied on might report a live binder's port free.
    if (!os::NamesUdpPortHolders()) return;
    os::UdpPortHolder ports[kMaxClients];
    int n = 0;
    for (const SharedPortClient* c = b->clients.head; c && n < kMaxClients; c = c->next) {
        ports[n++].port_net = c->data_port;
    }
    if (n == 0 || !os::FindUdpPortHolders(ports, static_cast<size_t>(n))) return;
    int i = 0;
    for (SharedPortClient* c = b->clients.head; c && i < n; ++i) {
        SharedPortClient* next = c->next;
        const os::UdpPortHolder& p = ports[i];
        const bool gone = !p.held || p.contested || (p.named && p.holder != c->holder);
        if (gone && !IsOwnEntry(b, c->notice_port, c->data_port)) DropClient(&b->clients, c);
        c = next;
    }
}

// Serves a ready socket with at most share datagrams.
template <typename Step>
void Serve(int share, Step step) {
    for (int i = 0; i < share && step(); ++i) {
    }
}

}  // namespace

WatchSet BuildWatchSet(const SharedPortBinding* b) {
    WatchSet w{};
    WatchRole(b, &w);
    return w;
}

int HandleControlMessage(SharedPortBinding* b) {
    uint8_t buf[NVX_SP_BUFFER_SIZE];
    SockAddr16 from;
    int n = 0;
    if (!ReadDatagram(b->control_socket, buf, NVX_SP_BUFFER_SIZE, &from, &n) || n == 0) return 0;
    ControlMessage msg;
    if (!ReadControlMessage(buf, n, from.addr_net(), &msg)) return 1;
    if (from.addr_net() != msg.address) return 1;
    if (msg.type == NVX_SP_UNREGISTER) {
        Unregister(&b->clients, msg, from.port_net());
        return 1;
    }
    // A binder sends its register from the notice socket it names.
    if (from.port_net() != msg.notice_port || NamesOwnPorts(b, msg)) return 1;
    return Register(b, msg);
}

int HandleOwnerNotice(SharedPortBinding* b, WatchSet* watch) {
    uint8_t buf[NVX_SP_BUFFER_SIZE];
    SockAddr16 from;
    int n = 0;
    if (!ReadDatagram(b->notice_socket, buf, NVX_SP_BUFFER_SIZE, &from, &n) || n == 0) return 0;
    if (IsOwnerGoneNotice(buf, n, from.addr_net()) && !IsOwner(b)) TakeOver(b, watch);
    return 1;
}

void CheckPeriodically(SharedPortBinding* b, WatchSet* watch) {
    b->next_check_ms = GetTickMs() + kCheckPeriodMs;
    // The shared port may have changed hands since a receive last asked.
    b->relay_source.store(0);
    if (IsOwner(b)) {
        ForgetGoneBinders(b);
        // The owner's own register may have been lost too (no memory for it).
        SendSharedPortControl(b, NVX_SP_REGISTER);
        return;
    }
    // A free shared port means its owner has gone without a word.
    if (TakeSharedPortOwnership(b)) WatchRole(b, watch);
    // Registers are idempotent: one that was lost (no owner yet, a full queue) is
    // made good here, and a repeated one costs the owner a look-up in its index.
    SendSharedPortControl(b, NVX_SP_REGISTER);
}

uint32_t SharedPortRelayThread(void* arg) {
    auto* b = static_cast<SharedPortBinding*>(arg);
    WatchSet watch = BuildWatchSet(b);
    int quiet_looks = kLooksBeforeSleep;
    while (!b->stop_requested.load()) {
        NVX_fd_set ready;
        const int count = WaitForTraffic(b, watch, &ready, quiet_looks < kLooksBeforeSleep);
        quiet_looks = count > 0 ? 0 : quiet_looks + 1;
        if (count < 0) {
            // A thread that can no longer relay must not keep the port from a binder
            // that could.
            if (IsOwner(b)) GiveUpOwnership(b);
            break;
        }
        if (UntilCheck(b) == 0) CheckPeriodically(b, &watch);
        if (count == 0) continue;
        if (IsOwner(b) && Ready(b->control_socket, &ready)) {
            Serve(kControlShare, [b] { return HandleControlMessage(b) == 1; });
        }
        if (Ready(b->notice_socket, &ready)) {
            Serve(kNoticeShare, [b, &watch] { return HandleOwnerNotice(b, &watch) == 1; });
        }
        if (IsOwner(b) && Ready(b->shared_socket, &ready)) {
            // A full batch means more are likely waiting: read on without a wait.
            Serve(kRelayBatchesPerPass, [b] { return RelaySharedDatagrams(b) == kRelayBatch; });
        }
    }
    return 0;
}

}  // namespace nvx
