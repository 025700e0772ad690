// frame/: the ground floor. What every other floor stands on: the library-wide state
// (library.h: the start-up count, the library lock, the registry switches, which
// families the host supports), the portability layer (portability.h: threads, locks,
// sleep, ticks, bounded text), the small text helpers (text.h), the numbers of the
// socket layer (socket_numbers.h, error_codes.h), the socket address records
// (sockaddr16.h, net_address.h), the only way library code allocates (alloc.h), the
// key/value store and its flush (kvstore*.h), the test seams' store (seam_store.h).
//
// frame/platform.h is the contract with the operating system (namespace nvx::os);
// frame/posix/ and frame/win32/ implement it, with the same file names where both
// implement the same part, and are the only folders with system headers or platform
// #if's. Everything else here is portable.
//
// Includes: only frame/ itself (a platform folder only from its own platform folder).
// Tests: tests/frame/ (portable parts) and tests/platform/ (the contract on each
// platform); tests/win32/ holds what only Windows has.
#pragma once
