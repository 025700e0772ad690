#include <windows.h>

#include <vector>

#include "support/env.h"

namespace nvx::test {

// The library reads the process environment block, so that is what is changed.
void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
}

std::optional<std::string> GetEnvValue(const std::string& name) {
    SetLastError(0);
    const DWORD need = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (need == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();  // set, and empty
    }
    std::vector<char> buf(need);
    const DWORD got = GetEnvironmentVariableA(name.c_str(), buf.data(), need);
    if (got >= need) return std::nullopt;
    return std::string(buf.data(), got);
}

}  // namespace nvx::test
