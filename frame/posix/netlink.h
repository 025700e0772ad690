// A netlink socket (route by default) for short request/answer exchanges with the kernel. Every
// wait is bounded; the socket is close-on-exec and closed by its destructor.
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>

namespace nvx::os::netlink {

// One request: the netlink header, a fixed part and attributes, in one buffer.
class Request {
  public:
    Request(uint16_t type, uint16_t flags);
    // The fixed part (ndmsg, rtmsg, ifaddrmsg ...), zeroed; call once, before AddAttr.
    template <typename T>
    T* Fixed() {
        return static_cast<T*>(Reserve(sizeof(T)));
    }
    void AddAttr(uint16_t type, const void* data, size_t len);
    nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(buf_); }
    // False when an attribute did not fit: such a request is never sent.
    bool complete() const { return !overflow_; }

  private:
    void* Reserve(size_t len);

    alignas(nlmsghdr) unsigned char buf_[256] = {};
    bool overflow_ = false;
};

// Called for each answer message; returning false stops reading a dump early (the
// rest of it is still drained).
using Visitor = bool (*)(void* context, const nlmsghdr* msg);

class Socket {
  public:
    // A route netlink socket, or one of another netlink family (socket diagnostics).
    explicit Socket(int family = NETLINK_ROUTE);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool ok() const { return fd_ >= 0 && buf_ != nullptr; }
    // Sends a change and waits for the kernel's acknowledgement. 0 when answered,
    // with the kernel's errno (0 when it agreed) in *kernel_error; -1 when the
    // request could not be sent or no answer came in time.
    int Change(Request& req, int* kernel_error);
    // Sends a query and hands every answer message to visit, until the kernel says
    // it is done. 0 when answered (*kernel_error as above), -1 as above.
    int Query(Request& req, Visitor visit, void* context, int* kernel_error);

  private:
    int Send(Request& req);
    int ReadAnswers(uint32_t seq, bool dump, Visitor visit, void* context, int* kernel_error);

    int fd_ = -1;
    unsigned char* buf_ = nullptr;
    uint32_t next_seq_ = 1;
};

// Reads the attributes of a message whose fixed part has fixed_len bytes.
class Attrs {
  public:
    Attrs(const nlmsghdr* msg, size_t fixed_len);
    // The attribute of that type, or null; *len gets its payload length.
    const void* Find(uint16_t type, size_t* len) const;
    // The 4-byte payload of that type into *out: true when present with that size.
    bool Get32(uint16_t type, void* out) const;

  private:
    const rtattr* first_;
    int len_;
};

}  // namespace nvx::os::netlink
