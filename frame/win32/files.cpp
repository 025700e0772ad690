// Files of the key/value store, opened with sharing denied to every other opener.
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "frame/alloc.h"
#include "frame/win32/winsys.h"

namespace nvx::os {

struct File {
    FILE* stream;
    bool failed;
};

OpenResult OpenExclusiveForWrite(const char* path, File** out) {
    if (!out) return OpenResult::kFailed;
    *out = nullptr;
    if (!path) return OpenResult::kFailed;
    // The share check comes before the truncation: a file another process holds is
    // refused untouched. Binary mode: the caller writes LineEnd() itself.
    ::SetLastError(ERROR_SUCCESS);
    FILE* stream = _fsopen(path, "wb", _SH_DENYRW);
    if (!stream) {
        const unsigned long os_error = _doserrno != 0 ? _doserrno : GetLastError();
        return os_error == ERROR_SHARING_VIOLATION ? OpenResult::kSharingViolation
                                                   : OpenResult::kFailed;
    }
    File* f = New<File>(File{stream, false});
    if (!f) {
        std::fclose(stream);
        return OpenResult::kFailed;
    }
    *out = f;
    return OpenResult::kOk;
}

int WriteFile(File* f, const void* data, size_t len) {
    if (!f) return -1;
    if (len > 0 && std::fwrite(data, 1, len, f->stream) != len) f->failed = true;
    return f->failed ? -1 : 0;
}

int CloseFile(File* f) {
    if (!f) return -1;
    bool failed = f->failed || std::fflush(f->stream) != 0;
    if (!failed && _commit(_fileno(f->stream)) != 0) failed = true;
    if (std::fclose(f->stream) != 0) failed = true;
    Delete(f);
    return failed ? -1 : 0;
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
