/*
 * Forks a child whose exit status carries the body's result, and asks every 10 ms whether it has
 * ended.
 */
#include "support/posix_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace nvx::test {

int RunInChildProcess(const std::function<int()>& body, int timeout_ms) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    // Only the low eight bits reach the parent, so 256 reads as 0 and -1 as 255.
    if (pid == 0) _exit(body());
    const struct timespec slice { 0, 10 * 1000000 };
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        nanosleep(&slice, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool IsRoot() {
    return geteuid() == 0;
}

}  // namespace nvx::test
