#include "frame/posix/registry_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "frame/alloc.h"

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

bool ReadAll(int fd, char* buf, size_t size) {
    return RepeatUntilDone(size, [&](size_t done) { return read(fd, buf + done, size - done); });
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

bool WriteTemporary(int fd, const struct stat& old, const TextPart* parts, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!WriteAll(fd, parts[i].data, parts[i].size)) return false;
    }
    return KeepModeAndOwner(fd, old) && fsync(fd) == 0;
}

void SyncFolder(const char* folder) {
    Descriptor dir(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());
}

}  // namespace

FileText::~FileText() {
    Release(data_);
}

bool FileText::Load(const char* path) {
    Descriptor fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const size_t size = static_cast<size_t>(st.st_size);
    if (size > kLargest) return false;
    char* data = static_cast<char*>(Allocate(size));
    if (!data) return false;
    if (!ReadAll(fd.get(), data, size)) {
        Release(data);
        return false;
    }
    Release(data_);
    data_ = data;
    size_ = size;
    return true;
}

bool CanReplaceFile(const char* path) {
    char real[PATH_MAX];
    char folder[PATH_MAX];
    if (!realpath(path, real)) return false;
    FolderOf(real, folder, sizeof folder);
    return access(real, W_OK) == 0 && access(folder, W_OK | X_OK) == 0;
}

int ReplaceFileAtomically(const char* path, const TextPart* parts, size_t count) {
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
    const bool written = WriteTemporary(fd.get(), old, parts, count);
    if (!fd.CloseNow() || !written || rename(temporary, real) != 0) {
        unlink(temporary);
        return -1;
    }
    SyncFolder(folder);
    return 0;
}

}  // namespace nvx::os::posix
