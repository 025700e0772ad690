// A binder in a process of its own, driven by a test over its standard input and
// output. Arguments: the shared port, then optionally a multicast group.
//
// Prints "bound rc=R owner=O data=D notice=N" once bound, then "recv A.B.C.D PORT HEX" for
// every datagram received through the binding, and after unbinding "late HEX" for
// whatever still reaches its socket. Commands, one per line: "owner" (answers
// "owner O"), "unbind" (answers "unbound rc=R"), "quit". It also ends when its input
// closes, and after two minutes whatever happens.
// Built on the library's own calls only, so that it runs on every platform.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "frame/sockaddr16.h"
#include "nvx.h"
#include "sharedport/binding.h"
#include "support/net.h"

namespace {

std::mutex g_out;
std::atomic<bool> g_stop{false};

void Say(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_out);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Hex(const unsigned char* p, int n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s.empty() ? "-" : s;
}

using nvx::test::kDatagram;
using nvx::test::kInet;

bool Readable(NVX_SOCKET s, int64_t wait_ms) {
    return nvx::test::WaitReadable(s, wait_ms);
}

// Through the binding while there is one, straight from the socket afterwards.
void Receive(const SharedPortBinding* b, NVX_SOCKET s) {
    unsigned char buf[NVX_SP_BUFFER_SIZE];
    while (!g_stop) {
        if (!Readable(s, 50)) continue;
        if (!b) {
            int n = NVX_recv(s, buf, sizeof buf, 0);
            if (n >= 0) Say("late " + Hex(buf, n));
            continue;
        }
        nvx::SockAddr16 from;
        int from_len = sizeof from.bytes;
        int n = NVX_RecvFromSharedPort(b, buf, sizeof buf, 0, from.sa(), &from_len);
        if (n < 0) continue;
        char addr[24] = {};
        NVX_inet_ntoa(from.addr_net(), addr, sizeof addr);
        Say("recv " + std::string(addr) + " " + std::to_string(NVX_ntohs(from.port_net())) + " " +
            Hex(buf, n));
    }
}

uint16_t LocalPort(NVX_SOCKET s) {
    nvx::SockAddr16 own;
    int len = sizeof own.bytes;
    if (NVX_getsockname(s, own.sa(), &len) != 0) return 0;
    return NVX_ntohs(own.port_net());
}

// Ends the process after two minutes, whatever happens, so that no helper outlives
// a test that lost track of it.
void Watchdog() {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(2));
        std::_Exit(5);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Watchdog();
    if (NVX_startup() != 0) return 3;
    const char* group = argc > 2 ? argv[2] : nullptr;
    NVX_SOCKET s = NVX_socket(kInet, kDatagram, 0);
    SharedPortBinding* b = nullptr;
    int rc = NVX_BindToSharedPort(s, static_cast<uint16_t>(std::atoi(argv[1])), group, &b);
    Say("bound rc=" + std::to_string(rc) + " owner=" + std::to_string(b ? b->is_owner.load() : 0) +
        " data=" + std::to_string(LocalPort(s)) +
        " notice=" + std::to_string(b ? NVX_ntohs(b->notice_port) : 0));
    if (rc != 0) return 4;
    auto receiver = std::make_unique<std::thread>(Receive, b, s);
    auto stop_receiver = [&] {
        g_stop = true;
        receiver->join();
        g_stop = false;
    };
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string cmd(line);
        if (cmd == "owner\n") {
            Say("owner " + std::to_string(b ? b->is_owner.load() : 0));
        } else if (cmd == "unbind\n" && b) {
            stop_receiver();
            int urc = NVX_UnbindFromSharedPort(b);
            b = nullptr;
            Say("unbound rc=" + std::to_string(urc));
            receiver = std::make_unique<std::thread>(Receive, nullptr, s);
        } else if (cmd == "quit\n") {
            break;
        }
    }
    stop_receiver();
    if (b) NVX_UnbindFromSharedPort(b);
    NVX_closesocket(s);
    NVX_cleanup();
    return 0;
}
