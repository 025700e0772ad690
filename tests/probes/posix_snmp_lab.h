// The system's own snmpd for the probe tests, run with a throw-away configuration
// inside a network namespace the test made for itself, where port 161 of 127.0.0.1
// is free; and the scripted agent beside it.
#pragma once

#include <sys/types.h>

#include <string>

#include "snmp_agent.h"

namespace nvx::test {

inline constexpr char kSnmpdProgram[] = "/usr/sbin/snmpd";

// The system's snmpd on 127.0.0.1:161 (and, asked, on [::1]:161 too) with read
// community "public", its
// configuration, state and log in a temporary folder; stopped by the destructor
// and killed with its starter should that die first.
class Snmpd {
  public:
    explicit Snmpd(bool ipv6 = false);
    ~Snmpd();
    Snmpd(const Snmpd&) = delete;
    Snmpd& operator=(const Snmpd&) = delete;
    // Why it is not serving, or "".
    const std::string& error() const { return error_; }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace nvx::test
