// The IPX-over-UDP layer through the library's socket calls, against plain UDP
// sockets on loopback that see (and forge) the frames on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/platform.h"
#include "frame/portability.h"
#include "ipxudp/ipx_header.h"
#include "ipxudp/ipx_layer.h"
#include "nvx.h"
#include "support/env.h"
#include "support/net.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nvx::SockAddr16;
using nvx::test::Socket;

constexpr int kDatagram = 2;

// A family 6 socket address: network, node 00 00 a.b.c.d, socket number.
SockAddr16 IpxAddr(uint32_t network, const uint8_t (&ipv4)[4], uint16_t socket_number) {
    // The layout is family in bytes 0 and 1, network in 2 to 5, node in 6 to 11, socket number in
    // 12 and 13, high byte first. Bytes 6 and 7, the zeros that lead the node, are not written
    // here: they rely on a new SockAddr16 being zero.
    SockAddr16 a;
    a.set_family(NVX_AF_IPX);
    // For network 0x11223344 the shifts are 24, 16, 8 and 0, so bytes 2 to 5 become 11 22 33 44
    // whatever the host's byte order.
    for (int i = 0; i < 4; ++i) a.bytes[2 + i] = static_cast<uint8_t>(network >> (24 - 8 * i));
    std::memcpy(a.bytes + 8, ipv4, 4);
    a.bytes[12] = static_cast<uint8_t>(socket_number >> 8);
    a.bytes[13] = static_cast<uint8_t>(socket_number & 0xFF);
    return a;
}

// A socket number of 0 asks for a free port when the address is bound. As the destination inside a
// test frame it is just a filler.
SockAddr16 LoopbackIpx(uint16_t socket_number, uint32_t network = 0) {
    return IpxAddr(network, {127, 0, 0, 1}, socket_number);
}

