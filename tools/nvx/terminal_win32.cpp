// The tool's system calls on Windows.
#include <winsock2.h>

#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <atomic>

#include "socket_wait.h"
#include "terminal.h"

namespace nvx::tool {
namespace {

std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        g_interrupted = true;
        return TRUE;
    }
    return FALSE;
}

}  // namespace

bool StdoutIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

bool StderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

void CatchInterrupt() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool InterruptRequested() {
    return g_interrupted.load();
}

void CatchReload() {}

bool TakeReloadRequest() {
    return false;
}

int WaitReadable(NVX_SOCKET s, int timeout_ms) {
    return WaitReadableWith<struct timeval>(s, timeout_ms);
}

void EnlargeReceiveBuffer(NVX_SOCKET s, int bytes) {
    NVX_setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

std::string RawSocketAdvice() {
    return "to allow ICMP probes, run nvx from an administrator's command prompt";
}

}  // namespace nvx::tool
