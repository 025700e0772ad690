// The two switches as an administrator sets them in the registry file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "frame/library.h"
#include "frame/portability.h"
#include "frame/registry_switches.h"
#include "nvx.h"
#include "support/temp_registry.h"

namespace {

using nvx::test::kConfigSection;
using nvx::test::TempRegistry;

// Builds a file text holding only the section the switches are read from. Each line passed in must
// bring its own newline.
std::string KeyWith(const std::string& lines) {
    return std::string("[") + kConfigSection + "]\n" + lines;
}

struct Switches {
    bool dns;
    bool arp;
};

// One full start and stop; the switches as the start-up left them.
Switches StartAndStop() {
    EXPECT_EQ(NVX_startup(), 0);
    // Both switches are read while the library is running. The cleanup after it completes the
    // stop, so the next StartAndStop() in a test reads the file afresh.
    Switches s{nvx::DnsLookupEnabled(), nvx::ArpRouteExecutionEnabled()};
    EXPECT_EQ(NVX_cleanup(), 0);
    return s;
}

class RegistrySwitchesTest : public ::testing::Test {
  protected:
    TempRegistry registry_;
};

TEST_F(RegistrySwitchesTest, NoFileLeavesBothOnAndCreatesNothing) {
    Switches s = StartAndStop();
    EXPECT_TRUE(s.dns);
    EXPECT_TRUE(s.arp);
    EXPECT_FALSE(registry_.Read().has_value());
}

TEST_F(RegistrySwitchesTest, AbsentKeyLeavesBothOnAndTheFileUntouched) {
    // Both values are off-words but stand under another section, so a reader that ignored section
    // names would turn the switches off here.
    const std::string contents =
        "[Software\\Kestrova\\Other]\nDNSLookup=Off\nArpRouteExecution=Off\n";
    registry_.Write(contents);
    Switches s = StartAndStop();
    EXPECT_TRUE(s.dns);
    EXPECT_TRUE(s.arp);
    EXPECT_EQ(registry_.Read(), contents);
}

TEST_F(RegistrySwitchesTest, MissingAndEmptyValuesBecomeEnableUnderAWritableKey) {
    // Two cases in one file: DNSLookup is present but empty, and ArpRouteExecution is missing
    // altogether. The unrelated section comes first, to show that filling in the defaults keeps
    // the rest of the file.
    registry_.Write("[Other]\nkeep=me\n" + KeyWith("DNSLookup=\n"));
    Switches s = StartAndStop();
    EXPECT_TRUE(s.dns);
    EXPECT_TRUE(s.arp);
    EXPECT_EQ(registry_.Value(kConfigSection, "DNSLookup"), "Enable");
    EXPECT_EQ(registry_.Value(kConfigSection, "ArpRouteExecution"), "Enable");
    EXPECT_EQ(registry_.Value("Other", "keep"), "me");
}

TEST_F(RegistrySwitchesTest, ValuesThatAreSetAreNeverRewritten) {
    // "yes please" is no off-word, so the switch stays on, yet it counts as set and must not be
    // normalised to "Enable".
    const std::string contents = KeyWith("DNSLookup=Off\nArpRouteExecution=yes please\n");
    registry_.Write(contents);
    Switches s = StartAndStop();
    EXPECT_FALSE(s.dns);
    EXPECT_TRUE(s.arp);
    EXPECT_EQ(registry_.Read(), contents);
}

TEST_F(RegistrySwitchesTest, SecondStartupDoesNotRereadAndAFullRestartDoes) {
    registry_.Write(KeyWith("DNSLookup=Off\nArpRouteExecution=Enable\n"));
    ASSERT_EQ(NVX_startup(), 0);
    EXPECT_FALSE(nvx::DnsLookupEnabled());

    // The file now says the opposite of what the first start-up read, so a reread by the nested
    // start-up would flip both switches and show at once.
    registry_.Write(KeyWith("DNSLookup=Enable\nArpRouteExecution=False\n"));
    ASSERT_EQ(NVX_startup(), 0);
    EXPECT_FALSE(nvx::DnsLookupEnabled());
    EXPECT_TRUE(nvx::ArpRouteExecutionEnabled());
    // Each successful start-up needs its own cleanup. Only after the second one is the library
    // stopped, so that the next start reads the file again.
    EXPECT_EQ(NVX_cleanup(), 0);
    EXPECT_EQ(NVX_cleanup(), 0);
    // The switches keep their values while stopped.
    EXPECT_FALSE(nvx::DnsLookupEnabled());

    Switches s = StartAndStop();
    EXPECT_TRUE(s.dns);
    EXPECT_FALSE(s.arp);
}

// The whole text decides; case does not.
struct WordCase {
    const char* text;
    bool off;
};
// GoogleTest finds this overload by argument type and prints the word in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const WordCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class SwitchWordTest : public RegistrySwitchesTest,
                       public ::testing::WithParamInterface<WordCase> {};

TEST_P(SwitchWordTest, TurnsOnlyItsOwnSwitchOffForAnOffWord) {
    const WordCase& c = GetParam();
    // The word under test goes to one switch while the other holds "Enable", and then the roles
    // swap. This catches a reader that mixes up the two values or lets one decide both.
    registry_.Write(KeyWith(std::string("DNSLookup=") + c.text + "\nArpRouteExecution=Enable\n"));
    Switches s = StartAndStop();
    EXPECT_EQ(s.dns, !c.off);
    EXPECT_TRUE(s.arp);

    registry_.Write(KeyWith(std::string("DNSLookup=Enable\nArpRouteExecution=") + c.text + "\n"));
    s = StartAndStop();
    EXPECT_TRUE(s.dns);
    EXPECT_EQ(s.arp, !c.off);
}

INSTANTIATE_TEST_SUITE_P(Words, SwitchWordTest,
                         ::testing::Values(WordCase{"Disable", true}, WordCase{"DISABLE", true},
                                           WordCase{"disable", true}, WordCase{"0", true},
                                           WordCase{"Off", true}, WordCase{"OFF", true},
                                           WordCase{"oFf", true}, WordCase{"False", true},
                                           WordCase{"false", true}, WordCase{"FALSE", true},
                                           // near misses and other words leave the switch on
                                           WordCase{"Offline", false}, WordCase{"Off1", false},
                                           WordCase{"Disabled", false}, WordCase{"xOff", false},
                                           WordCase{"00", false}, WordCase{"0x0", false},
                                           WordCase{"Off Off", false}, WordCase{"Fals", false},
                                           WordCase{"No", false}, WordCase{"1", false},
                                           WordCase{"On", false}, WordCase{"Enable", false}));

// Values longer than the switch text keep their first 127 characters.
class LongValueTest : public RegistrySwitchesTest, public ::testing::WithParamInterface<size_t> {};

// Lengths 126 and 127 come back whole; 128 and 200 both come back as 127 characters. The file must
// still hold the full text, since a cut value counts as set.
TEST_P(LongValueTest, IsCutTo127CharactersAndNotReplaced) {
    const std::string value(GetParam(), 'A');
    const std::string contents = KeyWith("DNSLookup=" + value + "\nArpRouteExecution=Enable\n");
    registry_.Write(contents);
    nvx::SwitchTexts texts;
    // Filling the struct with a non-zero byte means a missing terminator cannot pass unnoticed, as
    // it could in zeroed memory.
    std::memset(&texts, 0x5A, sizeof texts);
    nvx::ReadSwitchTexts(&texts);
    EXPECT_EQ(std::string(texts.dns_lookup), value.substr(0, 127));
    EXPECT_STREQ(texts.arp_route_execution, "Enable");
    EXPECT_EQ(registry_.Read(), contents);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongValueTest, ::testing::Values(126u, 127u, 128u, 200u));

// A key that can be read but not written: run as an unprivileged user, since root
// may write a read-only file.
class ReadOnlyRegistryTest : public RegistrySwitchesTest {
  protected:
    // Runs fn in a child process as the user "nobody" when root, in this process
    // otherwise; fn's result is the test's verdict.
    static bool RunUnprivileged(bool (*fn)()) {
        if (geteuid() != 0) return fn();
        pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            constexpr uid_t kNobody = 65534;
            // The group has to change first: once setuid() has given up root, the process may no
            // longer change its group.
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
            // The exit status is the child's only way to report: 0 for success, 1 when fn fails, 3
            // when the user could not be changed. _exit() also skips the exit handlers and
            // buffered output copied from the parent.
            _exit(fn() ? 0 : 1);
        }
        int status = 0;
        for (int i = 0; i < 1000; ++i) {  // at most 10 seconds
            // Polling with WNOHANG keeps a hung child from blocking the whole test run. A child
            // ended by a signal counts as a failure.
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            nvx::SleepMs(10);
        }
        kill(pid, SIGKILL);
        // The killed child is still waited for, so that it does not remain as a zombie.
        waitpid(pid, &status, 0);
        return false;
    }
};

TEST_F(ReadOnlyRegistryTest, IsStillReadAndNeverWritten) {
    const std::string contents = KeyWith("DNSLookup=Off\nArpRouteExecution=\n");
    registry_.Write(contents);
    ASSERT_EQ(chmod(registry_.path().c_str(), 0444), 0);
    // The directory is closed to writing too, because a read-only file could otherwise be replaced
    // by a new one under the same name.
    ASSERT_EQ(chmod(registry_.dir().c_str(), 0555), 0);
    // The lambda captures nothing, as it must to convert to a plain function pointer. It returns a
    // verdict instead of using EXPECT macros, whose failures in a forked child would not reach the
    // parent's results.
    bool verdict = RunUnprivileged([] {
        if (NVX_startup() != 0) return false;
        bool ok = !nvx::DnsLookupEnabled() && nvx::ArpRouteExecutionEnabled();
        return NVX_cleanup() == 0 && ok;
    });
    // Write permission comes back before the checks, since files cannot be removed from a
    // read-only directory.
    chmod(registry_.dir().c_str(), 0700);
    EXPECT_TRUE(verdict) << "read-only key: DNSLookup=Off must still turn the switch off";
    EXPECT_EQ(registry_.Read(), contents);
}

}  // namespace
