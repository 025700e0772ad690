// The library's own calls serve the tests' binders on every platform.
#include "binder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "frame/sockaddr16.h"
#include "support/net.h"

namespace nvx::sptest {

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool WaitReadable(NVX_SOCKET s, int timeout_ms) {
    return test::WaitReadable(s, timeout_ms);
}

Endpoint SocketName(NVX_SOCKET s) {
    SockAddr16 own;
    int len = sizeof own.bytes;
    if (NVX_getsockname(s, own.sa(), &len) != 0) return {};
    return {NVX_ntohl(own.addr_net()), NVX_ntohs(own.port_net())};
}

Binder::Binder(uint16_t port, const char* group) {
    socket_ = NVX_socket(test::kInet, test::kDatagram, 0);
    long long start = NowMs();
    rc_ = NVX_BindToSharedPort(socket_, port, group, &binding_);
    bind_ms_ = NowMs() - start;
}

Binder::~Binder() {
    Unbind();
    if (socket_ != NVX_INVALID_SOCKET) NVX_closesocket(socket_);
}

int Binder::Unbind() {
    if (!binding_) return 0;
    int rc = NVX_UnbindFromSharedPort(binding_);
    binding_ = nullptr;
    return rc;
}

uint16_t Binder::data_port() const {
    return test::PortOf(socket_);
}

bool Binder::Recv(int timeout_ms, Datagram* out, int len) const {
    if (!WaitReadable(socket_, timeout_ms)) return false;
    out->data.assign(static_cast<size_t>(len > 0 ? len : 0), 0);
    SockAddr16 from;
    int from_len = sizeof from.bytes;
    int n = NVX_RecvFromSharedPort(binding_, out->data.data(), len, 0, from.sa(), &from_len);
    if (n < 0) return false;
    out->data.resize(static_cast<size_t>(n));
    out->from = {NVX_ntohl(from.addr_net()), NVX_ntohs(from.port_net())};
    return true;
}

bool Binder::RecvData(int timeout_ms, Datagram* out) const {
    long long deadline = NowMs() + timeout_ms;
    while (true) {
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
    size_t tag = sizeof kSyncTag - 1;
    return data.size() > tag && std::memcmp(data.data(), kSyncTag, tag) == 0;
}

bool NextRelayedData(const RawUdp& sock, int timeout_ms, Datagram* d) {
    long long end = NowMs() + timeout_ms;
    while (NowMs() < end) {
        if (!sock.Recv(static_cast<int>(end - NowMs()), d)) return false;
        Bytes payload(d->data.begin() + std::min<size_t>(d->data.size(), 12), d->data.end());
        if (!IsSyncProbe(payload)) return true;
    }
    return false;
}

bool Sync(const Binder& owner, uint16_t shared_port) {
    RawUdp sender;
    for (int round = 0; round < 2; ++round) {
        std::string text = kSyncTag + std::to_string(++g_sync_serial);
        Bytes probe(text.begin(), text.end());
        if (!sender.SendTo({0x7F000001u, shared_port}, probe)) return false;
        long long deadline = NowMs() + 3000;
        Datagram d;
        do {
            long long left = deadline - NowMs();
            if (left < 0 || !owner.Recv(static_cast<int>(left), &d)) return false;
        } while (d.data != probe);
    }
    return true;
}

}  // namespace nvx::sptest
