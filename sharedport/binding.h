// The record behind a SharedPortBinding handle and the steps of binding, ownership
// and unbinding that the relay thread shares.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/portability.h"
#include "nvx.h"
#include "sharedport/client_table.h"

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
    // receive believes: the shared port's holder sends from it. 0 until a receive has
    // asked the system; the relay thread clears it at each check and takeover.
    mutable std::atomic<uint32_t> relay_source{0};
    // Relay thread only: when the next periodic check is due (ticks), and the notice
    // port whose register was refused last, with when, so that a stream of refused
    // registers from one socket costs one look-up per period.
    uint32_t next_check_ms = 0;
    uint16_t refused_notice_port = 0;
    uint32_t refused_at_ms = 0;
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
// Sends a register or unregister message for this binding to the control port on
// 127.0.0.1, from the notice socket. False, with the last error, when the send failed.
bool SendSharedPortControl(SharedPortBinding* b, uint8_t type);
// Mode 0 joins the group on any interface, 1 leaves it. What the option call
// returned; -1 for another mode, without a call.
int SetGroupMembership(NVX_SOCKET s, const char* group, int mode);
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
