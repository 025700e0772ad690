#include "posix_icmp_lab.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace nvx::test {
namespace {

using Clock = std::chrono::steady_clock;

ino_t NetnsOf(const std::string& pid) {
    struct stat st {};
    if (stat(("/proc/" + pid + "/ns/net").c_str(), &st) != 0) return 0;
    return st.st_ino;
}

std::string BringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    struct ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    std::string why;
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
        why = std::string("SIOCGIFFLAGS: ") + std::strerror(errno);
    } else {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) {
            why = std::string("SIOCSIFFLAGS: ") + std::strerror(errno);
        }
    }
    close(fd);
    return why;
}

sockaddr_in Inet(uint32_t addr_net) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addr_net;
    return a;
}

int RawIcmpSocket() {
    return socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
}

uint16_t Checksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    if (n % 2) sum += static_cast<uint32_t>(p[n - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

bool SleepUnlessStopped(const std::atomic<bool>& stop, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!stop.load() && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stop.load();
}

}  // namespace

uint32_t Ipv4Net(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

std::string SetUpPrivateLoopback(bool answer_echo) {
    const ino_t mine = NetnsOf("self");
    if (mine == 0 || mine == NetnsOf(std::to_string(getppid()))) {
        return "not in a network namespace of its own: the host's settings stay untouched";
    }
    std::string why = BringLoopbackUp();
    if (!why.empty()) return why;
    // /proc/sys/net shows the namespace of the process that opens it.
    std::ofstream sysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all");
    sysctl << (answer_echo ? "0\n" : "1\n");
    sysctl.flush();
    if (!sysctl) return "cannot set icmp_echo_ignore_all in the namespace";
    return "";
}

uint16_t SeenIcmp::id() const {
    return message.size() >= 8 ? static_cast<uint16_t>(message[4] << 8 | message[5]) : 0;
}

uint16_t SeenIcmp::seq() const {
    return message.size() >= 8 ? static_cast<uint16_t>(message[6] << 8 | message[7]) : 0;
}

IcmpWatcher::IcmpWatcher() : fd_(RawIcmpSocket()) {}

IcmpWatcher::~IcmpWatcher() {
    if (fd_ >= 0) close(fd_);
}

std::vector<SeenIcmp> IcmpWatcher::Requests(uint32_t dst_net, size_t count, int timeout_ms) {
    std::vector<SeenIcmp> seen;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (seen.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        uint8_t buf[2048];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 20) continue;
        const size_t header = static_cast<size_t>(buf[0] & 0x0F) * 4;
        if (static_cast<size_t>(n) < header + 8) continue;
        SeenIcmp s;
        s.at = Clock::now();
        std::memcpy(&s.src_net, buf + 12, 4);
        std::memcpy(&s.dst_net, buf + 16, 4);
        s.message.assign(buf + header, buf + n);
        if (s.type() == 8 && (dst_net == 0 || s.dst_net == dst_net)) seen.push_back(s);
    }
    return seen;
}

bool SendIcmp(uint32_t from_net, uint32_t to_net, const Bytes& message) {
    const int fd = RawIcmpSocket();
    if (fd < 0) return false;
    const sockaddr_in from = Inet(from_net);
    const sockaddr_in to = Inet(to_net);
    const bool ok =
        bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
        sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) == static_cast<ssize_t>(message.size());
    close(fd);
    return ok;
}

void FixChecksum(Bytes* message) {
    (*message)[2] = (*message)[3] = 0;
    const uint16_t sum = Checksum(message->data(), message->size());
    (*message)[2] = static_cast<uint8_t>(sum >> 8);
    (*message)[3] = static_cast<uint8_t>(sum & 0xFF);
}

Bytes EchoReplyTo(const Bytes& request) {
    Bytes reply = request;
    reply[0] = 0;
    FixChecksum(&reply);
    return reply;
}

ScriptedEchoDevice::ScriptedEchoDevice(uint32_t addr_net, int delay_ms, Shape shape)
    : addr_(addr_net), delay_ms_(delay_ms), shape_(std::move(shape)) {
    if (watcher_.ok()) thread_ = std::thread([this] { Run(); });
}

ScriptedEchoDevice::~ScriptedEchoDevice() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void ScriptedEchoDevice::Run() {
    while (!stop_) {
        for (const SeenIcmp& request : watcher_.Requests(addr_, 1, 20)) {
            const int index = requests_.fetch_add(1);
            std::optional<Bytes> answer = shape_(index, request);
            if (!answer) continue;
            const auto send_at = request.at + std::chrono::milliseconds(delay_ms_);
            std::this_thread::sleep_until(send_at);
            SendIcmp(addr_, request.src_net, *answer);
        }
    }
}

ForeignIcmpSource::ForeignIcmpSource(uint32_t from_net, uint32_t to_net, int period_ms) {
    thread_ = std::thread([this, from_net, to_net, period_ms] {
        for (uint16_t seq = 1; SleepUnlessStopped(stop_, period_ms); ++seq) {
            Bytes reply = {0,
                           0,
                           0,
                           0,
                           0xBE,
                           0xEF,
                           static_cast<uint8_t>(seq >> 8),
                           static_cast<uint8_t>(seq),
                           1,
                           2,
                           3,
                           4,
                           5,
                           6,
                           7,
                           8};
            FixChecksum(&reply);
            if (SendIcmp(from_net, to_net, reply)) sent_.fetch_add(1);
        }
    });
}

ForeignIcmpSource::~ForeignIcmpSource() {
    stop_ = true;
    thread_.join();
}

}  // namespace nvx::test
