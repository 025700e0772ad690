// What every subcommand shares: its invocation, exit statuses, one-line error reports
// and the library session it runs in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "args.h"

namespace nvx::tool {

inline constexpr int kExitOk = 0;      // everything asked for was done (every device up)
inline constexpr int kExitFailed = 1;  // ran, but something failed or did not answer
inline constexpr int kExitUsage = 2;   // bad usage: nothing was done
// nvx probe's further statuses, as fping's (its 2 and 4; usage stays at 2 here).
inline constexpr int kExitUnresolved = 3;     // a name did not resolve, an address was bad
inline constexpr int kExitSystem = 4;         // a probe could not run (no socket, no memory)
inline constexpr int kExitInterrupted = 130;  // Ctrl-C stopped the run (128 + SIGINT)

struct Invocation {
    std::string command;            // the subcommand's name
    std::vector<std::string> args;  // the words after it
    char** argv;                    // the process's own words, for hiding credentials
    int argc;
};

// "nvx COMMAND: message (see 'nvx COMMAND --help')" on stderr; kExitUsage.
int UsageError(const std::string& command, const std::string& message);
// "nvx COMMAND: message" on stderr; kExitUsage. For an argument that is well formed
// but names nothing (an unknown method), where the help would not help.
int BadArgument(const std::string& command, const std::string& message);
// "nvx COMMAND: message" on stderr; kExitFailed.
int Failure(const std::string& command, const std::string& message);
// "nvx COMMAND: message" on stderr, for a note that changes no exit status.
void Note(const std::string& command, const std::string& message);

// The --help option every subcommand offers; ParseCommandArgs answers it.
inline constexpr OptionSpec kHelpOption = {"help", 'h', nullptr, "show this help"};

// Parses the subcommand's words by its option table into *parsed. Nothing when the
// command goes on; else its exit status: kExitOk once --help has printed help_text
// and the options, or the usage error reported for words it does not accept.
std::optional<int> ParseCommandArgs(const Invocation& call, const std::vector<OptionSpec>& options,
                                    const char* help_text, ParsedArgs* parsed);

// Starts the library for the lifetime of the object and cleans up after it.
class LibrarySession {
  public:
    LibrarySession();
    ~LibrarySession();
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    bool started() const { return result_ == 0; }
    int result() const { return result_; }

  private:
    int result_;
};

// Reports that the library could not start; kExitFailed.
int StartFailure(const std::string& command, const LibrarySession& session);

// An error code of the library with its words (NVX_strerror), for messages:
// "socket error 111: Connection refused".
std::string SocketError(int code);

int RunProbe(const Invocation& call);
int RunResolve(const Invocation& call);
int RunMethod(const Invocation& call);
int RunListen(const Invocation& call);
int RunVersion(const Invocation& call);
int RunServe(const Invocation& call);  // in builds with the HTTP library only

}  // namespace nvx::tool
