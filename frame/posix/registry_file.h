// Reading the registry file in pieces, its lock, and atomic replacement of the
// registry file and the store's files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvx::os::posix {

// The largest registry file read: far above any real one, and beyond it the file is
// taken as unreadable, never as absent.
inline constexpr uint64_t kLargestRegistryFile = uint64_t{256} << 20;

// Feeds the regular file open at fd, from its start, to sink(data, size) in pieces,
// without moving the descriptor's offset. False when a read fails or the file grows
// beyond kLargestRegistryFile.
bool ReadInPieces(int fd, void (*sink)(void* context, const char* data, size_t size),
                  void* context);

// Opens the file at path for reading and takes its exclusive lock, waiting up to
// budget_ms for another holder to let it go. A holder replaces the file by renaming
// a new, already locked file over it, so a lock won on a file that is no longer the
// one at path is let go and the newer file is tried. The descriptor, or -1 (errno
// set) when the file cannot be opened; *locked tells whether the lock was won.
int OpenLocked(const char* path, unsigned budget_ms, bool* locked);

// Replaces the file at path (the file a symbolic link leads to, if it is one) with
// the given parts, written one after the other. A new file is created exclusively in
// the same folder, given the old file's mode and owner, flushed, and renamed over
// the old one, so that readers see the old or the new file, never a part. 0, or -1.
// A part with null data is the size bytes at offset from of the file open at source.
// With keep non-null the new file is locked before it is renamed and its descriptor
// is handed back there, still open and locked.
struct TextPart {
    const char* data;
    size_t size;
    uint64_t from = 0;
};
int ReplaceFileAtomically(const char* path, const TextPart* parts, size_t count, int source = -1,
                          int* keep = nullptr);

// True when the file can be written and its folder can take the new file.
bool CanReplaceFile(const char* path);

}  // namespace nvx::os::posix
