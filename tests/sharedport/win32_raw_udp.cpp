// Plain Winsock UDP sockets for the peers of the shared-port tests, independent of
// the library under test. The destination address of a datagram comes from
// IP_PKTINFO through WSARecvMsg.
#include "raw_udp.h"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstring>

namespace nvx::sptest {
namespace {

// Gives the tests a UDP socket whose interface takes addresses and ports in host order and
// converts them where they meet Winsock. The constructor opens and binds the socket and records
// the port it got; SendTo and Recv then work on that one descriptor. Recv and Silent share one
// timed wait, so a receive never blocks past its timeout, and silence means that the same wait
// ended without a readable datagram.
sockaddr_in Sin(const Endpoint& e) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(e.port);
    sin.sin_addr.s_addr = htonl(e.addr);
    return sin;
}

SOCKET Native(int fd) {
    return static_cast<SOCKET>(fd);
}

// WSAPoll returns the number of ready sockets, so with one entry 1 means ready, while 0 (timeout)
// and a negative error both count as not readable.
bool WaitReadable(int fd, int timeout_ms) {
    WSAPOLLFD p{Native(fd), POLLRDNORM, 0};
    return WSAPoll(&p, 1, timeout_ms) == 1;
}

// WSARecvMsg is a Winsock extension, so its address is asked from the provider of this very socket
// at run time. A failed query gives null, which Recv turns into false.
LPFN_WSARECVMSG RecvMsgOf(SOCKET s) {
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG fn = nullptr;
    DWORD got = 0;
    if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &got,
                 nullptr, nullptr) != 0) {
        return nullptr;
    }
    return fn;
}

}  // namespace

uint32_t Ipv4(const char* dotted) {
    in_addr a{};
    return inet_pton(AF_INET, dotted, &a) == 1 ? ntohl(a.s_addr) : 0;
}

std::string Dotted(uint32_t addr_host) {
    in_addr a{};
    a.s_addr = htonl(addr_host);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

RawUdp::RawUdp(uint32_t addr, uint16_t port) : bound_addr_(addr) {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    // Winsock's handles are small numbers in practice; one beyond an int is refused.
    if (s == INVALID_SOCKET) return;
    if (s > static_cast<SOCKET>(INT_MAX)) {
        closesocket(s);
        return;
    }
    fd_ = static_cast<int>(s);
    DWORD on = 1;
    // The option has to be on before datagrams arrive, or they carry no packet information and
    // Recv reports destination address 0.
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in sin = Sin({addr, port});
    if (bind(s, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        // The error is saved before closesocket, which could replace it.
        bind_errno_ = WSAGetLastError();
        closesocket(s);
        fd_ = -1;
        return;
    }
    // With port 0 the system picks a free port, so the real one is read back from the bound
    // socket.
    int len = sizeof sin;
    getsockname(s, reinterpret_cast<sockaddr*>(&sin), &len);
    port_ = ntohs(sin.sin_port);
}

RawUdp::~RawUdp() {
    if (fd_ >= 0) closesocket(Native(fd_));
}

bool RawUdp::SendTo(const Endpoint& to, const Bytes& data) const {
    sockaddr_in sin = Sin(to);
    return sendto(Native(fd_), reinterpret_cast<const char*>(data.data()),
                  static_cast<int>(data.size()), 0, reinterpret_cast<sockaddr*>(&sin),
                  sizeof sin) == static_cast<int>(data.size());
}

bool RawUdp::SetMulticastInterface(uint32_t addr) {
    in_addr a{};
    a.s_addr = htonl(addr);
    return setsockopt(Native(fd_), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&a),
                      sizeof a) == 0;
}

bool RawUdp::Recv(int timeout_ms, Datagram* out) const {
    if (!WaitReadable(fd_, timeout_ms)) return false;
    const LPFN_WSARECVMSG recv_msg = RecvMsgOf(Native(fd_));
    if (!recv_msg) return false;
    // 65536 bytes exceed the largest UDP payload, so no datagram is cut; the vector shrinks to the
    // received length afterwards.
    out->data.assign(65536, 0);
    sockaddr_in from{};
    WSABUF buf{static_cast<ULONG>(out->data.size()), reinterpret_cast<char*>(out->data.data())};
    alignas(WSACMSGHDR) char control[128];
    WSAMSG msg{};
    msg.name = reinterpret_cast<sockaddr*>(&from);
    msg.namelen = sizeof from;
    msg.lpBuffers = &buf;
    msg.dwBufferCount = 1;
    msg.Control = WSABUF{sizeof control, control};
    DWORD n = 0;
    if (recv_msg(Native(fd_), &msg, &n, nullptr, nullptr) != 0) return false;
    out->data.resize(n);
    out->from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    // The port is the socket's own; the address stays 0 unless a packet-information record is
    // found below.
    out->to = {0, port_};
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c; c = WSA_CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            IN_PKTINFO info;
            std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
            out->to.addr = ntohl(info.ipi_addr.s_addr);
        }
    }
    return true;
}

bool RawUdp::Silent(int quiet_ms) const {
    return !WaitReadable(fd_, quiet_ms);
}

}  // namespace nvx::sptest
