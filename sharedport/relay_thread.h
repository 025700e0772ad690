// The steps of a binding's relay thread, each reading without waiting. Only the
// relay thread calls them while it runs.
#pragma once

#include "nvx.h"
#include "sharedport/binding.h"
#include "sharedport/port_holders.h"

namespace nvx {

// The sockets the relay thread waits on.
struct WatchSet {
    NVX_fd_set sockets;
};

// The notice socket, and the two owner sockets while the binding owns the port.
WatchSet BuildWatchSet(const SharedPortBinding* b);

// Owner: reads one control message and registers or unregisters its sender. A
// register counts only when it comes from the notice port it names and one holder
// holds both its ports (neither of them the shared or control port); an unregister
// ends the matching entry nearest the head that its sender may end: one sent from
// the entry's notice socket or from its data socket, whatever notice port it names. 1 when a
// datagram was read; 0 when none was, or when a new entry could not be allocated.
bool HandleControlMessage(SharedPortBinding* b);
// Reads one datagram from the notice socket; an owner-gone notice to a client makes it
// try to take the port over (the watch set then follows its new role) and register
// again. True when a datagram was read.
bool HandleOwnerNotice(SharedPortBinding* b, WatchSet* watch);
// Whether a registered binder is still the one that registered: the socket that
// registered its data port still holds it (the owner's own entry always is). Asked
// before each relayed send, so that no socket bound later to a gone binder's port
// receives what was meant for it. kUnknown when the system could not be asked: a
// live binder is not dropped for a failed question.
os::Answer StillServed(const SharedPortBinding* b, const SharedPortClient& c);
// Datagrams read from the shared port at most at once.
inline constexpr int kRelayBatch = 16;
// Batches the relay thread reads at most before it looks at its control and notice
// sockets again: a control message takes effect within that many datagrams.
inline constexpr int kRelayBatchesPerPass = 4;

// Owner: reads up to one batch of datagrams from the shared port and sends each,
// behind the relay header, to every registered binder, newest first. The number
// relayed, 0 when none was waiting.
int RelaySharedDatagrams(SharedPortBinding* b);
// The same for one datagram: 1 when one was relayed, else 0.
int RelaySharedDatagram(SharedPortBinding* b);
// The periodic check, due when GetTickMs() reaches b->next_check_ms. A client takes
// the port if it is free, else registers again; an owner forgets binders whose data
// port is no longer held by the holder that registered it.
void CheckPeriodically(SharedPortBinding* b, WatchSet* watch);

}  // namespace nvx
