// Helper processes for the POSIX store tests: a child that holds a file locked the
// way another opener would. Every wait here is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace kvtest {

// Waits for a child to end, killing it after timeout_ms. Its exit status, or -1.
inline int WaitChild(pid_t pid, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(5000);
    }
}

// Another process holding a file with an exclusive flock, as a second opener with
// "deny read and write" would, until released or for at most hold_ms.
class LockHolder {
  public:
    LockHolder(const std::string& path, int hold_ms) {
        int ready[2], release[2];
        if (pipe(ready) != 0) return;
        if (pipe(release) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'L' : 'E';
            (void)!write(ready[1], &ok, 1);
            struct pollfd p = {release[0], POLLIN, 0};
            poll(&p, 1, hold_ms);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char c = 0;
        struct pollfd p = {ready[0], POLLIN, 0};
        if (pid_ > 0 && poll(&p, 1, 5000) == 1 && read(ready[0], &c, 1) == 1) locked_ = c == 'L';
        close(ready[0]);
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return locked_; }

    void Release() {
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (pid_ > 0) WaitChild(pid_, 5000);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

}  // namespace kvtest
