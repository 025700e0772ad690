// Running the built nvx program in tests.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/posix_program.h"

namespace nvx::test {

inline const char* ToolPath() {
    return NVX_TOOL_PATH;
}

// Skips the current test when the build has no tool.
#define NVX_REQUIRE_TOOL()                                                   \
    do {                                                                     \
        if (std::string(::nvx::test::ToolPath()).empty())                    \
            GTEST_SKIP() << "the tool is not built (NVX_BUILD_TOOL is off)"; \
    } while (0)

// The spec of a run of the tool with the given words after "nvx".
inline ProgramSpec ToolSpec(const std::vector<std::string>& args) {
    ProgramSpec spec;
    spec.argv.push_back(ToolPath());
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    return spec;
}

inline ProgramResult RunTool(const std::vector<std::string>& args, int timeout_ms = 30000) {
    return RunProgram(ToolSpec(args), timeout_ms);
}

}  // namespace nvx::test