// A frame as another IPX-over-UDP node would send it.
Bytes Frame(const SockAddr16& source, const SockAddr16& dest, const Bytes& payload) {
    nvx::IpxHeader h{};
    // The length counts the header too: a payload of 3 bytes gives 33.
    h.length = static_cast<uint16_t>(payload.size() + nvx::kIpxHeaderSize);
    // The twelve bytes after the family have the same order as an address in the header, so they
    // are copied without conversion.
    std::memcpy(&h.source, source.bytes + 2, 12);
    std::memcpy(&h.destination, dest.bytes + 2, 12);
    Bytes d(nvx::kIpxHeaderSize);
    nvx::WriteIpxHeader(d.data(), h);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// Owns a socket opened through the library and closes it the same way, so that the
// IPX layer forgets it.
class LibSocket {
  public:
    explicit LibSocket(NVX_SOCKET s) : s_(s) {}
    ~LibSocket() {
        if (valid()) NVX_closesocket(s_);
    }
    // The source is left with the invalid handle, so the socket is closed once, by the new owner.
    // BoundIpx needs this to return its socket by value.
    LibSocket(LibSocket&& o) noexcept : s_(o.Release()) {}
    LibSocket(const LibSocket&) = delete;
    LibSocket& operator=(const LibSocket&) = delete;
    NVX_SOCKET get() const { return s_; }
    bool valid() const { return s_ != NVX_INVALID_SOCKET; }
    // Ownership passes to the caller and the destructor then has nothing to close. CloseIpx uses
    // this to check the result of the close without a second close of the same number, which the
    // host might have given out again by then.
    NVX_SOCKET Release() {
        const NVX_SOCKET s = s_;
        s_ = NVX_INVALID_SOCKET;
        return s;
    }

  private:
    NVX_SOCKET s_;
};

// The environment variable is set in the constructor, ahead of the startup in SetUp, and stays set
// until the fixture is destroyed, after TearDown. Sockets local to a test body are closed before
// TearDown cleans up, so they still close through a started library.
class IpxLayerTest : public ::testing::Test {
  protected:
    explicit IpxLayerTest(std::optional<std::string> setting = "1")
        : env_(nvx::ipx::kEnvironmentVariable, setting) {}
    void SetUp() override { ASSERT_EQ(NVX_startup(), 0); }
    void TearDown() override { EXPECT_EQ(NVX_cleanup(), 0); }

    // An IPX socket of the protocol bound to 127.0.0.1 at a port of the system's choice.
    LibSocket BoundIpx(int protocol = 1000) {
        // Protocols from 1000 up carry the packet type as the offset from 1000, so the default
        // stands for type 0.
        LibSocket s(NVX_socket(NVX_AF_IPX, kDatagram, protocol));
        EXPECT_TRUE(s.valid()) << NVX_getlasterror();
        const SockAddr16 any = LoopbackIpx(0);
        EXPECT_EQ(NVX_bind(s.get(), any.sa(), 16), 0);
        return s;
    }

    // The socket number of a bound IPX socket is also its UDP port, so the tests pass this result
    // to SendPlain as the port to send to.
    uint16_t IpxPort(NVX_SOCKET s) {
        SockAddr16 local;
        int len = 16;
        EXPECT_EQ(NVX_getsockname(s, local.sa(), &len), 0);
        return static_cast<uint16_t>(local.bytes[12] << 8 | local.bytes[13]);
    }

    // Closes through the library, so that the layer forgets the socket.
    static void CloseIpx(LibSocket& s) { EXPECT_EQ(NVX_closesocket(s.Release()), 0); }

    // One datagram waiting on a plain socket, with its UDP sender.
    static Bytes ReceivePlain(NVX_SOCKET s, SockAddr16* from = nullptr) {
        // A timeout, a failed receive and an empty datagram all come back as an empty vector.
        // Callers therefore expect at least one byte of content.
        if (!nvx::test::WaitReadable(s, 2000)) return {};
        Bytes buf(2048);
        SockAddr16 sender;
        int len = 16;
        // The receive goes through the os call and not the NVX one, so the header is still in
        // front of the payload.
        const int n =
            nvx::os::RecvFrom(s, buf.data(), static_cast<int>(buf.size()), 0, sender.sa(), &len);
        if (from) *from = sender;
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buf;
    }

    // A failed assertion here leaves only this helper, not the calling test, which then fails at
    // its own wait or receive.
    static void SendPlain(NVX_SOCKET from, uint16_t to_port, const Bytes& d) {
        const SockAddr16 to = nvx::test::LoopbackAddr(to_port);
        ASSERT_EQ(nvx::os::SendTo(from, d.data(), static_cast<int>(d.size()), 0, to.sa(), 16),
                  static_cast<int>(d.size()));
    }

  private:
    nvx::test::ScopedEnv env_;
};

class IpxLayerOff : public IpxLayerTest {
  protected:
    IpxLayerOff() : IpxLayerTest(std::nullopt) {}
};

TEST_F(IpxLayerTest, SendPutsTheHeaderInFront) {
    LibSocket ipx = BoundIpx(1004);  // packet type 4
    Socket peer = nvx::test::BoundSocket(kDatagram);
    const uint16_t peer_port = nvx::test::PortOf(peer.get());
    // The nonzero network must turn up in the destination, bytes 6 to 9 of the frame, and not in
    // the source network, which stays 0.
    const SockAddr16 to = LoopbackIpx(peer_port, 0x0000000A);
    const char payload[] = "hello";
    // The result counts the payload alone, 5, although 35 bytes go out on the wire.
    ASSERT_EQ(NVX_sendto_addrORmac(ipx.get(), payload, 5, 0, to.sa(), 16, nullptr), 5);

    SockAddr16 udp_from;
    const Bytes got = ReceivePlain(peer.get(), &udp_from);
    const uint16_t port = IpxPort(ipx.get());
    // In order: checksum FF FF, length 35 (30 + 5), transport control 0, packet type 4 from
    // protocol 1004, the destination's twelve bytes, the source's twelve, then the payload from
    // offset 30.
    const Bytes want = {0xFF,
                        0xFF,
                        0x00,
                        35,
                        0x00,
                        0x04,
                        0x00,
                        0x00,
                        0x00,
                        0x0A,
                        0x00,
                        0x00,
                        127,
                        0,
                        0,
                        1,
                        static_cast<uint8_t>(peer_port >> 8),
                        static_cast<uint8_t>(peer_port),
                        0x00,
                        0x00,
                        0x00,
                        0x00,
                        0x00,
                        0x00,
                        127,
                        0,
                        0,
                        1,
                        static_cast<uint8_t>(port >> 8),
                        static_cast<uint8_t>(port),
                        'h',
                        'e',
                        'l',
                        'l',
                        'o'};
    EXPECT_EQ(got, want);
    EXPECT_EQ(udp_from.port_net(), NVX_htons(port))
        << "the frame leaves from the IPX socket's port";
}

TEST_F(IpxLayerTest, SendBeforeBindNamesThePortAndAddressItLeavesFrom) {
    LibSocket ipx(NVX_socket(NVX_AF_IPX, kDatagram, 1000));
    ASSERT_TRUE(ipx.valid());
    Socket peer = nvx::test::BoundSocket(kDatagram);
    const SockAddr16 to = LoopbackIpx(nvx::test::PortOf(peer.get()));
    // The socket has no port until it sends, yet the header must already name the one this very
    // datagram leaves from.
    ASSERT_EQ(NVX_sendto_addrORmac(ipx.get(), "x", 1, 0, to.sa(), 16, nullptr), 1);
    SockAddr16 udp_from;
    const Bytes got = ReceivePlain(peer.get(), &udp_from);
    ASSERT_EQ(got.size(), 31u);
    // The source address starts at offset 18: network in 18 to 21, node in 22 to 27, socket number
    // in 28 and 29. The one-byte payload makes the frame 31 bytes long.
    const Bytes source_node(got.begin() + 22, got.begin() + 28);
    EXPECT_EQ(source_node, (Bytes{0, 0, 127, 0, 0, 1}));
    EXPECT_EQ(got[28] << 8 | got[29], NVX_ntohs(udp_from.port_net()));
    EXPECT_NE(udp_from.port_net(), 0);
}

TEST_F(IpxLayerTest, ReceiveStripsTheHeaderAndReportsItsSource) {
    LibSocket ipx = BoundIpx();
    // The header's node is the sender's own; its network and socket are taken as given.
    Socket peer = nvx::test::BoundSocket(kDatagram);
    const SockAddr16 claimed = IpxAddr(0x11223344, {127, 0, 0, 1}, 0x1234);
    SendPlain(peer.get(), IpxPort(ipx.get()), Frame(claimed, LoopbackIpx(0), {1, 2, 3}));

    ASSERT_TRUE(nvx::test::WaitReadable(ipx.get(), 2000));
    uint8_t buf[16] = {};
    SockAddr16 from;
    int from_len = 16;
    ASSERT_EQ(NVX_recvfrom(ipx.get(), buf, sizeof buf, 0, from.sa(), &from_len), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(from_len, 16);
    // All 16 bytes are compared, so the claimed network and socket 0x1234 must come back in place
    // of the peer's UDP port, and the bytes behind the socket number must be as in a fresh
    // address.
    EXPECT_EQ(Bytes(from.bytes, from.bytes + 16), Bytes(claimed.bytes, claimed.bytes + 16));
}

TEST_F(IpxLayerTest, DatagramsWithoutAHeaderArriveWholeFromTheirUdpSender) {
    LibSocket ipx = BoundIpx();
    Socket peer = nvx::test::BoundSocket(kDatagram);
    const uint16_t peer_port = nvx::test::PortOf(peer.get());
    // Both frames are 32 bytes long and each is spoiled in one place: the first in its checksum,
    // the second in the low byte of its length, which claims 33.
    Bytes no_checksum = Frame(LoopbackIpx(7), LoopbackIpx(0), {9, 9});
    no_checksum[0] = 0x00;
    Bytes wrong_length = Frame(LoopbackIpx(7), LoopbackIpx(0), {9, 9});
    wrong_length[3] = 33;
    const struct {
        const char* what;
        Bytes dgram;
    } cases[] = {
        {"shorter than a header", {'a', 'b', 'c'}},
        {"empty", {}},
        {"no FFFF checksum", no_checksum},
        {"length field disagrees", wrong_length},
    };
    for (const auto& c : cases) {
        // The empty datagram goes through the same steps: it makes the socket readable, and the
        // receive returns 0 as its size, not as an error.
        SendPlain(peer.get(), IpxPort(ipx.get()), c.dgram);
        ASSERT_TRUE(nvx::test::WaitReadable(ipx.get(), 2000)) << c.what;
        uint8_t buf[64];
        SockAddr16 from;
        int from_len = 16;
        const int n = NVX_recvfrom(ipx.get(), buf, sizeof buf, 0, from.sa(), &from_len);
        ASSERT_EQ(n, static_cast<int>(c.dgram.size())) << c.what;
        EXPECT_EQ(Bytes(buf, buf + n), c.dgram) << c.what;
        // The two spoiled headers name network 7, but the expected sender has network 0 and the
        // peer's UDP port. This shows that nothing is taken from a header that was not accepted.
        const SockAddr16 want = LoopbackIpx(peer_port);
        EXPECT_EQ(Bytes(from.bytes, from.bytes + 16), Bytes(want.bytes, want.bytes + 16)) << c.what;
    }
}

// A header whose source node is not its UDP sender's own is dropped: the receive
// goes on to the next datagram, and with none left fails as one that would block.
TEST_F(IpxLayerTest, HeadersNamingAnotherNodeThanTheirSenderAreDropped) {
    const struct {
        const char* what;
        uint8_t claimed[4];  // the node 00 00 a.b.c.d in the header
        bool broadcast;      // the header names node FF FF FF FF FF FF instead
        int flags;
    } cases[] = {
        {"another loopback address", {127, 0, 0, 2}, false, 0},
        {"a device elsewhere", {10, 9, 0, 2}, false, 0},
        {"the broadcast node", {0, 0, 0, 0}, true, 0},
        {"no address at all", {0, 0, 0, 0}, false, 0},
        {"another address, peeked at", {127, 0, 0, 2}, false, nvx::os::Consts().msg_peek},
    };
    for (const auto& c : cases) {
        // Each case has its own pair of sockets, so a datagram left over from one cannot be
        // received in the next.
        LibSocket ipx = BoundIpx();
        Socket peer = nvx::test::BoundSocket(kDatagram);
        SockAddr16 forged = IpxAddr(0, c.claimed, 0x0456);
        // Overwrites the whole node, bytes 6 to 11, including the two zeros that IpxAddr leaves in
        // front. The four claimed bytes of this case therefore do not count.
        if (c.broadcast) std::memset(forged.bytes + 6, 0xFF, 6);
        // Same network and socket number as the forged address, so the node alone decides which of
        // the two is delivered.
        const SockAddr16 honest = LoopbackIpx(0x0456);
        // Alone: nothing is delivered, and the forged datagram is gone.
        SendPlain(peer.get(), IpxPort(ipx.get()), Frame(forged, LoopbackIpx(0), {1}));
        // The host sees an ordinary UDP datagram and reports the socket readable; the header is
        // judged only in the receive. A caller can thus be told to read and still get a
        // would-block error.
        ASSERT_TRUE(nvx::test::WaitReadable(ipx.get(), 2000)) << c.what;
        uint8_t buf[16] = {};
        SockAddr16 from;
        int from_len = 16;
        EXPECT_EQ(NVX_recvfrom(ipx.get(), buf, sizeof buf, c.flags, from.sa(), &from_len), -1)
            << c.what;
        EXPECT_EQ(NVX_getlasterror(), NVX_EWOULDBLOCK) << c.what;
        // A peek normally leaves the datagram on the queue. A dropped one has to be removed even
        // then, or the socket would stay readable and each later peek would meet it again.
        EXPECT_FALSE(nvx::test::WaitReadable(ipx.get(), 0)) << c.what << ": left queued";
        // Before an honest one: the honest one is what the receive returns.
        SendPlain(peer.get(), IpxPort(ipx.get()), Frame(forged, LoopbackIpx(0), {1}));
        SendPlain(peer.get(), IpxPort(ipx.get()), Frame(honest, LoopbackIpx(0), {2}));
        ASSERT_TRUE(nvx::test::WaitReadable(ipx.get(), 2000)) << c.what;
        // Both are on the queue before the receive looks.
        nvx::SleepMs(20);
        // Flags are 0 here even in the peek case, so the honest datagram is consumed. Only its
        // single payload byte is counted, and the sender reported is its own.
        EXPECT_EQ(NVX_recvfrom(ipx.get(), buf, sizeof buf, 0, from.sa(), &from_len), 1) << c.what;
        EXPECT_EQ(buf[0], 2) << c.what;
        EXPECT_EQ(Bytes(from.bytes, from.bytes + 16), Bytes(honest.bytes, honest.bytes + 16))
            << c.what;
        CloseIpx(ipx);
    }
}

// Three datagrams wait in order: a framed one with 100 bytes of payload, an unframed one of 200
// bytes and a framed one of a single byte. The first two exceed the room of 40 and the third shows
// that no remainder of them is left.
TEST_F(IpxLayerTest, ALongDatagramIsCutReportedAndConsumed) {
    LibSocket ipx = BoundIpx();
    Socket peer = nvx::test::BoundSocket(kDatagram);
    Bytes payload(100);
    // Rising values show where the copy begins: the buffer must hold 0 to 39, so header bytes in
    // front or a shifted payload would be noticed.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    const SockAddr16 source = IpxAddr(1, {127, 0, 0, 1}, 0x4444);
    SendPlain(peer.get(), IpxPort(ipx.get()), Frame(source, LoopbackIpx(0), payload));
    Bytes unframed(200, 0x5A);
    SendPlain(peer.get(), IpxPort(ipx.get()), unframed);
    SendPlain(peer.get(), IpxPort(ipx.get()), Frame(source, LoopbackIpx(0), {42}));

    // Exactly the room given, with a guard byte behind it.
    Bytes buf(41, 0xEE);
    SockAddr16 from;
    int from_len = 16;
    ASSERT_TRUE(nvx::test::WaitReadable(ipx.get(), 2000));
    // The room of 40 is measured against the payload, not the 130 bytes of the frame. The call
    // fails, but the first 40 payload bytes and the sender are still filled in.
    EXPECT_EQ(NVX_recvfrom(ipx.get(), buf.data(), 40, 0, from.sa(), &from_len), -1);
    EXPECT_EQ(NVX_getlasterror(), NVX_EMSGSIZE);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 40), Bytes(payload.begin(), payload.begin() + 40));
    EXPECT_EQ(buf[40], 0xEE);
    EXPECT_EQ(Bytes(from.bytes, from.bytes + 16), Bytes(source.bytes, source.bytes + 16));

    ASSERT_TRUE(nvx::test::WaitReadable(ipx.get(), 2000));
    EXPECT_EQ(NVX_recv(ipx.get(), buf.data(), 40, 0), -1) << "an unframed datagram is cut too";
    EXPECT_EQ(NVX_getlasterror(), NVX_EMSGSIZE);
    // The first receive left 0 in this byte, so 0x5A proves that the failing call stored the start
    // of the unframed datagram.
    EXPECT_EQ(buf[0], 0x5A);

    ASSERT_TRUE(nvx::test::WaitReadable(ipx.get(), 2000));
    EXPECT_EQ(NVX_recv(ipx.get(), buf.data(), 40, 0), 1) << "the cut datagrams are gone";
    EXPECT_EQ(buf[0], 42);
}

