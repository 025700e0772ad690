#include "sharedport/client_table.h"

#include "frame/alloc.h"

namespace nvx {

bool ClientMatches(const SharedPortClient& client, const ControlMessage& msg) {
    if (client.address != msg.address) return false;
    return client.notice_port == msg.notice_port || client.data_port == msg.data_port;
}

namespace {

// The link that points at the first matching entry, or the list's terminating link.
SharedPortClient** FindLink(SharedPortClient** head, const ControlMessage& msg) {
    SharedPortClient** link = head;
    while (*link && !ClientMatches(**link, msg)) link = &(*link)->next;
    return link;
}

}  // namespace

int AddClient(SharedPortClient** head, const ControlMessage& msg) {
    if (*FindLink(head, msg)) return 1;
    auto* entry =
        New<SharedPortClient>(SharedPortClient{msg.address, msg.notice_port, msg.data_port, *head});
    if (!entry) return 0;
    *head = entry;
    return 1;
}

void RemoveClient(SharedPortClient** head, const ControlMessage& msg) {
    SharedPortClient** link = FindLink(head, msg);
    SharedPortClient* found = *link;
    if (!found) return;
    *link = found->next;
    Delete(found);
}

void ReleaseClients(SharedPortClient** head) {
    while (SharedPortClient* entry = *head) {
        *head = entry->next;
        Delete(entry);
    }
}

}  // namespace nvx
