// The two switches as an administrator sets them in the real machine-wide key, read
// by the library's start-up.
#include <string>

#include "frame/library.h"
#include "machine_key.h"
#include "nvx.h"

// After winsock2.h, which machine_key.h brings in first.
#include <aclapi.h>

namespace nvx::testing {
namespace {

// Runs the library's real start-up against values in the machine-wide key, then checks the two
// switches it leaves and what it wrote back. Most tests store values through the key that
// MachineKeyTest creates, call StartAndStop, and compare the switches or the stored bytes.
// AbsentKeyTest stays outside that fixture because it needs the key not to exist. Starts are
// counted, so each one needs its own cleanup before a later start reads the registry again.
struct Switches {
    bool dns;
    bool arp;
};

// One full start and stop; the switches as the start-up left them.
Switches StartAndStop() {
    EXPECT_EQ(NVX_startup(), 0);
    const Switches s{DnsLookupEnabled(), ArpRouteExecutionEnabled()};
    EXPECT_EQ(NVX_cleanup(), 0);
    return s;
}

bool ConfigKeyExists() {
    HKEY k = nullptr;
    // Opening, unlike creating, leaves no key behind, so the check can also run after the start-up
    // to show that nothing was created.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConfigPath, 0, KEY_READ, &k) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(k);
    return true;
}

TEST(AbsentKeyTest, BothSwitchesOnAndNothingCreated) {
    if (ConfigKeyExists()) GTEST_SKIP() << "HKLM\\" << kConfigPath << " exists";
    const Switches s = StartAndStop();
    EXPECT_TRUE(s.dns);
    EXPECT_TRUE(s.arp);
    EXPECT_FALSE(ConfigKeyExists());
}

class SwitchValuesTest : public MachineKeyTest {
  protected:
    std::string Stored(const char* name) {
        DWORD type = 0;
        std::string bytes;
        // The bytes include any stored terminator, so expected values must include it too. The
        // marker keeps a missing value apart from an empty one.
        return Get(name, &type, &bytes) ? bytes : "<missing>";
    }
};

struct SwitchCase {
    const char* label;
    std::string dns;  // stored bytes, written as they are; "<missing>" for none
    std::string arp;
    bool dns_on;
    bool arp_on;
};

class SwitchWordsTest : public SwitchValuesTest, public ::testing::WithParamInterface<SwitchCase> {
  protected:
    void PutRaw(const char* name, const std::string& bytes) {
        // Goes past PutText, which would add a terminator: "Off" is stored here as exactly 3
        // bytes.
        if (bytes != "<missing>") Put(name, REG_SZ, bytes.data(), bytes.size());
    }
};

TEST_P(SwitchWordsTest, SwitchesFollowTheValues) {
    const SwitchCase& c = GetParam();
    PutRaw("DNSLookup", c.dns);
    PutRaw("ArpRouteExecution", c.arp);
    const Switches s = StartAndStop();
    EXPECT_EQ(s.dns, c.dns_on);
    EXPECT_EQ(s.arp, c.arp_on);
}

// Appended as a string because a '\0' inside a literal would end the conversion to std::string
// there.
const std::string kTerm(1, '\0');

// In any letter case, "off", "false", "disable" and "0" turn a switch off; other text, even "no",
// leaves it on.
INSTANTIATE_TEST_SUITE_P(
    Words, SwitchWordsTest,
    ::testing::Values(SwitchCase{"off_words_any_case", "OFF" + kTerm, "false" + kTerm, false,
                                 false},
                      SwitchCase{"disable_and_zero", "Disable" + kTerm, "0" + kTerm, false, false},
                      SwitchCase{"stored_without_terminator", "Off", "FALSE", false, false},
                      SwitchCase{"only_the_whole_text", " Off" + kTerm, "Offx" + kTerm, true, true},
                      SwitchCase{"other_words", "Enable" + kTerm, "no" + kTerm, true, true},
                      SwitchCase{"one_off_one_on", "disable" + kTerm, "1" + kTerm, false, true},
                      // 300 characters: read whole and cut to 127, so no off-word.
                      SwitchCase{"longer_than_the_buffer", "0" + std::string(299, ' '),
                                 "Off" + kTerm, true, false}),
    [](const ::testing::TestParamInfo<SwitchCase>& p) { return p.param.label; });

TEST_F(SwitchValuesTest, MissingAndEmptyValuesAreSetToEnable) {
    // Stores a lone terminator as the empty case; ArpRouteExecution is not stored at all and
    // covers the missing case.
    PutText("DNSLookup", "");
    const Switches s = StartAndStop();
    EXPECT_TRUE(s.dns);
    EXPECT_TRUE(s.arp);
    // The count 7 takes in the literal's terminator after the six letters.
    EXPECT_EQ(Stored("DNSLookup"), std::string("Enable", 7));
    EXPECT_EQ(Stored("ArpRouteExecution"), std::string("Enable", 7));
}

TEST_F(SwitchValuesTest, LongValueIsNeverReplaced) {
    const std::string administrators(300, 'x');
    PutText("DNSLookup", administrators);
    StartAndStop();
    EXPECT_EQ(Stored("DNSLookup"), administrators + '\0');
}

TEST_F(SwitchValuesTest, SecondStartUpDoesNotReadAgainButAFreshStartDoes) {
    PutText("DNSLookup", "Off");
    ASSERT_EQ(NVX_startup(), 0);
    EXPECT_FALSE(DnsLookupEnabled());
    PutText("DNSLookup", "On");
    // Only raises the start count, so two cleanups must follow before StartAndStop makes a fresh
    // start that sees "On".
    ASSERT_EQ(NVX_startup(), 0);
    EXPECT_FALSE(DnsLookupEnabled()) << "a counted start-up reads nothing";
    EXPECT_EQ(NVX_cleanup(), 0);
    EXPECT_EQ(NVX_cleanup(), 0);
    EXPECT_TRUE(StartAndStop().dns);
}

// A key that this process may read but not change, as for a process that is not
// elevated: its values are read, nothing is written back.
class ReadOnlyKeyTest : public SwitchValuesTest {
  protected:
    void SetUp() override {
        SwitchValuesTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function; without this
        // check the code below would go on with no usable key.
        if (IsSkipped() || HasFatalFailure()) return;
        PutText("ArpRouteExecution", "Off");
        ASSERT_TRUE(SetDacl(KEY_READ));
    }
    void TearDown() override {
        // The key is null when the base fixture skipped. Otherwise full access must come back
        // before the base TearDown, whose delete by name is checked against the access list again.
        if (key_) {
            EXPECT_TRUE(SetDacl(KEY_ALL_ACCESS));
        }
        SwitchValuesTest::TearDown();
    }

