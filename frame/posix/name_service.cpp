// Name-service look-ups through the reentrant calls, into storage of the calling
// thread: a record stays valid until that thread's next look-up of its kind, as
// Winsock promises. A buffer too small is grown and the call repeated.
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>

#include "frame/alloc.h"
#include "frame/error_codes.h"
#include "frame/platform.h"
#include "frame/posix/fail.h"
#include "frame/seam_store.h"

namespace nvx::os {
namespace {

using posix::FailWith;

// Records the failure and gives the null result of a failed look-up.
std::nullptr_t NullWith(int code) {
    FailWith(code);
    return nullptr;
}

constexpr size_t kFirstBufferSize = 1024;
constexpr size_t kLargestBufferSize = size_t{4} << 20;

class LookupBuffer {
  public:
    LookupBuffer() = default;
    LookupBuffer(const LookupBuffer&) = delete;
    LookupBuffer& operator=(const LookupBuffer&) = delete;
    ~LookupBuffer() { Release(data_); }

    char* data() const { return data_; }
    size_t size() const { return size_; }
    // Replaces the buffer with one twice the size (the first one at the start).
    bool Grow() {
        const size_t size = size_ ? size_ * 2 : kFirstBufferSize;
        if (size > kLargestBufferSize) return false;
        char* grown = static_cast<char*>(Allocate(size));
        if (!grown) return false;
        Release(data_);
        data_ = grown;
        size_ = size;
        return true;
    }

  private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

template <typename Record>
struct Storage {
    Record record{};
    LookupBuffer buffer;
};

thread_local Storage<struct hostent> t_host;
thread_local Storage<struct servent> t_service;
thread_local Storage<struct protoent> t_protocol;

// Runs call(buffer, size) until its answer is not "buffer too small". Returns the
// call's own result, or ENOMEM when no buffer large enough can be had.
template <typename Record, typename Call>
int WithRoom(Storage<Record>& storage, Call call) {
    if (!storage.buffer.data() && !storage.buffer.Grow()) return ENOMEM;
    for (;;) {
        const int rc = call(storage.buffer.data(), storage.buffer.size());
        if (rc != ERANGE) return rc;
        if (!storage.buffer.Grow()) return ENOMEM;
    }
}

// The code for a failed host look-up: the name service's four answers as Winsock
// numbers them, any other failure as its errno.
int HostErrorCode(int rc, int h_error) {
    switch (h_error) {
        case HOST_NOT_FOUND:
            return kHostNotFound;
        case TRY_AGAIN:
            return kTryAgain;
        case NO_RECOVERY:
            return kNoRecovery;
        case NO_DATA:
            return kNoData;
        default:
            return rc ? rc : (errno ? errno : kNoRecovery);
    }
}

struct hostent* RealHostByName(const char* name) {
    char local[HOST_NAME_MAX + 1];
    // Windows answers for the local host when asked for no name.
    if (!name || !*name) {
        if (gethostname(local, sizeof local) != 0) return NullWith(errno);
        local[sizeof local - 1] = '\0';
        name = local;
    }
    struct hostent* result = nullptr;
    int h_error = 0;
    const int rc = WithRoom(t_host, [&](char* buf, size_t size) {
        return gethostbyname_r(name, &t_host.record, buf, size, &result, &h_error);
    });
    return result ? result : NullWith(HostErrorCode(rc, h_error));
}

struct hostent* RealHostByAddr(const void* addr, int len, int type) {
    if (!addr || len < 0) return NullWith(EFAULT);
    struct hostent* result = nullptr;
    int h_error = 0;
    const int rc = WithRoom(t_host, [&](char* buf, size_t size) {
        return gethostbyaddr_r(addr, static_cast<socklen_t>(len), type, &t_host.record, buf, size,
                               &result, &h_error);
    });
    return result ? result : NullWith(HostErrorCode(rc, h_error));
}

// Services and protocols have no answer codes of their own: "not found" is Winsock's
// "no data".
template <typename Record>
Record* RecordOrFailure(Record* result, int rc) {
    if (result) return result;
    FailWith(rc == 0 || rc == ENOENT ? kNoData : rc);
    return nullptr;
}

}  // namespace

struct hostent* GetHostByName(const char* name) {
    if (HostByNameFn seam = seams::HostByName()) return seam(name);
    return RealHostByName(name);
}

struct hostent* GetHostByAddr(const void* addr, int len, int type) {
    if (HostByAddrFn seam = seams::HostByAddr()) return seam(addr, len, type);
    return RealHostByAddr(addr, len, type);
}

struct servent* GetServByPort(int port_net, const char* proto) {
    struct servent* result = nullptr;
    const int rc = WithRoom(t_service, [&](char* buf, size_t size) {
        return getservbyport_r(port_net, proto, &t_service.record, buf, size, &result);
    });
    return RecordOrFailure(result, rc);
}

struct servent* GetServByName(const char* name, const char* proto) {
    if (!name) return NullWith(EFAULT);
    struct servent* result = nullptr;
    const int rc = WithRoom(t_service, [&](char* buf, size_t size) {
        return getservbyname_r(name, proto, &t_service.record, buf, size, &result);
    });
    return RecordOrFailure(result, rc);
}

struct protoent* GetProtoByNumber(int number) {
    struct protoent* result = nullptr;
    const int rc = WithRoom(t_protocol, [&](char* buf, size_t size) {
        return getprotobynumber_r(number, &t_protocol.record, buf, size, &result);
    });
    return RecordOrFailure(result, rc);
}

struct protoent* GetProtoByName(const char* name) {
    if (!name) return NullWith(EFAULT);
    struct protoent* result = nullptr;
    const int rc = WithRoom(t_protocol, [&](char* buf, size_t size) {
        return getprotobyname_r(name, &t_protocol.record, buf, size, &result);
    });
    return RecordOrFailure(result, rc);
}

}  // namespace nvx::os
