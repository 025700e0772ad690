/* A C program using nvx.dll as an application would: the public header, the import
 * library, and the platform's own socket headers for the address records. It starts
 * the library, probes 127.0.0.1 with NVX_ping, exchanges one datagram with itself over
 * 127.0.0.1 through the library's wrappers, and cleans up. Exit status 0 when every
 * step gave what the header promises. */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdio.h>
#include <string.h>

#include "nvx.h"

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s (last error %d)\n", what, NVX_getlasterror());
        ++failures;
    }
}

int main(void) {
    struct sockaddr_in self;
    int len = (int)sizeof(self);
    char buf[16];
    NVX_SOCKET s;
    NVX_fd_set rd;
    struct timeval tv;
    NVX_SOCKET raw;
    uint32_t elapsed = 0xFFFFFFFFu;

    check(NVX_socket(AF_INET, SOCK_DGRAM, 0) == NVX_INVALID_SOCKET, "socket before start-up");
    check(NVX_startup() == 0, "NVX_startup");

    /* The ICMP echo probe needs a raw socket, which Windows grants to administrators
     * only; without one NVX_ping asks an SNMP agent, which loopback does not have. */
    raw = NVX_socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (raw != NVX_INVALID_SOCKET) {
        NVX_closesocket(raw);
        check(NVX_ping("127.0.0.1", NULL, 2, 1000, &elapsed) == 0, "NVX_ping of 127.0.0.1");
        check(elapsed < 1000, "the elapsed milliseconds of the answer");
    } else {
        printf("no raw ICMP socket for this user: NVX_ping not probed\n");
    }

    s = NVX_socket(AF_INET, SOCK_DGRAM, 0);
    check(s != NVX_INVALID_SOCKET, "NVX_socket");
    memset(&self, 0, sizeof(self));
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = NVX_inet_addr("127.0.0.1");
    check(NVX_bind(s, (struct sockaddr*)&self, (int)sizeof(self)) == 0, "NVX_bind");
    check(NVX_getsockname(s, (struct sockaddr*)&self, &len) == 0, "NVX_getsockname");
    check(NVX_ntohs(self.sin_port) != 0, "a port was given");

    check(_NVX_sendto(s, "probe", 5, 0, (struct sockaddr*)&self, (int)sizeof(self)) == 5,
          "_NVX_sendto to 127.0.0.1");
    NVX_FD_ZERO(&rd);
    NVX_FD_SET(s, &rd);
    tv.tv_sec = 5;
    tv.tv_usec = 0;
    check(NVX_select(0, &rd, NULL, NULL, &tv) == 1 && NVX_FD_ISSET(s, &rd), "NVX_select");
    memset(buf, 0, sizeof(buf));
    check(NVX_recv(s, buf, (int)sizeof(buf), 0) == 5 && memcmp(buf, "probe", 5) == 0,
          "NVX_recv of the datagram");

    check(NVX_closesocket(s) == 0, "NVX_closesocket");
    check(NVX_cleanup() == 0, "NVX_cleanup");
    check(NVX_cleanup() == -1, "second NVX_cleanup");

    if (failures == 0) printf("nvx.dll from C: probe and exchange over 127.0.0.1 passed\n");
    return failures == 0 ? 0 : 1;
}
