// Network namespaces for tests (Linux only): several "hosts" joined by veth pairs,
// and places to send from where the host's own network never sees a datagram.
// Every namespace a test makes is removed by RAII, and every wait is bounded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nvx::test {

// Why named namespaces cannot be made here (not root, no iproute2), or empty.
std::string NamedNetnsUnavailable();
// True when the system's `ip` program (iproute2) is installed.
bool HaveIpProgram();

// Runs the system's `ip` program (from the system folders, never through PATH)
// with args and a bounded wait. Its exit status, or -1 when it could not run or
// overran; its standard output into *out when out is not null.
int RunIp(const std::vector<std::string>& args, std::string* out = nullptr);

// A named network namespace, removed with every interface in it by the destructor.
class Netns {
  public:
    // A new namespace named after tag (made unique); null when it cannot be made.
    static std::unique_ptr<Netns> Create(const std::string& tag);
    ~Netns();
    Netns(const Netns&) = delete;
    Netns& operator=(const Netns&) = delete;

    const std::string& name() const { return name_; }
    // Runs `ip -n <name> args...`; results as RunIp.
    int Ip(const std::vector<std::string>& args, std::string* out = nullptr) const;
    // Same, failing the current test when ip does not succeed.
    bool IpOk(const std::vector<std::string>& args) const;

  private:
    explicit Netns(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

// Joins a and b by a veth pair, a_if in a and b_if in b, both up. b_mac, when not
// empty, becomes b_if's MAC address ("02:11:22:33:44:55").
bool AddVethPair(const Netns& a, const std::string& a_if, const Netns& b, const std::string& b_if,
                 const std::string& b_mac = "");

// How a test body run in a child process ended.
enum class ChildOutcome { kPassed, kFailed, kSkipped, kTimedOut };
struct ChildResult {
    ChildOutcome outcome;
    std::string detail;  // why it was skipped or did not pass
};

// Runs body in a forked child that has entered ns; the calling process never
// changes namespace. GoogleTest failures inside body are printed by the child and
// make the outcome kFailed. Killed after timeout_ms.
ChildResult RunInNetns(const Netns& ns, const std::function<void()>& body, int timeout_ms);
// Same, in a fresh namespace of the child's own that holds only a loopback device
// (left down). Works for root, and for other users where unprivileged user
// namespaces are allowed; kSkipped otherwise.
ChildResult RunInNewNetns(const std::function<void()>& body, int timeout_ms);

// Calls open() on a short-lived thread that has entered ns, so that a socket opened
// there belongs to ns while the calling thread stays where it is. open's result, or
// -1 when ns could not be entered.
int OpenInNetns(const Netns& ns, const std::function<int()>& open);

}  // namespace nvx::test
