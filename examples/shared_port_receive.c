/* Receives what is sent to a UDP port (162, where traps arrive, unless another is
 * given) through nvx's shared port, so that every program on this host that does the
 * same gets each datagram too, and prints each one's sender and size.
 *
 *   shared_port_receive [-c COUNT] [PORT]     (ends after COUNT datagrams; 0: never)
 *
 * Exit status: 0 after COUNT datagrams, 1 on a failure, 2 for bad usage. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <nvx.h>

/* The sender as the shared port reports it: an IPv4 socket address, its port at
 * bytes 2-3 and its address at bytes 4-7, both in network byte order. */
static void print_sender(const unsigned char* from, int size) {
    uint16_t port_net;
    uint32_t addr_net;
    char text[16];
    memcpy(&port_net, from + 2, sizeof port_net);
    memcpy(&addr_net, from + 4, sizeof addr_net);
    printf("from %s:%u, %d bytes\n", NVX_inet_ntoa(addr_net, text, sizeof text),
           (unsigned)NVX_ntohs(port_net), size);
    fflush(stdout);
}

static int fail(const char* what) {
    const int code = NVX_getlasterror();
    fprintf(stderr, "shared_port_receive: %s: %s (%d)\n", what, NVX_strerror(code), code);
    return 1;
}

int main(int argc, char** argv) {
    long count = 0;
    int next = 1;
    if (argc > 2 && strcmp(argv[1], "-c") == 0) {
        count = atol(argv[2]);
        next = 3;
    }
    const long port = next < argc ? atol(argv[next]) : 162;
    if (count < 0 || port < 1 || port > 65535 || argc > next + 1) {
        fprintf(stderr, "usage: shared_port_receive [-c COUNT] [PORT]\n");
        return 2;
    }
    if (NVX_startup() != 0) return fail("the library did not start");

    int family, type, protocol, method_port;
    if (NVX_GetSocketInfoByMethod("udp", 0, &family, &type, &protocol, &method_port) != 0)
        return fail("no UDP method");
    const NVX_SOCKET s = NVX_socket(family, type, protocol);
    if (s == NVX_INVALID_SOCKET) return fail("socket");
    SharedPortBinding* binding = NULL;
    if (NVX_BindToSharedPort(s, (uint16_t)port, NULL, &binding) != 0) {
        NVX_closesocket(s);
        return fail("joining the shared port");
    }
    printf("receiving UDP port %ld\n", port);
    fflush(stdout);

    int status = 0;
    for (long received = 0; count == 0 || received < count; ++received) {
        unsigned char data[NVX_SP_BUFFER_SIZE];
        unsigned char from[16] = {0};
        int from_size = sizeof from;
        const int n = NVX_RecvFromSharedPort(binding, data, sizeof data, 0, (struct sockaddr*)from,
                                             &from_size);
        if (n < 0) {
            status = fail("receiving");
            break;
        }
        print_sender(from, n);
    }
    NVX_UnbindFromSharedPort(binding);
    NVX_closesocket(s);
    NVX_cleanup();
    return status;
}
