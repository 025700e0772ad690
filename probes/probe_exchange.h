// The drain, send, wait, match and retry procedure that every probe follows. A probe
// supplies its method, its request, which sender counts as the target, and how the
// elapsed time is measured.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "addressing/address_token.h"
#include "addressing/method_table.h"
#include "frame/sockaddr16.h"
#include "nvx.h"

namespace nvx {

class ProbeKind {
  public:
    virtual ~ProbeKind() = default;
    virtual const uint8_t* Request() const = 0;
    virtual int RequestLength() const = 0;
    // Called once the target is known and the defaults applied, before the drain.
    virtual void BeforeDrain() {}
    // Called after the drain, before the first try.
    virtual void AfterDrain() {}
    // Called after every successful send.
    virtual void AfterSend() {}
    virtual bool Matches(const SockAddr16& sender, const SockAddr16& target) const = 0;
    // Sees every datagram the socket hands over, the drain's too (reply bytes as
    // received); false for one that is not this probe's, whoever sent it.
    virtual bool Screen(const uint8_t* /*reply*/, size_t /*len*/) { return true; }
    // Elapsed milliseconds for the reply that matched (reply bytes as received).
    virtual uint32_t Elapsed(const uint8_t* reply, size_t len) const = 0;
};

// Receive buffer of every probe: a longer datagram is still judged by its sender.
constexpr int kProbeReceiveSize = 1024;

// What a probe is sent to: its method's row (null for an unknown method) and the
// address text with its kind, each found once per probe.
struct ProbeTarget {
    const MethodEntry* method;
    AddressText text;
};

inline ProbeTarget MakeProbeTarget(const char* method, const char* text) {
    return {FindMethod(method), AddressText::Of(text)};
}

// What a caller may ask of an exchange beyond its answer: a stop that ends the wait
// within kExchangeStopCheckMs, and what was sent and how long the answer took.
struct ExchangeControl {
    const std::atomic<bool>* stop = nullptr;
    int sent = 0;             // requests sent
    uint64_t elapsed_us = 0;  // from the last send to the answer, when answered
};
constexpr int64_t kExchangeStopCheckMs = 20;

// True when the target answered (elapsed written when not null).
bool RunProbeExchange(NVX_SOCKET s, const ProbeTarget& target, const uint8_t* mac, int tries,
                      uint32_t timeout_ms, uint32_t* elapsed, ProbeKind& kind,
                      ExchangeControl* control = nullptr);

}  // namespace nvx
