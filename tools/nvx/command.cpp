#include "command.h"

#include <cstdio>

#include "nvx.h"

namespace nvx::tool {
namespace {

void Line(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

int UsageError(const std::string& command, const std::string& message) {
    Line("nvx " + command + ": " + message + " (see 'nvx " + command + " --help')");
    return kExitUsage;
}

int BadArgument(const std::string& command, const std::string& message) {
    Line("nvx " + command + ": " + message);
    return kExitUsage;
}

int Failure(const std::string& command, const std::string& message) {
    Line("nvx " + command + ": " + message);
    return kExitFailed;
}

void Note(const std::string& command, const std::string& message) {
    Line("nvx " + command + ": " + message);
}

std::optional<int> ParseCommandArgs(const Invocation& call, const std::vector<OptionSpec>& options,
                                    const char* help_text, ParsedArgs* parsed) {
    std::string error;
    if (!ParseArgs(options, call.args, parsed, &error)) return UsageError(call.command, error);
    if (parsed->Has("help")) {
        std::printf("%s%s", help_text, OptionsHelp(options).c_str());
        return kExitOk;
    }
    return std::nullopt;
}

LibrarySession::LibrarySession() : result_(NVX_startup()) {}

LibrarySession::~LibrarySession() {
    if (result_ == 0) NVX_cleanup();
}

int StartFailure(const std::string& command, const LibrarySession& session) {
    return Failure(command,
                   "the nvx library could not start (" + SocketError(session.result()) + ")");
}

std::string SocketError(int code) {
    return "socket error " + std::to_string(code) + ": " + NVX_strerror(code);
}

}  // namespace nvx::tool
