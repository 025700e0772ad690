/*
 * Runs a helper program with its standard input and output on pipes, so that a test can send it
 * command lines and collect its replies. The constructor spawns it, ReadSome turns its output into
 * whole lines, and either Kill or the destructor reaps it. A pid of -1 means there is no child
 * left to signal or wait for.
 */
#include "helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/timing.h"

extern char** environ;

namespace nvx::sptest {

HelperProcess::HelperProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of this and later helpers. An inherited copy
    // of the write end would stop the helper from seeing its input close.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
}

HelperProcess::~HelperProcess() {
    if (to_child_ >= 0) close(to_child_);  // the helper ends when its input closes
    if (pid_ > 0) {
        int status = 0;
        const test::Stopwatch clock;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            // A helper that has not exited after 3 seconds is killed, and the blocking wait then
            // reaps it.
            if (clock.ElapsedMs() > 3000) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(10000);
        }
    }
    if (from_child_ >= 0) close(from_child_);
}

bool HelperProcess::Kill(int signal, int timeout_ms) {
    if (pid_ <= 0 || kill(pid_, signal) != 0) return false;
    int status = 0;
    const test::Stopwatch clock;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (clock.ElapsedMs() > timeout_ms) return false;
        usleep(5000);
    }
    // The pid may be reused once reaped, so it is forgotten here. After a timeout it is kept, and
    // the destructor still does the reaping.
    pid_ = -1;
    return true;
}

bool HelperProcess::Send(const std::string& command) {
    std::string line = command + "\n";
    return write(to_child_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

bool HelperProcess::ReadSome(int timeout_ms) {
    pollfd p{from_child_, POLLIN, 0};
    // A negative timeout would make poll wait without limit, so it is treated as zero.
    if (poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms) != 1) return false;
    char buf[4096];
    ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) return false;
    partial_.append(buf, static_cast<size_t>(n));
    // Reads need not end at a line break: "ab\ncd" queues "ab" and keeps "cd" for the next call. A
    // true result therefore means that bytes came, not that a line is complete.
    for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back(partial_.substr(0, nl));
        partial_.erase(0, nl + 1);
    }
    return true;
}

}  // namespace nvx::sptest
