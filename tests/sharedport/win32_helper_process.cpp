// Helper processes on Windows: the program's standard input and output are pipes of
// this process, which alone are inherited.
#include "helper_process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "support/timing.h"

namespace nvx::sptest {
namespace {

// One command-line word, quoted as the C runtime's parser reads it back.
std::string Quoted(const std::string& word) {
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

// A pipe whose ends are descriptors of the C runtime, none of them inherited.
bool Pipe(int ends[2]) {
    return _pipe(ends, 65536, _O_BINARY | _O_NOINHERIT) == 0;
}

HANDLE Inheritable(int fd) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return h;
}

}  // namespace

HelperProcess::HelperProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (!Pipe(in)) return;
    if (!Pipe(out)) {
        _close(in[0]);
        _close(in[1]);
        return;
    }
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + Quoted(a);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(in[0]);
    startup.hStdOutput = Inheritable(out[1]);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    if (CreateProcessA(args.empty() ? nullptr : args[0].c_str(), line.data(), nullptr, nullptr,
                       TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        pid_ = static_cast<pid_t>(info.dwProcessId);
    }
    _close(in[0]);
    _close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
}

HelperProcess::~HelperProcess() {
    if (to_child_ >= 0) _close(to_child_);  // the helper ends when its input closes
    if (process_) {
        if (WaitForSingleObject(process_, 3000) != WAIT_OBJECT_0) {
            TerminateProcess(process_, 9);
            WaitForSingleObject(process_, 3000);
        }
        CloseHandle(process_);
    }
    if (from_child_ >= 0) _close(from_child_);
}

bool HelperProcess::Kill(int /*signal*/, int timeout_ms) {
    if (!process_ || !TerminateProcess(process_, 9)) return false;
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0)
        return false;
    CloseHandle(process_);
    process_ = nullptr;
    return true;
}

bool HelperProcess::Send(const std::string& command) {
    const std::string text = command + "\n";
    return _write(to_child_, text.data(), static_cast<unsigned>(text.size())) ==
           static_cast<int>(text.size());
}

bool HelperProcess::ReadSome(int timeout_ms) {
    // Anonymous pipes cannot be waited on: look every few milliseconds.
    const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(from_child_));
    const long long limit = timeout_ms < 0 ? 0 : timeout_ms;
    const test::Stopwatch clock;
    DWORD waiting = 0;
    for (;;) {
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return false;
        if (waiting > 0) break;
        if (clock.ElapsedMs() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    char buf[4096];
    const int n = _read(from_child_, buf, waiting < sizeof buf ? waiting : sizeof buf);
    if (n <= 0) return false;
    partial_.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
        // The child's standard output is in text mode: its lines end in "\r\n".
        const size_t len = nl > 0 && partial_[nl - 1] == '\r' ? nl - 1 : nl;
        lines_.push_back(partial_.substr(0, len));
        partial_.erase(0, nl + 1);
    }
    return true;
}

}  // namespace nvx::sptest
