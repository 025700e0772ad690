// nvx version: the tool's own version and the version of the library it runs with.
#include <cstdio>

#include "args.h"
#include "command.h"
#include "nvx.h"
#include "output.h"

#ifndef NVX_TOOL_VERSION
#error "the build names the tool's version"
#endif

namespace nvx::tool {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"json", 0, nullptr, "one JSON object instead of text"},
    kHelpOption,
};

constexpr const char* kHelp =
    "usage: nvx version\n"
    "\n"
    "Shows the version of this program and of the nvx library it runs with.\n"
    "\n"
    "Options:\n";

}  // namespace

// No LibrarySession is opened here, so this command does not call NVX_startup and cannot end in
// StartFailure.
int RunVersion(const Invocation& call) {
    ParsedArgs parsed;
    if (const auto done = ParseCommandArgs(call, kOptions, kHelp, &parsed)) return *done;
    if (!parsed.positionals.empty()) return UsageError(call.command, "takes no arguments");
    // The first field tells the library the size of the record and must be set before the call;
    // the rest start at zero.
    NVX_VersionRecord record{sizeof(NVX_VersionRecord), 0, 0, 0, 0};
    // Success is 1 here, unlike NVX_startup and NVX_HostCacheRetrieval, where it is 0.
    if (NVX_Version(&record) != 1) return Failure(call.command, "the library gave no version");
    // Major 2, minor 5 and release 1 give "2.5.1"; the build number is kept apart.
    const std::string library = std::to_string(record.major) + "." + std::to_string(record.minor) +
                                "." + std::to_string(record.release);
    if (parsed.Has("json")) {
        JsonObject object;
        // The int64_t braces pick the integer overload of Add, so build is written unquoted, and
        // they reject a narrowing conversion at compile time.
        object.Add("tool", NVX_TOOL_VERSION)
            .Add("library", library)
            .Add("build", int64_t{record.build});
        std::printf("%s\n", object.Text().c_str());
    } else {
        std::printf("nvx %s\nlibrary %s (build %u)\n", NVX_TOOL_VERSION, library.c_str(),
                    static_cast<unsigned>(record.build));
    }
    return kExitOk;
}

}  // namespace nvx::tool
