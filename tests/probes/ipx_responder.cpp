#include "ipx_responder.h"

#include <cstring>

#include "frame/platform.h"
#include "sockets/ipx_header.h"

namespace nvx::test {

SockAddr16 IpxAddress(uint32_t network, const uint8_t (&node)[6], uint16_t socket_number) {
    SockAddr16 a;
    a.set_family(NVX_AF_IPX);
    for (int i = 0; i < 4; ++i) a.bytes[2 + i] = static_cast<uint8_t>(network >> (24 - 8 * i));
    std::memcpy(a.bytes + 6, node, 6);
    a.bytes[12] = static_cast<uint8_t>(socket_number >> 8);
    a.bytes[13] = static_cast<uint8_t>(socket_number & 0xFF);
    return a;
}

Bytes IpxFrame(const SockAddr16& source, const SockAddr16& dest, const Bytes& payload) {
    IpxHeader h{};
    h.length = static_cast<uint16_t>(payload.size() + kIpxHeaderSize);
    std::memcpy(&h.destination, dest.bytes + 2, 12);
    std::memcpy(&h.source, source.bytes + 2, 12);
    Bytes d(kIpxHeaderSize);
    WriteIpxHeader(d.data(), h);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

SockAddr16 FrameSource(const Bytes& frame) {
    SockAddr16 a;
    a.set_family(NVX_AF_IPX);
    if (frame.size() >= kIpxHeaderSize) std::memcpy(a.bytes + 2, frame.data() + 18, 12);
    return a;
}

IpxResponder::IpxResponder(Script script)
    : socket_(BoundSocket(kDatagram, kDiagSocket)),
      second_(BoundSocket(kDatagram)),
      script_(std::move(script)) {
    if (ok()) thread_ = std::thread([this] { Run(); });
}

IpxResponder::~IpxResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<ReceivedFrame> IpxResponder::Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

void IpxResponder::Run() {
    int index = 0;
    while (!stop_) {
        if (!WaitReadable(socket_.get(), 20)) continue;
        ReceivedFrame f;
        f.bytes.resize(2048);
        int len = 16;
        const int n = os::RecvFrom(socket_.get(), f.bytes.data(), static_cast<int>(f.bytes.size()),
                                   0, f.udp_sender.sa(), &len);
        if (n < 0) continue;
        f.bytes.resize(static_cast<size_t>(n));
        f.at = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(f);
        }
        if (!script_) continue;
        for (const ScriptedReply& r : script_(index, f)) {
            if (r.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
            const NVX_SOCKET from = r.from_second_socket ? second_.get() : socket_.get();
            os::SendTo(from, r.datagram.data(), static_cast<int>(r.datagram.size()), 0,
                       f.udp_sender.sa(), 16);
        }
        ++index;
    }
}

}  // namespace nvx::test