TEST_F(IpxLayerTest, SockNameIsAnIpxAddress) {
    LibSocket ipx = BoundIpx();
    SockAddr16 local;
    int len = 16;
    ASSERT_EQ(NVX_getsockname(ipx.get(), local.sa(), &len), 0);
    EXPECT_EQ(local.family(), NVX_AF_IPX);
    EXPECT_EQ(Bytes(local.bytes + 2, local.bytes + 12), (Bytes{0, 0, 0, 0, 0, 0, 127, 0, 0, 1}));
    EXPECT_NE(local.ipx_socket_net(), 0);
    // One byte short of a full address, so the call must fail and not return a shortened name.
    len = 15;
    EXPECT_EQ(NVX_getsockname(ipx.get(), local.sa(), &len), -1);
}

TEST_F(IpxLayerTest, TheHeaderCarriesThePacketTypeOfTheProtocol) {
    Socket peer = nvx::test::BoundSocket(kDatagram);
    const SockAddr16 to = LoopbackIpx(nvx::test::PortOf(peer.get()));
    // These give packet types 0, 1, 17 and 255, both ends of what the one byte at offset 5 can
    // hold.
    for (int protocol : {1000, 1001, 1017, 1255}) {
        LibSocket ipx = BoundIpx(protocol);
        // An empty payload is still sent, as a frame of the bare 30-byte header, so 0 is success
        // here.
        ASSERT_EQ(NVX_sendto_addrORmac(ipx.get(), "", 0, 0, to.sa(), 16, nullptr), 0);
        const Bytes got = ReceivePlain(peer.get());
        ASSERT_EQ(got.size(), 30u) << protocol;
        EXPECT_EQ(got[5], protocol - 1000);
        CloseIpx(ipx);
    }
}

