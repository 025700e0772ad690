// Files of the key/value store: the old file is held with every other opener denied,
// the new contents go to a new file beside it, which replaces the old one only when
// complete and on disk.
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/alloc.h"
#include "frame/win32/winsys.h"

namespace nvx::os {

struct File {
    FILE* held;       // the old file, opened deny-read-write: the lock
    HANDLE contents;  // the new file beside it
    char* path;       // the old file's path
    char* new_path;   // the new file's path
    bool failed;      // a write went wrong: the old contents stay
    bool created;     // this open made the file: a failure takes it away again
};

namespace {

// Tries this many names for the new file before giving up.
constexpr int kNameTries = 16;

// Creates a file that did not exist, beside path; its name is stored in *out.
HANDLE CreateBeside(const char* path, char** out) {
    static std::atomic<unsigned> counter{0};
    const size_t size = std::strlen(path) + 48;
    char* name = static_cast<char*>(Allocate(size));
    if (!name) return INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::snprintf(name, size, "%s.nvx-%lu-%u", path, GetCurrentProcessId(),
                      counter.fetch_add(1));
        const HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            *out = name;
            return h;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    Release(name);
    return INVALID_HANDLE_VALUE;
}

// Closes the old file. One this open made is removed again when asked and still
// empty, so that a failure leaves the folder as it was.
void CloseHeld(FILE* held, bool remove_if_made, const char* path) {
    const bool remove = remove_if_made && path && _filelengthi64(_fileno(held)) == 0;
    std::fclose(held);
    if (remove) DeleteFileA(path);
}

// Releases everything of f; the new file is removed unless it replaced the old one.
void Discard(File* f, bool replaced) {
    if (f->contents != INVALID_HANDLE_VALUE) CloseHandle(f->contents);
    if (f->held) CloseHeld(f->held, f->created && !replaced, f->path);
    f->held = nullptr;
    if (!replaced && f->new_path) DeleteFileA(f->new_path);
    Release(f->path);
    Release(f->new_path);
    Delete(f);
}

}  // namespace

OpenResult OpenExclusiveForWrite(const char* path, File** out) {
    if (!out) return OpenResult::kFailed;
    *out = nullptr;
    if (!path) return OpenResult::kFailed;
    // Append mode creates a missing file as "w" does and leaves an existing one
    // as it is. The share check comes first: a file that another opener holds is
    // refused with a sharing violation and not touched.
    const bool existed = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    _doserrno = 0;
    FILE* held = _fsopen(path, "ab", _SH_DENYRW);
    if (!held) {
        return _doserrno == ERROR_SHARING_VIOLATION ? OpenResult::kSharingViolation
                                                    : OpenResult::kFailed;
    }
    File* f =
        New<File>(File{held, INVALID_HANDLE_VALUE, DuplicateText(path), nullptr, false, !existed});
    if (!f) {
        CloseHeld(held, !existed, path);
        return OpenResult::kFailed;
    }
    if (!f->path) {
        CloseHeld(f->held, f->created, path);
        f->held = nullptr;
        Discard(f, false);
        return OpenResult::kFailed;
    }
    f->contents = CreateBeside(path, &f->new_path);
    if (f->contents == INVALID_HANDLE_VALUE) {
        Discard(f, false);
        return OpenResult::kFailed;
    }
    *out = f;
    return OpenResult::kOk;
}

int WriteFile(File* f, const void* data, size_t len) {
    if (!f) return -1;
    const auto* bytes = static_cast<const char*>(data);
    while (!f->failed && len > 0) {
        const DWORD chunk = len > 0x40000000 ? 0x40000000 : static_cast<DWORD>(len);
        DWORD written = 0;
        if (!::WriteFile(f->contents, bytes, chunk, &written, nullptr) || written == 0) {
            f->failed = true;
        }
        bytes += written;
        len -= written;
    }
    return f->failed ? -1 : 0;
}

int CloseFile(File* f) {
    if (!f) return -1;
    bool ok = !f->failed && FlushFileBuffers(f->contents);
    ok = CloseHandle(f->contents) && ok;
    f->contents = INVALID_HANDLE_VALUE;
    // The old file is let go only now, just before it is replaced. ReplaceFile keeps
    // its owner and access rights on the new contents, and its attributes, which
    // are also copied beforehand for hosts whose ReplaceFile does not (Wine).
    const bool remove_if_failed = f->created && _filelengthi64(_fileno(f->held)) == 0;
    std::fclose(f->held);
    f->held = nullptr;
    const DWORD attributes = GetFileAttributesA(f->path);
    if (ok && attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(f->new_path, attributes);
    ok = ok && ReplaceFileA(f->path, f->new_path, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                            nullptr);
    if (!ok && remove_if_failed) DeleteFileA(f->path);
    Discard(f, ok);
    return ok ? 0 : -1;
}

const char* LineEnd() {
    return "\r\n";
}

int64_t FileModTime(const char* path) {
    struct _stat64 st;
    if (!path || _stat64(path, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtime);
}

}  // namespace nvx::os
