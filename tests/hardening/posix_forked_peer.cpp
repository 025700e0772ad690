#include "posix_forked_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace nvx::hardening {
namespace {

void PauseMs(int ms) {
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

// The child's whole life: only async-signal-safe calls after the fork.
[[noreturn]] void Play(uint16_t port, const std::vector<PeerStep>& script) {
    alarm(30);  // never outlives a stuck test
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) _exit(2);
    for (const PeerStep& step : script) {
        switch (step.kind) {
            case PeerStep::kSend:
                if (send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(step.bytes.size())) {
                    _exit(3);
                }
                break;
            case PeerStep::kPause:
                PauseMs(step.ms);
                break;
            case PeerStep::kReset: {
                linger now{1, 0};  // a close that sends a reset
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
                close(fd);
                _exit(0);
            }
            case PeerStep::kClose:
                close(fd);
                _exit(0);
        }
    }
    close(fd);
    _exit(0);
}

}  // namespace

ForkedPeer::ForkedPeer(uint16_t port, std::vector<PeerStep> script) {
    const pid_t pid = fork();
    if (pid == 0) Play(port, script);
    pid_ = pid;
}

ForkedPeer::~ForkedPeer() {
    if (pid_ <= 0) return;
    // The test is over with the peer, whatever is left of its script.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

}  // namespace nvx::hardening
