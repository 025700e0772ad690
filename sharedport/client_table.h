// The owner's table of registered binders: a list, newest first, with an index over
// each of the two ports, so that a binder is found in constant time at any size.
// A binder is known by its address together with either of its two ports. The table
// has a fixed limit, so that no local user can make each relay arbitrarily slow.
#pragma once

#include <cstdint>

#include "sharedport/messages.h"

namespace nvx {

// Binders an owner serves at most, and at most of one holder (one user on Linux,
// one process on Windows): room for every receiver a host runs, and a user who fills
// its share leaves the rest to the others.
inline constexpr int kMaxClients = 256;
inline constexpr int kMaxClientsPerHolder = 64;

struct SharedPortClient {
    uint32_t address;      // network byte order, from the control message
    uint16_t notice_port;  // network byte order
    uint16_t data_port;    // network byte order
    SharedPortClient* next;
    SharedPortClient* prev = nullptr;
    uint64_t holder = 0;  // who held both ports when it registered
    // The sockets on its two ports when it registered, as the system names them: a
    // port held by another socket later is another binder's.
    uint64_t notice_socket = 0;
    uint64_t data_socket = 0;
    uint64_t age = 0;  // larger is newer
};

// One port index: open addressing over twice the table's limit, so that a probe
// sequence stays short; removal shifts entries back, leaving no tombstones.
struct ClientIndex {
    static constexpr int kSlots = 2 * kMaxClients;
    SharedPortClient* slots[kSlots] = {};
};

struct ClientTable {
    SharedPortClient* head = nullptr;
    int count = 0;
    uint64_t next_age = 1;
    ClientIndex by_notice;
    ClientIndex by_data;
};

// Same address, and the same notice port or the same data port.
bool ClientMatches(const SharedPortClient& client, const ControlMessage& msg);
// The entry with that address and notice port (or data port), or null.
SharedPortClient* FindByNotice(const ClientTable& t, uint32_t addr, uint16_t notice_port);
SharedPortClient* FindByData(const ClientTable& t, uint32_t addr, uint16_t data_port);
// The matching entry nearest the head, or null.
SharedPortClient* FindMatch(const ClientTable& t, const ControlMessage& msg);
// Puts a new entry at the head unless one matches already (then nothing changes).
// True when handled; false when the table is full or the entry could not be
// allocated.
bool AddClient(ClientTable* t, const ControlMessage& msg, uint64_t holder = 0);
// Unlinks and releases the first matching entry, if any.
void RemoveClient(ClientTable* t, const ControlMessage& msg);
// Unlinks and releases that entry.
void DropClient(ClientTable* t, SharedPortClient* entry);
// How many entries that holder has.
int CountOfHolder(const ClientTable& t, uint64_t holder);
// Releases every entry and empties the table.
void ReleaseClients(ClientTable* t);

}  // namespace nvx
