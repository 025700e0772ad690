/*
 * Builds network namespaces by running the ip program, and runs test code inside them. A namespace
 * is a property of a thread, so the caller itself is never moved: RunInNetns and RunInNewNetns
 * fork a child that enters first and then runs the body, while OpenInNetns uses a thread that ends
 * straight after the call. The child answers through its exit status, and through a pipe when it
 * could not enter. Reading that pipe and waiting for the child share one deadline.
 */
#include "support/posix_netns.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace nvx::test {
namespace {

constexpr int kIpTimeoutMs = 10000;
// The exit status by which a child says it could not enter its namespace. A body that itself exits
// with 77 would be taken for a skip.
constexpr int kSkipExitCode = 77;

int64_t NowMs() {
    timespec ts{};
    // The monotonic clock keeps a change of the wall clock from stretching or cutting short a
    // deadline.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char* IpProgram() {
    static const char* const kCandidates[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
    for (const char* path : kCandidates) {
        if (access(path, X_OK) == 0) return path;
    }
    return nullptr;
}

// Waits for pid until the deadline, then kills it. Its wait status, or -1 on overrun.
int WaitChild(pid_t pid, int64_t deadline_ms) {
    for (;;) {
        int status = 0;
        // The status is asked for before the time is checked, so a child that has already ended is
        // collected normally even when the deadline has passed.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
        if (NowMs() >= deadline_ms) {
            kill(pid, SIGKILL);
            // Collects the killed child so that no zombie stays behind; SIGKILL cannot be caught
            // or ignored.
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
}

// Reads fd until end of file or the deadline.
void ReadAll(int fd, int64_t deadline_ms, std::string* out) {
    char buf[4096];
    for (;;) {
        // The time left is worked out anew each round, so interruptions and small reads do not
        // extend the total wait. The function does not tell end of file from overrun; callers
        // learn that from WaitChild with the same deadline.
        const int64_t left = deadline_ms - NowMs();
        if (left <= 0) return;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (out) out->append(buf, static_cast<size_t>(n));
    }
}

std::atomic<int> g_netns_counter{0};

bool WriteFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The text must go out in a single write: the kernel does not accept an id map in pieces.
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Enters a new network namespace; without root, inside a new user namespace in
// which the caller is root. Empty, or why it could not.
std::string EnterNewNetns() {
    if (unshare(CLONE_NEWNET) == 0) return "";
    // Kept before later calls overwrite errno, so that the message can give both reasons.
    const int first_error = errno;
    // The ids must be read before the second unshare: inside a user namespace without a mapping,
    // these calls return the overflow id instead.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // The kernel refuses CLONE_NEWUSER to a process with several threads. A forked child has just
    // the one that called fork, whatever the parent was running.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return std::string("cannot make a network namespace: ") + std::strerror(first_error) +
               "; no unprivileged user namespace either: " + std::strerror(errno);
    }
    // The order matters: without privilege, the kernel takes gid_map only after setgroups has been
    // denied. For user 1000 the uid line is "0 1000 1", which maps one id and makes that user root
    // inside.
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return "cannot map the user into the new user namespace";
    }
    return "";
}

// Runs body in the child, reporting through the exit status and report_fd.
[[noreturn]] void ChildMain(const std::function<std::string()>& enter,
                            const std::function<void()>& body, int report_fd) {
    const std::string why = enter();
    if (!why.empty()) {
        ssize_t ignored = write(report_fd, why.data(), why.size());
        (void)ignored;
        // _exit skips the exit handlers and static destructors that the child inherited from the
        // test process.
        _exit(kSkipExitCode);
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const ::testing::TestResult* result = info ? info->result() : nullptr;
    // If the parent had recorded two parts before the fork, the loop below starts at index 2.
    const int before = result ? result->total_part_count() : 0;
    body();
    // Only failures the body added count: the parent's earlier ones came along.
    bool failed = !result && ::testing::Test::HasFailure();
    for (int i = before; result && i < result->total_part_count(); ++i) {
        failed = failed || result->GetTestPartResult(i).failed();
    }
    // _exit does not flush stdio, so buffered failure messages would be lost without this.
    std::fflush(nullptr);
    _exit(failed ? 1 : 0);
}

ChildResult RunInChild(const std::function<std::string()>& enter, const std::function<void()>& body,
                       int timeout_ms) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {ChildOutcome::kFailed, "pipe failed"};
    // Text still buffered here would be copied by fork and printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {ChildOutcome::kFailed, "fork failed"};
    }
    if (pid == 0) {
        close(fds[0]);
        ChildMain(enter, body, fds[1]);
    }
    // While the parent kept its own write end, the read below could not reach end of file.
    close(fds[1]);
    const int64_t deadline = NowMs() + timeout_ms;
    std::string report;
    // The child holds the write end until it exits, so this read lasts about as long as the body
    // runs.
    ReadAll(fds[0], deadline, &report);
    close(fds[0]);
    const int status = WaitChild(pid, deadline);
    if (status == -1) return {ChildOutcome::kTimedOut, "child overran its time and was killed"};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipExitCode) {
        return {ChildOutcome::kSkipped, report};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {ChildOutcome::kPassed, ""};
    if (WIFSIGNALED(status)) {
        return {ChildOutcome::kFailed,
                std::string("child died of signal ") + std::to_string(WTERMSIG(status))};
    }
    return {ChildOutcome::kFailed, "child reported failures (see above)"};
}

int EnterNamedNetns(const std::string& name) {
    const std::string path = "/run/netns/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Moves the calling thread alone, so this must run in a forked child or on a thread of its
    // own.
    const int r = setns(fd, CLONE_NEWNET);
    close(fd);
    return r;
}

}  // namespace

