#include "support/posix_trap_daemon.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace nvx::test {
namespace {

// True when binding the port on every interface is refused because it is in use.
bool PortInUse(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    const bool in_use =
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    close(fd);
    return in_use;
}

}  // namespace

const char* TrapDaemon::Path() {
    static const char* const kPath = "/usr/sbin/snmptrapd";
    return access(kPath, X_OK) == 0 ? kPath : nullptr;
}

TrapDaemon::TrapDaemon(uint16_t port) {
    if (!Path()) return;
    // In the foreground, logging nowhere, reading no configuration or MIB.
    ProgramSpec spec;
    spec.argv = {
        Path(), "-f", "-Ln", "-C", "-c", "/dev/null", "-m", "", "udp:" + std::to_string(port)};
    program_ = std::make_unique<Program>(spec);
    for (int waited = 0; program_->started() && waited < 5000 && !holds_; waited += 20) {
        holds_ = PortInUse(port);
        if (!holds_) usleep(20000);
    }
}

TrapDaemon::~TrapDaemon() {
    if (!program_) return;
    program_->Signal(SIGTERM);
    program_->Finish(3000);
}

}  // namespace nvx::test
