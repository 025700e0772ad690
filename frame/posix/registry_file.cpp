#include "frame/posix/registry_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace nvx::os::posix {
namespace {

// Closes a descriptor at scope end.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now, reporting the close's own failure.
    bool CloseNow() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

  private:
    int fd_;
};

// Repeats step(done) until size bytes are done; a step that moves nothing, or fails
// other than by an interruption, ends it.
template <typename Step>
bool RepeatUntilDone(size_t size, Step step) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads size bytes at offset from, for copying a part of the old file.
bool ReadAt(int fd, char* buf, size_t size, uint64_t from) {
    return RepeatUntilDone(size, [&](size_t done) {
        return pread(fd, buf + done, size - done, static_cast<off_t>(from + done));
    });
}

bool WriteAll(int fd, const char* data, size_t size) {
    return RepeatUntilDone(size, [&](size_t done) { return write(fd, data + done, size - done); });
}

// The folder part of a path ("." for a bare name), into buf.
void FolderOf(const char* path, char* buf, size_t size) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        snprintf(buf, size, ".");
        return;
    }
    const size_t len = slash == path ? 1 : static_cast<size_t>(slash - path);
    snprintf(buf, size, "%.*s", static_cast<int>(len), path);
}

// Gives the new file what the old one had; an owner that cannot be kept stops the
// replacement rather than hand the file to someone else.
bool KeepModeAndOwner(int fd, const struct stat& old) {
    if (fchmod(fd, old.st_mode & 07777) != 0) return false;
    struct stat now {};
    if (fstat(fd, &now) != 0) return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
    return fchown(fd, old.st_uid, old.st_gid) == 0;
}

constexpr size_t kPiece = 16384;

bool CopyPart(int to, int source, const TextPart& part) {
    char buf[kPiece];
    for (size_t done = 0; done < part.size;) {
        const size_t n = part.size - done < kPiece ? part.size - done : kPiece;
        if (!ReadAt(source, buf, n, part.from + done) || !WriteAll(to, buf, n)) return false;
        done += n;
    }
    return true;
}

bool WriteTemporary(int fd, const struct stat& old, const TextPart* parts, size_t count,
                    int source) {
    for (size_t i = 0; i < count; ++i) {
        if (parts[i].size == 0) continue;
        const bool ok = parts[i].data ? WriteAll(fd, parts[i].data, parts[i].size)
                                      : source >= 0 && CopyPart(fd, source, parts[i]);
        if (!ok) return false;
    }
    return KeepModeAndOwner(fd, old) && fsync(fd) == 0;
}

void SleepBriefly(unsigned ms) {
    struct timespec t {
        0, static_cast<long>(ms) * 1000000L
    };
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void SyncFolder(const char* folder) {
    Descriptor dir(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());
}

// Read and write for each class (owner, group, others) that may write the file.
mode_t WritersOnly(mode_t file_mode) {
    mode_t mode = 0;
    if (file_mode & S_IWUSR) mode |= S_IRUSR | S_IWUSR;
    if (file_mode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
    if (file_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
    return mode;
}

// The lock file beside the file at path, opened for writing (made when missing, with
// the file's owner); -1 when it cannot be, or when it is not the writers' alone.
int OpenLockFile(const char* path) {
    char real[PATH_MAX];
    char folder[PATH_MAX];
    char lock_path[PATH_MAX];
    struct stat file {};
    if (!realpath(path, real) || stat(real, &file) != 0) return -1;
    FolderOf(real, folder, sizeof folder);
    const char* base = std::strrchr(real, '/') ? std::strrchr(real, '/') + 1 : real;
    const int n = snprintf(lock_path, sizeof lock_path, "%s/.%s-lock", folder, base);
    if (n < 0 || static_cast<size_t>(n) >= sizeof lock_path) return -1;
    const mode_t mode = WritersOnly(file.st_mode);
    Descriptor fd(open(lock_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
    struct stat lock {};
    if (fd.get() < 0 || fstat(fd.get(), &lock) != 0 || !S_ISREG(lock.st_mode)) return -1;
    // A new file gets the file's owner and exactly the writers' bits, whatever umask.
    if (lock.st_uid != file.st_uid || lock.st_gid != file.st_gid) {
        if (fchown(fd.get(), file.st_uid, file.st_gid) != 0) return -1;
    }
    if ((lock.st_mode & 07777) != mode && fchmod(fd.get(), mode) != 0) return -1;
    return fd.Release();
}

}  // namespace

bool ReadInPieces(int fd, void (*sink)(void* context, const char* data, size_t size),
                  void* context) {
    char buf[kPiece];
    uint64_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        at += static_cast<uint64_t>(n);
        if (at > kLargestRegistryFile) return false;
        sink(context, buf, static_cast<size_t>(n));
    }
}

int OpenLocked(const char* path, unsigned budget_ms, int* lock_fd) {
    constexpr unsigned kStepMs = 10;
    *lock_fd = -1;
    Descriptor lock(OpenLockFile(path));
    if (lock.get() >= 0) {
        unsigned waited = 0;
        bool won = false;
        while (!(won = flock(lock.get(), LOCK_EX | LOCK_NB) == 0)) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= budget_ms) break;
            SleepBriefly(kStepMs);
            waited += kStepMs;
        }
        if (won) *lock_fd = lock.Release();
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && *lock_fd >= 0) {
        const int error = errno;
        close(*lock_fd);
        *lock_fd = -1;
        errno = error;
    }
    return fd;
}

bool CanReplaceFile(const char* path) {
    char real[PATH_MAX];
    char folder[PATH_MAX];
    if (!realpath(path, real)) return false;
    FolderOf(real, folder, sizeof folder);
    return access(real, W_OK) == 0 && access(folder, W_OK | X_OK) == 0;
}

int ReplaceFileAtomically(const char* path, const TextPart* parts, size_t count, int source,
                          int* keep) {
    char real[PATH_MAX];
    char folder[PATH_MAX];
    char temporary[PATH_MAX];
    if (!realpath(path, real)) return -1;
    struct stat old {};
    if (stat(real, &old) != 0 || !S_ISREG(old.st_mode)) return -1;
    FolderOf(real, folder, sizeof folder);
    const char* base = std::strrchr(real, '/') ? std::strrchr(real, '/') + 1 : real;
    const int n = snprintf(temporary, sizeof temporary, "%s/.%s.XXXXXX", folder, base);
    if (n < 0 || static_cast<size_t>(n) >= sizeof temporary) return -1;
    // mkostemp creates the file exclusively, so no one else's file is ever written.
    Descriptor fd(mkostemp(temporary, O_CLOEXEC));
    if (fd.get() < 0) return -1;
    bool written = WriteTemporary(fd.get(), old, parts, count, source);
    // The new file is locked before anyone can open it by its name.
    if (keep) written = written && flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    const bool closed = keep ? true : fd.CloseNow();
    if (!closed || !written || rename(temporary, real) != 0) {
        unlink(temporary);
        return -1;
    }
    SyncFolder(folder);
    if (keep) *keep = fd.Release();
    return 0;
}

}  // namespace nvx::os::posix
