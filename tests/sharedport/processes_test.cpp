// Binders in separate processes: all of them hear the shared port, and when the owner
// leaves exactly one of the others takes over.
#include <algorithm>
#include <memory>
#include <string>

#include "binder.h"
#include "helper_process.h"

namespace nvx::sptest {
namespace {

// Drives helper programs that bind the shared port and judges them by the lines they print. Start
// waits for the line that reports a helper's role; after that, datagrams sent from device_ must
// come back as recv lines, which Hears compares in full. Commands such as unbind and owner go to a
// helper as words and are answered by a line. The take-over test depends on start order, while the
// last test holds the ports itself and reads the raw control messages a client sends.
constexpr uint32_t kLo = 0x7F000001u;

// Two lower-case digits per byte, high half first, so "to" gives "746f". The unsigned loop
// variable keeps bytes from 0x80 up from becoming negative indexes.
std::string HexOf(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : text) {
        s += kDigits[c >> 4];
        s += kDigits[c & 15];
    }
    return s;
}

class Processes : public FreePortTest {
  protected:
    // Starts a helper binder and waits for it to report its role.
    std::unique_ptr<HelperProcess> Start(int want_owner) {
        auto h = std::make_unique<HelperProcess>(
            std::vector<std::string>{NVX_SP_HELPER_PATH, std::to_string(port_)});
        std::string line;
        EXPECT_TRUE(h->ok());
        EXPECT_TRUE(h->Expect("bound ", 5000, &line));
        // The first 19 characters are exactly "bound rc=0 owner=1 " with its closing space;
        // whatever follows is not compared. These checks are EXPECTs because ASSERT needs a
        // function returning void, so a helper that failed is still returned.
        EXPECT_EQ(line.substr(0, 19), "bound rc=0 owner=" + std::to_string(want_owner) + " ");
        return h;
    }

    bool Send(const std::string& text) {
        return device_.SendTo({kLo, port_}, Bytes(text.begin(), text.end()));
    }

    // The line a helper prints for text received from the test's device socket.
    std::string Heard(const std::string& text) const {
        return "recv 127.0.0.1 " + std::to_string(device_.port()) + " " + HexOf(text);
    }

    bool Hears(HelperProcess* h, const std::string& text, int timeout_ms) {
        std::string line;
        // Full equality matters because the hex of "probe1" is also the beginning of the hex of
        // "probe10".
        return h->Expect(Heard(text), timeout_ms, &line) && line == Heard(text);
    }

    // Sends numbered probes until every helper has heard one.
    bool AllListening(const std::vector<HelperProcess*>& helpers) {
        for (int probe = 0; probe < 100; ++probe) {
            std::string text = "probe" + std::to_string(probe);
            if (!Send(text)) return false;
            bool all = true;
            // Hears stands before && so that each helper is asked about this probe even after
            // another missed it. Success needs a single probe heard by all.
            for (HelperProcess* h : helpers) all = Hears(h, text, 50) && all;
            if (all) return true;
        }
        return false;
    }

    RawUdp device_;
};

TEST_F(Processes, OwnerLeavesAndExactlyOneOtherTakesOver) {
    // Each Start returns only after the helper's bound line was awaited, so the first one has the
    // port before the others try.
    auto h1 = Start(1);
    auto h2 = Start(0);
    auto h3 = Start(0);
    ASSERT_TRUE(AllListening({h1.get(), h2.get(), h3.get()}));
    ASSERT_TRUE(Send("to all three"));
    for (HelperProcess* h : {h1.get(), h2.get(), h3.get()}) {
        EXPECT_TRUE(Hears(h, "to all three", 2000)) << "with its true sender";
    }

    std::string line;
    ASSERT_TRUE(h1->Send("unbind"));
    ASSERT_TRUE(h1->Expect("unbound", 3000, &line));
    EXPECT_EQ(line, "unbound rc=0");
    long long unbound_at = NowMs();

    // Probes every 20 ms show when each remaining binder is served again.
    long long first[2] = {0, 0};
    HelperProcess* rest[2] = {h2.get(), h3.get()};
    for (int probe = 0; probe < 150 && (!first[0] || !first[1]); ++probe) {
        std::string text = "after" + std::to_string(probe);
        ASSERT_TRUE(Send(text));
        for (int i = 0; i < 2; ++i) {
            // A binder already served is skipped, so later rounds wait only for the other one.
            if (!first[i] && Hears(rest[i], text, 20)) first[i] = NowMs() - unbound_at;
        }
    }
    ASSERT_TRUE(first[0] && first[1]) << "both must be served by the new owner";

    int owners = 0, winner = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(rest[i]->Send("owner"));
        ASSERT_TRUE(rest[i]->Expect("owner ", 2000, &line));
        if (line == "owner 1") {
            ++owners;
            winner = i;
        }
    }
    // Without exactly one owner, winner and loser would mean nothing for the checks below.
    ASSERT_EQ(owners, 1);
    const int loser = 1 - winner;
    EXPECT_LT(first[winner], 400) << "the new owner relays at once";
    EXPECT_GE(first[loser], 450) << "the other registers after its pause";
    EXPECT_LT(first[loser], 1500);

    ASSERT_TRUE(Send("to both"));
    EXPECT_TRUE(Hears(rest[winner], "to both", 2000));
    EXPECT_TRUE(Hears(rest[loser], "to both", 2000));
    h1->Pump(200);
    EXPECT_TRUE(h1->Take("late").empty()) << "the old owner is nobody's client";

    // A client that unbinds is no longer served.
    ASSERT_TRUE(rest[loser]->Send("unbind"));
    ASSERT_TRUE(rest[loser]->Expect("unbound", 3000, &line));
    ASSERT_TRUE(Send("to the owner only"));
    EXPECT_TRUE(Hears(rest[winner], "to the owner only", 2000));
    rest[loser]->Pump(300);
    EXPECT_TRUE(rest[loser]->Take("late").empty());
}

TEST_F(Processes, ClientInAnotherProcessUnregistersWhatItRegistered) {
    // The test holds both ports itself, so the helper becomes its client.
    RawUdp shared(0, port_);
    RawUdp control_sock(kLo, control());
    ASSERT_TRUE(shared.ok() && control_sock.ok());
    auto h = Start(0);
    Datagram reg, unreg;
    ASSERT_TRUE(control_sock.Recv(3000, &reg));
    ASSERT_EQ(reg.data.size(), 10u);
    EXPECT_EQ(reg.data[0], 2);
    std::string line;
    ASSERT_TRUE(h->Send("unbind"));
    ASSERT_TRUE(h->Expect("unbound", 3000, &line));
    ASSERT_TRUE(control_sock.Recv(3000, &unreg));
    // The unregister must repeat the register byte for byte except for the type, 2 becoming 3. It
    // must also leave from the same socket address, since an owner ends only the sender's own
    // entry.
    Bytes want = reg.data;
    want[0] = 3;
    EXPECT_EQ(unreg.data, want) << "same address, notice port and data port";
    EXPECT_EQ(unreg.from, reg.from);
    EXPECT_TRUE(control_sock.Silent(500)) << "one register and one unregister, nothing more";
}

}  // namespace
}  // namespace nvx::sptest
