/*
 * Plain UDP sockets for the tests, independent of the library, with addresses and ports in host
 * order outside the system calls. The constructor opens and binds; a failure leaves the descriptor
 * at -1, and a failed bind also leaves its error code. Recv reports both ends of a datagram,
 * taking the destination address from the packet information requested at construction.
 */
#include "raw_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nvx::sptest {
namespace {

sockaddr_in Sin(const Endpoint& e) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(e.port);
    sin.sin_addr.s_addr = htonl(e.addr);
    return sin;
}

bool WaitReadable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
}

}  // namespace

uint32_t Ipv4(const char* dotted) {
    in_addr a{};
    return inet_pton(AF_INET, dotted, &a) == 1 ? ntohl(a.s_addr) : 0;
}

std::string Dotted(uint32_t addr_host) {
    in_addr a{htonl(addr_host)};
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

RawUdp::RawUdp(uint32_t addr, uint16_t port) : bound_addr_(addr) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    int on = 1;
    setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in sin = Sin({addr, port});
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        // Saved before close, which may overwrite errno.
        bind_errno_ = errno;
        close(fd_);
        fd_ = -1;
        return;
    }
    socklen_t len = sizeof sin;
    // With port 0 the system picks one, so the real number is read back after binding.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sin), &len);
    port_ = ntohs(sin.sin_port);
}

RawUdp::~RawUdp() {
    if (fd_ >= 0) close(fd_);
}

bool RawUdp::SendTo(const Endpoint& to, const Bytes& data) const {
    sockaddr_in sin = Sin(to);
    return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sin),
                  sizeof sin) == static_cast<ssize_t>(data.size());
}

bool RawUdp::SetMulticastInterface(uint32_t addr) {
    in_addr a{htonl(addr)};
    return setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) == 0;
}

bool RawUdp::Recv(int timeout_ms, Datagram* out) const {
    if (!WaitReadable(fd_, timeout_ms)) return false;
    // Larger than the largest IPv4 UDP payload of 65507 bytes, so no datagram is cut short.
    out->data.assign(65536, 0);
    sockaddr_in from{};
    iovec iov{out->data.data(), out->data.size()};
    alignas(cmsghdr) char control[128];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Poll may report a datagram that is then dropped, for instance over a bad checksum; not
    // blocking here keeps the call within its timeout.
    ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (n < 0) return false;
    out->data.resize(static_cast<size_t>(n));
    out->from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    // The address stays 0 unless a packet information message below supplies it.
    out->to = {0, port_};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            // Copied out because control data is not guaranteed to be aligned for the structure.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            out->to.addr = ntohl(info.ipi_addr.s_addr);
        }
    }
    return true;
}

bool RawUdp::Silent(int quiet_ms) const {
    // Only polls, so a datagram that breaks the silence stays queued for Recv, whereas
    // Binder::Silent consumes it.
    return !WaitReadable(fd_, quiet_ms);
}

}  // namespace nvx::sptest
