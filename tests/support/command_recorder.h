// A command runner for tests: records the command lines the library would run on
// the host instead of carrying them out, through the platform's command-runner seam.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nvx::test {

// Installs itself as the command runner; the destructor restores the real one.
// One recorder at a time. Every command leaves the thread's last error at 7777, as
// a real runner may leave anything there.
class CommandRecorder {
  public:
    CommandRecorder();
    ~CommandRecorder();
    CommandRecorder(const CommandRecorder&) = delete;
    CommandRecorder& operator=(const CommandRecorder&) = delete;

    // Lines beginning with prefix report -1 (not carried out); all others 0.
    void FailLinesStartingWith(const std::string& prefix);
    // Each command takes this long, so that commands from two threads would overlap.
    void HoldEachFor(int ms);
    // Called before each line is recorded; whatever it returns that is not empty is
    // recorded first (for example "<send>" once a datagram is seen to have gone).
    void ObserveWith(std::function<std::string()> observer);
    // Appends an entry of the test's own (same lock as the lines).
    void Note(const std::string& entry);

    std::vector<std::string> entries() const;
    void Clear();
    // True when one command started while another was still running.
    bool overlapped() const;
    // Number of commands running right now.
    int running() const;
};

}  // namespace nvx::test
