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
        if (b->control_socket != NVX_INVALID_SOCKET) Watch(watch, b->control_socket);
        Watch(watch, b->shared_socket);
    }
}

// Registers with the holder of the control port only when it holds the shared port
// too: anyone else would take the register and relay nothing, or worse.
void RegisterIfServed(SharedPortBinding* b) {
    if (ControlPortServes(b->shared_port, b->control_port, b->questions)) {
        SendSharedPortControl(b, kRegisterType);
    }
}

// An owner without the control port relays to itself alone until it gets it.
void ServeItself(SharedPortBinding* b) {
    const ControlMessage own{kRegisterType, LoopbackAddrNet(), b->notice_port, b->data_port};
    AddClient(&b->clients, own);
}

// Takes the shared port that its owner has left. The control port may be squatted:
// then the binding still takes the shared port and receives for itself, rather than
// leave it free and every binder deaf, and asks for the control port each period.
bool TakeFreedPort(SharedPortBinding* b, WatchSet* watch) {
    if (!TakeSharedPort(b)) return false;
    if (!TakeControlPort(b)) {
        if (os::LastError() != os::Consts().err_addr_in_use) {
            CloseUdpSocket(&b->shared_socket);
            return false;
        }
        b->lacks_control = true;
        ServeItself(b);
    }
    // Release: a reply from the shared port (reply.cpp) reads the socket after this.
    b->is_owner.store(1, std::memory_order_release);
    WatchRole(b, watch);
    return true;
}

// An owner that lacks the control port tries it again; once it has it, binders can
// register as usual.
void RetryControlPort(SharedPortBinding* b, WatchSet* watch) {
    if (!TakeControlPort(b)) return;
    WatchRole(b, watch);
    SendSharedPortControl(b, kRegisterType);
}

// The binding has just lost its owner: try to own the port, else give the winner
// time to bind its control port; register with whoever owns it now.
void TakeOver(SharedPortBinding* b, WatchSet* watch) {
    if (TakeFreedPort(b, watch)) {
        if (!b->lacks_control) SendSharedPortControl(b, kRegisterType);
        return;
    }
    SleepMs(kRegisterDelayMs);
    RegisterIfServed(b);
}

bool IsOwnPort(const SharedPortBinding* b, uint16_t port_net) {
    return port_net == b->shared_port || port_net == b->control_port || port_net == 0;
}

// A register that names a port of the shared port itself would have the owner relay
// into its own socket, each copy 12 bytes longer.
bool NamesOwnPorts(const SharedPortBinding* b, const ControlMessage& msg) {
    return IsOwnPort(b, msg.notice_port) || IsOwnPort(b, msg.data_port);
}

// A register from its own notice port. The binder's ports are asked of the system
// only when the table does not already hold exactly this entry, so that a repeated
// register costs a look-up in the index.
bool IsOwnEntry(const SharedPortBinding* b, uint16_t notice_port, uint16_t data_port) {
    return notice_port == b->notice_port && data_port == b->data_port;
}

// Whether a registered binder is still there: the same sockets on its two ports.
bool StillThere(const SharedPortClient& c, const HeldPorts& now) {
    return c.notice_socket == now.first_socket && c.data_socket == now.second_socket;
}

