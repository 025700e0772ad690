// Datagrams at the owner's control socket from anyone: register and unregister
// messages, true and forged, of every length, with any allocation of a new entry
// failing. Checks the client table after every datagram against the rules binders
// rely on: only a 10-byte register or unregister from loopback naming a loopback
// client is acted on; a register adds one entry at the head unless the client is
// known (same address and either port); an unregister removes the first match; a
// failed allocation loses that register and nothing else; the table never holds two
// entries for one client.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/alloc.h"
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
    } else {
        m.bytes = std::string(in.Bytes(in.U16() % 4200));
    }
    return m;
}

bool Matches(const Client& c, uint32_t addr, uint16_t notice, uint16_t data) {
    return c.address == addr && (c.notice_port == notice || c.data_port == data);
}

// What the owner must do with one datagram; the model's own result of the handler.
int Apply(const Message& m, std::vector<Client>* table, long* attempts, long fail_at) {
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
    for (size_t i = 0; i < table->size(); ++i) {
        if (!Matches((*table)[i], addr, notice, data)) continue;
        if (b[0] == 3) table->erase(table->begin() + static_cast<long>(i));
        return 1;
    }
    if (b[0] == 3) return 1;
    if (++*attempts == fail_at) return 0;
    table->insert(table->begin(), Client{addr, notice, data});
    return 1;
}

void CheckTable(const SharedPortBinding& binding, const std::vector<Client>& model) {
    const nvx::SharedPortClient* c = binding.clients;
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
    // 0: every allocation succeeds; n: the n-th new entry of this run fails.
    const long fail_at = in.Byte() % 8;
    std::vector<Client> model;
    long attempts = 0;
    ScriptedReceive::Start(g_socket, nvx::fuzz::Framing::kDatagram);
    nvx::testing::FailAllocation(fail_at);
    for (int i = 0; i < 24 && !in.empty(); ++i) {
        const Message m = MakeMessage(in);
        ScriptedReceive::AddData(m.bytes, m.from);
        const int expected = Apply(m, &model, &attempts, fail_at);
        NVX_FUZZ_CHECK(nvx::HandleControlMessage(&binding) == expected);
        CheckTable(binding, model);
    }
    // An empty socket reads nothing.
    NVX_FUZZ_CHECK(nvx::HandleControlMessage(&binding) == 0);
    nvx::testing::FailAllocation(0);
    nvx::ReleaseClients(&binding.clients);
    ScriptedReceive::Stop();
    return 0;
}
