/*
 * Reads Ethernet frames from a packet socket bound to one interface and takes UDP datagrams out of
 * them. The socket is opened on a thread inside the namespace and goes on belonging to it, so
 * WaitFor can run on the caller's own thread. WaitFor offers received frames to the caller's match
 * function, which can use ReadUdpDatagram to look inside.
 */
#include "support/posix_netns_capture.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace nvx::test {
namespace {

constexpr size_t kEthHeader = 14;
constexpr uint8_t kProtoUdp = 17;

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

int OpenPacketSocket(const std::string& ifname) {
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) return -1;
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_ALL);
    where.sll_ifindex = static_cast<int>(if_nametoindex(ifname.c_str()));
    // An unknown name gives index 0, and a bind to index 0 would capture from every interface.
    if (where.sll_ifindex == 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool ReadUdpDatagram(const CapturedFrame& frame, UdpDatagram* out) {
    const std::vector<uint8_t>& p = frame.payload;
    // Twenty bytes is the shortest IPv4 header, so the fixed offsets used below lie inside the
    // payload.
    if (frame.ethertype != ETH_P_IP || p.size() < 20 || (p[0] >> 4) != 4) return false;
    // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes.
    const size_t ihl = static_cast<size_t>(p[0] & 0x0F) * 4;
    const size_t total = Read16(&p[2]);
    // The payload may be longer than total, since short Ethernet frames can carry padding: one
    // data byte gives a total of 29 in a 46-byte payload.
    if (ihl < 20 || total > p.size() || total < ihl + 8 || p[9] != kProtoUdp) return false;
    std::memcpy(out->src_addr, &p[12], 4);
    std::memcpy(out->dst_addr, &p[16], 4);
    out->src_port = Read16(&p[ihl]);
    out->dst_port = Read16(&p[ihl + 2]);
    const size_t udp_len = Read16(&p[ihl + 4]);
    // The UDP length includes its own 8-byte header: with ihl 20 and length 12, the data is bytes
    // 28 to 31. Addresses and ports are already written when this check fails, so out counts only
    // on true.
    if (udp_len < 8 || ihl + udp_len > total) return false;
    out->data.assign(p.begin() + static_cast<long>(ihl + 8),
                     p.begin() + static_cast<long>(ihl + udp_len));
    return true;
}

std::unique_ptr<FrameCapture> FrameCapture::Open(const Netns& ns, const std::string& ifname) {
    const int fd = OpenInNetns(ns, [&] { return OpenPacketSocket(ifname); });
    if (fd < 0) return nullptr;
    return std::unique_ptr<FrameCapture>(new FrameCapture(fd));
}

FrameCapture::~FrameCapture() {
    close(fd_);
}

bool FrameCapture::WaitFor(const std::function<bool(const CapturedFrame&)>& match, int timeout_ms,
                           CapturedFrame* out) {
    const int64_t deadline = NowMs() + timeout_ms;
    uint8_t buf[2048];
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        sockaddr_ll from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_len);
        // A packet socket also sees what the interface sends, so outgoing frames are passed over.
        // A failed read gives -1 and goes back to the deadline check too.
        if (n < static_cast<ssize_t>(kEthHeader) || from.sll_pkttype == PACKET_OUTGOING) continue;
        CapturedFrame frame;
        std::memcpy(frame.dst_mac, buf, 6);
        std::memcpy(frame.src_mac, buf + 6, 6);
        frame.ethertype = Read16(buf + 12);
        frame.payload.assign(buf + kEthHeader, buf + n);
        if (match(frame)) {
            *out = frame;
            return true;
        }
    }
}

}  // namespace nvx::test
