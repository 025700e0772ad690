#include "posix_snmp_lab.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nvx::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartLimitMs = 5000;
constexpr int kStopLimitMs = 3000;

sockaddr_in Loopback(uint8_t last, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(0x7F000000u | last);
    return a;
}

int BoundUdp(const sockaddr_in& at) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendFrom(int agent_fd, AnswerFrom from, const Bytes& bytes, const AgentRequest& to_req) {
    sockaddr_in to = Loopback(1, to_req.from_port);
    to.sin_addr.s_addr = to_req.from_net;
    int fd = agent_fd;
    if (from == AnswerFrom::kOtherPort) fd = BoundUdp(Loopback(1, 0));
    if (from == AnswerFrom::kOtherAddress) fd = BoundUdp(Loopback(2, 0));
    if (fd < 0) return;
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (fd != agent_fd) close(fd);
}

// True when a UDP socket of this namespace listens on 127.0.0.1:161.
bool Port161Listening() {
    std::ifstream udp("/proc/self/net/udp");
    std::string line;
    while (std::getline(udp, line)) {
        if (line.find(" 0100007F:00A1 ") != std::string::npos) return true;
    }
    return false;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

Bytes SnmpErrorResponse(const std::string& community, uint8_t error_status) {
    // request-id 0, the error status and index 1, the binding 0.1 = NULL.
    const Bytes pdu_body = {0x02, 0x01, 0x00, 0x02, 0x01, error_status, 0x02, 0x01, 0x01,
                            0x30, 0x07, 0x30, 0x05, 0x06, 0x01,         0x01, 0x05, 0x00};
    Bytes body = {0x02, 0x01, 0x00, 0x04, static_cast<uint8_t>(community.size())};
    for (char ch : community) body.push_back(static_cast<uint8_t>(ch));
    body.push_back(0xA2);  // GetResponse-PDU
    body.push_back(static_cast<uint8_t>(pdu_body.size()));
    for (uint8_t b : pdu_body) body.push_back(b);
    Bytes message = {0x30, static_cast<uint8_t>(body.size())};
    for (uint8_t b : body) message.push_back(b);
    return message;
}

ScriptedAgent::ScriptedAgent(Script script) : script_(std::move(script)) {
    fd_ = BoundUdp(Loopback(1, 161));
    if (fd_ < 0) {
        error_ = std::string("cannot listen on 127.0.0.1:161: ") + std::strerror(errno);
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

ScriptedAgent::~ScriptedAgent() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
}

std::vector<AgentRequest> ScriptedAgent::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedAgent::Run() {
    for (int index = 0; !stop_;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;
        AgentRequest r;
        r.bytes.assign(buf, buf + n);
        r.from_net = from.sin_addr.s_addr;
        r.from_port = ntohs(from.sin_port);
        r.at = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
        }
        if (!script_) continue;
        for (const AgentAnswer& a : script_(index, r)) {
            std::this_thread::sleep_until(r.at + std::chrono::milliseconds(a.delay_ms));
            SendFrom(fd_, a.from, a.bytes, r);
        }
        ++index;
    }
}

Snmpd::Snmpd() {
    if (access(kSnmpdProgram, X_OK) != 0) {
        error_ = "snmpd is not installed (Debian package snmpd)";
        return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "nvx-snmpd-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        error_ = "cannot make a temporary folder";
        return;
    }
    dir_ = tmpl;
    const std::string conf = dir_ + "/snmpd.conf";
    const std::string log = dir_ + "/snmpd.log";
    if (!WriteText(conf, "rocommunity public 127.0.0.1\n")) {
        error_ = "cannot write the configuration";
        return;
    }
    // Everything the child needs is made before the fork: it only calls what is safe
    // between fork and exec. -C: no configuration but ours; its state goes to the
    // folder too.
    const std::string state = "SNMP_PERSISTENT_DIR=" + dir_;
    char* envp[] = {const_cast<char*>(state.c_str()), const_cast<char*>("MIBS="), nullptr};
    const char* argv[] = {
        "snmpd", "-f", "-C", "-c", conf.c_str(), "-Lf", log.c_str(), "udp:127.0.0.1:161", nullptr};
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execve(kSnmpdProgram, const_cast<char* const*>(argv), envp);
        _exit(127);
    }
    if (pid_ < 0) {
        error_ = "fork failed";
        return;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartLimitMs);
    while (!Port161Listening()) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            error_ = "snmpd ended at start: " + text.str();
            return;
        }
        if (Clock::now() >= deadline) {
            error_ = "snmpd did not listen within 5 s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Snmpd::~Snmpd() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::milliseconds(kStopLimitMs);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

}  // namespace nvx::test
