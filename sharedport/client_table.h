// The owner's table of registered binders: a singly linked list, newest first.
// A binder is known by its address together with either of its two ports.
#pragma once

#include <cstdint>

#include "sharedport/messages.h"

namespace nvx {

struct SharedPortClient {
    uint32_t address;      // network byte order, from the control message
    uint16_t notice_port;  // network byte order
    uint16_t data_port;    // network byte order
    SharedPortClient* next;
};

// Same address, and the same notice port or the same data port.
bool ClientMatches(const SharedPortClient& client, const ControlMessage& msg);
// Puts a new entry at the head unless one matches already (then nothing changes).
// 1 when handled, 0 when the new entry could not be allocated.
int AddClient(SharedPortClient** head, const ControlMessage& msg);
// Unlinks and releases the first matching entry, if any.
void RemoveClient(SharedPortClient** head, const ControlMessage& msg);
// Releases every entry and empties the table.
void ReleaseClients(SharedPortClient** head);

}  // namespace nvx
