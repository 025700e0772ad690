// Descriptor-set operations on the count-and-array layout; they work before start-up.
// Sets keep insertion order and may hold a socket twice, as Winsock's do.
#include "nvx.h"

namespace {

// A count beyond the array (a set never zeroed) is treated as a full set.
uint32_t UsedEntries(const NVX_fd_set* set) {
    return set->fd_count < NVX_FD_SETSIZE ? set->fd_count : NVX_FD_SETSIZE;
}

}  // namespace

extern "C" NVX_API void NVX_FD_ZERO(NVX_fd_set* set) {
    if (set) set->fd_count = 0;
}

extern "C" NVX_API void NVX_FD_SET(NVX_SOCKET s, NVX_fd_set* set) {
    if (!set || set->fd_count >= NVX_FD_SETSIZE) return;
    set->fd_array[set->fd_count++] = s;
}

extern "C" NVX_API void NVX_FD_CLR(NVX_SOCKET s, NVX_fd_set* set) {
    if (!set) return;
    const uint32_t used = UsedEntries(set);
    for (uint32_t i = 0; i < used; ++i) {
        if (set->fd_array[i] != s) continue;
        for (uint32_t j = i + 1; j < used; ++j) set->fd_array[j - 1] = set->fd_array[j];
        set->fd_count = used - 1;
        return;
    }
}

extern "C" NVX_API int NVX_FD_ISSET(NVX_SOCKET s, NVX_fd_set* set) {
    if (!set) return 0;
    const uint32_t used = UsedEntries(set);
    for (uint32_t i = 0; i < used; ++i) {
        if (set->fd_array[i] == s) return 1;
    }
    return 0;
}
