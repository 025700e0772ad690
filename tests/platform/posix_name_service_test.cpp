// Host look-ups against a hosts file of the test's own, in a child process with its
// own mount, host-name and network namespaces: the host's files and network are
// never touched, and no query can leave the machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/platform.h"
#include "support/files.h"
#include "support/posix_process.h"

namespace nvx {
namespace {

constexpr const char* kHostName = "nvx-ns-host";
constexpr int kAliases = 300;

std::string AliasName(int i) {
    return "alias-" + std::to_string(i) + "-of-a-host-with-many-names";
}

std::string HostsFile() {
    std::string text = "127.0.0.1 localhost\n127.0.1.7 " + std::string(kHostName) + "\n";
    text += "2001:db8::7 v6-host\n";
    text += "127.0.1.8 many-names";
    for (int i = 0; i < kAliases; ++i) text += " " + AliasName(i);
    return text + "\n";
}

// Runs in the child: a failed check ends it with its own exit code.
class Checks {
  public:
    bool Check(bool ok, const char* what) {
        if (!ok && failed_ == 0) {
            std::fprintf(stderr, "check %d failed: %s (last error %d)\n", count_ + 1, what,
                         os::LastError());
            failed_ = count_ + 1;
        }
        ++count_;
        return ok;
    }
    int result() const { return failed_; }

  private:
    int count_ = 0;
    int failed_ = 0;
};

bool EnterPrivateNamespaces(const test::TempDir& dir) {
    if (unshare(CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWNET) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (sethostname(kHostName, std::strlen(kHostName)) != 0) return false;
    const std::string hosts = dir.File("hosts");
    const std::string nss = dir.File("nsswitch.conf");
    return mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 &&
           mount(nss.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) == 0;
}

bool FirstAddressIs(const struct hostent* h, unsigned char last) {
    if (!h || h->h_length != 4 || !h->h_addr_list[0]) return false;
    const auto* a = reinterpret_cast<const unsigned char*>(h->h_addr_list[0]);
    return a[0] == 127 && a[1] == 0 && a[2] == 1 && a[3] == last;
}

// The names of addresses of both families: only a name counts, and an address the
// file does not name is "host not found", never its own text.
void CheckAddressNames(Checks* c) {
    char name[os::kAddressNameSize];
    const uint8_t listed[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    const uint8_t unlisted[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    c->Check(os::LookUpAddressName(NetAddress::Ipv6(listed, 0, 0), name, sizeof name) == 0 &&
                 std::strcmp(name, "v6-host") == 0,
             "IPv6 address by its name");
    c->Check(os::LookUpAddressName(NetAddress::Ipv6(listed, 1, 0), name, sizeof name) == 0 &&
                 std::strcmp(name, "v6-host") == 0,
             "IPv6 address with a scope");
    os::SetLastError(0);
    c->Check(os::LookUpAddressName(NetAddress::Ipv6(unlisted, 0, 0), name, sizeof name) == -1,
             "unnamed IPv6 address fails");
    c->Check(os::LastError() == 11001 && name[0] == '\0', "an unnamed address is 11001");
    c->Check(os::LookUpAddressName(NetAddress::Ipv4(inet_addr("127.0.1.7"), 0), name,
                                   sizeof name) == 0 &&
                 std::strcmp(name, kHostName) == 0,
             "IPv4 address by its name");
}

int CheckLookUps() {
    Checks c;
    // No name means the local host, as on Windows.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        const struct hostent* h = os::GetHostByName(none);
        c.Check(h && std::strcmp(h->h_name, kHostName) == 0, "local host by no name");
        c.Check(FirstAddressIs(h, 7), "local host address");
    }
    // A record larger than the first buffer: grown and asked again, never a failure.
    const struct hostent* many = os::GetHostByName("many-names");
    if (c.Check(many != nullptr, "host with many aliases")) {
        int n = 0;
        while (many->h_aliases[n]) ++n;
        c.Check(n == kAliases, "every alias is there");
        c.Check(AliasName(kAliases - 1) == many->h_aliases[kAliases - 1], "last alias intact");
    }
    c.Check(FirstAddressIs(os::GetHostByName(AliasName(123).c_str()), 8), "look-up by alias");
    const unsigned char addr[4] = {127, 0, 1, 8};
    const struct hostent* back = os::GetHostByAddr(addr, 4, 2);
    c.Check(back && std::strcmp(back->h_name, "many-names") == 0, "reverse look-up, large record");
    // The name service's own answer for an unknown name is Winsock's 11001.
    os::SetLastError(0);
    c.Check(os::GetHostByName("not-in-the-hosts-file") == nullptr, "unknown name fails");
    c.Check(os::LastError() == 11001, "host not found is 11001");
    CheckAddressNames(&c);
    return c.result();
}

TEST(PosixNameServiceTest, LookUpsAgainstAPrivateHostsFile) {
    if (!test::IsRoot()) GTEST_SKIP() << "needs root for private namespaces";
    test::TempDir dir;
    ASSERT_TRUE(test::WriteTextFile(dir.File("hosts"), HostsFile()));
    ASSERT_TRUE(test::WriteTextFile(dir.File("nsswitch.conf"), "hosts: files\n"));
    const int result = test::RunInChildProcess(
        [&] { return EnterPrivateNamespaces(dir) ? CheckLookUps() : 100; }, 20000);
    EXPECT_NE(result, 100) << "could not enter private namespaces";
    EXPECT_EQ(result, 0) << "failed check number " << result << " (see stderr)";
}

TEST(PosixNameServiceTest, ServiceAndProtocolRecords) {
    const struct servent* http = os::GetServByName("http", "tcp");
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(ntohs(static_cast<uint16_t>(http->s_port)), 80);
    EXPECT_STREQ(http->s_proto, "tcp");
    struct servent copy {};
    os::CopyServent(&copy, http);
    EXPECT_EQ(std::memcmp(&copy, http, sizeof copy), 0);

    const struct servent* by_port = os::GetServByPort(htons(80), "tcp");
    ASSERT_NE(by_port, nullptr);
    EXPECT_STREQ(by_port->s_name, "http");
    const struct protoent* udp = os::GetProtoByName("udp");
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(udp->p_proto, 17);
    const struct protoent* tcp = os::GetProtoByNumber(6);
    ASSERT_NE(tcp, nullptr);
    EXPECT_STREQ(tcp->p_name, "tcp");
}

TEST(PosixNameServiceTest, HostRecordCopyAndView) {
    const struct hostent* h = os::GetHostByName("localhost");
    ASSERT_NE(h, nullptr);
    struct hostent copy {};
    os::CopyHostent(&copy, h);
    EXPECT_EQ(std::memcmp(&copy, h, sizeof copy), 0);
    const os::HostView v = os::ViewHost(&copy);
    EXPECT_EQ(v.name, h->h_name);
    EXPECT_EQ(v.addrtype, h->h_addrtype);
    EXPECT_EQ(v.length, h->h_length);
    EXPECT_EQ(v.addr_list, h->h_addr_list);
}

}  // namespace
}  // namespace nvx
