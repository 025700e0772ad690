/*
 * Starts a program with its standard streams redirected and gathers what it writes. The
 * constructor makes the pipes or the terminal, forks and feeds the input; after that Pump does the
 * reading, and WaitFor and Finish call it in loops with bounded waits. A positive pid_ means there
 * is a child still to collect. Finish resets it, so that the destructor does not signal a process
 * id that may have been reused.
 */
#include "support/posix_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace nvx::test {
namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int* fd) {
    // The reset to -1 makes a second close do nothing.
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// A pseudo-terminal pair: the master in *master, the slave's path returned.
std::string OpenTerminal(int* master) {
    *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*master < 0) return "";
    if (grantpt(*master) != 0 || unlockpt(*master) != 0) {
        CloseFd(master);
        return "";
    }
    const char* name = ptsname(*master);
    return name ? name : "";
}

void ApplyEnvironment(const std::vector<std::string>& entries) {
    for (const std::string& e : entries) {
        // The split is at the first equals sign: "A=b=c" sets A to "b=c", and "A=" sets it to an
        // empty value.
        const size_t eq = e.find('=');
        if (eq == std::string::npos) {
            unsetenv(e.c_str());
        } else {
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
    }
}

// In the child: wires the descriptors and execs; never returns.
[[noreturn]] void ExecChild(const ProgramSpec& spec, int in_fd, int out_fd, int err_fd,
                            const std::string& terminal) {
    if (!terminal.empty()) {
        // A new session has no controlling terminal, so on Linux the open below can make the
        // pseudo-terminal the child's own.
        setsid();
        err_fd = open(terminal.c_str(), O_RDWR);
        if (err_fd < 0) _exit(126);
    }
    // The copies made by dup2 lack close-on-exec, so they survive execve while the original pipe
    // ends close.
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    ApplyEnvironment(spec.env);
    // This comes before execve, so a relative argv[0] is resolved from the new folder.
    if (!spec.working_dir.empty() && chdir(spec.working_dir.c_str()) != 0) _exit(126);
    // The streams are already redirected, so anything the hook writes to them lands in the
    // captured output.
    if (spec.before_exec && !spec.before_exec()) _exit(125);
    std::vector<char*> args;
    for (const std::string& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execve(args[0], args.data(), environ);
    // Reached only when execve fails. Status 127 thus differs from 126 for failed set-up and 125
    // for a refusing hook.
    _exit(127);
}

}  // namespace

Program::Program(const ProgramSpec& spec) {
    int in_pipe[2], out_pipe[2], err_pipe[2] = {-1, -1};
    if (spec.argv.empty() || pipe2(in_pipe, O_CLOEXEC) != 0) return;
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return;
    }
    std::string terminal;
    if (spec.stderr_on_terminal) {
        terminal = OpenTerminal(&err_fd_);
    } else if (pipe2(err_pipe, O_CLOEXEC) == 0) {
        err_fd_ = err_pipe[0];
    }
    pid_ = fork();
    if (pid_ == 0) ExecChild(spec, in_pipe[0], out_pipe[1], err_pipe[1], terminal);
    close(in_pipe[0]);
    // With this end still open in the parent, Pump would not see end of output after the child
    // exits.
    close(out_pipe[1]);
    if (err_pipe[1] >= 0) close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    // Small inputs fit in the pipe; the child reads them at its own pace.
    if (pid_ > 0 && !spec.stdin_text.empty()) {
        const ssize_t n = write(in_pipe[1], spec.stdin_text.data(), spec.stdin_text.size());
        (void)n;
    }
    // Gives the child end of file on its input, also when there was no text to send.
    close(in_pipe[1]);
    if (pid_ < 0) {
        CloseFd(&out_fd_);
        CloseFd(&err_fd_);
    }
}

Program::~Program() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    CloseFd(&out_fd_);
    CloseFd(&err_fd_);
}

bool Program::Pump(int timeout_ms) {
    // poll skips entries with a negative descriptor, so a stream that is already closed needs no
    // special case.
    struct pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    // A timeout or an interrupted poll is not the end of output; callers go on by their own
    // deadlines.
    if (poll(fds, 2, timeout_ms) <= 0) return true;
    int* const owned[2] = {&out_fd_, &err_fd_};
    std::string* const text[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // A hang-up counts as an event too: later rounds read what is left until a read gives no
        // more.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
            text[i]->append(buf, static_cast<size_t>(n));
        } else {
            CloseFd(owned[i]);  // end of output (a terminal reports EIO instead)
        }
    }
    return true;
}

bool Program::WaitFor(const std::function<bool(const std::string&, const std::string&)>& pred,
                      int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred(out_, err_)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // Each round waits at most 50 ms: if nothing arrives, 120 ms are spent as 50, 50 and about
        // 20.
        if (left <= 0 || !Pump(static_cast<int>(left < 50 ? left : 50))) break;
    }
    return pred(out_, err_);
}

void Program::Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

void Program::CloseOutput() {
    CloseFd(&out_fd_);
}

ProgramResult Program::Finish(int timeout_ms) {
    ProgramResult result;
    // A program that did not start, or was already finished, gives the default result with exit
    // code -1.
    if (pid_ <= 0) return result;
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    bool ended = false;
    while (!ended && Clock::now() < end) {
        // Output must be drained during the wait, or a child that fills a pipe would block and not
        // end.
        Pump(20);
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
    }
    if (!ended) {
        result.timed_out = true;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // What the child wrote before it ended is still in the pipes.
    for (int i = 0; i < 100 && Pump(10);) {
        // The limit of 100 rounds matters when a process the child started still holds a pipe
        // open, as end of output then does not come.
        if (out_fd_ < 0 && err_fd_ < 0) break;
        ++i;
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = out_;
    result.err = err_;
    return result;
}

ProgramResult RunProgram(const ProgramSpec& spec, int timeout_ms) {
    Program program(spec);
    return program.Finish(timeout_ms);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line end still counts: "a\r\n\nb" gives "a", an empty line and
        // "b".
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace nvx::test
