/* Sends a print job to a printer's raw port (TCP 9100, device port 1 of the
 * "printtcp" method, unless another port is given) through a buffered socket stream,
 * then closes the connection, which ends the job.
 *
 *   raw_print HOST FILE [PORT]
 *
 * Exit status: 0 when the whole file went out, 1 on a failure, 2 for bad usage. */
#include <stdio.h>
#include <stdlib.h>

#include <nvx.h>

static int fail(const char* what, int code) {
    fprintf(stderr, "raw_print: %s: %s (%d)\n", what, NVX_strerror(code), code);
    return 1;
}

/* Copies the file into the stream: 0, or the stream's error code. */
static int32_t send_file(FILE* file, SocketStream* out) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (NVXS_fwrite(chunk, 1, n, out) != n) return NVXS_GetError(out);
    }
    return NVXS_fflush(out) == 0 ? 0 : NVXS_GetError(out);
}

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: raw_print HOST FILE [PORT]\n");
        return 2;
    }
    FILE* file = fopen(argv[2], "rb");
    if (!file) {
        perror(argv[2]);
        return 1;
    }
    if (NVX_startup() != 0) {
        fclose(file);
        return fail("the library did not start", -1);
    }
    int family, type, protocol, port;
    if (NVX_GetSocketInfoByMethod("printtcp", 1, &family, &type, &protocol, &port) != 0)
        port = 9100;
    if (argc == 4) port = atoi(argv[3]);

    int status = 1;
    const NVX_SOCKET s = NVX_SetupTCPConnectSocket(argv[1], port);
    if (s == NVX_INVALID_SOCKET) {
        status = fail("connecting", NVX_getlasterror());
    } else {
        StreamContext* context = NULL;
        SocketStream *in, *out;
        char** params;
        if (NVXS_Open(s, 512, 16384, &context, &in, &out, &params) != 0) {
            status = fail("opening the stream", NVX_getlasterror());
        } else {
            const int32_t error = send_file(file, out);
            status = error == 0 ? 0 : fail("sending", error);
            NVXS_Finish(&context);
        }
        NVX_closesocket(s);
    }
    fclose(file);
    NVX_cleanup();
    return status;
}
