#include "stream_peer.h"

#include <chrono>

#include "addressing/sockaddr16.h"
#include "frame/platform.h"
#include "peer_control.h"

namespace nvx::test {
namespace {

constexpr int kInet = 2, kStream = 1, kTcp = 6;

void CloseHandle(NVX_SOCKET* s) {
    if (*s != NVX_INVALID_SOCKET) NVX_closesocket(*s);
    *s = NVX_INVALID_SOCKET;
}

enum class Wait { kReadable, kException };

bool WaitFor(NVX_SOCKET s, Wait what, int timeout_ms) {
    NVX_fd_set set;
    NVX_FD_ZERO(&set);
    NVX_FD_SET(s, &set);
    return what == Wait::kReadable ? nvx::os::SelectMs(&set, nullptr, nullptr, timeout_ms) > 0
                                   : nvx::os::SelectMs(nullptr, nullptr, &set, timeout_ms) > 0;
}

int64_t MsLeft(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
        .count();
}

}  // namespace

Peer::~Peer() {
    CloseHandle(&far_);
    CloseHandle(&near_);
}

NVX_SOCKET Peer::Connect() {
    NVX_SOCKET listener = NVX_socket(kInet, kStream, kTcp);
    if (listener == NVX_INVALID_SOCKET) return NVX_INVALID_SOCKET;
    SockAddr16 addr;
    addr.set_family(kInet);
    addr.set_addr_net(NVX_htonl(0x7F000001u));
    int len = sizeof addr;
    bool ok = NVX_bind(listener, addr.sa(), sizeof addr) == 0 && NVX_listen(listener, 1) == 0 &&
              NVX_getsockname(listener, addr.sa(), &len) == 0;
    if (ok) {
        near_ = NVX_socket(kInet, kStream, kTcp);
        ok = near_ != NVX_INVALID_SOCKET && NVX_connect(near_, addr.sa(), sizeof addr) == 0;
    }
    if (ok && WaitFor(listener, Wait::kReadable, kPeerWaitMs)) {
        far_ = NVX_accept(listener, nullptr, nullptr);
    }
    NVX_closesocket(listener);
    if (far_ == NVX_INVALID_SOCKET) CloseHandle(&near_);
    return near_;
}

bool Peer::Send(std::string_view data) {
    while (!data.empty()) {
        int chunk = data.size() > (1u << 30) ? 1 << 30 : static_cast<int>(data.size());
        int n = NVX_send(far_, data.data(), chunk, 0);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool Peer::SendUrgent(char byte) {
    return NVX_send(far_, &byte, 1, nvx::os::Consts().msg_oob) == 1;
}

void Peer::Close() {
    CloseHandle(&far_);
}

void Peer::Reset() {
    if (far_ == NVX_INVALID_SOCKET) return;
    CloseWithReset(far_);
    far_ = NVX_INVALID_SOCKET;
}

std::string Peer::Receive(size_t n, int timeout_ms) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    while (got.size() < n) {
        int64_t left = MsLeft(deadline);
        if (left <= 0 || !WaitFor(far_, Wait::kReadable, static_cast<int>(left))) break;
        size_t want = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
        int r = NVX_recv(far_, buf, static_cast<int>(want), 0);
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

bool Peer::Quiet(int ms) {
    return !WaitFor(far_, Wait::kReadable, ms);
}

bool Peer::NearReadable(int timeout_ms) {
    return WaitFor(near_, Wait::kReadable, timeout_ms);
}

bool Peer::NearHasException(int timeout_ms) {
    return WaitFor(near_, Wait::kException, timeout_ms);
}

// Used where the near end has no unread data: it becomes readable when the reset
// arrives.
bool Peer::NearSawReset(int timeout_ms) {
    return NearReadable(timeout_ms);
}

int Peer::NearPending() {
    uint32_t n = 0;
    return NVX_ioctlsocket(near_, nvx::os::Consts().cmd_fionread, &n, 4) == 0 ? static_cast<int>(n)
                                                                              : -1;
}

void Peer::SmallBuffers(int bytes) {
    SetKernelBuffers(near_, bytes, 0);
    SetKernelBuffers(far_, 0, bytes);
}

Collector::Collector(Peer* peer) : thread_([this, s = peer->far_end()] { Run(s); }) {}

Collector::~Collector() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

void Collector::Run(NVX_SOCKET s) {
    std::string buf(65536, '\0');
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        if (!WaitFor(s, Wait::kReadable, 20)) continue;
        int r = NVX_recv(s, buf.data(), static_cast<int>(buf.size()), 0);
        if (r <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        data_.append(buf.data(), static_cast<size_t>(r));
        total_ += static_cast<size_t>(r);
        changed_.notify_all();
    }
}

bool Collector::TakeUntil(char sentinel, std::string* out, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t at = std::string::npos;
    bool found = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        at = data_.find(sentinel);
        return at != std::string::npos;
    });
    if (!found) return false;
    out->assign(data_, 0, at);
    data_.erase(0, at + 1);
    return true;
}

size_t Collector::Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

}  // namespace nvx::test
