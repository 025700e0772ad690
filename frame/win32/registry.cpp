// The machine-wide registry: keys under HKEY_LOCAL_MACHINE, opened and never created,
// and string values read with their real size.
#include <cstring>

#include "frame/alloc.h"
#include "frame/win32/winsys.h"

namespace nvx::os {

struct RegistryKey {
    HKEY handle;
};

namespace {

// Values up to this size are read without touching the heap.
constexpr DWORD kStackBytes = 512;
// A value that keeps growing between the size query and the read is given up on.
constexpr int kReadTries = 4;

// Copies a value's bytes as text: up to its first terminator or its stored length,
// cut to buf_size - 1 characters, always terminated.
void CopyValueText(const BYTE* data, DWORD stored, char* buf, size_t buf_size) {
    const void* end = std::memchr(data, 0, stored);
    size_t len = end ? static_cast<size_t>(static_cast<const BYTE*>(end) - data) : stored;
    if (len > buf_size - 1) len = buf_size - 1;
    std::memcpy(buf, data, len);
    buf[len] = '\0';
}

// -1 for a value that is not there, kValueUnreadable for a failure to read one that
// may be.
int FailedRead(LSTATUS rc) {
    return rc == ERROR_FILE_NOT_FOUND ? -1 : kValueUnreadable;
}

// Reads a value whose size is above what the stack buffer holds.
int ReadLargeValue(HKEY key, const char* name, DWORD size, char* buf, size_t buf_size) {
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        auto* data = static_cast<BYTE*>(Allocate(size));
        if (!data) return kValueUnreadable;
        DWORD stored = size;
        const LSTATUS rc = RegQueryValueExA(key, name, nullptr, nullptr, data, &stored);
        if (rc == ERROR_SUCCESS) CopyValueText(data, stored, buf, buf_size);
        Release(data);
        if (rc == ERROR_SUCCESS) return 0;
        if (rc != ERROR_MORE_DATA) return FailedRead(rc);
        size = stored;  // it grew since the size was asked: the new size is reported
    }
    return kValueUnreadable;
}

}  // namespace

RegistryKey* OpenMachineKey(const char* path, KeyAccess* granted) {
    HKEY handle = nullptr;
    KeyAccess access = KeyAccess::kFull;
    LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &handle);
    if (rc == ERROR_ACCESS_DENIED) {
        // A process that is not elevated may still read the machine-wide settings.
        access = KeyAccess::kReadOnly;
        rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &handle);
    }
    if (rc != ERROR_SUCCESS) return nullptr;
    auto* key = New<RegistryKey>(RegistryKey{handle});
    if (!key) {
        RegCloseKey(handle);
        return nullptr;
    }
    if (granted) *granted = access;
    return key;
}

int ReadStringValue(RegistryKey* key, const char* name, char* buf, size_t buf_size) {
    if (!key || !buf || buf_size == 0) return -1;
    buf[0] = '\0';
    DWORD size = 0;
    const LSTATUS asked = RegQueryValueExA(key->handle, name, nullptr, nullptr, nullptr, &size);
    if (asked != ERROR_SUCCESS) return FailedRead(asked);
    if (size > kStackBytes) return ReadLargeValue(key->handle, name, size, buf, buf_size);
    BYTE data[kStackBytes];
    DWORD stored = sizeof(data);
    const LSTATUS rc = RegQueryValueExA(key->handle, name, nullptr, nullptr, data, &stored);
    if (rc == ERROR_MORE_DATA) return ReadLargeValue(key->handle, name, stored, buf, buf_size);
    if (rc != ERROR_SUCCESS) return FailedRead(rc);
    CopyValueText(data, stored, buf, buf_size);
    return 0;
}

int WriteStringValue(RegistryKey* key, const char* name, const char* value) {
    if (!key || !value) return -1;
    const DWORD bytes = static_cast<DWORD>(std::strlen(value) + 1);
    const LSTATUS rc =
        RegSetValueExA(key->handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
    return rc == ERROR_SUCCESS ? 0 : -1;
}

void CloseKey(RegistryKey* key) {
    if (!key) return;
    RegCloseKey(key->handle);
    Delete(key);
}

}  // namespace nvx::os
