// Setting an environment variable for the length of a scope, on every platform.
#pragma once

#include <optional>
#include <string>

namespace nvx::test {

// Sets name to value (nullopt: removes it) and puts the old state back at scope end.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// The platform's own setting and reading of the calling process's environment.
void SetEnv(const std::string& name, const std::optional<std::string>& value);
std::optional<std::string> GetEnvValue(const std::string& name);

}  // namespace nvx::test
