// ipxudp/: IPX datagram sockets carried over IPv4 UDP, for hosts without IPX. While
// its setting is on, a family-6 socket is a UDP socket the layer remembers
// (ipx_table.h); the socket wrappers of sockets/ hand such sockets to the layer
// (ipx_layer.h), which adds and strips the 30-byte IPX header (ipx_header.h) and maps
// IPX addresses onto UDP ones (ipx_address.h).
//
// Includes and calls: frame/ only. Tests: tests/ipxudp/.
#pragma once
