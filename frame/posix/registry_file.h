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

// Takes the lock of the file at path, then opens the file for reading. The lock is
// a lock file beside it (".NAME-lock") that only the file's writers can open: it is
// made with read and write for exactly the classes (owner, group, others) that may
// write the file, so that a mere reader can take no lock and delay nobody. Waits up
// to budget_ms for another writer to let it go. The file's descriptor, or -1 (errno
// set) when it cannot be opened; *lock_fd the lock file's descriptor, holding the
// lock, or -1 when the lock was not won (held by a writer past the budget, or a lock
// file that others could open).
int OpenLocked(const char* path, unsigned budget_ms, int* lock_fd);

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
