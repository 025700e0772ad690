// What every subcommand shares: its invocation, exit statuses, one-line error reports
// and the library session it runs in.
#pragma once

#include <string>
#include <vector>

namespace nvx::tool {

inline constexpr int kExitOk = 0;      // everything asked for was done (every device up)
inline constexpr int kExitFailed = 1;  // ran, but something failed or did not answer
inline constexpr int kExitUsage = 2;   // bad usage: nothing was done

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

int RunProbe(const Invocation& call);
int RunResolve(const Invocation& call);
int RunMethod(const Invocation& call);
int RunListen(const Invocation& call);
int RunVersion(const Invocation& call);

}  // namespace nvx::tool
