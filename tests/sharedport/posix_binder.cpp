/*
 * Holds one shared-port binding with its socket, and checks that datagrams sent to the shared port
 * reach a binder. Receiving waits on the socket but reads through the binding, so sender and
 * payload are as the library reports them. Sync sends numbered probes to the shared port and reads
 * until each arrives; RecvData and Silent skip such probes, so leftovers do not count as data.
 */
#include "binder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <string>

namespace nvx::sptest {

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool WaitReadable(NVX_SOCKET s, int timeout_ms) {
    pollfd p{static_cast<int>(s), POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
}

Binder::Binder(uint16_t port, const char* group) {
    socket_ = NVX_socket(AF_INET, SOCK_DGRAM, 0);
    long long start = NowMs();
    rc_ = NVX_BindToSharedPort(socket_, port, group, &binding_);
    bind_ms_ = NowMs() - start;
}

Binder::~Binder() {
    Unbind();
    if (socket_ != NVX_INVALID_SOCKET) NVX_closesocket(socket_);
}

int Binder::Unbind() {
    // The handle is cleared whatever the library returns, so a repeated call, such as the
    // destructor's, does nothing and returns 0.
    if (!binding_) return 0;
    int rc = NVX_UnbindFromSharedPort(binding_);
    binding_ = nullptr;
    return rc;
}

uint16_t Binder::data_port() const {
    sockaddr_in sin{};
    socklen_t len = sizeof sin;
    if (getsockname(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
        return 0;
    }
    return ntohs(sin.sin_port);
}

bool Binder::Recv(int timeout_ms, Datagram* out, int len) const {
    if (!WaitReadable(socket_, timeout_ms)) return false;
    out->data.assign(static_cast<size_t>(len > 0 ? len : 0), 0);
    sockaddr_in from{};
    int from_len = sizeof from;
    int n = NVX_RecvFromSharedPort(binding_, out->data.data(), len, 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) return false;
    out->data.resize(static_cast<size_t>(n));
    out->from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    return true;
}

bool Binder::RecvData(int timeout_ms, Datagram* out) const {
    long long deadline = NowMs() + timeout_ms;
    while (true) {
        // Skipped probes use up the same deadline, so a run of them cannot prolong the wait.
        long long left = deadline - NowMs();
        if (left < 0 || !Recv(static_cast<int>(left), out)) return false;
        if (!IsSyncProbe(out->data)) return true;
    }
}

bool Binder::Silent(int quiet_ms) const {
    Datagram d;
    return !RecvData(quiet_ms, &d);
}

namespace {
const char kSyncTag[] = "sync-probe:";
std::atomic<int> g_sync_serial{0};
}  // namespace

bool IsSyncProbe(const Bytes& data) {
    // The terminating NUL is left out: the tag is 11 bytes, so "sync-probe:1" counts and the bare
    // tag does not.
    size_t tag = sizeof kSyncTag - 1;
    return data.size() > tag && std::memcmp(data.data(), kSyncTag, tag) == 0;
}

bool Sync(const Binder& owner, uint16_t shared_port) {
    RawUdp sender;
    for (int round = 0; round < 2; ++round) {
        std::string text = kSyncTag + std::to_string(++g_sync_serial);
        Bytes probe(text.begin(), text.end());
        if (!sender.SendTo({0x7F000001u, shared_port}, probe)) return false;
        long long deadline = NowMs() + 3000;
        Datagram d;
        // The serial makes each probe's text unique within the process, so a stale one cannot end
        // the wait. Everything read before the match is discarded, including real data.
        do {
            long long left = deadline - NowMs();
            if (left < 0 || !owner.Recv(static_cast<int>(left), &d)) return false;
        } while (d.data != probe);
    }
    return true;
}

}  // namespace nvx::sptest
