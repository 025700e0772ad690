// The method table as callers look it up.
#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "addressing/method_table.h"
#include "frame/text.h"
#include "nvx.h"
#include "support/started_library.h"

namespace {

// The defaulted operator== lets one EXPECT_EQ compare the four results together, so a test cannot
// pass with only some of them right.
struct Info {
    int family, type, protocol, port;
    bool operator==(const Info&) const = default;
};

// A value that appears in no row and no expected port. A plain 0 would not do, since 0 is a real
// protocol and a real port in many rows, and an unwritten result would then look like a correct
// one.
constexpr int kUnset = -77;

// Looks up with sentinels in the results, so that a result left unwritten shows.
int Lookup(const char* method, int device_port, Info* info) {
    *info = {kUnset, kUnset, kUnset, kUnset};
    // The return value goes back unchanged: the tests expect 0 for success and -1 for failure, and
    // judge the results in info separately.
    return NVX_GetSocketInfoByMethod(method, device_port, &info->family, &info->type,
                                     &info->protocol, &info->port);
}

// One expected row: the name to look up and the four numbers it must give when the device port is
// 0.
struct Row {
    const char* name;
    Info info;
};

// Every row, written down independently of the library's table.
const Row kRows[] = {
    {"http", {2, 1, 0, 80}},
    {"arp", {2, 3, 0, 0}},
    {"comcheck", {6, 2, 1000, 32776}},
    {"diag", {6, 2, 1000, 1110}},
    {"dns", {2, 2, 0, 53}},
    {"ftp", {2, 1, 0, 21}},
    {"ipx", {6, 2, 1000, 0}},
    {"ipx0", {6, 2, 1000, 0}},
    {"ipx1", {6, 2, 1001, 0}},
    {"ipx4", {6, 2, 1004, 0}},
    {"raw", {2, 3, 255, 0}},
    {"icmp", {2, 3, 1, 0}},
    {"ping", {2, 3, 1, 0}},
    {"printspx", {6, 1, 1256, 16396}},
    {"printtcp", {2, 1, 0, 9100}},
    {"proxy", {2, 1, 0, 8088}},
    {"pserver", {6, 1, 1256, 32864}},
    {"rcfg", {6, 1, 1256, 16396}},
    {"diagconn", {6, 1, 1256, 0}},
    {"rip", {6, 2, 1001, 1107}},
    {"smtp", {2, 1, 0, 25}},
    {"snmpipx", {6, 2, 1004, 36879}},
    {"snmpudp", {2, 2, 0, 161}},
    {"slp", {2, 2, 17, 427}},
    {"spxstream", {6, 1, 1256, 0}},
    {"spxpacket", {6, 5, 1256, 0}},
    {"spx2stream", {6, 1, 1257, 0}},
    {"spx2packet", {6, 5, 1257, 0}},
    {"sqry", {6, 2, 1000, 1106}},
    {"tcp", {2, 1, 0, 0}},
    {"telnet", {2, 1, 0, 23}},
    {"tftp", {2, 2, 0, 69}},
    {"udp", {2, 2, 0, 0}},
    {"bootps", {2, 2, 0, 67}},
    {"ppsudp", {2, 2, 0, 55554}},
    {"ppstcp", {2, 1, 0, 55554}},
    {"scanspx", {6, 1, 1256, 16397}},
    {"scantcp", {2, 1, 0, 9290}},
};

using MethodTableTest = nvx::test::StartedLibraryTest;

// Device port 0 makes even the methods that take a device port return the port of their row:
// "printtcp" gives 9100, not 9101.
TEST_F(MethodTableTest, EveryRowLooksUpAsWrittenDown) {
    for (const Row& row : kRows) {
        Info got;
        EXPECT_EQ(Lookup(row.name, 0, &got), 0) << row.name;
        EXPECT_EQ(got, row.info) << row.name;
    }
}

// kRows is indexed by the library's count, so the two lists must agree in length and order. A row
// added to the library's table needs its twin here at the same position.
TEST_F(MethodTableTest, TableHasTheRowsInOrderAndEndsWithANullRow) {
    const nvx::MethodEntry* table = nvx::MethodTable();
    std::set<std::string> names;
    for (size_t i = 0; i < nvx::kMethodCount; ++i) {
        // Stops the test on a null name, because the insert below builds a std::string from it,
        // and that is undefined for a null pointer.
        ASSERT_NE(table[i].name, nullptr) << i;
        EXPECT_STREQ(table[i].name, kRows[i].name) << i;
        names.insert(table[i].name);
    }
    // A set drops duplicates, so its size reaches the row count only when no name occurs twice.
    EXPECT_EQ(names.size(), nvx::kMethodCount);
    // The table holds one entry more than kMethodCount, so reading at that index is within it.
    const nvx::MethodEntry& end = table[nvx::kMethodCount];
    EXPECT_EQ(end.name, nullptr);
    // The bitwise OR is 0 only when each of the four numbers is 0, so one check covers the whole
    // end row.
    EXPECT_EQ(end.family | end.type | end.protocol | end.port, 0);
}

// The expected info is given for failing cases too, since an out-of-range device port still writes
// the row's family, type and protocol.
struct DevicePortCase {
    const char* name;
    int device_port;
    int result;
    Info info;
};
// GoogleTest finds this overload by argument lookup and uses it to show the parameter; without it
// a struct like this is printed as raw bytes.
void PrintTo(const DevicePortCase& c, std::ostream* os) {
    *os << c.name << " device port " << c.device_port;
}

class DevicePortTest : public nvx::test::StartedLibraryTest,
                       public ::testing::WithParamInterface<DevicePortCase> {};

// The results are compared whatever the return value is. A failing device port must leave port 0
// and the rest of the row, not the sentinels.
TEST_P(DevicePortTest, SelectsThePort) {
    const DevicePortCase& c = GetParam();
    Info got;
    EXPECT_EQ(Lookup(c.name, c.device_port, &got), c.result);
    EXPECT_EQ(got, c.info);
}

// The step per device port depends on the method. "printtcp" and "scantcp" go up by 1, so device
// port 3 gives 9100 + 2 = 9102. "printspx", "rcfg" and "scanspx" go up by 16, so device port 3
// gives 16396 + 2 * 16 = 16428 for "rcfg" and 16397 + 32 = 16429 for "scanspx".
INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePortTest,
    ::testing::Values(DevicePortCase{"PRINTTCP", 2, 0, {2, 1, 0, 9101}},  // any letter case
                      DevicePortCase{"printtcp", 0, 0, {2, 1, 0, 9100}},  // 0 stands for 1
                      DevicePortCase{"printtcp", 1, 0, {2, 1, 0, 9100}},
                      DevicePortCase{"printtcp", 3, 0, {2, 1, 0, 9102}},
                      DevicePortCase{"printspx", 2, 0, {6, 1, 1256, 16412}},
                      DevicePortCase{"rcfg", 0, 0, {6, 1, 1256, 16396}},
                      DevicePortCase{"rcfg", 3, 0, {6, 1, 1256, 16428}},
                      DevicePortCase{"scantcp", 2, 0, {2, 1, 0, 9291}},
                      DevicePortCase{"ScanSpx", 3, 0, {6, 1, 1256, 16429}},
                      // out of range: fails with the row written and port 0
                      DevicePortCase{"rcfg", 4, -1, {6, 1, 1256, 0}},
                      DevicePortCase{"printtcp", -1, -1, {2, 1, 0, 0}},
                      DevicePortCase{"scanspx", 1000, -1, {6, 1, 1256, 0}},
                      // every other method ignores the device port
                      DevicePortCase{"http", 7, 0, {2, 1, 0, 80}},
                      DevicePortCase{"diagconn", 3, 0, {6, 1, 1256, 0}},
                      DevicePortCase{"snmpudp", -5, 0, {2, 2, 0, 161}}));

