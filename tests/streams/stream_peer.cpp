/*
 * Drives the far end of a loopback connection, so that a test can decide what the stream at the
 * near end meets. Peer sends and receives on the test's own thread, with waits measured against a
 * deadline. Collector reads on a second thread and passes the bytes to the test through a string
 * guarded by a mutex. While a Collector runs, it takes whatever reaches the far end, so
 * Peer::Receive would compete with it for the same bytes.
 */
#include "stream_peer.h"

#include <chrono>

#include "frame/platform.h"
#include "peer_control.h"

namespace nvx::test {
namespace {

int64_t MsLeft(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
        .count();
}

}  // namespace

NVX_SOCKET Peer::Connect() {
    return MakeTcpPair(&pair_) ? near_end() : NVX_INVALID_SOCKET;
}

bool Peer::Send(std::string_view data) {
    while (!data.empty()) {
        // The wrapper takes its length as an int, so a chunk stops at 1 GiB. The loop also resumes
        // after a partial send.
        int chunk = data.size() > (1u << 30) ? 1 << 30 : static_cast<int>(data.size());
        int n = NVX_send(far_end(), data.data(), chunk, 0);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool Peer::SendUrgent(char byte) {
    return NVX_send(far_end(), &byte, 1, nvx::os::Consts().msg_oob) == 1;
}

void Peer::Close() {
    pair_.server.Reset();
}

void Peer::Reset() {
    // Release gives up ownership first, so the pair does not close the socket again.
    if (pair_.server.valid()) CloseWithReset(pair_.server.Release());
}

std::string Peer::Receive(size_t n, int timeout_ms) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    while (got.size() < n) {
        // Each wait gets only the time left, so data trickling in cannot stretch the total.
        int64_t left = MsLeft(deadline);
        if (left <= 0 || !WaitReadable(far_end(), left)) break;
        size_t want = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
        int r = NVX_recv(far_end(), buf, static_cast<int>(want), 0);
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

bool Peer::Quiet(int ms) {
    return !WaitReadable(far_end(), ms);
}

bool Peer::NearReadable(int timeout_ms) {
    return WaitReadable(near_end(), timeout_ms);
}

bool Peer::NearHasException(int timeout_ms) {
    return WaitExceptional(near_end(), timeout_ms);
}

// Used where the near end has no unread data: it becomes readable when the reset
// arrives.
bool Peer::NearSawReset(int timeout_ms) {
    return NearReadable(timeout_ms);
}

int Peer::NearPending() {
    uint32_t n = 0;
    return NVX_ioctlsocket(near_end(), nvx::os::Consts().cmd_fionread, &n, 4) == 0
               ? static_cast<int>(n)
               : -1;
}

void Peer::SmallBuffers(int bytes) {
    SetKernelBuffers(near_end(), bytes, 0);
    SetKernelBuffers(far_end(), 0, bytes);
}

// The thread may start at once. It is the last member declared, so the mutex, the string and the
// flag exist before it runs.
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
        // The mutex is free during this wait, and its 20 ms bound how long the destructor waits
        // for the stop flag to be seen.
        if (!WaitReadable(s, 20)) continue;
        int r = NVX_recv(s, buf.data(), static_cast<int>(buf.size()), 0);
        if (r <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        data_.append(buf.data(), static_cast<size_t>(r));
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
    // Bytes after the sentinel stay for the next call.
    data_.erase(0, at + 1);
    return true;
}

}  // namespace nvx::test