TEST_F(IpxLayerTest, RefusesWhatHasNoMeaningOverUdp) {
    const struct {
        int type, protocol;
    } sockets[] = {{1, 1256}, {5, 1257}, {2, 999}, {2, 1256}, {2, 0}};
    for (const auto& c : sockets) {
        EXPECT_EQ(NVX_socket(NVX_AF_IPX, c.type, c.protocol), NVX_INVALID_SOCKET)
            << c.type << "/" << c.protocol;
        EXPECT_EQ(NVX_getlasterror(), nvx::os::Consts().err_af_not_supported);
    }

    LibSocket ipx = BoundIpx();
    Socket peer = nvx::test::BoundSocket(kDatagram);
    const uint16_t peer_port = nvx::test::PortOf(peer.get());
    SockAddr16 real_card = LoopbackIpx(peer_port);
    const uint8_t card_node[6] = {0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56};
    // Replaces only the node. Family, network and port stay valid, so the error that follows can
    // come from the node alone.
    std::memcpy(real_card.bytes + 6, card_node, 6);
    EXPECT_EQ(NVX_sendto_addrORmac(ipx.get(), "x", 1, 0, real_card.sa(), 16, nullptr), -1)
        << "a node without an IPv4 counterpart is never sent to";
    EXPECT_EQ(NVX_getlasterror(), nvx::os::Consts().err_addr_not_avail);
    const SockAddr16 ipv4 = nvx::test::LoopbackAddr(peer_port);
    EXPECT_EQ(NVX_sendto_addrORmac(ipx.get(), "x", 1, 0, ipv4.sa(), 16, nullptr), -1);
    EXPECT_EQ(NVX_getlasterror(), nvx::os::Consts().err_af_not_supported);
    const SockAddr16 fine = LoopbackIpx(peer_port);
    // The address itself is good but its length is given as 8, too short to hold the node and
    // socket number, so it is refused as a fault.
    EXPECT_EQ(NVX_sendto_addrORmac(ipx.get(), "x", 1, 0, fine.sa(), 8, nullptr), -1);
    EXPECT_EQ(NVX_getlasterror(), nvx::os::Consts().err_fault);
    // One wait covers all three refused sends, because each of them named this peer's port.
    EXPECT_FALSE(nvx::test::WaitReadable(peer.get(), 100)) << "nothing was sent";

    LibSocket other(NVX_socket(NVX_AF_IPX, kDatagram, 1000));
    // Binding follows the same rule as sending: a node that maps to no IPv4 address names no local
    // address either.
    EXPECT_EQ(NVX_bind(other.get(), real_card.sa(), 16), -1);
    EXPECT_EQ(NVX_getlasterror(), nvx::os::Consts().err_addr_not_avail);
}