// Only the protocol is listed, since it is enough to tell "ipx4" (1004) from "ipx" (1000); for
// names that fail it is the sentinel.
struct NameCase {
    const char* name;
    int result;
    int protocol;
};
// Streaming a null char pointer is undefined, so the null case gets a text of its own. The quotes
// make the trailing blank in "tcp " visible.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << (c.name ? c.name : "(null)") << '"';
}

class MethodNameTest : public nvx::test::StartedLibraryTest,
                       public ::testing::WithParamInterface<NameCase> {};

TEST_P(MethodNameTest, MatchesWholeNamesOnly) {
    const NameCase& c = GetParam();
    Info got;
    EXPECT_EQ(Lookup(c.name, 0, &got), c.result);
    EXPECT_EQ(got.protocol, c.protocol);
    // An unknown name differs from a bad device port: no row was found, so all four results must
    // still hold the sentinel.
    if (c.result != 0) {
        EXPECT_EQ(got, (Info{kUnset, kUnset, kUnset, kUnset}));
    }
}

INSTANTIATE_TEST_SUITE_P(Names, MethodNameTest,
                         ::testing::Values(NameCase{"ipx", 0, 1000},       // not "ipx0"
                                           NameCase{"IPX4", 0, 1004},      // not "ipx"
                                           NameCase{"Slp", 0, 17},         //
                                           NameCase{"ipx00", -1, kUnset},  // longer
                                           NameCase{"ip", -1, kUnset},     // a prefix
                                           NameCase{"tcp ", -1, kUnset},   // trailing blank
                                           NameCase{"", -1, kUnset},       //
                                           NameCase{nullptr, -1, kUnset}));

