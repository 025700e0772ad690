// Who holds a local UDP port: a socket-diagnostics look-up of that one port in each
// family, answered with the socket's inode and the user id of its owner. The kernel
// finds the socket through its hash of bound ports, so a question costs the same
// however many sockets the host holds.
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "frame/alloc.h"
#include "frame/platform.h"
#include "frame/posix/fail.h"
#include "frame/posix/netlink.h"
#include "frame/seam_store.h"

namespace nvx::os {

struct PortQuestions {
    netlink::Socket socket{NETLINK_SOCK_DIAG};
    std::mutex one_at_a_time;
    // The process last found holding a socket (its /proc name; empty when it was out
    // of reach), so that asking about the same socket again looks at that process alone.
    uint64_t known_socket = 0;
    char known_process[16] = {};
};

namespace {

struct Found {
    bool held = false;
    uint64_t uid = 0;
    uint64_t inode = 0;
};

bool ReadSocket(void* context, const nlmsghdr* msg) {
    if (msg->nlmsg_type != SOCK_DIAG_BY_FAMILY) return true;
    if (msg->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return true;
    const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(msg));
    auto* found = static_cast<Found*>(context);
    found->held = true;
    found->uid = d->idiag_uid;
    found->inode = d->idiag_inode;
    return false;
}

// The socket that a datagram from loopback to that port would reach, in that family:
// the kernel's own look-up (local and remote swapped in the request, as the kernel
// reads them). False when the kernel could not be asked; a free port is answered.
bool LookUp(netlink::Socket& nl, int family, const UdpPortHolder& p, Found* found) {
    netlink::Request req(SOCK_DIAG_BY_FAMILY, 0);
    auto* r = req.Fixed<inet_diag_req_v2>();
    r->sdiag_family = static_cast<uint8_t>(family);
    r->sdiag_protocol = IPPROTO_UDP;
    r->idiag_states = ~0u;
    r->id.idiag_dport = p.port_net;
    r->id.idiag_sport = htons(9);
    if (family == AF_INET) {
        r->id.idiag_src[0] = r->id.idiag_dst[0] = p.addr_net ? p.addr_net : htonl(INADDR_LOOPBACK);
    } else {
        r->id.idiag_src[3] = r->id.idiag_dst[3] = htonl(1);  // ::1
    }
    r->id.idiag_cookie[0] = r->id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    int kernel_error = 0;
    if (nl.Query(req, ReadSocket, found, &kernel_error) != 0) {
        posix::FailWith(ETIMEDOUT);
        return false;
    }
    // No socket for that port is an answer too.
    if (kernel_error == 0 || kernel_error == ENOENT) return true;
    posix::FailWith(kernel_error);
    return false;
}

// IPv4 first (an IPv6 dual-stack socket answers it too), then an IPv6-only one.
bool Ask(netlink::Socket& nl, UdpPortHolder* p) {
    Found v4, v6;
    if (!LookUp(nl, AF_INET, *p, &v4)) return false;
    if (!p->ipv4_only && !LookUp(nl, AF_INET6, *p, &v6)) return false;
    const Found& first = v4.held ? v4 : v6;
    if (!first.held) return true;
    p->held = p->named = true;
    p->holder = first.uid;
    p->socket = first.inode;
    p->contested = v4.held && v6.held && v4.uid != v6.uid;
    return true;
}

bool AskAll(netlink::Socket& nl, UdpPortHolder* ports, size_t count) {
    if (!nl.ok()) {
        posix::FailFromErrno();
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!Ask(nl, &ports[i])) return false;
    }
    return true;
}

// The inode of the socket on that port, or 0.
uint64_t InodeOf(uint16_t port_net) {
    UdpPortHolder p;
    p.port_net = port_net;
    netlink::Socket nl(NETLINK_SOCK_DIAG);
    return AskAll(nl, &p, 1) && p.held ? p.socket : 0;
}

// Whether the process has a descriptor of the socket "socket:[inode]".
bool HasSocket(const char* pid, const char* wanted) {
    char path[320];
    std::snprintf(path, sizeof path, "/proc/%.256s/fd", pid);
    DIR* fds = opendir(path);
    if (!fds) return false;
    bool found = false;
    while (const dirent* e = readdir(fds)) {
        char link[64];
        const ssize_t n = readlinkat(dirfd(fds), e->d_name, link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        if (std::strcmp(link, wanted) == 0) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

void ReadName(const char* pid, char* name, size_t size) {
    char path[320];
    std::snprintf(path, sizeof path, "/proc/%.256s/comm", pid);
    name[0] = '\0';
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = read(fd, name, size - 1);
    close(fd);
    size_t len = n > 0 ? static_cast<size_t>(n) : 0;
    while (len > 0 && name[len - 1] == '\n') --len;
    name[len] = '\0';
}

}  // namespace

bool OpenPortQuestions(PortQuestions** out) {
    auto* q = New<PortQuestions>();
    if (q && !q->socket.ok()) {
        Delete(q);
        q = nullptr;
    }
    *out = q;
    return q != nullptr;
}

void ClosePortQuestions(PortQuestions* q) {
    Delete(q);
}

bool RealFindUdpPortHolders(UdpPortHolder* ports, size_t count, PortQuestions* q) {
    if (q) {
        std::lock_guard<std::mutex> hold(q->one_at_a_time);
        return AskAll(q->socket, ports, count);
    }
    netlink::Socket nl(NETLINK_SOCK_DIAG);
    return AskAll(nl, ports, count);
}

bool NamesUdpPortHolders() {
    return true;
}

namespace {

constexpr uint64_t kAnyUser = ~uint64_t{0};

// "socket:[inode]", as a descriptor of that socket reads in /proc.
void SocketLink(uint64_t inode, char (&link)[40]) {
    std::snprintf(link, sizeof link, "socket:[%llu]", static_cast<unsigned long long>(inode));
}

// Whether the /proc entry is a process that user may run as: its entry belongs to the
// user, or to root (a process that may not be dumped shows root as its owner).
bool MayBeOf(int proc_fd, const char* entry, uint64_t user) {
    if (user == kAnyUser) return true;
    struct stat st {};
    if (fstatat(proc_fd, entry, &st, 0) != 0) return false;
    return st.st_uid == user || st.st_uid == 0;
}

// The process (its /proc entry's name, into pid of size 16) that has the socket,
// looked for among the processes of its user: another user's many descriptors cost
// nothing.
bool ProcessOf(uint64_t inode, char* pid, uint64_t user = kAnyUser) {
    char wanted[40];
    SocketLink(inode, wanted);
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (const dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9' || std::strlen(e->d_name) > 15) continue;
        if (!MayBeOf(dirfd(proc), e->d_name, user) || !HasSocket(e->d_name, wanted)) continue;
        std::strcpy(pid, e->d_name);
        found = true;
        break;
    }
    closedir(proc);
    return found;
}

// ProcessOf, through the process kept in q when it still has the socket. A socket
// whose process was out of reach is not looked for again: the walk would cost the
// same and find the same.
bool KnownProcessOf(uint64_t inode, uint64_t user, PortQuestions* q, char* pid) {
    char wanted[40];
    SocketLink(inode, wanted);
    if (q->known_socket == inode) {
        if (q->known_process[0] == '\0') return false;
        if (HasSocket(q->known_process, wanted)) {
            std::strcpy(pid, q->known_process);
            return true;
        }
    }
    q->known_socket = inode;
    q->known_process[0] = '\0';
    if (!ProcessOf(inode, pid, user)) return false;
    std::strcpy(q->known_process, pid);
    return true;
}

}  // namespace

bool ThisProcessHolds(uint64_t socket) {
    char wanted[40];
    SocketLink(socket, wanted);
    return HasSocket("self", wanted);
}

Answer OneProcessHolds(uint64_t first, uint64_t second, uint64_t first_holder, PortQuestions* q) {
    char pid[16];
    bool found = false;
    if (q) {
        std::lock_guard<std::mutex> hold(q->one_at_a_time);
        found = KnownProcessOf(first, first_holder, q, pid);
    } else {
        found = ProcessOf(first, pid, first_holder);
    }
    if (!found) return Answer::kUnknown;
    char wanted[40];
    SocketLink(second, wanted);
    return HasSocket(pid, wanted) ? Answer::kYes : Answer::kNo;
}

bool FindUdpPortProgram(uint16_t port_net, uint32_t* pid, char* name, size_t size) {
    const uint64_t inode = InodeOf(port_net);
    char process[16];
    if (inode == 0 || size == 0 || !ProcessOf(inode, process)) return false;
    *pid = static_cast<uint32_t>(std::strtoul(process, nullptr, 10));
    ReadName(process, name, size);
    return true;
}

}  // namespace nvx::os
