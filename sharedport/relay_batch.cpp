// Relaying: a batch of datagrams read from the shared port in one call, each behind
// its relay header, handed to every binder in as few sends as the platform allows.
// Everything lives on the relay thread's stack: nothing is allocated per datagram.
#include "frame/platform.h"
#include "frame/portability.h"
#include "sharedport/messages.h"
#include "sharedport/relay_thread.h"
#include "sharedport/udp.h"

namespace nvx {
namespace {

// With their headers a batch fills 64 KiB of the thread's stack.
constexpr int kBatch = kRelayBatch;
// Sends handed to the platform at once.
constexpr int kSendChunk = 64;

struct Outbox {
    os::DatagramSlot slots[kSendChunk];
    SockAddr16 to[kSendChunk];
    int count = 0;
};

void Flush(NVX_SOCKET s, Outbox* out) {
    // A binder that cannot be reached must not keep the others from their copy.
    if (out->count > 0) os::SendBatch(s, out->slots, out->count);
    out->count = 0;
}

void Post(NVX_SOCKET s, Outbox* out, uint8_t* data, int len, const SharedPortClient& c) {
    if (out->count == kSendChunk) Flush(s, out);
    const int i = out->count++;
    out->to[i] = Ipv4Addr(c.address, c.data_port);
    out->slots[i] = os::DatagramSlot{data, len, out->to[i].sa()};
}

// Whether the entry's data port still has the socket that registered it, asked
// before each batch of its copies: a socket bound to a gone binder's port gets none.
// A question that failed sends the batch (a live binder is not dropped for it).
bool ServedNow(const SharedPortBinding* b, const SharedPortClient& c) {
    return StillServed(b, c) != os::Answer::kNo;
}

// Reads up to count datagrams into the payload parts of their buffers. The number
// read; each len the payload's length.
int ReadBatch(NVX_SOCKET s, uint8_t (*bufs)[kSharedPortBufferSize], SockAddr16* from,
              os::DatagramSlot* in, int count) {
    for (int i = 0; i < count; ++i) {
        in[i] = os::DatagramSlot{bufs[i] + kRelayHeaderSize, kMaxRelayPayload, from[i].sa()};
    }
    const int n = os::ReceiveBatch(s, in, count);
    return n > 0 ? n : 0;
}

// Relays up to count datagrams; the number relayed (empty ones are not).
int Relay(SharedPortBinding* b, int count) {
    uint8_t bufs[kBatch][kSharedPortBufferSize];
    SockAddr16 from[kBatch];
    os::DatagramSlot in[kBatch];
    const int n = ReadBatch(b->shared_socket, bufs, from, in, count);
    int relayed = 0;
    for (int d = 0; d < n; ++d) {
        if (in[d].len <= 0) continue;
        ++relayed;
        const auto len = static_cast<uint16_t>(in[d].len);
        WriteRelayHeader(bufs[d], from[d], len);
    }
    // Binder by binder, each one's copies in the order the datagrams came: a binder
    // woken by its first copy finds the rest queued, instead of being woken for each.
    Outbox out;
    for (SharedPortClient* c = b->clients.head; c;) {
        SharedPortClient* next = c->next;
        // A binder whose data port another socket holds now is gone: its copies would
        // go to whoever bound the port after it.
        if (relayed > 0 && !ServedNow(b, *c)) {
            DropClient(&b->clients, c);
            c = next;
            continue;
        }
        for (int d = 0; d < n; ++d) {
            if (in[d].len <= 0) continue;
            Post(b->data_socket, &out, bufs[d], in[d].len + kRelayHeaderSize, *c);
        }
        c = next;
    }
    Flush(b->data_socket, &out);
    return n == 0 ? -1 : relayed;
}

}  // namespace

int RelaySharedDatagrams(SharedPortBinding* b) {
    const int relayed = Relay(b, kBatch);
    return relayed < 0 ? 0 : relayed;
}

int RelaySharedDatagram(SharedPortBinding* b) {
    return Relay(b, 1) > 0 ? 1 : 0;
}

}  // namespace nvx
