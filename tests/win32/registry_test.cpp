// The registry side of the platform contract, against the real machine-wide key.
#include <cstring>
#include <string>

#include "frame/platform.h"
#include "machine_key.h"

namespace nvx::testing {
namespace {

class RegistryTest : public MachineKeyTest {
  protected:
    void TearDown() override {
        os::CloseKey(opened_);
        MachineKeyTest::TearDown();
    }

    os::RegistryKey* Open() {
        os::KeyAccess access = os::KeyAccess::kReadOnly;
        opened_ = os::OpenMachineKey(kConfigPath, &access);
        EXPECT_NE(opened_, nullptr);
        EXPECT_EQ(access, os::KeyAccess::kFull);
        return opened_;
    }

    os::RegistryKey* opened_ = nullptr;
};

struct StoredValue {
    const char* label;
    DWORD type;
    std::string bytes;     // exactly what the registry holds
    std::string expected;  // the text a 128-byte buffer receives
};

class StoredValueTest : public RegistryTest, public ::testing::WithParamInterface<StoredValue> {};

TEST_P(StoredValueTest, ReadsAsTextOfTheBuffer) {
    const StoredValue& v = GetParam();
    Put("DNSLookup", v.type, v.bytes.data(), v.bytes.size());
    char buf[128];
    std::memset(buf, 'X', sizeof(buf));
    ASSERT_EQ(os::ReadStringValue(Open(), "DNSLookup", buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf), v.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredValueTest,
    ::testing::Values(
        StoredValue{"terminated", REG_SZ, std::string("Disable", 8), "Disable"},
        // RegSetValueEx does not add a terminator: the text ends at the stored length.
        StoredValue{"unterminated", REG_SZ, "Off", "Off"},
        StoredValue{"empty", REG_SZ, std::string(1, '\0'), ""},
        StoredValue{"zero_bytes", REG_SZ, "", ""},
        // The type is not looked at: the bytes are the text.
        StoredValue{"binary", REG_BINARY, "False", "False"},
        StoredValue{"text_then_garbage", REG_SZ, std::string("0\0junk", 6), "0"},
        // Longer than the buffer: read whole and cut, never taken as missing.
        StoredValue{"longer_than_buffer", REG_SZ, std::string(300, 'a') + '\0',
                    std::string(127, 'a')},
        StoredValue{"far_longer_than_buffer", REG_SZ, std::string(70000, 'b'),
                    std::string(127, 'b')}),
    [](const ::testing::TestParamInfo<StoredValue>& p) { return p.param.label; });

TEST_F(RegistryTest, MissingValueIsNotRead) {
    char buf[16];
    EXPECT_EQ(os::ReadStringValue(Open(), "ArpRouteExecution", buf, sizeof(buf)), -1);
}

TEST_F(RegistryTest, SmallBufferGetsTheStartOfTheValue) {
    PutText("DNSLookup", "Disable");
    char buf[4];
    ASSERT_EQ(os::ReadStringValue(Open(), "DNSLookup", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "Dis");
}

TEST_F(RegistryTest, WritesAStringValueWithItsTerminator) {
    ASSERT_EQ(os::WriteStringValue(Open(), "ArpRouteExecution", "Enable"), 0);
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(Get("ArpRouteExecution", &type, &bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, std::string("Enable", 7));
}

TEST_F(RegistryTest, KeyIsNeverCreated) {
    os::KeyAccess access = os::KeyAccess::kFull;
    EXPECT_EQ(os::OpenMachineKey("Software\\Kestrova\\Lumenfleet\\Absent", &access), nullptr);
    HKEY k = nullptr;
    EXPECT_NE(RegOpenKeyExA(key_, "Absent", 0, KEY_READ, &k), ERROR_SUCCESS);
}

}  // namespace
}  // namespace nvx::testing
