// What a test needs to know about the host it runs on, beyond the platform contract.
#pragma once

namespace nvx::test {

// True when the Windows build runs under Wine, which maps Winsock onto the Linux
// kernel and so differs from Windows in a few places; a test that cannot mean
// anything there skips with the reason. Always false on POSIX hosts.
bool RunningUnderWine();

// True when the host answers echo requests to its loopback addresses (Linux can be
// told not to: net.ipv4.icmp_echo_ignore_all, read only here). Windows always does.
bool LoopbackAnswersEcho();

}  // namespace nvx::test
