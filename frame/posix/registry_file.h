// Whole-file reading and atomic replacement, for the registry file and the store's files.
#pragma once

#include <cstddef>

namespace nvx::os::posix {

// A file's contents in memory of the library's allocator.
class FileText {
  public:
    FileText() = default;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;
    ~FileText();

    // Reads a regular file whole (at most kLargest bytes). False on any failure.
    bool Load(const char* path);
    const char* data() const { return data_; }
    size_t size() const { return size_; }

    static constexpr size_t kLargest = size_t{1} << 20;

  private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

// Replaces the file at path (the file a symbolic link leads to, if it is one) with
// the given parts, written one after the other. A new file is created exclusively in
// the same folder, given the old file's mode and owner, flushed, and renamed over
// the old one, so that readers see the old or the new file, never a part. 0, or -1.
struct TextPart {
    const char* data;
    size_t size;
};
int ReplaceFileAtomically(const char* path, const TextPart* parts, size_t count);

// True when the file can be written and its folder can take the new file.
bool CanReplaceFile(const char* path);

}  // namespace nvx::os::posix
