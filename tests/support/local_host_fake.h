// Pins what the local host's name resolves to, through the raw host look-up seam,
// so that the library's "local address" is one the test chose.
#pragma once

#include <cstdint>

#include "frame/platform.h"
#include "sockets/inet_text.h"
#include "support/host_record.h"

namespace nvx::test {

class LocalHostFake {
  public:
    // Every name resolves to the dotted address; with null, no name resolves.
    explicit LocalHostFake(const char* dotted) {
        if (dotted) Addr() = ParseInetAddr(dotted);
        os::seams::SetHostByName(dotted ? Answer : NoAnswer);
    }
    ~LocalHostFake() { os::seams::SetHostByName(nullptr); }
    LocalHostFake(const LocalHostFake&) = delete;
    LocalHostFake& operator=(const LocalHostFake&) = delete;

  private:
    static uint32_t& Addr() {
        static uint32_t addr_net = 0;
        return addr_net;
    }
    static struct hostent* NoAnswer(const char*) { return nullptr; }
    static struct hostent* Answer(const char*) {
        HostRecordSpec spec;
        spec.name = "fake-local-host";
        spec.addr = reinterpret_cast<const unsigned char*>(&Addr());
        return ThreadHostRecordFrom(spec);
    }
};

}  // namespace nvx::test
