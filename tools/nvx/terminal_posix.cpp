// The tool's system calls on POSIX hosts.
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "socket_wait.h"
#include "terminal.h"

namespace nvx::tool {
namespace {

volatile sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
    g_interrupted = 1;
}

volatile sig_atomic_t g_reload = 0;

extern "C" void OnReload(int) {
    g_reload = 1;
}

// The program's own path, for a command the user can paste; a placeholder when the
// system does not say.
std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "/path/to/nvx";
    return std::string(path, static_cast<size_t>(n));
}

}  // namespace

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked call returns and the flag is seen
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested() {
    return g_interrupted != 0;
}

void CatchReload() {
    struct sigaction action {};
    action.sa_handler = OnReload;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

bool TakeReloadRequest() {
    if (g_reload == 0) return false;
    g_reload = 0;
    return true;
}

int WaitReadable(NVX_SOCKET s, int timeout_ms) {
    return WaitReadableWith<struct timeval>(s, timeout_ms);
}

void EnlargeReceiveBuffer(NVX_SOCKET s, int bytes) {
    if (NVX_setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) return;
    NVX_setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

std::string RawSocketAdvice() {
    return "to allow ICMP probes, run nvx as root, or give it the raw-socket capability: "
           "sudo setcap cap_net_raw+ep " +
           ProgramPath() +
           " (the nvx Debian package does so when installed, where the file system holds "
           "capabilities and setcap, from libcap2-bin, is installed)";
}

}  // namespace nvx::tool
