/*
 * Answers UDP datagrams on a loopback address from a thread of its own. The constructor binds the
 * socket and starts the thread only if that worked; the thread records an arrival, then sends what
 * the script returns for it. The test reads arrivals_ under mutex_, and the destructor ends the
 * thread through stop_.
 */
#include "scripted_peer.h"

#include "frame/platform.h"
#include "udp_loopback.h"

namespace nvx::test {
namespace {

Socket BoundTo(uint8_t last, uint16_t port) {
    Socket s(os::Socket(kInet, kDatagram, 0));
    const SockAddr16 at = Ipv4(127, 0, 0, last, port);
    // A failed bind drops the socket, so callers need only look at valid().
    if (s.valid() && os::Bind(s.get(), at.sa(), sizeof at.bytes) != 0) s.Reset();
    return s;
}

}  // namespace

ScriptedPeer::ScriptedPeer(uint8_t last, uint16_t port, Script script)
    : last_(last), socket_(BoundTo(last, port)), script_(std::move(script)) {
    if (!socket_.valid()) {
        error_ = "cannot listen on 127.0.0." + std::to_string(last) + ":" + std::to_string(port) +
                 " (socket error " + std::to_string(os::LastError()) + ")";
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    stop_ = true;
    // The thread uses the members, so it must have ended before they are destroyed.
    if (thread_.joinable()) thread_.join();
}

std::vector<Arrival> ScriptedPeer::Arrivals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
}

void ScriptedPeer::Send(const Answer& answer, const Arrival& to) {
    Socket other;
    if (answer.from == AnswerFrom::kOtherPort) other = BoundTo(last_, 0);
    if (answer.from == AnswerFrom::kOtherAddress)
        other = BoundTo(static_cast<uint8_t>(last_ + 1), 0);
    const NVX_SOCKET s = answer.from == AnswerFrom::kPeerPort ? socket_.get() : other.get();
    if (s == NVX_INVALID_SOCKET) return;
    os::SendTo(s, answer.bytes.data(), static_cast<int>(answer.bytes.size()), 0, to.from.sa(),
               sizeof to.from.bytes);
}

void ScriptedPeer::Run() {
    for (int index = 0; !stop_;) {
        // The short wait brings the loop back to stop_ even when nothing arrives.
        if (!WaitReadable(socket_.get(), 20)) continue;
        Arrival a;
        a.bytes.resize(2048);
        int len = sizeof a.from.bytes;
        const int n = os::RecvFrom(socket_.get(), a.bytes.data(), static_cast<int>(a.bytes.size()),
                                   0, a.from.sa(), &len);
        if (n < 0) continue;
        a.bytes.resize(static_cast<size_t>(n));
        a.at = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the script runs, so a test that has an answer also finds its
            // arrival.
            arrivals_.push_back(a);
        }
        if (!script_) continue;
        for (const Answer& answer : script_(index, a)) {
            // Delays count from the arrival, not from the answer before: 50 and 80 go out 30 ms
            // apart.
            std::this_thread::sleep_until(a.at + std::chrono::milliseconds(answer.delay_ms));
            Send(answer, a);
        }
        ++index;
    }
}

}  // namespace nvx::test
