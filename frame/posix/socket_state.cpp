// A short list under a lock: few sockets carry a mark at any time, and the lists are
// only read on rare paths (a pending connect, a receive of 0, a failed send) or
// skipped whole when empty.
#include "frame/posix/socket_state.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "frame/alloc.h"

namespace nvx::os::posix {
namespace {

struct Entry {
    int fd;
    uint8_t marks;
};

std::mutex g_mutex;
Entry* g_entries = nullptr;  // guarded by g_mutex
size_t g_used = 0;           // guarded by g_mutex
size_t g_capacity = 0;       // guarded by g_mutex
std::atomic<size_t> g_marked{0};

Entry* Find(int fd) {
    for (size_t i = 0; i < g_used; ++i) {
        if (g_entries[i].fd == fd) return &g_entries[i];
    }
    return nullptr;
}

// Room for one more entry; false when memory ran out (the mark is then not kept, and
// the socket behaves as the kernel reports it).
bool Reserve() {
    if (g_used < g_capacity) return true;
    size_t capacity = g_capacity ? g_capacity * 2 : 16;
    auto* grown = static_cast<Entry*>(Allocate(capacity * sizeof(Entry)));
    if (!grown) return false;
    if (g_used) std::memcpy(grown, g_entries, g_used * sizeof(Entry));
    Release(g_entries);
    g_entries = grown;
    g_capacity = capacity;
    return true;
}

void Erase(Entry* e) {
    *e = g_entries[--g_used];
    g_marked.store(g_used, std::memory_order_release);
}

}  // namespace

void AddMark(int fd, uint8_t marks) {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (Entry* e = Find(fd)) {
        e->marks = static_cast<uint8_t>(e->marks | marks);
        return;
    }
    if (!Reserve()) return;
    g_entries[g_used++] = Entry{fd, marks};
    g_marked.store(g_used, std::memory_order_release);
}

void RemoveMark(int fd, uint8_t marks) {
    if (g_marked.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> hold(g_mutex);
    Entry* e = Find(fd);
    if (!e) return;
    e->marks = static_cast<uint8_t>(e->marks & ~marks);
    if (e->marks == 0) Erase(e);
}

uint8_t MarksOf(int fd) {
    if (g_marked.load(std::memory_order_acquire) == 0) return 0;
    std::lock_guard<std::mutex> hold(g_mutex);
    Entry* e = Find(fd);
    return e ? e->marks : 0;
}

void ForgetSocket(int fd) {
    RemoveMark(fd, 0xFF);
}

}  // namespace nvx::os::posix
