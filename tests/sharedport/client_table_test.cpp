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
        ReleaseClients(&table_);
        EXPECT_EQ(table_.head, nullptr);
        EXPECT_EQ(table_.count, 0);
    }
    nvx::ClientTable table_;
};

TEST_P(ClientTable, KeepsTheRegisteredBinders) {
    for (const Op& op : GetParam().ops) {
        ControlMessage m = Msg(op.type, op.who);
        if (op.type == kRegisterType) {
            ASSERT_EQ(AddClient(&table_, m), 1);
        } else {
            RemoveClient(&table_, m);
        }
    }
    EXPECT_EQ(Contents(table_.head), GetParam().want);
}

constexpr uint8_t R = kRegisterType;
constexpr uint8_t U = kUnregisterType;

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
    nvx::ClientTable head;
    ASSERT_EQ(AddClient(&head, Msg(R, {1, 100, 101})), 1);
    testing::FailAllocation(1);
    EXPECT_EQ(AddClient(&head, Msg(R, {1, 200, 201})), 0);
    testing::FailAllocation(0);
    EXPECT_EQ(Contents(head.head), (std::vector<Entry>{{1, 100, 101}}));
    // A register that matches needs no memory and still succeeds.
    testing::FailAllocation(1);
    EXPECT_EQ(AddClient(&head, Msg(R, {1, 100, 999})), 1);
    testing::FailAllocation(0);
    ReleaseClients(&head);
    EXPECT_EQ(head.head, nullptr);
}

// The index must find every entry and nothing else through any order of additions
// and removals at the table's full size, where probe sequences collide and removals
// shift entries back; the list keeps its order beside it.
TEST(ClientTableIndex, FindsEveryEntryThroughChurnAtFullSize) {
    nvx::ClientTable table;
    std::vector<Entry> model;  // head first
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 4000; ++round) {
        const bool add = model.size() < kMaxClients / 2 || (next() >> 16) % 3 != 0;
        if (add && model.size() < kMaxClients) {
            // Ports from a narrow range, so that homes collide often.
            Entry e{static_cast<uint8_t>(1 + (next() >> 20) % 2),
                    static_cast<uint16_t>(1000 + (next() >> 16) % 600),
                    static_cast<uint16_t>(3000 + (next() >> 16) % 600)};
            bool known = false;
            for (const Entry& m : model) {
                known |= m.last_addr_byte == e.last_addr_byte &&
                         (m.notice == e.notice || m.data == e.data);
            }
            ASSERT_EQ(AddClient(&table, Msg(R, e)), 1);
            if (!known) model.insert(model.begin(), e);
        } else if (!model.empty()) {
            const size_t at = (next() >> 16) % model.size();
            SharedPortClient* c =
                FindByNotice(table, Msg(R, model[at]).address, sptest::NetPort(model[at].notice));
            ASSERT_NE(c, nullptr);
            DropClient(&table, c);
            model.erase(model.begin() + static_cast<long>(at));
        }
        ASSERT_EQ(table.count, static_cast<int>(model.size()));
    }
    EXPECT_EQ(Contents(table.head), model);
    for (const Entry& e : model) {
        const ControlMessage m = Msg(R, e);
        EXPECT_EQ(FindByNotice(table, m.address, m.notice_port),
                  FindByData(table, m.address, m.data_port));
    }
    EXPECT_EQ(FindByNotice(table, Msg(R, {1, 999, 0}).address, sptest::NetPort(999)), nullptr);
    ReleaseClients(&table);
}

TEST(ClientTableIndex, AFullTableRefusesTheNextBinder) {
    nvx::ClientTable table;
    for (int i = 0; i < kMaxClients; ++i) {
        ASSERT_EQ(AddClient(&table, Msg(R, {1, static_cast<uint16_t>(10000 + i),
                                            static_cast<uint16_t>(20000 + i)})),
                  1);
    }
    EXPECT_EQ(AddClient(&table, Msg(R, {1, 9999, 9998})), 0);
    EXPECT_EQ(table.count, kMaxClients);
    // A binder already in it is still handled.
    EXPECT_EQ(AddClient(&table, Msg(R, {1, 10000, 20000})), 1);
    ReleaseClients(&table);
}

}  // namespace
}  // namespace nvx