std::string NamedNetnsUnavailable() {
    if (geteuid() != 0) return "named network namespaces need root";
    if (!IpProgram()) return "iproute2 (the ip program) is not installed";
    return "";
}

bool HaveIpProgram() {
    return IpProgram() != nullptr;
}

int RunIp(const std::vector<std::string>& args, std::string* out) {
    const char* program = IpProgram();
    if (!program) return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ip"));
    // The pointers lead into args, which must stay unchanged until the spawn is done.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // This is the whole environment ip gets, so its messages do not vary with the tester's locale.
    char lc_all[] = "LC_ALL=C";
    char* envp[] = {lc_all, nullptr};

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 lacks close-on-exec, so ip keeps its standard output while the
    // original pipe ends close. Its standard error stays that of the test.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }
    const int64_t deadline = NowMs() + kIpTimeoutMs;
    std::string output;
    // Output is read before the wait, because ip would block on a full pipe that nobody empties.
    ReadAll(fds[0], deadline, &output);
    close(fds[0]);
    const int status = WaitChild(pid, deadline);
    if (out) *out = output;
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::unique_ptr<Netns> Netns::Create(const std::string& tag) {
    if (!NamedNetnsUnavailable().empty()) return nullptr;
    // The process id and the counter keep names apart: tag "a" in process 4321 gives nvx-a-4321-0,
    // and the next call with that tag may give nvx-a-4321-1.
    const std::string name = "nvx-" + tag + "-" + std::to_string(getpid()) + "-" +
                             std::to_string(g_netns_counter.fetch_add(1));
    if (RunIp({"netns", "add", name}) != 0) return nullptr;
    return std::unique_ptr<Netns>(new Netns(name));
}

Netns::~Netns() {
    RunIp({"netns", "delete", name_});
}

int Netns::Ip(const std::vector<std::string>& args, std::string* out) const {
    std::vector<std::string> full = {"-n", name_};
    full.insert(full.end(), args.begin(), args.end());
    return RunIp(full, out);
}

bool Netns::IpOk(const std::vector<std::string>& args) const {
    const int status = Ip(args);
    std::string line;
    for (const std::string& a : args) line += " " + a;
    // The expectation is non-fatal, so the caller still has to act on the returned value.
    EXPECT_EQ(status, 0) << "ip -n " << name_ << line;
    return status == 0;
}

bool AddVethPair(const Netns& a, const std::string& a_if, const Netns& b, const std::string& b_if,
                 const std::string& b_mac) {
    // Made inside a with its peer placed straight into b: neither end ever
    // appears in the calling process's namespace.
    if (!a.IpOk({"link", "add", a_if, "type", "veth", "peer", "name", b_if, "netns", b.name()})) {
        return false;
    }
    // The address is set while both ends are still down, so no traffic leaves with the one the
    // kernel chose.
    if (!b_mac.empty() && !b.IpOk({"link", "set", b_if, "address", b_mac})) return false;
    return a.IpOk({"link", "set", a_if, "up"}) && b.IpOk({"link", "set", b_if, "up"});
}

ChildResult RunInNetns(const Netns& ns, const std::function<void()>& body, int timeout_ms) {
    const std::string name = ns.name();
    auto enter = [name]() -> std::string {
        return EnterNamedNetns(name) == 0 ? "" : "cannot enter namespace " + name;
    };
    return RunInChild(enter, body, timeout_ms);
}

ChildResult RunInNewNetns(const std::function<void()>& body, int timeout_ms) {
    return RunInChild(EnterNewNetns, body, timeout_ms);
}

int OpenInNetns(const Netns& ns, const std::function<int()>& open_fn) {
    int result = -1;
    // Threads share the descriptor table, so a descriptor opened by the worker stays usable after
    // it ends.
    std::thread worker([&] {
        if (EnterNamedNetns(ns.name()) == 0) result = open_fn();
    });
    // The join must come before result is read, as the worker writes it without a lock.
    worker.join();
    return result;
}

}  // namespace nvx::test
