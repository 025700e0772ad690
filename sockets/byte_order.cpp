// Byte-order wrappers; they work before start-up.
#include "sockets/byte_order.h"

#include "nvx.h"

extern "C" NVX_API uint16_t NVX_htons(uint16_t v) {
    return nvx::HostToNet16(v);
}
extern "C" NVX_API uint16_t NVX_ntohs(uint16_t v) {
    return nvx::NetToHost16(v);
}
extern "C" NVX_API uint32_t NVX_htonl(uint32_t v) {
    return nvx::HostToNet32(v);
}
extern "C" NVX_API uint32_t NVX_ntohl(uint32_t v) {
    return nvx::NetToHost32(v);
}
