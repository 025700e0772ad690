// A helper binder process started by a test: commands go to its input, its output
// is read line by line with a time limit. It is killed when the object goes.
#pragma once

#include <sys/types.h>

#include <deque>
#include <string>
#include <vector>

namespace nvx::sptest {

class HelperProcess {
  public:
    // Runs the helper program with these arguments; ok() tells whether it started.
    explicit HelperProcess(const std::vector<std::string>& args);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool ok() const { return pid_ > 0; }
    // Sends the signal (SIGKILL: no chance to unbind; Windows terminates the process
    // whatever the signal) and waits at most timeout_ms for it to end. True when it did.
    bool Kill(int signal, int timeout_ms);
    bool Send(const std::string& command);
    // The next line starting with prefix, waiting at most timeout_ms; lines read on
    // the way are kept for later calls.
    bool Expect(const std::string& prefix, int timeout_ms, std::string* line);
    // Reads whatever output is there, waiting at most wait_ms, into the kept lines.
    void Pump(int wait_ms);
    // Takes out the kept lines that start with prefix.
    std::vector<std::string> Take(const std::string& prefix);

  private:
    bool ReadSome(int timeout_ms);

    pid_t pid_ = -1;
    void* process_ = nullptr;  // Windows: the process handle
    int to_child_ = -1;        // descriptors of the C runtime on Windows
    int from_child_ = -1;
    std::string partial_;
    std::deque<std::string> lines_;
};

}  // namespace nvx::sptest
