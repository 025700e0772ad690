#include "sharedport/client_table.h"

#include "frame/alloc.h"

namespace nvx {
namespace {

int Home(uint32_t addr, uint16_t port) {
    const uint32_t key = addr * 0x9E3779B1u ^ port * 0x85EBCA6Bu;
    return static_cast<int>((key ^ (key >> 15)) % ClientIndex::kSlots);
}

int Next(int i) {
    return i + 1 == ClientIndex::kSlots ? 0 : i + 1;
}

using PortOf = uint16_t (*)(const SharedPortClient&);
uint16_t NoticeOf(const SharedPortClient& c) {
    return c.notice_port;
}
uint16_t DataOf(const SharedPortClient& c) {
    return c.data_port;
}

SharedPortClient* Find(const ClientIndex& ix, PortOf port_of, uint32_t addr, uint16_t port) {
    for (int i = Home(addr, port);; i = Next(i)) {
        SharedPortClient* c = ix.slots[i];
        if (!c) return nullptr;
        if (c->address == addr && port_of(*c) == port) return c;
    }
}

void Insert(ClientIndex* ix, PortOf port_of, SharedPortClient* c) {
    int i = Home(c->address, port_of(*c));
    while (ix->slots[i]) i = Next(i);
    ix->slots[i] = c;
}

// Backward-shift removal: entries after the hole that could live in it move up.
void Erase(ClientIndex* ix, PortOf port_of, const SharedPortClient* c) {
    int hole = Home(c->address, port_of(*c));
    while (ix->slots[hole] != c) hole = Next(hole);
    ix->slots[hole] = nullptr;
    for (int i = Next(hole); ix->slots[i]; i = Next(i)) {
        const int home = Home(ix->slots[i]->address, port_of(*ix->slots[i]));
        // Moves when its home is not in the cyclic range (hole, i].
        const bool stays = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (stays) continue;
        ix->slots[hole] = ix->slots[i];
        ix->slots[i] = nullptr;
        hole = i;
    }
}

}  // namespace

bool ClientMatches(const SharedPortClient& client, const ControlMessage& msg) {
    if (client.address != msg.address) return false;
    return client.notice_port == msg.notice_port || client.data_port == msg.data_port;
}

SharedPortClient* FindByNotice(const ClientTable& t, uint32_t addr, uint16_t notice_port) {
    return Find(t.by_notice, NoticeOf, addr, notice_port);
}

SharedPortClient* FindByData(const ClientTable& t, uint32_t addr, uint16_t data_port) {
    return Find(t.by_data, DataOf, addr, data_port);
}

SharedPortClient* FindMatch(const ClientTable& t, const ControlMessage& msg) {
    SharedPortClient* a = FindByNotice(t, msg.address, msg.notice_port);
    SharedPortClient* b = FindByData(t, msg.address, msg.data_port);
    if (!a || !b) return a ? a : b;
    return a->age > b->age ? a : b;
}

bool AddClient(ClientTable* t, const ControlMessage& msg, uint64_t holder) {
    if (FindMatch(*t, msg)) return true;
    if (t->count >= kMaxClients) return false;
    auto* c = New<SharedPortClient>(
        SharedPortClient{msg.address, msg.notice_port, msg.data_port, t->head});
    if (!c) return false;
    c->holder = holder;
    c->age = t->next_age++;
    if (t->head) t->head->prev = c;
    t->head = c;
    ++t->count;
    Insert(&t->by_notice, NoticeOf, c);
    Insert(&t->by_data, DataOf, c);
    return true;
}

void DropClient(ClientTable* t, SharedPortClient* c) {
    Erase(&t->by_notice, NoticeOf, c);
    Erase(&t->by_data, DataOf, c);
    if (c->prev)
        c->prev->next = c->next;
    else
        t->head = c->next;
    if (c->next) c->next->prev = c->prev;
    --t->count;
    Delete(c);
}

void RemoveClient(ClientTable* t, const ControlMessage& msg) {
    if (SharedPortClient* c = FindMatch(*t, msg)) DropClient(t, c);
}

int CountOfHolder(const ClientTable& t, uint64_t holder) {
    int n = 0;
    for (const SharedPortClient* c = t.head; c; c = c->next) n += c->holder == holder;
    return n;
}

void ReleaseClients(ClientTable* t) {
    while (t->head) DropClient(t, t->head);
}

}  // namespace nvx