bool Register(SharedPortBinding* b, const ControlMessage& msg) {
    ClientTable& t = b->clients;
    // Only this binding sends from its notice port: its own ports need no look-up.
    if (IsOwnEntry(b, msg.notice_port, msg.data_port)) return AddClient(&t, msg);
    const uint32_t tick = GetTickMs();
    if (b->refused_registers.Recent(msg.notice_port, tick, kCheckPeriodMs)) return true;
    HeldPorts now;
    const os::Answer holders =
        SameHolder(msg.notice_port, msg.data_port, &now, b->questions, msg.address);
    if (holders != os::Answer::kYes) {
        // A question that failed refuses this register only: the binder's next is asked.
        if (holders == os::Answer::kNo) b->refused_registers.Refuse(msg.notice_port, tick);
        return true;
    }
    if (SharedPortClient* same = FindByNotice(t, msg.address, msg.notice_port)) {
        if (same->data_port == msg.data_port && StillThere(*same, now)) return true;
        // A live binder keeps its first data port; an entry whose notice port has
        // another socket now, or whose data port has gone, was a gone binder's.
        // A question that failed keeps the entry: the binder registers again.
        if (same->notice_socket == now.first_socket &&
            CheckSocketAt(same->data_port, same->data_socket, b->questions, same->address) !=
                os::Answer::kNo) {
            return true;
        }
        DropClient(&t, same);
    }
    // The data port is this binder's now: an entry naming it is a gone binder's.
    if (SharedPortClient* stale = FindByData(t, msg.address, msg.data_port)) DropClient(&t, stale);
    if (CountOfHolder(t, now.holder) >= kMaxClientsPerHolder) return true;
    // A full table refuses the register; the binder tries again next period.
    if (t.count >= kMaxClients) return true;
    if (!AddClient(&t, msg, now.holder)) return false;
    SharedPortClient* added = t.head;
    added->notice_socket = now.first_socket;
    added->data_socket = now.second_socket;
    return true;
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
    for (SharedPortClient* c = b->clients.head; c;) {
        SharedPortClient* next = c->next;
        if (StillServed(b, *c) == os::Answer::kNo) DropClient(&b->clients, c);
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

os::Answer StillServed(const SharedPortBinding* b, const SharedPortClient& c) {
    if (IsOwnEntry(b, c.notice_port, c.data_port)) return os::Answer::kYes;
    return CheckSocketAt(c.data_port, c.data_socket, b->questions, c.address);
}

WatchSet BuildWatchSet(const SharedPortBinding* b) {
    WatchSet w{};
    WatchRole(b, &w);
    return w;
}

bool HandleControlMessage(SharedPortBinding* b) {
    uint8_t buf[kSharedPortBufferSize];
    SockAddr16 from;
    int n = 0;
    if (!ReadDatagram(b->control_socket, buf, kSharedPortBufferSize, &from, &n) || n == 0) {
        return false;
    }
    ControlMessage msg;
    if (!ReadControlMessage(buf, n, from.addr_net(), &msg)) return true;
    if (from.addr_net() != msg.address) return true;
    if (msg.type == kUnregisterType) {
        Unregister(&b->clients, msg, from.port_net());
        return true;
    }
    // A binder sends its register from the notice socket it names.
    if (from.port_net() != msg.notice_port || NamesOwnPorts(b, msg)) return true;
    return Register(b, msg);
}

bool HandleOwnerNotice(SharedPortBinding* b, WatchSet* watch) {
    uint8_t buf[kSharedPortBufferSize];
    SockAddr16 from;
    int n = 0;
    if (!ReadDatagram(b->notice_socket, buf, kSharedPortBufferSize, &from, &n) || n == 0) {
        return false;
    }
    if (IsOwnerGoneNotice(buf, n, from.addr_net()) && !IsOwner(b)) TakeOver(b, watch);
    return true;
}

void CheckPeriodically(SharedPortBinding* b, WatchSet* watch) {
    const uint32_t now = GetTickMs();
    b->next_check_ms = now + kCheckPeriodMs;
    b->refused_registers.Expire(now, kCheckPeriodMs);
    b->refused_relays.Expire(now, kCheckPeriodMs);
    // The shared port may have changed hands since a receive last asked.
    b->relay_source.store(0);
    if (IsOwner(b)) {
        if (b->lacks_control) {
            RetryControlPort(b, watch);
            return;
        }
        ForgetGoneBinders(b);
        // The owner's own register may have been lost too (no memory for it).
        SendSharedPortControl(b, kRegisterType);
        return;
    }
    // A free shared port means its owner has gone without a word.
    if (TakeFreedPort(b, watch)) {
        if (!b->lacks_control) SendSharedPortControl(b, kRegisterType);
        return;
    }
    // Registers are idempotent: one that was lost (no owner yet, a full queue) is
    // made good here, and a repeated one costs the owner a look-up in its index.
    RegisterIfServed(b);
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
        if (IsOwner(b) && !b->lacks_control && Ready(b->control_socket, &ready)) {
            Serve(kControlShare, [b] { return HandleControlMessage(b); });
        }
        if (Ready(b->notice_socket, &ready)) {
            Serve(kNoticeShare, [b, &watch] { return HandleOwnerNotice(b, &watch); });
        }
        if (IsOwner(b) && Ready(b->shared_socket, &ready)) {
            // A full batch means more are likely waiting: read on without a wait.
            Serve(kRelayBatchesPerPass, [b] { return RelaySharedDatagrams(b) == kRelayBatch; });
        }
    }
    return 0;
}

}  // namespace nvx
