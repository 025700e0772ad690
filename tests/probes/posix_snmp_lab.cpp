#include "posix_snmp_lab.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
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

Snmpd::Snmpd(bool ipv6) {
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
    const std::string rules =
        std::string("rocommunity public 127.0.0.1\n") + (ipv6 ? "rocommunity6 public ::1\n" : "");
    if (!WriteText(conf, rules)) {
        error_ = "cannot write the configuration";
        return;
    }
    // Everything the child needs is made before the fork: it only calls what is safe
    // between fork and exec. -C: no configuration but ours; its state goes to the
    // folder too.
    const std::string state = "SNMP_PERSISTENT_DIR=" + dir_;
    char* envp[] = {const_cast<char*>(state.c_str()), const_cast<char*>("MIBS="), nullptr};
    const char* listen = ipv6 ? "udp:127.0.0.1:161,udp6:[::1]:161" : "udp:127.0.0.1:161";
    const char* argv[] = {"snmpd", "-f",        "-C",   "-c",   conf.c_str(),
                          "-Lf",   log.c_str(), listen, nullptr};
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
        // Zero means the child still runs. SIGKILL cannot be caught, so the blocking wait after it
        // ends.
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
        // With an error code remove_all reports a failed deletion there instead of throwing out of
        // a destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

}  // namespace nvx::test
