// ICMP peers for the probe tests, for use inside a network namespace the test made
// for itself (support/posix_netns.h RunInNewNetns): the namespace's loopback brought
// up, echo answering switched there only, a watcher that sees every echo request,
// a scripted device at a 127.x address and a source of foreign ICMP. Root only.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nvx::test {

using Bytes = std::vector<uint8_t>;

// The network-order IPv4 address a.b.c.d.
uint32_t Ipv4Net(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

// Brings the namespace's loopback up and sets its echo answering (its own
// net.ipv4.icmp_echo_ignore_all; the host's is never touched). "" or why it failed.
// Refuses to run in the namespace the test process started in.
std::string SetUpPrivateLoopback(bool answer_echo);

// An ICMP message as it arrived, with its IPv4 addresses.
struct SeenIcmp {
    std::chrono::steady_clock::time_point at;
    uint32_t src_net = 0;
    uint32_t dst_net = 0;
    Bytes message;  // from the ICMP type byte on
    uint8_t type() const { return message.empty() ? 0xFF : message[0]; }
    uint16_t id() const;
    uint16_t seq() const;
};

// A raw ICMP socket that sees every ICMP message of the namespace.
class IcmpWatcher {
  public:
    IcmpWatcher();
    ~IcmpWatcher();
    IcmpWatcher(const IcmpWatcher&) = delete;
    IcmpWatcher& operator=(const IcmpWatcher&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Echo requests (to dst_net, or to anyone when dst_net is 0) until count have
    // come or timeout_ms has passed.
    std::vector<SeenIcmp> Requests(uint32_t dst_net, size_t count, int timeout_ms);

  private:
    int fd_;
};

// Sends an ICMP message from addr_net (a local address) to to_net.
bool SendIcmp(uint32_t from_net, uint32_t to_net, const Bytes& message);
// Sets the checksum of an ICMP message.
void FixChecksum(Bytes* message);
// The echo reply to an echo request message: type 0, everything else echoed.
Bytes EchoReplyTo(const Bytes& request);

// A device at addr_net that answers the echo requests addressed to it: for the
// index-th request, shape gives the ICMP message to send back (nullopt: none), sent
// delay_ms after the request arrived. Runs on its own thread until destroyed.
class ScriptedEchoDevice {
  public:
    using Shape = std::function<std::optional<Bytes>(int index, const SeenIcmp& request)>;
    ScriptedEchoDevice(uint32_t addr_net, int delay_ms, Shape shape);
    ~ScriptedEchoDevice();
    ScriptedEchoDevice(const ScriptedEchoDevice&) = delete;
    ScriptedEchoDevice& operator=(const ScriptedEchoDevice&) = delete;
    int requests() const { return requests_.load(); }

  private:
    void Run();
    uint32_t addr_;
    int delay_ms_;
    Shape shape_;
    IcmpWatcher watcher_;
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends an echo reply nobody asked for from from_net to to_net every period_ms, on
// its own thread until destroyed.
class ForeignIcmpSource {
  public:
    ForeignIcmpSource(uint32_t from_net, uint32_t to_net, int period_ms);
    ~ForeignIcmpSource();
    ForeignIcmpSource(const ForeignIcmpSource&) = delete;
    ForeignIcmpSource& operator=(const ForeignIcmpSource&) = delete;
    int sent() const { return sent_.load(); }

  private:
    std::atomic<int> sent_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace nvx::test
