// Datagrams at the owner's control socket from anyone: register and unregister
// messages, true and forged, of every length, with any allocation of a new entry
// failing, and the ports' holders answered by a model of the host. Checks the client
// table after every datagram against the rules binders rely on: only a 10-byte
// register or unregister from loopback naming a loopback client, sent from the
// notice port it names, is acted on; neither port may be the shared or control
// port; a register counts only when one holder holds both its ports, adds one entry
// at the head unless the binder is known, and replaces the entry of a binder whose
// data port has gone; an unregister removes only the sender's own entry; a failed
// allocation loses that register and nothing else; the table never holds two
// entries for one port.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/alloc.h"
#include "frame/platform.h"
#include "nvx.h"
#include "sharedport/binding.h"
#include "sharedport/client_table.h"
#include "sharedport/relay_thread.h"
#include "support/check.h"
#include "support/fuzz_input.h"
#include "support/scripted_receive.h"
#include "support/sources.h"

namespace {

using nvx::fuzz::FuzzInput;
using nvx::fuzz::ScriptedReceive;

NVX_SOCKET g_socket = NVX_INVALID_SOCKET;
constexpr uint16_t kSharedPortNet = 0xA200;   // 162
constexpr uint16_t kControlPortNet = 0xB227;  // 10162

// The host as the model sees it: every port but 0xFFFF is held, by port % 3.
bool Held(uint16_t port) {
    return port != 0xFFFF;
}
bool SameHolder(uint16_t a, uint16_t b) {
    return Held(a) && Held(b) && a % 3 == b % 3;
}
bool ModelHolders(nvx::os::UdpPortHolder* ports, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ports[i].held = Held(ports[i].port_net);
        ports[i].named = true;
        ports[i].holder = ports[i].port_net % 3;
    }
    return true;
}
// Time stands still, so that a refusal is remembered for the whole run.
uint32_t FrozenTicks() {
    return 5000;
}

struct Client {
    uint32_t address;
    uint16_t notice_port;
    uint16_t data_port;
};

struct Message {
    std::string bytes;
    nvx::SockAddr16 from;
};

// Ports from a small set, so that clients collide on one port or both.
uint16_t PickPort(FuzzInput& in) {
    static constexpr uint16_t kPorts[] = {0x3039, 0x303A, 0xC350, 0xC351, 0x0000, 0xFFFF};
    const uint8_t b = in.Byte();
    return b < 240 ? kPorts[b % 6] : in.U16();
}

Message MakeMessage(FuzzInput& in) {
    Message m;
    m.from = nvx::fuzz::PickSender(in);
    const uint8_t shape = in.Byte();
    if (shape < 200) {
        // A message of the right shape: type, address, zero, notice port, data port.
        uint8_t wire[10];
        wire[0] = shape % 4 == 0 ? in.Byte() : static_cast<uint8_t>(2 + shape % 2);
        const uint32_t addr = nvx::fuzz::PickAddress(in);
        std::memcpy(wire + 1, &addr, 4);
        wire[5] = (shape & 8) ? in.Byte() : 0;
        const uint16_t notice = PickPort(in), data = PickPort(in);
        std::memcpy(wire + 6, &notice, 2);
        std::memcpy(wire + 8, &data, 2);
        m.bytes.assign(reinterpret_cast<const char*>(wire), sizeof wire);
        if (shape & 16) m.bytes.resize(in.Byte() % 16);
        // Mostly from the notice port the message names, as a binder sends it.
        if (shape & 32) m.from = nvx::fuzz::Ipv4Addr(addr, notice);
    } else {
        m.bytes = std::string(in.Bytes(in.U16() % 4200));
    }
    return m;
}

struct Model {
    std::vector<Client> table;  // head first
    long attempts = 0;
    uint16_t refused = 0;
    bool refused_any = false;
};

// The entry with that address whose notice (or data) port is port, or -1.
long Find(const std::vector<Client>& t, uint32_t addr, uint16_t port, bool notice) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].address == addr && (notice ? t[i].notice_port : t[i].data_port) == port) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

