/*
 * Sets, removes and reads variables of the process's own environment, with nullopt standing for a
 * variable that is not set.
 */
#include <stdlib.h>

#include "support/env.h"

namespace nvx::test {

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

std::optional<std::string> GetEnvValue(const std::string& name) {
    const char* v = getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace nvx::test
