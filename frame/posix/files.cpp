// Files with a sharing mode on Linux.
//
// "Deny read and write" is an exclusive flock on the file, taken without waiting; a
// lock that another opener holds is the sharing violation. A rewrite never touches
// the file itself: the new contents are gathered in memory and, at the close, put in
// its place atomically (a new file beside it, renamed over it once complete and on
// disk), while the old file is still locked.
//
// The rename gives the path a new inode, so the lock held on the old one stops
// excluding anyone who opens the path afterwards. That is harmless, since the new
// contents are complete by then; but an opener that opened the old inode before the
// rename and locks it after would hold a lock on a file nobody sees any more. Every
// opener therefore checks, once locked, that the path still names the inode it
// locked, and reports a sharing violation otherwise, so that it opens the path again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "frame/alloc.h"
#include "frame/platform.h"
#include "frame/posix/registry_file.h"

namespace nvx::os {

struct File {
    int target = -1;       // the old file, locked until the new one is in its place
    char* path = nullptr;  // as the caller named it
    char* data = nullptr;  // the new contents
    size_t size = 0;
    size_t capacity = 0;
    bool created = false;  // the open made the file: a failure takes it away again
    bool failed = false;   // a write went wrong: the old contents stay
};

namespace {

constexpr size_t kFirstCapacity = 4096;

int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the file for writing without truncating it, creating it if missing, and
// refuses anything but a regular file: a device or FIFO is neither replaced nor
// waited on (O_NONBLOCK: a FIFO without reader fails at once).
OpenResult OpenTarget(const char* path, int* out, bool* created) {
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = OpenRetrying(path, flags, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = OpenRetrying(path, flags | O_CREAT | O_EXCL, 0666);
        *created = fd >= 0;
        // Made by someone else meanwhile, or a link to a missing file.
        if (fd < 0 && errno == EEXIST) fd = OpenRetrying(path, flags | O_CREAT, 0666);
    }
    if (fd < 0) return OpenResult::kFailed;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return OpenResult::kFailed;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? OpenResult::kSharingViolation : OpenResult::kFailed;
    }
    *out = fd;
    return OpenResult::kOk;
}

// Whether the path still leads to the inode that was locked: a sharing violation when
// another writer has replaced or removed the file meanwhile.
OpenResult CheckStillNamed(const char* path, int target) {
    struct stat locked, named;
    if (fstat(target, &locked) != 0) return OpenResult::kFailed;
    if (stat(path, &named) != 0) {
        return errno == ENOENT ? OpenResult::kSharingViolation : OpenResult::kFailed;
    }
    return SameInode(locked, named) ? OpenResult::kOk : OpenResult::kSharingViolation;
}

// A file this open created, still empty and still under its name, is removed when
// nothing took its place: a failure leaves the folder as it found it. The lock is
// still held, so nobody else has written it.
void RemoveIfCreated(int target, bool created, const char* path) {
    if (!created) return;
    struct stat mine, named;
    if (fstat(target, &mine) != 0 || mine.st_size != 0) return;
    if (lstat(path, &named) == 0 && SameInode(mine, named)) unlink(path);
}

bool Reserve(File* f, size_t more) {
    if (more <= f->capacity - f->size) return true;
    if (more > SIZE_MAX / 2 - f->size) return false;
    size_t capacity = f->capacity ? f->capacity : kFirstCapacity;
    while (capacity - f->size < more) capacity *= 2;
    char* data = static_cast<char*>(Allocate(capacity));
    if (!data) return false;
    if (f->size) std::memcpy(data, f->data, f->size);
    Release(f->data);
    f->data = data;
    f->capacity = capacity;
    return true;
}

void Discard(File* f) {
    if (f->target >= 0) close(f->target);
    Release(f->path);
    Release(f->data);
    Delete(f);
}

}  // namespace

OpenResult OpenExclusiveForWrite(const char* path, File** out) {
    *out = nullptr;
    if (!path || !*path) return OpenResult::kFailed;
    int target = -1;
    bool created = false;
    OpenResult r = OpenTarget(path, &target, &created);
    if (r != OpenResult::kOk) return r;
    r = CheckStillNamed(path, target);
    File* f = r == OpenResult::kOk ? New<File>() : nullptr;
    if (f) f->path = DuplicateText(path);
    if (!f || !f->path) {
        RemoveIfCreated(target, created, path);
        close(target);
        if (f) Delete(f);
        return r == OpenResult::kOk ? OpenResult::kFailed : r;
    }
    f->target = target;
    f->created = created;
    *out = f;
    return OpenResult::kOk;
}

int WriteFile(File* f, const void* data, size_t len) {
    if (!f || f->failed) return -1;
    if (len == 0) return 0;
    if (!Reserve(f, len)) {
        f->failed = true;
        return -1;
    }
    std::memcpy(f->data + f->size, data, len);
    f->size += len;
    return 0;
}

int CloseFile(File* f) {
    if (!f) return -1;
    const posix::TextPart part = {f->data, f->size};
    bool ok = !f->failed && posix::ReplaceFileAtomically(f->path, &part, 1) == 0;
    if (!ok) RemoveIfCreated(f->target, f->created, f->path);
    Discard(f);
    return ok ? 0 : -1;
}

const char* LineEnd() {
    return "\n";
}

int64_t FileModTime(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtime);
}

}  // namespace nvx::os
