// The steps of a binding's relay thread, each reading at most one datagram without
// waiting. Only the relay thread calls them while it runs.
#pragma once

#include "nvx.h"
#include "sharedport/binding.h"

namespace nvx {

// The sockets the relay thread waits on.
struct WatchSet {
    NVX_fd_set sockets;
};

// The notice socket, and the two owner sockets while the binding owns the port.
WatchSet BuildWatchSet(const SharedPortBinding* b);

// Owner: reads one control message and registers or unregisters its sender. 1 when a
// datagram was read; 0 when none was, or when a new entry could not be allocated.
int HandleControlMessage(SharedPortBinding* b);
// Reads one datagram from the notice socket; an owner-gone notice to a client makes it
// try to take the port over (the watch set then follows its new role) and register
// again. 1 when a datagram was read, else 0.
int HandleOwnerNotice(SharedPortBinding* b, WatchSet* watch);
// Owner: reads one datagram from the shared port and sends it, behind the relay
// header, to every registered binder, newest first. 1 when one was relayed, else 0.
int RelaySharedDatagram(SharedPortBinding* b);

}  // namespace nvx
