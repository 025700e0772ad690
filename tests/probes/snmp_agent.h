// A scripted SNMP agent for the probe tests, on port 161 of a loopback address, and
// the SNMP messages the tests exchange with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <utility>

#include "scripted_peer.h"

namespace nvx::test {

// An SNMP GetResponse with the error status (2: noSuchName) and index 1, the one
// binding of the request echoed.
Bytes SnmpErrorResponse(const std::string& community, uint8_t error_status);
// The noSuchName answer of community "public", delay_ms after the request.
std::vector<Answer> ErrorAnswer(int delay_ms, AnswerFrom from = AnswerFrom::kPeerPort);
// The request the probe sends with the community; empty when it cannot be built.
Bytes GetNextRequest(const char* community);
// _NVX_snmpping of the target on a UDP socket of its own, closed again; -2 when no
// socket opens.
int SnmpPingOnce(const char* target, const char* community, int tries, uint32_t timeout_ms,
                 uint32_t* elapsed);

// An agent on 127.0.0.<last>:161 that answers as the script says. Port 161 needs
// root on Linux; error() tells when it could not listen.
class ScriptedAgent : public ScriptedPeer {
  public:
    explicit ScriptedAgent(Script script, uint8_t last = 1)
        : ScriptedPeer(last, 161, std::move(script)) {}
};

}  // namespace nvx::test
