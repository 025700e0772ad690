/* Resolves names to addresses, and dotted IPv4 addresses to names, through nvx's host
 * cache, which keeps every answer (and every failure) for 600 seconds, so that a
 * program asking again and again asks the name service once.
 *
 *   resolve_names NAME-OR-ADDRESS...
 *
 * Exit status: 0 when everything resolved, 1 when something did not, 2 for bad usage. */
#include <stdio.h>
#include <string.h>

#include <nvx.h>

/* One query: "QUERY -> NAME ADDRESS", or "QUERY: unresolved". */
static int resolve(const char* query) {
    char name[256] = "";
    char text[16];
    uint32_t addr_net = 0;
    int rc;
    if (NVX_GetTokenType(query) == NVX_TOKEN_IP) {
        const uint32_t asked = NVX_inet_addr(query);
        unsigned char bytes[4];
        memcpy(bytes, &asked, sizeof bytes);
        rc = NVX_HostCacheRetrieval(bytes, NULL, name, sizeof name, &addr_net);
    } else {
        rc = NVX_HostCacheRetrieval(NULL, query, name, sizeof name, &addr_net);
    }
    if (rc != 0) {
        printf("%s: unresolved\n", query);
        return 1;
    }
    printf("%s -> %s %s\n", query, name, NVX_inet_ntoa(addr_net, text, sizeof text));
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: resolve_names NAME-OR-ADDRESS...\n");
        return 2;
    }
    if (NVX_startup() != 0) {
        fprintf(stderr, "resolve_names: the library did not start\n");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i)
        if (resolve(argv[i]) != 0) status = 1;
    NVX_cleanup();
    return status;
}
