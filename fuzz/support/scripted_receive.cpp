/*
 * Replays a prepared list of receive results from one global script, which the adding calls fill
 * and the installed Receive consumes. Start empties that script, so events and the exhausted error
 * have to be set after it. Receive picks the current event, and Deliver copies its data out and
 * decides whether the event is used up. Stop leaves the script alone, so its counts can still be
 * read afterwards. The remaining functions prepare real sockets that select reports as readable.
 */
#include "scripted_receive.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame/platform.h"

namespace nvx::fuzz {
namespace {

enum class Kind { kData, kFailure, kEnd };

struct Event {
    Kind kind;
    // An offset stays valid when a later AddData makes the text reallocate; a pointer would not.
    size_t offset;  // into g_data
    size_t length;
    SockAddr16 from;
    int code;
};

struct Script {
    Framing framing = Framing::kStream;
    std::string data;
    std::vector<Event> events;
    size_t next = 0;
    size_t taken = 0;  // bytes of events[next] already handed out (stream framing)
    size_t receives = 0;
    int exhausted_error = 0;
};

Script g_script;

int Fail(int code) {
    os::SetLastError(code);
    return -1;
}

// Copies no more than the caller's room but reports the full size: with *fromlen 8, 8 bytes are
// written and *fromlen becomes 16.
void CopySender(const Event& e, struct sockaddr* from, int* fromlen) {
    if (!from || !fromlen || *fromlen <= 0) return;
    size_t n = static_cast<size_t>(*fromlen);
    if (n > sizeof e.from.bytes) n = sizeof e.from.bytes;
    std::memcpy(from, e.from.bytes, n);
    *fromlen = static_cast<int>(sizeof e.from.bytes);
}

// A 10-byte stream event read with len 4 yields 4, 4 and 2 bytes, and only the last read moves to
// the next event. A peek copies the same bytes but moves nothing.
int Deliver(Event& e, void* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
    const bool peek = (flags & os::Consts().msg_peek) != 0;
    const size_t left = e.length - g_script.taken;
    const size_t room = len > 0 ? static_cast<size_t>(len) : 0;
    CopySender(e, from, fromlen);
    if (g_script.framing == Framing::kDatagram && left > room) {
        // Winsock's report of a datagram cut short: it fails and is gone.
        if (!peek) ++g_script.next;
        // The offset alone is enough here, since taken is 0 whenever a datagram is delivered.
        if (room) std::memcpy(buf, g_script.data.data() + e.offset, room);
        return Fail(os::Consts().err_msg_size);
    }
    const size_t n = left < room ? left : room;
    if (n) std::memcpy(buf, g_script.data.data() + e.offset + g_script.taken, n);
    if (peek) return static_cast<int>(n);
    g_script.taken += n;
    if (g_script.framing == Framing::kDatagram || g_script.taken == e.length) {
        ++g_script.next;
        g_script.taken = 0;
    }
    return static_cast<int>(n);
}

int Receive(NVX_SOCKET /*s*/, void* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
    ++g_script.receives;
    // next stays put here, so every further receive fails alike, while still being counted.
    if (g_script.next == g_script.events.size()) {
        return Fail(g_script.exhausted_error ? g_script.exhausted_error
                                             : os::Consts().err_would_block);
    }
    Event& e = g_script.events[g_script.next];
    switch (e.kind) {
        // Failures and ends are used up whatever the flags; only data can be peeked at.
        case Kind::kFailure:
            ++g_script.next;
            return Fail(e.code);
        case Kind::kEnd:
            ++g_script.next;
            os::SetLastError(0);
            return 0;
        case Kind::kData:
            break;
    }
    return Deliver(e, buf, len, flags, from, fromlen);
}

}  // namespace

void ScriptedReceive::Start(NVX_SOCKET s, Framing framing) {
    os::seams::SetReceive(s, nullptr);
    g_script = Script{};
    g_script.framing = framing;
    os::seams::SetReceive(s, Receive);
}

void ScriptedReceive::Stop() {
    os::seams::SetReceive(NVX_INVALID_SOCKET, nullptr);
}

void ScriptedReceive::AddData(std::string_view bytes, const SockAddr16& from) {
    // The offset must be read before the append: with 5 bytes held, 3 more become offset 5, length
    // 3.
    g_script.events.push_back(Event{Kind::kData, g_script.data.size(), bytes.size(), from, 0});
    g_script.data.append(bytes);
}

void ScriptedReceive::AddFailure(int code) {
    g_script.events.push_back(Event{Kind::kFailure, 0, 0, SockAddr16{}, code});
}

void ScriptedReceive::AddEnd() {
    g_script.events.push_back(Event{Kind::kEnd, 0, 0, SockAddr16{}, 0});
}

void ScriptedReceive::SetExhaustedError(int code) {
    g_script.exhausted_error = code;
}

size_t ScriptedReceive::Receives() {
    return g_script.receives;
}

size_t ScriptedReceive::EventsLeft() {
    return g_script.events.size() - g_script.next;
}

// The view points into the script's own text, so a later AddData or Start can invalidate it.
std::string_view ScriptedReceive::Data() {
    return g_script.data;
}

SockAddr16 Ipv4Addr(uint32_t addr_net, uint16_t port_net) {
    SockAddr16 a;
    a.set_family(2);
    a.set_addr_net(addr_net);
    a.set_port_net(port_net);
    return a;
}

bool MakeReadable(NVX_SOCKET s, const void* bytes, int len) {
    SockAddr16 self = Ipv4Addr(NVX_htonl(0x7F000001u), 0);
    int self_len = sizeof self.bytes;
    NVX_fd_set set;
    set.fd_count = 1;
    set.fd_array[0] = s;
    // Port 0 lets the system choose, so GetSockName has to fill in the real port before the socket
    // can send to itself. Select then waits up to 2000 ms for the arrival. On failure the socket
    // stays open for the caller to close.
    return os::Bind(s, self.sa(), self_len) == 0 && os::GetSockName(s, self.sa(), &self_len) == 0 &&
           os::SendTo(s, bytes, len, 0, self.sa(), self_len) == len &&
           os::SelectMs(&set, nullptr, nullptr, 2000) == 1;
}

NVX_SOCKET ReadableUdpSocket() {
    NVX_SOCKET s = os::Socket(2, 2, 0);
    if (s == NVX_INVALID_SOCKET) return s;
    const char byte = 'r';
    if (!MakeReadable(s, &byte, 1)) {
        os::CloseSocket(s);
        return NVX_INVALID_SOCKET;
    }
    return s;
}

int StartWithReadableSocket(NVX_SOCKET* s) {
    // A failed startup returns before *s is written, so the caller must have preset it.
    if (NVX_startup() != 0) return 1;
    *s = ReadableUdpSocket();
    return *s == NVX_INVALID_SOCKET ? 1 : 0;
}

}  // namespace nvx::fuzz
