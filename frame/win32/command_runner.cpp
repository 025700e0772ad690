// Runs arp and route from the system directory, detached, and waits for them.
//
// The program is never looked up in the current directory or along PATH, where a
// planted arp.exe would run with the caller's rights: only the two programs the
// library needs are run, by their full path in the system directory.
#include <cstdio>
#include <cstring>

#include "frame/alloc.h"
#include "frame/seam_store.h"
#include "frame/win32/winsys.h"

namespace nvx::os::win32 {
namespace {

constexpr const char* kPrograms[] = {"arp", "route"};

// The first word of the line when it names one of the programs, else null.
const char* ProgramOf(const char* line) {
    const size_t word = std::strcspn(line, " \t");
    for (const char* program : kPrograms) {
        if (word == std::strlen(program) && _strnicmp(line, program, word) == 0) return program;
    }
    return nullptr;
}

// "<system directory>\<program>.exe" into path; false when it does not fit.
bool SystemProgramPath(const char* program, char* path, size_t size) {
    char dir[MAX_PATH + 1];
    const UINT len = GetSystemDirectoryA(dir, sizeof(dir));
    if (len == 0 || len >= sizeof(dir)) return false;
    const int written = std::snprintf(path, size, "%s\\%s.exe", dir, program);
    return written > 0 && static_cast<size_t>(written) < size;
}

}  // namespace

int RealRunCommand(const char* command_line) {
    if (!command_line) return -1;
    const char* program = ProgramOf(command_line);
    char path[2 * MAX_PATH];
    if (!program || !SystemProgramPath(program, path, sizeof(path))) return -1;

    // CreateProcessA may write into the command line: hand it a copy.
    char* line = DuplicateText(command_line);
    if (!line) return -1;
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessA(path, line, nullptr, nullptr, FALSE, DETACHED_PROCESS,
                                        nullptr, nullptr, &startup, &process);
    Release(line);
    if (!started) return -1;
    const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended ? 0 : -1;
}

}  // namespace nvx::os::win32

namespace nvx::os {

int RunCommand(const char* command_line) {
    const CommandRunnerFn fn = seams::CommandRunner();
    return fn ? fn(command_line) : win32::RealRunCommand(command_line);
}

}  // namespace nvx::os
