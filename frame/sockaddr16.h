// The 16-byte socket address as the library lays it out, read and written by offset
// so that portable code needs no platform record: family (host order) at 0; IPv4:
// port at 2, address at 4; IPX: network at 2, node at 6, socket number at 12.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/socket_numbers.h"

struct sockaddr;  // the platform's record, declared at global scope whatever comes first

namespace nvx {

struct SockAddr16 {
    uint8_t bytes[16] = {};

    // An IPv4 address with its port, both in network byte order, in one step.
    static SockAddr16 Ipv4(uint32_t addr_net, uint16_t port_net) {
        SockAddr16 a;
        a.set_family(kFamilyIpv4);
        a.set_addr_net(addr_net);
        a.set_port_net(port_net);
        return a;
    }

    uint16_t family() const {
        uint16_t f;
        std::memcpy(&f, bytes, 2);
        return f;
    }
    void set_family(uint16_t f) { std::memcpy(bytes, &f, 2); }
    // IPv4 port and address, both kept in network byte order.
    uint16_t port_net() const { return Get16(2); }
    void set_port_net(uint16_t p) { Set16(2, p); }
    uint32_t addr_net() const {
        uint32_t a;
        std::memcpy(&a, bytes + 4, 4);
        return a;
    }
    void set_addr_net(uint32_t a) { std::memcpy(bytes + 4, &a, 4); }
    uint8_t* ipx_network() { return bytes + 2; }
    uint8_t* ipx_node() { return bytes + 6; }
    uint16_t ipx_socket_net() const { return Get16(12); }
    void set_ipx_socket_net(uint16_t s) { Set16(12, s); }

    struct sockaddr* sa() {
        return reinterpret_cast<struct sockaddr*>(bytes);
    }
    const struct sockaddr* sa() const { return reinterpret_cast<const struct sockaddr*>(bytes); }

  private:
    uint16_t Get16(int off) const {
        uint16_t v;
        std::memcpy(&v, bytes + off, 2);
        return v;
    }
    void Set16(int off, uint16_t v) { std::memcpy(bytes + off, &v, 2); }
};
static_assert(sizeof(SockAddr16) == 16);

}  // namespace nvx