    // Grants everyone exactly the given rights on the key (the owner may always
    // change the list again).
    bool SetDacl(DWORD rights) {
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                      &everyone)) {
            return false;
        }
        EXPLICIT_ACCESSA access = {};
        access.grfAccessPermissions = rights;
        access.grfAccessMode = SET_ACCESS;
        access.grfInheritance = NO_INHERITANCE;
        access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        access.Trustee.ptstrName = static_cast<LPSTR>(everyone);
        PACL acl = nullptr;
        // With no old list to merge, the new one holds this single entry.
        bool ok = SetEntriesInAclA(1, &access, nullptr, &acl) == ERROR_SUCCESS;
        // The protected flag shuts out entries inherited from the parent key, which could
        // otherwise still grant write access.
        ok = ok && SetSecurityInfo(key_, SE_REGISTRY_KEY,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
        if (acl) LocalFree(acl);
        FreeSid(everyone);
        return ok;
    }
};

TEST_F(ReadOnlyKeyTest, ValuesAreReadAndNothingIsWritten) {
    HKEY probe = nullptr;
    // If full access is granted anyway, the list is not enforced and the test would prove nothing.
    const LSTATUS full = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConfigPath, 0, KEY_ALL_ACCESS, &probe);
    if (full == ERROR_SUCCESS) {
        RegCloseKey(probe);
        GTEST_SKIP() << "this host grants full access despite the key's access list (Wine)";
    }
    const Switches s = StartAndStop();
    EXPECT_TRUE(s.dns);
    EXPECT_FALSE(s.arp) << "the value was read through the read-only key";
    // DNSLookup was not stored, so a start-up able to write would have set it to "Enable".
    EXPECT_EQ(Stored("DNSLookup"), "<missing>") << "nothing written back";
}

}  // namespace
}  // namespace nvx::testing
