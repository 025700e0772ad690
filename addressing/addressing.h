// addressing/: from a name or a text to a socket. The method table (method_table.h,
// its rows in method_rows.h), address texts classified once (address_token.h), socket
// addresses filled from them (fill_addr.h), the placeholder rule (placeholder.h), the
// host cache and its two stores (host_cache*.h, name_key.h), the name look-ups behind
// the DNSLookup switch and the back-off (name_lookup.cpp, address_lookup.h,
// name_backoff.h), the six one-call socket set-ups (socket_setup.cpp), and reaching a
// device over IPv4 or IPv6 (device_connect.cpp, happy_eyeballs.h).
//
// method_rows.h and placeholder.h are header-only: the nvx tool includes them too.
//
// Includes and calls: frame/, ipxudp/, traps/, sockets/. Tests: tests/addressing/.
#pragma once
