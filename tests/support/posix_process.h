// Running part of a test in a child process: for states that must not leak into the
// test process (namespaces, another user identity).
#pragma once

#include <functional>

namespace nvx::test {

// Forks, runs body in the child and exits with its result. Waits at most timeout_ms
// for the child (it is killed after that). The child's exit code, or -1 when it
// could not be started, was killed or ran out of time.
int RunInChildProcess(const std::function<int()>& body, int timeout_ms);

// True when the process runs as root (tests that need it skip otherwise).
bool IsRoot();

}  // namespace nvx::test
