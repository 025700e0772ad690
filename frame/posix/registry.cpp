// The registry on Linux: an INI file whose sections are keys and whose name=value
// lines are string values. The file is /etc/nvx/registry.ini, or the one named by
// NVX_REGISTRY_FILE (ignored in set-user-ID programs, which must not let their
// caller pick a file to rewrite). It is read as it comes, never whole, and a key
// opened with full access holds the file's lock (a lock file beside it that only the
// file's writers can open) until it is closed, so that two processes reading and
// filling in values at once each see what the other wrote.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "frame/alloc.h"
#include "frame/platform.h"
#include "frame/posix/ini_text.h"
#include "frame/posix/registry_file.h"

namespace nvx::os {

struct RegistryKey {
    char* file = nullptr;
    char* section = nullptr;
    KeyAccess access = KeyAccess::kReadOnly;
    int fd = -1;       // the file as opened
    int lock_fd = -1;  // its lock file, holding the lock; closing it lets the lock go

    ~RegistryKey() {
        Release(file);
        Release(section);
        if (fd >= 0) close(fd);
        if (lock_fd >= 0) close(lock_fd);
    }
};

namespace {

using posix::IniFindings;
using posix::IniScanner;

constexpr const char* kDefaultFile = "/etc/nvx/registry.ini";
// How long a start-up waits for another process's read-modify-write of the file;
// past it the values are read and nothing is written back.
constexpr unsigned kLockBudgetMs = 2000;

const char* RegistryFile() {
    const char* named = secure_getenv("NVX_REGISTRY_FILE");
    return named && *named ? named : kDefaultFile;
}

// One pass over the file for section and, unless name is empty, its value name.
bool Scan(int fd, const char* section, const char* name, char* copy, size_t room,
          IniFindings* found) {
    IniScanner scanner(section, name, copy, room);
    auto feed = [](void* context, const char* data, size_t size) {
        static_cast<IniScanner*>(context)->Feed(data, size);
    };
    if (!posix::ReadInPieces(fd, feed, &scanner)) return false;
    *found = scanner.Finish();
    return true;
}

// A name or value the file can hold unchanged: one line, no blanks at its ends (they
// would be dropped when read), and for names nothing that reads as "=" or a header.
bool Storable(const char* text, bool is_name) {
    const size_t len = std::strlen(text);
    if (is_name && (len == 0 || text[0] == '[' || text[0] == ';' || text[0] == '#')) return false;
    if (len &&
        (text[0] == ' ' || text[0] == '\t' || text[len - 1] == ' ' || text[len - 1] == '\t')) {
        return false;
    }
    return std::strpbrk(text, is_name ? "\r\n=" : "\r\n") == nullptr;
}

// Writes the new file: the old one's parts are copied from the locked descriptor, and
// the key goes on holding the new file, locked before it took the old one's place.
int Rewrite(RegistryKey* key, const char* name, const char* value) {
    IniFindings f;
    if (!Scan(key->fd, key->section, name, nullptr, 0, &f) || !f.section) return -1;
    const char* eol = f.crlf ? "\r\n" : "\n";
    int kept = -1;
    int rc = -1;
    if (f.value) {
        const posix::TextPart parts[] = {{nullptr, f.value_span.begin, 0},
                                         {value, std::strlen(value)},
                                         {nullptr, f.size - f.value_span.end, f.value_span.end}};
        rc = posix::ReplaceFileAtomically(key->file, parts, 3, key->fd, &kept);
    } else {
        const size_t at = f.insertion;
        // An unended last line gets its line end first. One cut off after its
        // carriage return gets only the line feed, making the two one line end.
        const char* line_break = "";
        if (f.before_insertion == '\r') {
            line_break = "\n";
        } else if (at > 0 && f.before_insertion != '\n') {
            line_break = eol;
        }
        const posix::TextPart parts[] = {{nullptr, at, 0},
                                         {line_break, std::strlen(line_break)},
                                         {name, std::strlen(name)},
                                         {"=", 1},
                                         {value, std::strlen(value)},
                                         {eol, std::strlen(eol)},
                                         {nullptr, f.size - at, at}};
        rc = posix::ReplaceFileAtomically(key->file, parts, 7, key->fd, &kept);
    }
    if (rc != 0) return -1;
    close(key->fd);
    key->fd = kept;
    return 0;
}

// When the last wait for the lock ran out (ticks), and whether one has: the waits of
// one start-up (each key it opens) share one budget.
std::atomic<uint32_t> g_wait_ran_out_at{0};
std::atomic<bool> g_wait_ran_out{false};

unsigned LockBudget() {
    if (!g_wait_ran_out.load()) return kLockBudgetMs;
    const uint32_t since = TickMs() - g_wait_ran_out_at.load();
    return since < kLockBudgetMs ? 0 : kLockBudgetMs;
}

// Opens the file for the key, with its lock when it can be written back. -1 when
// there is no file to read (absent, or not this user's to read: no key, as the
// registry says).
int OpenFile(const char* file, int* lock_fd) {
    *lock_fd = -1;
    if (!posix::CanReplaceFile(file))
        return open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int fd = posix::OpenLocked(file, LockBudget(), lock_fd);
    if (fd >= 0 && *lock_fd < 0) {
        g_wait_ran_out_at.store(TickMs());
        g_wait_ran_out.store(true);
    }
    return fd;
}

RegistryKey* Unreadable(KeyAccess* granted) {
    if (granted) *granted = KeyAccess::kUnreadable;
    return nullptr;
}

}  // namespace

RegistryKey* OpenMachineKey(const char* path, KeyAccess* granted) {
    if (!path) return nullptr;
    const char* file = RegistryFile();
    RegistryKey* key = New<RegistryKey>();
    if (!key) return Unreadable(granted);
    key->fd = OpenFile(file, &key->lock_fd);
    const bool locked = key->lock_fd >= 0;
    struct stat st {};
    if (key->fd < 0 || fstat(key->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Delete(key);
        return nullptr;
    }
    IniFindings found;
    if (static_cast<uint64_t>(st.st_size) > posix::kLargestRegistryFile ||
        !Scan(key->fd, path, "", nullptr, 0, &found)) {
        Delete(key);
        return Unreadable(granted);
    }
    if (!found.section) {
        Delete(key);
        return nullptr;
    }
    key->file = DuplicateText(file);
    key->section = DuplicateText(path);
    if (!key->file || !key->section) {
        Delete(key);
        return Unreadable(granted);
    }
    // Full access when the file can be written back and its lock was won; else the
    // values are still read.
    key->access = locked ? KeyAccess::kFull : KeyAccess::kReadOnly;
    if (granted) *granted = key->access;
    return key;
}

int ReadStringValue(RegistryKey* key, const char* name, char* buf, size_t buf_size) {
    if (!key || !name || !buf || buf_size == 0) return -1;
    IniFindings found;
    // Cut to the buffer, never past it, and always terminated.
    if (!Scan(key->fd, key->section, name, buf, buf_size, &found)) return kValueUnreadable;
    if (!found.section || !found.value) return -1;
    // A zero byte makes the value no text: it is nobody's setting to guess at.
    if (found.value_has_zero) {
        buf[0] = '\0';
        return kValueUnreadable;
    }
    return 0;
}

int WriteStringValue(RegistryKey* key, const char* name, const char* value) {
    if (!key || !name || !value || key->access != KeyAccess::kFull) return -1;
    if (!Storable(name, true) || !Storable(value, false)) return -1;
    return Rewrite(key, name, value);
}

void CloseKey(RegistryKey* key) {
    Delete(key);
}

}  // namespace nvx::os
