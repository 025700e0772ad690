// A private configuration registry for one test: an INI file in a fresh temporary
// directory, named by NVX_REGISTRY_FILE while the object lives. The file does not
// exist until Write is called. Linux build only (the Windows build has a registry).
#pragma once

#include <optional>
#include <string>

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
    // The whole file, or nullopt when it does not exist.
    std::optional<std::string> Read() const;
    // The value of name under section as the registry reads it (names without regard
    // to case, blanks around names and values dropped); nullopt when absent.
    std::optional<std::string> Value(const std::string& section, const std::string& name) const;

  private:
    std::string dir_;
    std::string path_;
    std::optional<std::string> saved_env_;
};

// The library's configuration key, as it appears as a section header.
inline constexpr char kConfigSection[] = "Software\\Kestrova\\Lumenfleet";

}  // namespace nvx::test
