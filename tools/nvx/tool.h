// tools/nvx/: the nvx program, a user of the library like any other: it includes
// nvx.h, its own headers, and of the library's only the header-only method rows and
// placeholder rule (scripts/check-calls.sh holds it to that), and links the shared
// library. main.cpp dispatches to one cmd_*.cpp per command; command.h gives them
// their exit statuses and messages; args, output, address_list, address_range,
// probe_stats and prometheus_text do no library calls and are tested and fuzzed
// directly (nvx_tool_text); terminal_posix.cpp and terminal_win32.cpp are its only
// files with system headers.
//
// Tests: tests/tool/ (the built program run as a child process).
#pragma once
