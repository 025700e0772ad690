// The library's configuration key, HKLM\Software\Kestrova\Lumenfleet, created for a
// test and removed after it. A key that exists already is a real configuration:
// the test is skipped rather than touch it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frame/win32/winsys.h"

namespace nvx::testing {

inline constexpr const char* kConfigPath = "Software\\Kestrova\\Lumenfleet";

class MachineKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kestrova_created_ = !KeyExists("Software\\Kestrova");
        DWORD disposition = 0;
        const LSTATUS rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kConfigPath, 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key_, &disposition);
        if (rc == ERROR_ACCESS_DENIED) GTEST_SKIP() << "HKLM is not writable: not elevated";
        ASSERT_EQ(rc, ERROR_SUCCESS);
        if (disposition != REG_CREATED_NEW_KEY) {
            RegCloseKey(key_);
            key_ = nullptr;
            GTEST_SKIP() << "HKLM\\" << kConfigPath << " exists: a real configuration";
        }
    }

    void TearDown() override {
        if (!key_) return;
        RegCloseKey(key_);
        EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kConfigPath), ERROR_SUCCESS);
        if (kestrova_created_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Kestrova");
    }

    // Stores raw bytes under a name with a registry type of the caller's choice.
    void Put(const char* name, DWORD type, const void* data, size_t size) {
        ASSERT_EQ(RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data),
                                 static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    }
    void PutText(const char* name, const std::string& text) {
        Put(name, REG_SZ, text.c_str(), text.size() + 1);
    }

    // The stored value's type and bytes; false when it is missing.
    bool Get(const char* name, DWORD* type, std::string* bytes) {
        DWORD size = 0;
        if (RegQueryValueExA(key_, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) {
            return false;
        }
        bytes->assign(size, '\0');
        return RegQueryValueExA(key_, name, nullptr, type, reinterpret_cast<BYTE*>(bytes->data()),
                                &size) == ERROR_SUCCESS;
    }

    HKEY key_ = nullptr;

  private:
    static bool KeyExists(const char* path) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }

    bool kestrova_created_ = false;
};

}  // namespace nvx::testing
