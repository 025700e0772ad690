// A private configuration registry for one test, written as INI text: on Linux an INI
// file in a fresh temporary directory, named by NVX_REGISTRY_FILE while the object
// lives (the file does not exist until Write is called); on Windows the keys under
// HKEY_LOCAL_MACHINE that the text names, created by Write and removed with the
// object (a configuration key that existed before is put back as it was).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvx::test {

class TempRegistry {
  public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_; }
    void Write(const std::string& contents) const;
    // The whole file, or nullopt when it does not exist (on Windows: the written keys
    // as INI text, as they are now).
    std::optional<std::string> Read() const;
    // The value of name under section as the registry reads it (names without regard
    // to case, blanks around names and values dropped); nullopt when absent.
    std::optional<std::string> Value(const std::string& section, const std::string& name) const;

  private:
    std::string dir_;
    std::string path_;
    std::optional<std::string> saved_env_;
    // Windows: the sections written, and the configuration key's values from before.
    mutable std::vector<std::string> sections_;
    std::optional<std::vector<std::pair<std::string, std::string>>> saved_key_;
};

// The library's configuration key, as it appears as a section header.
inline constexpr char kConfigSection[] = "Software\\Kestrova\\Lumenfleet";

}  // namespace nvx::test
