// Pins what the local host's name resolves to, through the raw host look-up seam,
// so that the library's "local address" is one the test chose. Linux tests only.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "frame/platform.h"

namespace nvx::test {

class LocalHostFake {
  public:
    // Every name resolves to the dotted address; with null, no name resolves.
    explicit LocalHostFake(const char* dotted) {
        if (dotted) inet_pton(AF_INET, dotted, &Addr());
        os::seams::SetHostByName(dotted ? Answer : NoAnswer);
    }
    ~LocalHostFake() { os::seams::SetHostByName(nullptr); }
    LocalHostFake(const LocalHostFake&) = delete;
    LocalHostFake& operator=(const LocalHostFake&) = delete;

  private:
    static in_addr& Addr() {
        static in_addr addr{};
        return addr;
    }
    static struct hostent* NoAnswer(const char*) { return nullptr; }
    static struct hostent* Answer(const char*) {
        static char name[] = "fake-local-host";
        static char* aliases[] = {nullptr};
        static char* list[2];
        static struct hostent record;
        list[0] = reinterpret_cast<char*>(&Addr());
        list[1] = nullptr;
        record.h_name = name;
        record.h_aliases = aliases;
        record.h_addrtype = AF_INET;
        record.h_length = 4;
        record.h_addr_list = list;
        return &record;
    }
};

}  // namespace nvx::test
