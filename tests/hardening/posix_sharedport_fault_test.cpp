// The shared port under faults: an owner process killed outright, and a flood of
// hostile datagrams while binders come and go.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binder.h"
#include "flood.h"
#include "helper_process.h"
#include "sharedport/messages.h"
#include "support/timing.h"

namespace nvx::hardening {
namespace {

using sptest::Binder;
using sptest::Bytes;
using sptest::Datagram;
using sptest::Endpoint;
using sptest::Fnv;
using sptest::Get32;
using sptest::Put32;
using sptest::RawUdp;

constexpr uint32_t kLo = 0x7F000001u;

class SharedPortFaultTest : public sptest::FreePortTest {};

// ---- An owner killed with SIGKILL --------------------------------------------------

// The owner gets no chance to unbind, so no owner-gone notice goes out. Every client
// finds the shared port free at its next periodic check (once a second), one of them
// takes it over and the others register with it; meanwhile a device keeps sending
// numbered datagrams. Twice in a row, each survivor receives every datagram sent once
// the new owner serves them all, exactly once, in order, from the device; the killed
// owner leaves no port held.
constexpr long long kTakeoverBoundMs = 2000;

Bytes Numbered(uint32_t seq) {
    Bytes b = {'n', 0, 0, 0, 0};
    Put32(b.data() + 1, seq);
    return b;
}

// Adds to *seen the sequence numbers of the numbered datagrams a helper has received
// from the device since the last call, in the order it received them.
const std::vector<uint32_t>& NumbersSeen(sptest::HelperProcess& h, const RawUdp& device,
                                         std::vector<uint32_t>* seen) {
    h.Pump(0);
    const std::string prefix = "recv 127.0.0.1 " + std::to_string(device.port()) + " 6e";
    for (const std::string& line : h.Take(prefix)) {
        const std::string hex = line.substr(prefix.size() - 2);
        if (hex.size() != 10) continue;
        seen->push_back(static_cast<uint32_t>(std::stoul(hex.substr(2), nullptr, 16)));
    }
    return *seen;
}

bool IsOwner(sptest::HelperProcess& h) {
    std::string line;
    return h.Send("owner") && h.Expect("owner ", 2000, &line) && line == "owner 1";
}

TEST_F(SharedPortFaultTest, KilledOwnerIsReplacedWithinTheBoundTwiceDuringAFlood) {
    std::vector<std::unique_ptr<sptest::HelperProcess>> helpers;
    std::map<const sptest::HelperProcess*, std::vector<uint32_t>> seen_by;
    for (int i = 0; i < 4; ++i) {
        helpers.push_back(std::make_unique<sptest::HelperProcess>(
            std::vector<std::string>{NVX_SP_HELPER_PATH, std::to_string(port_)}));
        std::string line;
        ASSERT_TRUE(helpers.back()->Expect("bound rc=0 ", 5000, &line));
        ASSERT_EQ(line.substr(0, 18), std::string("bound rc=0 owner=") + (i == 0 ? "1" : "0"));
    }
    RawUdp device;
    std::atomic<uint32_t> next{0};
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop) {
            device.SendTo({kLo, port_}, Numbered(next++));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Joiner() {
            stop = true;
            if (t.joinable()) t.join();
        }
    } joiner{stop, flood};

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        ASSERT_TRUE(IsOwner(*helpers[0]));
        const long long killed_at = sptest::NowMs();
        ASSERT_TRUE(helpers[0]->Kill(SIGKILL, 3000));
        seen_by.erase(helpers[0].get());
        helpers.erase(helpers.begin());
        // One of the others owns the port within the bound.
        long long owned_after = -1;
        while (owned_after < 0 && sptest::NowMs() - killed_at < 3 * kTakeoverBoundMs) {
            for (size_t i = 0; i < helpers.size() && owned_after < 0; ++i) {
                if (!IsOwner(*helpers[i])) continue;
                owned_after = sptest::NowMs() - killed_at;
                std::swap(helpers[0], helpers[i]);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GE(owned_after, 0) << "nobody took the port over";
        EXPECT_LE(owned_after, kTakeoverBoundMs);
        // From the moment every survivor hears the flood, each gets every datagram.
        uint32_t from_seq = 0;
        bool all_served = false;
        for (long long end = sptest::NowMs() + 3 * kTakeoverBoundMs;
             !all_served && sptest::NowMs() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            from_seq = next.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            all_served = true;
            for (auto& h : helpers) {
                const std::vector<uint32_t>& seen = NumbersSeen(*h, device, &seen_by[h.get()]);
                all_served = all_served && std::count_if(seen.begin(), seen.end(), [&](uint32_t x) {
                                               return x >= from_seq;
                                           }) > 0;
            }
        }
        ASSERT_TRUE(all_served) << "a survivor is not served";
        // A survivor may be heard into the flood a moment after the others: count from
        // the first datagram that the last of them received.
        for (auto& h : helpers) {
            const std::vector<uint32_t>& seen = seen_by[h.get()];
            const auto first =
                std::find_if(seen.begin(), seen.end(), [&](uint32_t x) { return x >= from_seq; });
            if (first != seen.end()) from_seq = std::max(from_seq, *first);
        }
        EXPECT_LE(sptest::NowMs() - killed_at, 2 * kTakeoverBoundMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const uint32_t to_seq = next.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (size_t i = 0; i < helpers.size(); ++i) {
            SCOPED_TRACE("survivor " + std::to_string(i));
            std::vector<uint32_t> seen =
                NumbersSeen(*helpers[i], device, &seen_by[helpers[i].get()]);
            EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end(),
                                         [](uint32_t a, uint32_t b) { return a >= b; }),
                      seen.end())
                << "a datagram twice or out of order, before or after the kill";
            seen.erase(std::remove_if(seen.begin(), seen.end(),
                                      [&](uint32_t x) { return x < from_seq || x >= to_seq; }),
                       seen.end());
            std::vector<uint32_t> want;
            for (uint32_t x = from_seq; x < to_seq; ++x) want.push_back(x);
            EXPECT_EQ(seen, want) << "each datagram once, in order";
        }
    }
    stop = true;
    flood.join();
    // The killed owners hold nothing: the current owner holds the ports, and once it
    // and the others are gone the ports are free.
    helpers.clear();
    EXPECT_TRUE(sptest::UdpPortFree(0, port_));
    EXPECT_TRUE(sptest::UdpPortFree(kLo, control()));
}

// ---- A hostile flood while binders come and go ---------------------------------------

constexpr uint32_t kCount = 100000;
constexpr uint32_t kWindow = 64;                   // relayable datagrams in flight at most
constexpr uint32_t kForgeEvery = 1000;             // a forged relay straight to every binder
constexpr uint32_t kToggleEvery = 5000;            // a hand-made binder registers or leaves
constexpr uint32_t kForgedInsideIp = 0x0A090807u;  // 10.9.8.7, named inside payloads
constexpr uint32_t kForgedDirectIp = 0x0A010101u;  // 10.1.1.1, the direct forger's claim

enum Kind : uint8_t { kEmpty, kTooLong, kLongest, kForgedInside, kNormal };

Kind KindOf(uint32_t seq) {
    switch (seq % 16) {
        case 0:
            return kEmpty;
        case 1:
            return kTooLong;
        case 2:
            return kLongest;
        case 3:
            return kForgedInside;
        default:
            return kNormal;
    }
}

bool Relayable(uint32_t seq) {
    const Kind k = KindOf(seq);
    return k != kEmpty && k != kTooLong;
}

// Sequence number, a tag, filler and a checksum over all before it.
Bytes Body(uint32_t seq, uint8_t tag, size_t size) {
    Bytes b(size);
    Put32(b.data(), seq);
    b[4] = tag;
    for (size_t i = 5; i + 4 < size; ++i) b[i] = static_cast<uint8_t>(seq * 131 + i);
    Put32(b.data() + size - 4, Fnv(b.data(), size - 4));
    return b;
}

// A relay header claiming a sender, in front of a body.
Bytes Forged(uint32_t ip, uint16_t port, const Bytes& body) {
    Bytes b = {4, 0, 0, 0};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(ip >> (24 - 8 * i)));
    b.push_back(static_cast<uint8_t>(port >> 8));
    b.push_back(static_cast<uint8_t>(port));
    b.push_back(static_cast<uint8_t>(body.size() >> 8));
    b.push_back(static_cast<uint8_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes DeviceDatagram(uint32_t seq) {
    switch (KindOf(seq)) {
        case kEmpty:
            return {};
        case kTooLong:
            return Body(seq, 'T', NVX_SP_BUFFER_SIZE - 12 + 1);  // 4,085 bytes
        case kLongest:
            return Body(seq, 'L', NVX_SP_BUFFER_SIZE - 12);  // 4,084 bytes
        case kForgedInside:
            return Forged(kForgedInsideIp, 99, Body(seq, 'I', 20 + seq % 300));
        default:
            return Body(seq, 'N', 9 + seq % 500);
    }
}

// A body that arrived intact: its sequence number, or -1.
long long IntactSeq(const uint8_t* p, size_t n, uint8_t tag) {
    if (n < 9 || p[4] != tag || Get32(p + n - 4) != Fnv(p, n - 4)) return -1;
    return Get32(p);
}

// What one receiver saw. Device datagrams must come in order, every relayable one
// once; forged direct ones count apart; anything else is a fault.
struct Tally {
    std::vector<uint32_t> expected;  // the relayable sequence numbers, in order
    std::atomic<uint32_t> next{0};   // index of the next one expected
    std::atomic<uint32_t> forged{0};
    std::atomic<uint32_t> faults{0};
    std::mutex m;
    std::string first_fault;

    void Fault(const std::string& what) {
        std::lock_guard<std::mutex> lock(m);
        if (faults++ == 0) first_fault = what;
    }

    // A datagram as NVX_RecvFromSharedPort delivered it, with the sender it reported.
    void See(const Bytes& d, const Endpoint& from, const Endpoint& device) {
        if (from == Endpoint{kForgedDirectIp, 7}) {
            if (IntactSeq(d.data(), d.size(), 'F') < 0) return Fault("forged direct datagram cut");
            ++forged;
            return;
        }
        if (!(from == device)) return Fault("wrong sender " + sptest::Dotted(from.addr));
        long long seq = -1;
        if (d.size() >= 12 && d[0] == 4) {
            seq = IntactSeq(d.data() + 12, d.size() - 12, 'I');
            if (seq >= 0 && (Get32(d.data() + 4) != kForgedInsideIp ||
                             static_cast<size_t>(d[10] * 256 + d[11]) != d.size() - 12)) {
                seq = -1;
            }
        } else if (!d.empty()) {
            seq = IntactSeq(d.data(), d.size(), d.size() == NVX_SP_BUFFER_SIZE - 12u ? 'L' : 'N');
        }
        const uint32_t at = next.load();
        if (seq < 0 || at >= expected.size() || seq != expected[at]) {
            return Fault("datagram of " + std::to_string(d.size()) + " bytes, seq " +
                         std::to_string(seq) + ", where " +
                         (at < expected.size() ? std::to_string(expected[at]) : "none") +
                         " was due");
        }
        next = at + 1;
    }
};

Bytes ControlMessage(uint8_t type, uint16_t notice_port, uint16_t data_port) {
    return {type,
            0x7F,
            0,
            0,
            1,
            0,
            static_cast<uint8_t>(notice_port >> 8),
            static_cast<uint8_t>(notice_port),
            static_cast<uint8_t>(data_port >> 8),
            static_cast<uint8_t>(data_port)};
}

TEST_F(SharedPortFaultTest, HostileFloodWhileBindersComeAndGo) {
    std::vector<std::unique_ptr<Binder>> binders;
    for (int i = 0; i < 3; ++i) {
        binders.push_back(std::make_unique<Binder>(port_));
        ASSERT_EQ(binders.back()->rc(), 0);
    }
    ASSERT_TRUE(binders[0]->owner());
    ASSERT_TRUE(sptest::Sync(*binders[0], port_));

    RawUdp device, forger, admin, late;
    ASSERT_TRUE(device.ok() && forger.ok() && admin.ok() && late.ok());
    std::vector<uint32_t> relayable;
    for (uint32_t seq = 0; seq < kCount; ++seq) {
        if (Relayable(seq)) relayable.push_back(seq);
    }
    Tally tallies[3];
    for (Tally& t : tallies) t.expected = relayable;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> late_seen{0}, late_faults{0}, churn_cycles{0};
    std::vector<std::thread> threads;
    sptest::Joiner joiner{stop, threads};
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            Datagram d;
            while (!stop) {
                if (!binders[i]->Recv(200, &d) || sptest::IsSyncProbe(d.data)) continue;
                tallies[i].See(d.data, d.from, device.local());
            }
        });
    }
    // A hand-made binder that the admin socket registers and unregisters: it reads the
    // relayed datagrams raw, header and all.
    threads.emplace_back([&] {
        Datagram d;
        while (!stop) {
            if (!late.Recv(200, &d)) continue;
            const bool relayed =
                IsRelayed(d.data.data(), static_cast<int>(d.data.size()), NVX_htonl(d.from.addr));
            const SockAddr16 h = relayed ? RelaySender(d.data.data()) : SockAddr16{};
            if (relayed && sptest::IsSyncProbe(Bytes(d.data.begin() + 12, d.data.end()))) continue;
            const bool intact = relayed && d.data.size() > 12 && NVX_ntohl(h.addr_net()) == kLo &&
                                NVX_ntohs(h.port_net()) == device.port();
            (intact ? late_seen : late_faults)++;
        }
    });
    // Real binders of the same port come and go while the flood runs.
    threads.emplace_back([&] {
        while (!stop) {
            Binder passing(port_);
            if (passing.rc() == 0) ++churn_cycles;
            for (int i = 0; i < 10 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    auto slowest = [&] {
        uint32_t low = UINT32_MAX;
        for (Tally& t : tallies) low = std::min(low, t.next.load());
        return low;
    };
    bool sent = true, stalled = false, late_on = false;
    uint32_t relayable_sent = 0, forged_sent = 0;
    test::Stopwatch watch;
    for (uint32_t seq = 0; seq < kCount && sent && !stalled; ++seq) {
        if (seq % kToggleEvery == 0) {
            late_on = !late_on;
            sent = admin.SendTo({kLo, control()},
                                ControlMessage(late_on ? kRegisterType : kUnregisterType,
                                               admin.port(), late.port()));
        }
        if (seq % kForgeEvery == 0) {
            const Bytes forged = Forged(kForgedDirectIp, 7, Body(forged_sent++, 'F', 40));
            for (auto& b : binders) sent = sent && forger.SendTo({kLo, b->data_port()}, forged);
        }
        sent = sent && device.SendTo({kLo, port_}, DeviceDatagram(seq));
        if (Relayable(seq)) ++relayable_sent;
        if (relayable_sent % kWindow == 0 || seq + 1 == kCount) {
            const long long end = sptest::NowMs() + 10000;
            while (slowest() < relayable_sent && sptest::NowMs() < end) std::this_thread::yield();
            stalled = slowest() < relayable_sent;
        }
    }
    RecordProperty("flood_ms", std::to_string(watch.ElapsedMs()));
    stop = true;
    for (std::thread& t : threads) t.join();
    threads.clear();
    EXPECT_TRUE(sptest::Sync(*binders[0], port_)) << "the port still works after the flood";

    EXPECT_TRUE(sent);
    EXPECT_FALSE(stalled) << "a window was not delivered within 10 s";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("binder " + std::to_string(i));
        EXPECT_EQ(tallies[i].faults.load(), 0u) << tallies[i].first_fault;
        EXPECT_EQ(tallies[i].next.load(), relayable.size()) << "every relayable datagram, once";
        EXPECT_EQ(tallies[i].forged.load(), forged_sent);
    }
    EXPECT_EQ(late_faults.load(), 0u);
    EXPECT_GT(late_seen.load(), 0u);
    EXPECT_GE(churn_cycles.load(), 2u);
}

}  // namespace
}  // namespace nvx::hardening
