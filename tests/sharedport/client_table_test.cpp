// The owner's table of binders: newest first, and a binder known by its address with
// either of its ports.
#include "sharedport/client_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "frame/alloc.h"
#include "wire_bytes.h"

namespace nvx {
namespace {

struct Entry {
    uint8_t last_addr_byte;  // 127.0.0.x
    uint16_t notice;
    uint16_t data;
    bool operator==(const Entry& o) const {
        return std::tie(last_addr_byte, notice, data) ==
               std::tie(o.last_addr_byte, o.notice, o.data);
    }
};

void PrintTo(const Entry& e, std::ostream* os) {
    *os << "127.0.0." << int(e.last_addr_byte) << " notice " << e.notice << " data " << e.data;
}

// The table holds addresses and ports as they travel; the tests speak host order.
ControlMessage Msg(uint8_t type, const Entry& e) {
    return ControlMessage{type, sptest::NetAddr(127, 0, 0, e.last_addr_byte),
                          sptest::NetPort(e.notice), sptest::NetPort(e.data)};
}

std::vector<Entry> Contents(const SharedPortClient* head) {
    std::vector<Entry> out;
    for (; head; head = head->next) {
        uint8_t addr[4];
        std::memcpy(addr, &head->address, 4);
        out.push_back(
            {addr[3], sptest::HostPort(head->notice_port), sptest::HostPort(head->data_port)});
    }
    return out;
}

struct Op {
    uint8_t type;
    Entry who;
};

struct TableCase {
    const char* name;
    std::vector<Op> ops;
    std::vector<Entry> want;  // head first
};

class ClientTable : public ::testing::TestWithParam<TableCase> {
  protected:
    void TearDown() override {
        ReleaseClients(&head_);
        EXPECT_EQ(head_, nullptr);
    }
    SharedPortClient* head_ = nullptr;
};

TEST_P(ClientTable, KeepsTheRegisteredBinders) {
    for (const Op& op : GetParam().ops) {
        ControlMessage m = Msg(op.type, op.who);
        if (op.type == NVX_SP_REGISTER) {
            ASSERT_EQ(AddClient(&head_, m), 1);
        } else {
            RemoveClient(&head_, m);
        }
    }
    EXPECT_EQ(Contents(head_), GetParam().want);
}

constexpr uint8_t R = NVX_SP_REGISTER;
constexpr uint8_t U = NVX_SP_UNREGISTER;

INSTANTIATE_TEST_SUITE_P(
    SharedPort, ClientTable,
    ::testing::Values(
        TableCase{"NewestFirst",
                  {{R, {1, 100, 101}}, {R, {1, 200, 201}}, {R, {1, 300, 301}}},
                  {{1, 300, 301}, {1, 200, 201}, {1, 100, 101}}},
        TableCase{"SameNoticePortKeepsFirstDataPort",
                  {{R, {1, 100, 101}}, {R, {1, 100, 999}}},
                  {{1, 100, 101}}},
        TableCase{"SameDataPortKeepsFirstNoticePort",
                  {{R, {1, 100, 101}}, {R, {1, 999, 101}}},
                  {{1, 100, 101}}},
        TableCase{"RepeatedRegisterDoesNotMoveTheEntry",
                  {{R, {1, 100, 101}}, {R, {1, 200, 201}}, {R, {1, 100, 101}}},
                  {{1, 200, 201}, {1, 100, 101}}},
        TableCase{"SamePortsOtherAddressAreTwoBinders",
                  {{R, {1, 100, 101}}, {R, {2, 100, 101}}},
                  {{2, 100, 101}, {1, 100, 101}}},
        TableCase{"UnregisterByDataPortOnly", {{R, {1, 100, 101}}, {U, {1, 555, 101}}}, {}},
        TableCase{"UnregisterByNoticePortOnly", {{R, {1, 100, 101}}, {U, {1, 100, 555}}}, {}},
        // Notice port matches the newer entry, data port the older: only the newer goes.
        TableCase{"UnregisterMatchingTwoRemovesTheOneNearerTheHead",
                  {{R, {1, 100, 101}}, {R, {1, 200, 201}}, {U, {1, 200, 101}}},
                  {{1, 100, 101}}},
        TableCase{"UnregisterMatchingNoneChangesNothing",
                  {{R, {1, 100, 101}}, {U, {2, 100, 101}}, {U, {1, 102, 103}}},
                  {{1, 100, 101}}},
        TableCase{"UnregisterFromTheMiddleKeepsOrder",
                  {{R, {1, 100, 101}}, {R, {1, 200, 201}}, {R, {1, 300, 301}}, {U, {1, 200, 201}}},
                  {{1, 300, 301}, {1, 100, 101}}},
        TableCase{"UnregisterTheTail",
                  {{R, {1, 100, 101}}, {R, {1, 200, 201}}, {U, {1, 100, 101}}},
                  {{1, 200, 201}}},
        TableCase{"UnregisterOnEmptyTable", {{U, {1, 100, 101}}}, {}},
        TableCase{"RegisterAgainAfterUnregister",
                  {{R, {1, 100, 101}}, {U, {1, 100, 101}}, {R, {1, 100, 777}}},
                  {{1, 100, 777}}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(ClientTableMemory, AFailedAllocationLosesTheRegisterAndKeepsTheTable) {
    SharedPortClient* head = nullptr;
    ASSERT_EQ(AddClient(&head, Msg(R, {1, 100, 101})), 1);
    testing::FailAllocation(1);
    EXPECT_EQ(AddClient(&head, Msg(R, {1, 200, 201})), 0);
    testing::FailAllocation(0);
    EXPECT_EQ(Contents(head), (std::vector<Entry>{{1, 100, 101}}));
    // A register that matches needs no memory and still succeeds.
    testing::FailAllocation(1);
    EXPECT_EQ(AddClient(&head, Msg(R, {1, 100, 999})), 1);
    testing::FailAllocation(0);
    ReleaseClients(&head);
    EXPECT_EQ(head, nullptr);
}

}  // namespace
}  // namespace nvx
