// The record behind a SharedPortBinding handle and the steps of binding, ownership
// and unbinding that the relay thread shares.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/platform.h"
#include "frame/portability.h"
#include "nvx.h"
#include "sharedport/client_table.h"
#include "sharedport/refusals.h"

// Global, so that it is the type the public header names. Ports are in network byte
// order. While the relay thread runs it alone touches is_owner, the two owner sockets
// and the client table; unbinding reaches them only after the join.
struct SharedPortBinding {
    std::atomic<uint32_t> stop_requested{0};
    // Atomic so that a test or a diagnostic may look at the role while the thread runs.
    std::atomic<uint32_t> is_owner{0};
    nvx::ThreadHandle relay_thread = nullptr;
    NVX_SOCKET control_socket = NVX_INVALID_SOCKET;
    uint16_t control_port = 0;
    NVX_SOCKET shared_socket = NVX_INVALID_SOCKET;
    uint16_t shared_port = 0;
    char* group = nullptr;
    nvx::ClientTable clients;
    NVX_SOCKET data_socket = NVX_INVALID_SOCKET;
    uint16_t data_port = 0;
    NVX_SOCKET notice_socket = NVX_INVALID_SOCKET;
    uint16_t notice_port = 0;
    // The port (network byte order, with kTrustedRelay set) whose relay headers a
    // receive believes, and the socket that held it when the system was asked: the
    // shared port's holder sends from it. Each relayed datagram checks that the same
    // socket still holds the port. 0 until a receive has asked; the periodic check
    // clears it (the shared port may have changed hands), a takeover does not, so
    // that what the predecessor relayed before it left still counts.
    mutable std::atomic<uint32_t> relay_source{0};
    mutable std::atomic<uint64_t> relay_socket{0};
    // The user who held the shared port when a receive last asked (with bit 63 set),
    // and when (ticks): a relay source of another user is refused at the cost of one
    // look-up of its own port.
    mutable std::atomic<uint64_t> shared_holder{0};
    mutable std::atomic<uint32_t> shared_holder_at{0};
    // The channel for the system's answers about ports; null where there is none.
    nvx::os::PortQuestions* questions = nullptr;
    // Senders refused lately: registers (relay thread) and relay headers (receives).
    nvx::Refusals refused_registers;
    mutable nvx::Refusals refused_relays;
    // Relay thread only: when the next periodic check is due (ticks).
    uint32_t next_check_ms = 0;
    // An owner that holds the shared port but not the control port (someone else
    // squats it): it relays to itself alone and tries the control port each period.
    bool lacks_control = false;
    // The next binding of the process not yet unbound (sharedport/live_bindings.h).
    SharedPortBinding* next_live = nullptr;
};

namespace nvx {

inline constexpr uint32_t kTrustedRelay = 0x10000;

// How often a quiet binding wakes: a client looks whether the shared port is free
// (its owner gone) and registers again; an owner forgets binders whose data port has
// gone. Every client notices a vanished owner within this period.
inline constexpr uint32_t kCheckPeriodMs = 1000;

// Binds the shared port, then the control port, each so that no other socket can
// share it. True when the binding now owns both. False, holding neither, with the
// platform's last error: the address-in-use code when either port is held, another
// code when a bind was refused otherwise (a privileged port, no socket).
bool TakeSharedPortOwnership(SharedPortBinding* b);
// The two binds alone: true holding that port; false, with the bind's error, not.
bool TakeSharedPort(SharedPortBinding* b);
bool TakeControlPort(SharedPortBinding* b);
// Sends a register or unregister message for this binding to the control port on
// 127.0.0.1, from the notice socket. False, with the last error, when the send failed.
bool SendSharedPortControl(SharedPortBinding* b, uint8_t type);
// Joins the group on any interface, or leaves it. False, with the last error, when
// the option call failed.
enum class GroupChange { kJoin, kLeave };
bool SetGroupMembership(NVX_SOCKET s, const char* group, GroupChange change);
// Closes the two owner sockets (leaving the group first), then sends each client the
// owner-gone notice and empties the table. The ports are free before any notice goes.
void GiveUpOwnership(SharedPortBinding* b);

// Ends the relay thread and leaves the shared port: an owner hands it on, a client
// unregisters; then the notice socket closes. A second call does nothing. The caller's
// socket and the record stay.
void StopAndLeave(SharedPortBinding* b);

// The relay thread's routine; its argument is the binding. Always 0.
uint32_t SharedPortRelayThread(void* arg);

}  // namespace nvx
