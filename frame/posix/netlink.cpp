#include "frame/posix/netlink.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "frame/alloc.h"

namespace nvx::os::netlink {
namespace {

// NLMSG_OK without its comparison of a signed length with an unsigned one.
bool MessageFits(const nlmsghdr* h, int len) {
    // The test of len comes first, so nlmsg_len is read only when a whole header is there.
    // NLMSG_NEXT takes off the aligned length: a last message of 18 bytes with 18 left makes len
    // -2, which ends the walk here.
    return len >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
           h->nlmsg_len <= static_cast<unsigned>(len);
}

constexpr size_t kAnswerBufferSize = 32768;
// The kernel answers route netlink at once; this only bounds a wedged kernel.
constexpr int64_t kAnswerWaitMs = 2000;

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until the socket is readable or the deadline passes: true when readable.
bool WaitReadable(int fd, int64_t deadline_ms) {
    for (;;) {
        const int64_t left = deadline_ms - NowMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

Request::Request(uint16_t type, uint16_t flags) {
    nlmsghdr* h = header();
    h->nlmsg_len = NLMSG_LENGTH(0);
    h->nlmsg_type = type;
    h->nlmsg_flags = static_cast<uint16_t>(flags | NLM_F_REQUEST);
}

void* Request::Reserve(size_t len) {
    nlmsghdr* h = header();
    // Each part starts on a 4-byte boundary. A 16-byte header with a 12-byte ndmsg reaches 28, and
    // an attribute with a 4-byte payload takes 8 more, giving 36.
    const size_t at = NLMSG_ALIGN(h->nlmsg_len);
    const size_t end = at + RTA_ALIGN(len);
    if (end > sizeof buf_) {
        overflow_ = true;
        return buf_ + NLMSG_LENGTH(0);  // a scratch place; the request is never sent
    }
    h->nlmsg_len = static_cast<uint32_t>(end);
    return buf_ + at;
}

void Request::AddAttr(uint16_t type, const void* data, size_t len) {
    auto* attr = static_cast<rtattr*>(Reserve(RTA_LENGTH(len)));
    if (overflow_) return;
    attr->rta_type = type;
    // The attribute's own length leaves out the padding that Reserve counted; the padding bytes
    // are zero because the buffer starts zeroed.
    attr->rta_len = static_cast<uint16_t>(RTA_LENGTH(len));
    std::memcpy(RTA_DATA(attr), data, len);
}

// A failed step is not reported here but leaves ok() false, which makes Send refuse.
Socket::Socket(int family) {
    buf_ = static_cast<unsigned char*>(Allocate(kAnswerBufferSize));
    if (!buf_) return;
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, family);
    if (fd_ < 0) return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

Socket::~Socket() {
    if (fd_ >= 0) close(fd_);
    Release(buf_);
}

int Socket::Send(Request& req) {
    if (!ok() || !req.complete()) return -1;
    nlmsghdr* h = req.header();
    // A new number for each send lets late answers to an exchange that timed out be told apart and
    // skipped.
    h->nlmsg_seq = next_seq_++;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t n =
            sendto(fd_, h, h->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        if (n == static_cast<ssize_t>(h->nlmsg_len)) return 0;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

int Socket::ReadAnswers(uint32_t seq, bool dump, Visitor visit, void* context, int* kernel_error) {
    const int64_t deadline = NowMs() + kAnswerWaitMs;
    bool visiting = visit != nullptr;
    // The kernel most often answers within the send: read first, wait only when
    // nothing is there yet.
    bool wait = false;
    for (;;) {
        if (wait && !WaitReadable(fd_, deadline)) return -1;
        sockaddr_nl from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = recvfrom(fd_, buf_, kAnswerBufferSize, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_len);
        wait = n < 0;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        if (from.nl_pid != 0) continue;  // only the kernel answers
        int len = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf_); MessageFits(h, len);
             h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_seq != seq) continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                *kernel_error = h->nlmsg_len >= NLMSG_LENGTH(sizeof *err) ? -err->error : EIO;
                return 0;
            }
            if (h->nlmsg_type == NLMSG_DONE) {
                *kernel_error = 0;
                return 0;
            }
            if (visiting) visiting = visit(context, h);
            if (!dump) {
                *kernel_error = 0;
                return 0;
            }
        }
    }
}

int Socket::Change(Request& req, int* kernel_error) {
    // Without this flag the kernel is silent on success, and the wait would run to its deadline.
    req.header()->nlmsg_flags |= NLM_F_ACK;
    if (Send(req) != 0) return -1;
    return ReadAnswers(req.header()->nlmsg_seq, false, nullptr, nullptr, kernel_error);
}

int Socket::Query(Request& req, Visitor visit, void* context, int* kernel_error) {
    if (Send(req) != 0) return -1;
    // NLM_F_DUMP is made of two bits, so both must be set; a plain non-zero test would accept
    // either one.
    const bool dump = (req.header()->nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
    return ReadAnswers(req.header()->nlmsg_seq, dump, visit, context, kernel_error);
}

// A message shorter than its fixed part gives a len_ of zero or less, so Find's first RTA_OK fails
// and nothing is read.
Attrs::Attrs(const nlmsghdr* msg, size_t fixed_len)
    : first_(reinterpret_cast<const rtattr*>(reinterpret_cast<const unsigned char*>(msg) +
                                             NLMSG_LENGTH(NLMSG_ALIGN(fixed_len)))),
      len_(static_cast<int>(msg->nlmsg_len) -
           static_cast<int>(NLMSG_LENGTH(NLMSG_ALIGN(fixed_len)))) {}

const void* Attrs::Find(uint16_t type, size_t* len) const {
    int left = len_;
    for (const rtattr* a = first_; RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type == type) {
            *len = RTA_PAYLOAD(a);
            return RTA_DATA(a);
        }
    }
    return nullptr;
}

bool Attrs::Get32(uint16_t type, void* out) const {
    size_t len = 0;
    const void* data = Find(type, &len);
    if (!data || len != 4) return false;
    std::memcpy(out, data, 4);
    return true;
}

}  // namespace nvx::os::netlink
