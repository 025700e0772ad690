/*
 * Checks nvx::ParseHostCommand, which turns one line of text into a kind plus raw address bytes.
 * The accepting tests assert that the parse succeeded before they compare fields, since those are
 * only worth reading after a true result. The refusing test goes through a table of bad lines and
 * looks at the return value alone.
 */
#include "frame/host_command.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using nvx::HostCommand;
using nvx::HostCommandKind;

TEST(HostCommand, ReadsPinWithMac) {
    HostCommand cmd;
    ASSERT_TRUE(nvx::ParseHostCommand("arp -s 255.255.255.255 00-1B-2C-3D-4E-5F", &cmd));
    EXPECT_EQ(cmd.kind, HostCommandKind::kPinNeighbour);
    const uint8_t target[4] = {255, 255, 255, 255};
    // Six different bytes in written order, so a swapped or shifted pair shows. The leading 00
    // checks that a zero byte keeps its place.
    const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    EXPECT_EQ(std::memcmp(cmd.target, target, 4), 0);
    EXPECT_EQ(std::memcmp(cmd.mac, mac, 6), 0);
}

TEST(HostCommand, ReadsRouteWithLocalAddress) {
    HostCommand cmd;
    ASSERT_TRUE(nvx::ParseHostCommand("route add 192.0.0.192 10.0.0.5", &cmd));
    EXPECT_EQ(cmd.kind, HostCommandKind::kAddHostRoute);
    const uint8_t target[4] = {192, 0, 0, 192};
    const uint8_t local[4] = {10, 0, 0, 5};
    EXPECT_EQ(std::memcmp(cmd.target, target, 4), 0);
    EXPECT_EQ(std::memcmp(cmd.local, local, 4), 0);
}

struct KindCase {
    const char* line;
    HostCommandKind kind;
    uint8_t target[4];
};

TEST(HostCommand, ReadsRemovals) {
    const KindCase cases[] = {
        {"route delete 255.255.255.255", HostCommandKind::kDeleteHostRoute, {255, 255, 255, 255}},
        {"arp -d 192.0.0.192", HostCommandKind::kDeleteNeighbour, {192, 0, 0, 192}},
        {"arp -d 0.0.0.0", HostCommandKind::kDeleteNeighbour, {0, 0, 0, 0}},
    };
    for (const KindCase& c : cases) {
        HostCommand cmd;
        // Stops at the first refused line, and the streamed text names it.
        ASSERT_TRUE(nvx::ParseHostCommand(c.line, &cmd)) << c.line;
        EXPECT_EQ(cmd.kind, c.kind) << c.line;
        EXPECT_EQ(std::memcmp(cmd.target, c.target, 4), 0) << c.line;
    }
}

TEST(HostCommand, ReadsLowerCaseHex) {
    HostCommand cmd;
    ASSERT_TRUE(nvx::ParseHostCommand("arp -s 10.0.0.9 0a-0b-0c-0d-0e-ff", &cmd));
    // Both lower-case digits must count as 15: 15 * 16 + 15 = 255.
    EXPECT_EQ(cmd.mac[5], 0xFF);
}

// Anything but the four exact forms is refused: a runner must never carry out a
// line that could mean something else.
TEST(HostCommand, RefusesOtherLines) {
    // The near misses cover missing and surplus fields, doubled, leading and trailing blanks, a
    // tab as separator, upper-case command words, an octet above 255 and octets with leading zeros
    // such as 01.
    const char* const lines[] = {
        "",
        "arp",
        "arp -s 192.0.0.192",
        "arp -s 192.0.0.192 ",
        "arp -s 192.0.0.192 00-1B-2C-3D-4E",
        "arp -s 192.0.0.192 00-1B-2C-3D-4E-5F-60",
        "arp -s 192.0.0.192 00:1B:2C:3D:4E:5F",
        "arp -s 192.0.0.192 00-1B-2C-3D-4E-5G",
        "arp -s 192.0.0.192 00-1B-2C-3D-4E-5F; reboot",
        "arp -s 192.0.0.192 00-1B-2C-3D-4E-5F ",
        "arp  -s 192.0.0.192 00-1B-2C-3D-4E-5F",
        "ARP -s 192.0.0.192 00-1B-2C-3D-4E-5F",
        "arp -a",
        "route add 192.0.0.192",
        "route add 192.0.0.192 10.0.0.5 mask 255.255.255.255",
        "route add 192.0.0.192  10.0.0.5",
        "route add 192.0.0.256 10.0.0.5",
        "route add 192.0.0.0192 10.0.0.5",
        "route add 192.0.0.01 10.0.0.5",
        "route add 192.0.0 10.0.0.5",
        "route add 192.0.0.192. 10.0.0.5",
        "route add 192.0.0.-1 10.0.0.5",
        "route add 0x7f.0.0.1 10.0.0.5",
        "route delete",
        "route delete 192.0.0.192 10.0.0.5",
        "route change 192.0.0.192 10.0.0.5",
        "arp -d 192.0.0.192 extra",
        "arp -d\t192.0.0.192",
        " arp -d 192.0.0.192",
        "ip neigh flush all",
    };
    for (const char* line : lines) {
        HostCommand cmd;
        EXPECT_FALSE(nvx::ParseHostCommand(line, &cmd)) << '"' << line << '"';
    }
    // A null line must give false as well, not be read.
    HostCommand cmd;
    EXPECT_FALSE(nvx::ParseHostCommand(nullptr, &cmd));
}

}  // namespace