TEST_F(IpxLayerTest, ClosedIpxSocketsAreForgotten) {
    LibSocket ipx = BoundIpx();
    // Kept aside because CloseIpx leaves the LibSocket with the invalid handle, and the layer is
    // asked about the old number.
    const NVX_SOCKET handle = ipx.get();
    CloseIpx(ipx);
    EXPECT_FALSE(nvx::ipx::IsIpxSocket(handle));
    // The host hands the number out again: the new owner is a plain UDP socket.
    LibSocket plain(NVX_socket(2, kDatagram, 0));
    ASSERT_TRUE(plain.valid());
    Socket peer = nvx::test::BoundSocket(kDatagram);
    const SockAddr16 to = nvx::test::LoopbackAddr(nvx::test::PortOf(peer.get()));
    ASSERT_EQ(_NVX_sendto(plain.get(), "abc", 3, 0, to.sa(), 16), 3);
    // Three bytes and not 33: no header was put in front, so the socket is not treated as an IPX
    // one.
    EXPECT_EQ(ReceivePlain(peer.get()), (Bytes{'a', 'b', 'c'}));
}

TEST_F(IpxLayerTest, TheLastCleanUpForgetsEveryIpxSocket) {
    LibSocket ipx = BoundIpx();
    ASSERT_TRUE(nvx::ipx::IsIpxSocket(ipx.get()));
    // This balances the startup in SetUp while the IPX socket is still open, so the layer has to
    // forget it without a close.
    ASSERT_EQ(NVX_cleanup(), 0);
    EXPECT_FALSE(nvx::ipx::IsIpxSocket(ipx.get()));
    // Starts the library again before the test ends: the LibSocket is still to be closed through
    // it, and TearDown expects its own cleanup to return 0.
    ASSERT_EQ(NVX_startup(), 0);
}

TEST_F(IpxLayerTest, TheProtocolProbeFindsIpx) {
    EXPECT_EQ(NVX_GetHostSupportedProtocol("ipx"), 1);
    EXPECT_EQ(NVX_GetHostSupportedProtocol("diag"), 1);
}

TEST_F(IpxLayerOff, FamilySixIsNotSupported) {
    // The same arguments open a socket in the other tests, where the setting is "1", so the
    // setting alone makes the difference. The protocol probe has to agree and report 0.
    EXPECT_EQ(NVX_socket(NVX_AF_IPX, kDatagram, 1000), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_getlasterror(), nvx::os::Consts().err_af_not_supported);
    EXPECT_EQ(NVX_GetHostSupportedProtocol("ipx"), 0);
}

}  // namespace
