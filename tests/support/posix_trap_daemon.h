// A real trap daemon that holds a UDP port without sharing it (net-snmp's snmptrapd),
// started in the calling process's network namespace and killed by the destructor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "support/posix_program.h"

namespace nvx::test {

class TrapDaemon {
  public:
    // The daemon's path, or null when it is not installed.
    static const char* Path();
    // Starts it on port and waits (at most 5 s) until it holds the port.
    explicit TrapDaemon(uint16_t port);
    ~TrapDaemon();
    TrapDaemon(const TrapDaemon&) = delete;
    TrapDaemon& operator=(const TrapDaemon&) = delete;

    bool holds_port() const { return holds_; }
    pid_t pid() const { return program_ ? program_->pid() : -1; }

  private:
    std::unique_ptr<Program> program_;
    bool holds_ = false;
};

}  // namespace nvx::test