bool OwnPort(uint16_t p) {
    return p == 0 || p == kSharedPortNet || p == kControlPortNet;
}

int Register(Model* model, uint32_t addr, uint16_t notice, uint16_t data, long fail_at) {
    std::vector<Client>& t = model->table;
    long same = Find(t, addr, notice, true);
    if (same >= 0 && t[same].data_port == data) return 1;
    if (model->refused_any && model->refused == notice) return 1;
    if (!SameHolder(notice, data)) {
        model->refused = notice;
        model->refused_any = true;
        return 1;
    }
    if (same >= 0) {
        if (SameHolder(notice, t[same].data_port)) return 1;
        t.erase(t.begin() + same);
    }
    const long stale = Find(t, addr, data, false);
    if (stale >= 0) t.erase(t.begin() + stale);
    if (++model->attempts == fail_at) return 0;
    t.insert(t.begin(), Client{addr, notice, data});
    return 1;
}

// What the owner must do with one datagram; the model's own result of the handler.
int Apply(const Message& m, Model* model, long fail_at) {
    const size_t n = m.bytes.size();
    if (n == 0 || n > 4096) return 0;  // nothing read
    const auto* b = reinterpret_cast<const uint8_t*>(m.bytes.data());
    if (n != 10 || !nvx::fuzz::IsLoopback(m.from.addr_net()) || (b[0] != 2 && b[0] != 3)) {
        return 1;
    }
    uint32_t addr;
    uint16_t notice, data;
    std::memcpy(&addr, b + 1, 4);
    std::memcpy(&notice, b + 6, 2);
    std::memcpy(&data, b + 8, 2);
    if (!nvx::fuzz::IsLoopback(addr)) return 1;
    if (m.from.addr_net() != addr || m.from.port_net() != notice) return 1;
    if (OwnPort(notice) || OwnPort(data)) return 1;
    if (b[0] == 2) return Register(model, addr, notice, data, fail_at);
    const long own = Find(model->table, addr, notice, true);
    if (own >= 0) model->table.erase(model->table.begin() + own);
    return 1;
}

void CheckTable(const SharedPortBinding& binding, const std::vector<Client>& model) {
    const nvx::SharedPortClient* c = binding.clients.head;
    for (const Client& want : model) {
        NVX_FUZZ_CHECK(c != nullptr);
        NVX_FUZZ_CHECK(c->address == want.address && c->notice_port == want.notice_port &&
                       c->data_port == want.data_port);
        c = c->next;
    }
    NVX_FUZZ_CHECK(c == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    return nvx::fuzz::StartWithReadableSocket(&g_socket);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NVX_FUZZ_CHECK(g_socket != NVX_INVALID_SOCKET);
    FuzzInput in(data, size);
    SharedPortBinding binding;
    binding.is_owner = 1;
    binding.control_socket = g_socket;
    binding.shared_port = kSharedPortNet;
    binding.control_port = kControlPortNet;
    nvx::os::seams::SetUdpPortHolders(ModelHolders);
    nvx::os::seams::SetTickClock(FrozenTicks);
    // 0: every allocation succeeds; n: the n-th new entry of this run fails.
    const long fail_at = in.Byte() % 8;
    Model model;
    ScriptedReceive::Start(g_socket, nvx::fuzz::Framing::kDatagram);
    nvx::testing::FailAllocation(fail_at);
    for (int i = 0; i < 24 && !in.empty(); ++i) {
        const Message m = MakeMessage(in);
        ScriptedReceive::AddData(m.bytes, m.from);
        const int expected = Apply(m, &model, fail_at);
        NVX_FUZZ_CHECK(nvx::HandleControlMessage(&binding) == expected);
        CheckTable(binding, model.table);
    }
    // An empty socket reads nothing.
    NVX_FUZZ_CHECK(nvx::HandleControlMessage(&binding) == 0);
    nvx::testing::FailAllocation(0);
    nvx::ReleaseClients(&binding.clients);
    nvx::os::seams::SetUdpPortHolders(nullptr);
    nvx::os::seams::SetTickClock(nullptr);
    ScriptedReceive::Stop();
    return 0;
}
