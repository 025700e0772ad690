#include "snmp_listen.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "command.h"
#include "listen_receive.h"
#include "output.h"
#include "snmp_text.h"
#include "terminal.h"

namespace nvx::tool {
namespace {

constexpr int kWaitSliceMs = 200;  // how soon Ctrl-C is noticed
constexpr int kResponseRoom = NVX_SP_BUFFER_SIZE + 64;
// A second of traps at 50,000 a second waits here while the reader is held up.
constexpr int kReceiveQueueBytes = 32 << 20;

struct Counters {
    uint64_t received = 0, decoded = 0, malformed = 0, dropped = 0, acknowledged = 0;
};

// The local time with milliseconds and the zone's offset: 2027-01-04T01:02:03.456+01:00.
// The offset is worked out rather than asked of strftime, whose %z names the zone
// instead on some platforms.
std::string ZonedNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const std::tm* local_now = std::localtime(&seconds);
    if (!local_now) return "?";
    const std::tm local = *local_now;
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = 0;
    if (const std::tm* utc_now = std::gmtime(&seconds)) {
        std::tm utc = *utc_now;
        utc.tm_isdst = local.tm_isdst;  // the UTC fields read as local time, same season
        offset = static_cast<long>(std::difftime(seconds, std::mktime(&utc)));
    }
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char out[96];
    std::snprintf(out, sizeof out, "%s.%03d%c%02ld:%02ld", text, static_cast<int>(ms),
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out;
}

TrapOrigin OriginOf(const uint8_t from[16]) {
    TrapOrigin o;
    o.time = ZonedNow();
    o.address = std::to_string(from[4]) + "." + std::to_string(from[5]) + "." +
                std::to_string(from[6]) + "." + std::to_string(from[7]);
    o.port = static_cast<uint16_t>(from[2] << 8 | from[3]);
    return o;
}

// Compares every byte whatever the first difference, so that the time taken tells
// a sender nothing about how much of a guess was right.
bool SameCommunity(const NVX_SnmpMessage& m, const std::string& expected) {
    if (m.version == NVX_SNMP_VERSION_3) return false;  // no community to check
    if (m.community_length != expected.size()) return false;
    unsigned difference = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned>(m.community[i] ^ static_cast<uint8_t>(expected[i]));
    }
    return difference == 0;
}

class TrapReceiver {
  public:
    TrapReceiver(const TrapListenOptions& options, SharedPortBinding* binding)
        : options_(options), binding_(binding) {}
    const Counters& counters() const { return counters_; }

    // false once the output cannot be written.
    bool Handle(const uint8_t* data, int size, const uint8_t from[16]) {
        ++counters_.received;
        TrapOrigin origin = OriginOf(from);
        NVX_SnmpMessage* m = nullptr;
        const int result = NVX_SnmpDecode(data, size, &m);
        if (result != NVX_SNMP_OK) {
            ++counters_.malformed;
            const char* reason = NVX_SnmpResultText(result);
            const size_t n = static_cast<size_t>(size);
            return Print(options_.json ? MalformedJson(origin, reason, n)
                                       : MalformedLine(origin, reason, n));
        }
        bool ok = true;
        if (options_.check_community && !SameCommunity(*m, options_.community)) {
            ++counters_.dropped;
        } else {
            ++counters_.decoded;
            if (options_.check_community) origin.community = CommunityCheck::kMatched;
            ok = Print(options_.json ? TrapJson(*m, origin, options_.names)
                                     : TrapLine(*m, origin, options_.names));
            if (options_.ack && m->pdu_type == NVX_SNMP_PDU_INFORM) Acknowledge(*m, from);
        }
        NVX_SnmpRelease(m);
        return ok;
    }

  private:
    bool Print(const std::string& line) {
        return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
               std::fputc('\n', stdout) != EOF;
    }
    // The response goes out from the shared port; only the binder that holds it sends.
    void Acknowledge(const NVX_SnmpMessage& inform, const uint8_t from[16]) {
        uint8_t response[kResponseRoom];
        const int n = NVX_SnmpEncodeInformResponse(&inform, response, sizeof response);
        if (n <= 0) return;
        if (NVX_SendFromSharedPort(binding_, response, n,
                                   reinterpret_cast<const struct sockaddr*>(from), 16) > 0) {
            ++counters_.acknowledged;
        }
    }

    const TrapListenOptions& options_;
    SharedPortBinding* binding_;
    Counters counters_;
};

void PrintCounters(const std::string& command, const Counters& c) {
    Note(command, "received " + std::to_string(c.received) + ", decoded " +
                      std::to_string(c.decoded) + ", malformed " + std::to_string(c.malformed) +
                      ", dropped for community " + std::to_string(c.dropped) +
                      ", informs acknowledged " + std::to_string(c.acknowledged));
}

}  // namespace

int ReceiveTraps(const std::string& command, const TrapListenOptions& options,
                 SharedPortBinding* binding) {
    const NVX_SOCKET s = NVX_GetSocketSharedPort(binding);
    EnlargeReceiveBuffer(s, kReceiveQueueBytes);
    TrapReceiver receiver(options, binding);
    int status = kExitOk;
    bool pending = false;  // printed lines not yet flushed
    while (!InterruptRequested() &&
           (options.count == 0 || receiver.counters().received < options.count)) {
        // Output is flushed once no datagram waits, so a burst costs one write.
        const int ready = WaitReadable(s, pending ? 0 : kWaitSliceMs);
        if (ready == 0) {
            if (pending && std::fflush(stdout) != 0) break;
            pending = false;
            continue;
        }
        ListenDatagram d;
        const int n = ReceiveReady(command, binding, ready, &d, &status);
        if (n < 0) break;
        // Whoever read the output has gone: leave quietly.
        if (!receiver.Handle(d.data, n, d.from)) break;
        pending = true;
    }
    std::fflush(stdout);
    PrintCounters(command, receiver.counters());
    return status;
}

}  // namespace nvx::tool