// The method is a known one and the other three pointers are valid, so the null port pointer alone
// has to cause the failure.
TEST_F(MethodTableTest, MissingResultPointerFails) {
    int f = 0, t = 0, p = 0;
    EXPECT_EQ(NVX_GetSocketInfoByMethod("tcp", 0, &f, &t, &p, nullptr), -1);
}

// Uses TEST and not the fixture, so nothing here starts the library. "http" is a row of the table,
// which leaves the missing start-up as the reason for the failure.
TEST(MethodTable, LookUpBeforeStartupFailsWithResultsUntouched) {
    Info got;
    EXPECT_EQ(Lookup("http", 0, &got), -1);
    EXPECT_EQ(got, (Info{kUnset, kUnset, kUnset, kUnset}));
}

// Searches the table directly, without the start-up check that the public call makes. It ignores
// letter case and returns null for a name that has no row.
TEST(MethodTable, FindMethodNeedsNoStartup) {
    const nvx::MethodEntry* row = nvx::FindMethod("SNMPUDP");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->port, 161);
    EXPECT_EQ(nvx::FindMethod("nosuch"), nullptr);
}

TEST(EqualsNoCase, ComparesWholeTextsIgnoringAsciiCase) {
    EXPECT_TRUE(nvx::EqualsNoCase("PrintTcp", "printTCP"));
    EXPECT_FALSE(nvx::EqualsNoCase("ipx", "ipx0"));
    EXPECT_FALSE(nvx::EqualsNoCase("ipx0", "ipx"));
    // Null equals nothing, not even another null, so a null name cannot match the null name of the
    // table's end row.
    EXPECT_FALSE(nvx::EqualsNoCase("a", nullptr));
    EXPECT_FALSE(nvx::EqualsNoCase(nullptr, nullptr));
    // Letters only: '@' and '`' sit next to 'A' and 'a' and must not match them.
    EXPECT_FALSE(nvx::EqualsNoCase("@", "`"));
    // '[' and '{' follow 'Z' and 'z' and differ by 0x20, just as the two cases of a letter do, so
    // this checks the upper end of the letter range.
    EXPECT_FALSE(nvx::EqualsNoCase("[", "{"));
}

}  // namespace
