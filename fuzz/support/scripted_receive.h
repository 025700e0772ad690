// A scripted peer behind the receive seam of one socket: each receive on it takes the
// next scripted event instead of asking the kernel. Fuzz targets reach the library's
// receiving code through it with any bytes, any sender and any failure, in any order,
// on a socket that is real in every other way (select, options, sends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/sockaddr16.h"
#include "nvx.h"

namespace nvx::fuzz {

enum class Framing {
    kStream,    // a receive takes at most its length and leaves the rest for the next
    kDatagram,  // one event per receive; one longer than the buffer fails and is lost
};

class ScriptedReceive {
  public:
    // Puts the script behind socket s, emptied; Stop (or another Start) takes it away.
    static void Start(NVX_SOCKET s, Framing framing);
    static void Stop();

    // Bytes from the sender (an IPv4 socket address of 16 bytes).
    static void AddData(std::string_view bytes, const SockAddr16& from);
    // A receive that fails with the platform's error code.
    static void AddFailure(int code);
    // A receive that returns 0 (a stream peer's orderly close).
    static void AddEnd();
    // After the last event every receive fails with this code (would block unless set).
    static void SetExhaustedError(int code);

    static size_t Receives();        // receives made since Start
    static size_t EventsLeft();      // events not yet taken
    static std::string_view Data();  // all bytes added, in order
};

// A UDP socket bound to 127.0.0.1 with one datagram of its own waiting, so that it is
// readable for as long as nobody really receives on it. NVX_INVALID_SOCKET on failure.
NVX_SOCKET ReadableUdpSocket();
// Starts the library and makes *s a ReadableUdpSocket, for a target whose runs script
// that one socket: LLVMFuzzerInitialize's answer, 0, or 1 when either failed (then *s
// stays NVX_INVALID_SOCKET and every run fails its check).
int StartWithReadableSocket(NVX_SOCKET* s);
// The same for a datagram socket of any kind that is open and not yet bound: binds it
// to 127.0.0.1 and sends it bytes of its own. False on failure.
bool MakeReadable(NVX_SOCKET s, const void* bytes, int len);

// An IPv4 socket address from its parts (address in network order).
SockAddr16 Ipv4Addr(uint32_t addr_net, uint16_t port_net);

}  // namespace nvx::fuzz
