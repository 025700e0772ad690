// A flood through the shared port: every binder gets every datagram, in order and
// intact, and control messages keep being handled while it lasts.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "binder.h"
#include "flood.h"
#include "sharedport/messages.h"
#include "sharedport/relay_thread.h"

namespace nvx::sptest {
namespace {

constexpr uint32_t kLo = 0x7F000001u;
constexpr uint32_t kCount = 100000;
constexpr uint32_t kWindow = 128;  // datagrams in flight; well inside the socket buffers
constexpr uint32_t kRegisterAt = 50000;
constexpr uint32_t kUnregisterAt = 75000;

// Sequence number, filler of a length that varies with it, checksum of all before.
Bytes Payload(uint32_t seq) {
    Bytes b(4 + 16 + seq % 300 + 4);
    Put32(b.data(), seq);
    for (size_t i = 4; i + 4 < b.size(); ++i) b[i] = static_cast<uint8_t>(seq * 31 + i);
    Put32(b.data() + b.size() - 4, Fnv(b.data(), b.size() - 4));
    return b;
}

// The sequence number of an intact payload, or -1.
long long SeqOf(const uint8_t* p, size_t n) {
    if (n < 8 || Get32(p + n - 4) != Fnv(p, n - 4)) return -1;
    uint32_t seq = Get32(p);
    if (n != 4 + 16 + seq % 300 + 4) return -1;
    return seq;
}

// What one receiver saw: the datagrams must come as first, first + 1, ... .
struct Tally {
    std::atomic<long long> first{-1};
    std::atomic<long long> last{-1};
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> faults{0};
    std::mutex m;
    std::string first_fault;

    void See(long long seq, bool sender_ok) {
        long long prev = last.load();
        if (seq < 0 || !sender_ok || (prev >= 0 && seq != prev + 1)) {
            std::lock_guard<std::mutex> lock(m);
            if (faults++ == 0) {
                first_fault = "seq " + std::to_string(seq) + " after " + std::to_string(prev) +
                              (sender_ok ? "" : ", wrong sender");
            }
        }
        if (first.load() < 0) first = seq;
        last = seq;
        ++count;
    }
};

class Load : public SharedPortTest {};

TEST_F(Load, HundredThousandDatagramsToFourBinders) {
    uint16_t port = PickSharedPort();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<Binder>> binders;
    for (int i = 0; i < 4; ++i) {
        binders.push_back(std::make_unique<Binder>(port));
        ASSERT_EQ(binders.back()->rc(), 0);
    }
    ASSERT_TRUE(binders[0]->owner());
    ASSERT_TRUE(Sync(*binders[0], port));

    RawUdp device;
    RawUdp late;         // a hand-made binder that registers and unregisters mid-flood
    RawUdp late_notice;  // the hand-made binder's notice socket
    std::atomic<bool> stop{false};
    Tally tallies[5];
    std::vector<std::thread> readers;
    Joiner joiner{stop, readers};
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            Datagram d;
            while (!stop && tallies[i].count < kCount) {
                if (!binders[i]->Recv(200, &d) || IsSyncProbe(d.data)) continue;
                tallies[i].See(SeqOf(d.data.data(), d.data.size()), d.from == device.local());
            }
        });
    }
    readers.emplace_back([&] {
        Datagram d;
        while (!stop) {
            if (!late.Recv(200, &d)) continue;
            const bool relayed =
                IsRelayed(d.data.data(), static_cast<int>(d.data.size()), NVX_htonl(d.from.addr));
            const SockAddr16 h = relayed ? RelaySender(d.data.data()) : SockAddr16{};
            if (!relayed || IsSyncProbe(Bytes(d.data.begin() + 12, d.data.end()))) continue;
            bool sender_ok =
                NVX_ntohl(h.addr_net()) == kLo && NVX_ntohs(h.port_net()) == device.port();
            tallies[4].See(SeqOf(d.data.data() + 12, d.data.size() - 12), sender_ok);
        }
    });

    auto control = [&](uint8_t type) {
        uint16_t p = late.port();
        uint16_t n = late_notice.port();
        Bytes m = {type,
                   0x7F,
                   0,
                   0,
                   1,
                   0,
                   static_cast<uint8_t>(n >> 8),
                   static_cast<uint8_t>(n),
                   static_cast<uint8_t>(p >> 8),
                   static_cast<uint8_t>(p)};
        return late_notice.SendTo({kLo, static_cast<uint16_t>(port + 10000)}, m);
    };
    auto slowest = [&] {
        uint32_t low = kCount;
        for (int i = 0; i < 4; ++i) low = std::min(low, tallies[i].count.load());
        return low;
    };

    bool stalled = false;
    bool sent = true;
    for (uint32_t seq = 0; seq < kCount && !stalled && sent; ++seq) {
        if (seq == kRegisterAt) sent = control(kRegisterType);
        if (seq == kUnregisterAt) sent = control(kUnregisterType);
        sent = sent && device.SendTo({kLo, port}, Payload(seq));
        if ((seq + 1) % kWindow == 0 || seq + 1 == kCount) {
            // While the hand-made binder is registered, it is paced like the others.
            bool late_on = seq >= kRegisterAt && seq < kUnregisterAt;
            auto behind = [&] {
                return slowest() < seq + 1 || (late_on && tallies[4].last.load() < seq);
            };
            long long end = NowMs() + 10000;
            while (behind() && NowMs() < end) std::this_thread::yield();
            stalled = behind();
        }
    }
    EXPECT_TRUE(Sync(*binders[0], port));
    stop = true;
    for (std::thread& t : readers) t.join();

    EXPECT_TRUE(sent);
    EXPECT_FALSE(stalled) << "a window was not delivered within 10 s";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("binder " + std::to_string(i));
        EXPECT_EQ(tallies[i].faults.load(), 0u) << tallies[i].first_fault;
        EXPECT_EQ(tallies[i].first.load(), 0);
        EXPECT_EQ(tallies[i].count.load(), kCount);
    }
    // The register takes effect within one pass of the relay thread (control and
    // datagrams take turns, so neither starves the other), and everything from there
    // on reaches the late binder; it stops just as promptly at its unregister.
    constexpr uint32_t kPass = kRelayBatch * kRelayBatchesPerPass;
    Tally& t = tallies[4];
    EXPECT_EQ(t.faults.load(), 0u) << t.first_fault;
    EXPECT_LE(t.first.load(), kRegisterAt + kPass);
    EXPECT_GE(t.first.load(), kRegisterAt - kWindow);
    EXPECT_LT(t.last.load(), kUnregisterAt + kPass);
    EXPECT_GE(t.last.load(), kUnregisterAt - kWindow - 1);
}

}  // namespace
}  // namespace nvx::sptest
