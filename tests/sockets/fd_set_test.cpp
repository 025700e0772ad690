// Descriptor sets: insertion order, capacity 64, duplicates kept, first one removed.
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "nvx.h"

namespace {

// Checks the descriptor set as a counted array: the tests fill sets through the NVX_FD macros or
// functions, then compare the used entries, fd_array up to fd_count, with an expected list.
// Comparing whole lists catches changes of order and lost duplicates as well as wrong membership.
std::vector<NVX_SOCKET> Entries(const NVX_fd_set& set) {
    return {set.fd_array, set.fd_array + set.fd_count};
}

// NVX_FD_ZERO has to come first, because the local set starts with an indeterminate count.
NVX_fd_set SetOf(std::initializer_list<NVX_SOCKET> sockets) {
    NVX_fd_set set;
    NVX_FD_ZERO(&set);
    for (NVX_SOCKET s : sockets) NVX_FD_SET(s, &set);
    return set;
}

TEST(FdSet, KeepsInsertionOrderAndDuplicates) {
    NVX_fd_set set = SetOf({9, 3, 9, 1000000});
    EXPECT_EQ(Entries(set), (std::vector<NVX_SOCKET>{9, 3, 9, 1000000}));
}

TEST(FdSet, AFullSetStaysUnchanged) {
    NVX_fd_set set;
    NVX_FD_ZERO(&set);
    // Adds the 64 values 100 to 163, which fills the set exactly.
    for (NVX_SOCKET s = 100; s < 100 + NVX_FD_SETSIZE; ++s) NVX_FD_SET(s, &set);
    ASSERT_EQ(set.fd_count, 64u);
    NVX_fd_set before = set;
    // 7 is not among the stored values, so finding it later would mean that the full set had taken
    // it or replaced an entry.
    NVX_FD_SET(7, &set);
    EXPECT_EQ(set.fd_count, 64u);
    EXPECT_EQ(Entries(set), Entries(before));
    EXPECT_EQ(NVX_FD_ISSET(7, &set), 0);
    EXPECT_NE(NVX_FD_ISSET(100 + 63, &set), 0);
}

struct ClearCase {
    std::vector<NVX_SOCKET> before;
    NVX_SOCKET cleared;
    std::vector<NVX_SOCKET> after;
};
void PrintTo(const ClearCase& c, std::ostream* os) {
    *os << "clear " << c.cleared << " from";
    for (NVX_SOCKET s : c.before) *os << ' ' << s;
}

class FdClearTest : public ::testing::TestWithParam<ClearCase> {};

// With {1, 2, 1, 3} and 1 cleared, the first 1 goes, the rest close the gap in order, and {2, 1,
// 3} remains.
TEST_P(FdClearTest, RemovesOnlyTheFirstOccurrence) {
    const ClearCase& c = GetParam();
    NVX_fd_set set;
    NVX_FD_ZERO(&set);
    for (NVX_SOCKET s : c.before) NVX_FD_SET(s, &set);
    NVX_FD_CLR(c.cleared, &set);
    EXPECT_EQ(Entries(set), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, FdClearTest,
                         ::testing::Values(ClearCase{{4, 4}, 4, {4}},  // one of two copies
                                           ClearCase{
                                               {1, 2, 1, 3}, 1, {2, 1, 3}},  // later ones move up
                                           ClearCase{{1, 2, 3}, 3, {1, 2}},  // the last entry
                                           ClearCase{{1, 2, 3}, 8, {1, 2, 3}},  // not a member
                                           ClearCase{{}, 1, {}}));              // empty set

// Each clear takes out one copy, so a value added twice needs two clears before it stops being a
// member.
TEST(FdSet, DuplicateStaysAMemberAfterOneClear) {
    NVX_fd_set set = SetOf({5, 5});
    EXPECT_EQ(set.fd_count, 2u);
    NVX_FD_CLR(5, &set);
    EXPECT_EQ(set.fd_count, 1u);
    EXPECT_NE(NVX_FD_ISSET(5, &set), 0);
    NVX_FD_CLR(5, &set);
    EXPECT_EQ(NVX_FD_ISSET(5, &set), 0);
}

TEST(FdSet, MembershipLooksOnlyAtUsedEntries) {
    NVX_fd_set set = SetOf({1, 2, 3});
    NVX_FD_CLR(3, &set);  // 3 is still in the array, past the count
    EXPECT_EQ(set.fd_array[2], 3u);
    EXPECT_EQ(NVX_FD_ISSET(3, &set), 0);
    NVX_FD_ZERO(&set);
    // Zeroing has to end membership even for 1, which was a used entry until then.
    EXPECT_EQ(NVX_FD_ISSET(1, &set), 0);
}

TEST(FdSet, NullSetsAreIgnored) {
    NVX_FD_ZERO(nullptr);
    NVX_FD_SET(1, nullptr);
    NVX_FD_CLR(1, nullptr);
    EXPECT_EQ(NVX_FD_ISSET(1, nullptr), 0);
}

}  // namespace
