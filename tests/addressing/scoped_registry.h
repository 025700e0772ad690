// Points the library's registry at a file of the test's own for the test's lifetime,
// so that no test reads the host's configuration. Without values the file is not
// created, and the key counts as absent (both switches on).
#pragma once

#include <string>

namespace nvx_test {

class ScopedRegistry {
  public:
    // ini_values: "name=value" lines for the library's key, or empty for no file.
    explicit ScopedRegistry(const std::string& ini_values = "");
    ~ScopedRegistry();
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  private:
    std::string dir_;
    std::string path_;
};

}  // namespace nvx_test
