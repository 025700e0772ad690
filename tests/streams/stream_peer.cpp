#include "stream_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace nvx::test {
namespace {

void CloseFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

bool PollFor(int fd, short events, int timeout_ms, short* revents = nullptr) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (revents) *revents = p.revents;
    return r > 0;
}

void SetTimeouts(int fd) {
    timeval tv{kPeerWaitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

Peer::~Peer() {
    CloseFd(&far_);
    CloseFd(&near_);
}

NVX_SOCKET Peer::Connect() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return NVX_INVALID_SOCKET;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (ok) {
        near_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok = near_ >= 0 && ::connect(near_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (ok && PollFor(listener, POLLIN, kPeerWaitMs))
        far_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (far_ < 0) {
        CloseFd(&near_);
        return NVX_INVALID_SOCKET;
    }
    SetTimeouts(far_);
    return static_cast<NVX_SOCKET>(near_);
}

bool Peer::Send(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(far_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool Peer::SendUrgent(char byte) {
    return ::send(far_, &byte, 1, MSG_OOB | MSG_NOSIGNAL) == 1;
}

void Peer::Close() {
    CloseFd(&far_);
}

void Peer::Reset() {
    linger l{1, 0};
    ::setsockopt(far_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    CloseFd(&far_);
}

std::string Peer::Receive(size_t n, int timeout_ms) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    while (got.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || !PollFor(far_, POLLIN, static_cast<int>(left))) break;
        size_t want = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
        ssize_t r = ::recv(far_, buf, want, 0);
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

bool Peer::Quiet(int ms) {
    return !PollFor(far_, POLLIN, ms);
}

bool Peer::NearReadable(int timeout_ms) {
    return PollFor(near_, POLLIN, timeout_ms);
}

bool Peer::NearHasException(int timeout_ms) {
    return PollFor(near_, POLLPRI, timeout_ms);
}

bool Peer::NearSawReset(int timeout_ms) {
    short revents = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (PollFor(near_, POLLERR | POLLHUP, 10, &revents) && (revents & (POLLERR | POLLHUP))) {
            return true;
        }
    }
    return false;
}

int Peer::NearPending() {
    int n = 0;
    return ::ioctl(near_, FIONREAD, &n) == 0 ? n : -1;
}

void Peer::SmallBuffers(int bytes) {
    ::setsockopt(near_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(far_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void Peer::CloseNear() {
    CloseFd(&near_);
}

Collector::Collector(Peer* peer) : thread_([this, fd = peer->far_fd()] { Run(fd); }) {}

Collector::~Collector() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

void Collector::Run(int fd) {
    char buf[65536];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        if (!PollFor(fd, POLLIN, 20)) continue;
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        data_.append(buf, static_cast<size_t>(r));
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
