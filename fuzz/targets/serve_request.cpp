// Bytes a client sends to nvx serve's HTTP side (libmicrohttpd and the exporter's
// routes), any bytes over a real connection on loopback: libmicrohttpd's own parser
// is not fuzzed upstream in the version Debian ships. Checks what a scraper relies on
// beyond "no crash": an answer, when one comes, is an HTTP status line with one of the
// statuses the exporter or the library gives; a 200 to a GET of /metrics is the
// metrics page and nothing else; and the server still answers a plain request after
// every input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "serve_http.h"
#include "serve_metrics.h"
#include "serve_state.h"
#include "support/check.h"

namespace {

using nvx::tool::HttpServer;

std::unique_ptr<HttpServer> g_server;
std::shared_ptr<const nvx::tool::Snapshot> g_snapshot;

void Start() {
    nvx::tool::ServeState state({{"10.0.0.1", {{"site", "a \"b\""}}}, {"lp.example", {}}});
    state.Record(0, {nvx::tool::Outcome::kUp, nvx::tool::ProbeKind::kIcmp, 250, "10.0.0.1"});
    state.EndRound(0.01, 0, 1);
    g_snapshot = state.MakeSnapshot(1000);
    std::string error;
    g_server = HttpServer::Start(
        {"127.0.0.1", false, 0}, [] { return g_snapshot; }, &error);
    if (!g_server) {
        std::fprintf(stderr, "serve_request: %s\n", error.c_str());
        std::abort();
    }
}

// Sends the bytes, closes the sending side and reads what comes back until the server
// closes (at most 0.3 s without a byte).
std::string Exchange(std::string_view request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    NVX_FUZZ_CHECK(fd >= 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(g_server->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    NVX_FUZZ_CHECK(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0);
    timeval wait{0, 300000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[65536];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, static_cast<size_t>(n));
    close(fd);
    return reply;
}

int Status(const std::string& reply) {
    if (reply.size() < 12 ||
        (reply.compare(0, 9, "HTTP/1.1 ") != 0 && reply.compare(0, 9, "HTTP/1.0 ") != 0))
        return -1;
    return std::atoi(reply.c_str() + 9);
}

bool Known(int status) {
    for (const int s : {200, 400, 404, 413, 414, 417, 431, 500, 501, 505})
        if (status == s) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const std::string reply = Exchange(request);
    if (!reply.empty()) {
        const int status = Status(reply);
        NVX_FUZZ_CHECK(Known(status));
        if (status == 200 && request.rfind("GET /metrics ", 0) == 0) {
            const size_t body = reply.find("\r\n\r\n");
            NVX_FUZZ_CHECK(body != std::string::npos);
            NVX_FUZZ_CHECK(reply.find("# TYPE nvx_probe_up gauge\n", body) != std::string::npos);
        }
    }
    NVX_FUZZ_CHECK(Status(Exchange("GET / HTTP/1.0\r\n\r\n")) == 200);
    return 0;
}
