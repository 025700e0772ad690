// A UDP socket of a tool test's own, on the system's calls (the tests of the tool
// run it as a separate program and start no library of their own).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace nvx::test {

// A UDP socket of the test's own, closed at scope end.
class Udp {
  public:
    Udp() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Udp() {
        if (fd_ >= 0) close(fd_);
    }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    // Binds to the address at port (0: any); the port bound, or 0.
    uint16_t Bind(in_addr_t address, uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = address;
        a.sin_port = htons(port);
        socklen_t size = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return 0;
        return ntohs(a.sin_port);
    }
    bool SendTo(uint16_t port, const std::string& data) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a),
                      sizeof a) == static_cast<ssize_t>(data.size());
    }

    // The next datagram within timeout_ms, with its sender's port; false when none came.
    bool Recv(int timeout_ms, std::string* data, uint16_t* from_port) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return false;
        char buf[65536];
        sockaddr_in a{};
        socklen_t size = sizeof a;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &size);
        if (n < 0) return false;
        data->assign(buf, static_cast<size_t>(n));
        *from_port = ntohs(a.sin_port);
        return true;
    }

  private:
    int fd_;
};

}  // namespace nvx::test
