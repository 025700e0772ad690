// What a test needs to know about the host it runs on, beyond the platform contract.
#pragma once

namespace nvx::test {

// True when the Windows build runs under Wine, which maps Winsock onto the Linux
// kernel and so differs from Windows in a few places; a test that cannot mean
// anything there skips with the reason. Always false on POSIX hosts.
bool RunningUnderWine();

}  // namespace nvx::test
