// sharedport/: one UDP port received by several binders on one host. The binding and
// its ownership (binding.h), the datagrams binders exchange (messages.h), who holds a
// port (port_holders.h) and whose claims were refused (refusals.h), the owner's table
// of binders (client_table.h), the relay thread (relay_thread.h), the sockets it
// opens itself (udp.h), and the bindings still live at clean-up (live_bindings.h).
//
// Includes and calls: frame/, ipxudp/, traps/, sockets/, addressing/ (not probes/ or
// streams/, which share its floor). Tests: tests/sharedport/; its faults under load
// in tests/hardening/.
#pragma once
