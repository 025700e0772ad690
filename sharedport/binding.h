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
    nvx::SharedPortClient* clients = nullptr;
    NVX_SOCKET data_socket = NVX_INVALID_SOCKET;
    uint16_t data_port = 0;
    NVX_SOCKET notice_socket = NVX_INVALID_SOCKET;
    uint16_t notice_port = 0;
};

namespace nvx {

// Binds the shared port, then the control port, each so that no other socket can
// share it. 1 when the binding now owns both; 0 when either is in use (nothing held);
// -1 when a bind was refused for another reason, such as a privileged port.
int TakeSharedPortOwnership(SharedPortBinding* b);
// Sends a register or unregister message for this binding to the control port on
// 127.0.0.1, from the notice socket. What the send returned.
int SendSharedPortControl(SharedPortBinding* b, uint8_t type);
// Mode 0 joins the group on any interface, 1 leaves it. What the option call
// returned; -1 for another mode, without a call.
int SetGroupMembership(NVX_SOCKET s, const char* group, int mode);
// Closes the two owner sockets (leaving the group first), then sends each client the
// owner-gone notice and empties the table. The ports are free before any notice goes.
void GiveUpOwnership(SharedPortBinding* b);

// The relay thread's routine; its argument is the binding. Always 0.
uint32_t SharedPortRelayThread(void* arg);

}  // namespace nvx
