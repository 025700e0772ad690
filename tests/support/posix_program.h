// Running a program (a built tool, a compiler, cmake) as a child process with its
// output captured, every wait bounded (Linux and other POSIX hosts).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace nvx::test {

struct ProgramSpec {
    std::vector<std::string> argv;  // argv[0] is the program's path (never looked up)
    // Environment entries set ("NAME=value") or removed ("NAME") for the child only.
    std::vector<std::string> env;
    std::string stdin_text;           // written to the child's input, which is then closed
    bool stderr_on_terminal = false;  // stderr (alone) is a pseudo-terminal
    std::string working_dir;          // empty: the test's own
    // Runs in the child just before exec (enter a namespace, drop privileges); a
    // false result ends the child with status 125.
    std::function<bool()> before_exec;
};

struct ProgramResult {
    int exit_code = -1;      // -1 when killed by a signal or not started
    int signal = 0;          // the signal that ended it, else 0
    bool timed_out = false;  // killed after the time limit
    std::string out, err;
};

// A running child whose output is read as it comes.
class Program {
  public:
    explicit Program(const ProgramSpec& spec);
    ~Program();  // kills a child that is still running
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Reads output until pred(out, err) holds or timeout_ms passes; pred's last value.
    bool WaitFor(const std::function<bool(const std::string&, const std::string&)>& pred,
                 int timeout_ms);
    void Signal(int sig);
    // Closes the reading end of the child's standard output, as a reader that stops
    // reading does (the child's next write fails).
    void CloseOutput();
    // Waits at most timeout_ms for the end (then kills it), collecting all output.
    ProgramResult Finish(int timeout_ms);
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    bool Pump(int timeout_ms);  // false once both outputs are closed
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
};

// A spec with only the program and its words.
inline ProgramSpec Command(std::vector<std::string> argv) {
    ProgramSpec spec;
    spec.argv = std::move(argv);
    return spec;
}

// Runs the program to its end, at most timeout_ms.
ProgramResult RunProgram(const ProgramSpec& spec, int timeout_ms);

// The lines of a text, without their line ends ("\r\n" or "\n").
std::vector<std::string> Lines(const std::string& text);

}  // namespace nvx::test
