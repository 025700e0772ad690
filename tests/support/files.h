// A scratch folder for a test, removed with everything in it at scope end.
#pragma once

#include <filesystem>
#include <string>

namespace nvx::test {

class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    // The path of a file in the folder.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Writes text to a file, replacing it; false on failure.
bool WriteTextFile(const std::string& path, const std::string& text);
// A file's whole contents; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

}  // namespace nvx::test
