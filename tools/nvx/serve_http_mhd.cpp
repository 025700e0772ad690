// The HTTP side on libmicrohttpd: its internal threads wait on every connection at
// once (epoll on Linux), so that idle or slow clients cost a descriptor each, not a
// thread; each is dropped after kIdleSeconds without progress. Requests are read
// strictly (a request HTTP/1.1 forbids, such as one without Host, gets 400).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <microhttpd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "output.h"
#include "serve_http.h"
#include "serve_metrics.h"

namespace nvx::tool {
namespace {

constexpr unsigned kIdleSeconds = 10;
constexpr unsigned kMostConnections = 1024;
constexpr unsigned kThreads = 4;
constexpr size_t kPieceBytes = 64 * 1024;

// A metrics page on its way to one client, read piece by piece by the library.
struct PageReader {
    explicit PageReader(std::shared_ptr<const Snapshot> snapshot) : page(std::move(snapshot)) {}
    MetricsPage page;
    std::string piece;
    size_t sent = 0;  // of piece
};

ssize_t ReadPage(void* cls, uint64_t, char* buf, size_t max) {
    auto* reader = static_cast<PageReader*>(cls);
    if (reader->sent == reader->piece.size()) {
        reader->piece.clear();
        reader->sent = 0;
        if (!reader->page.Next(&reader->piece)) return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const size_t n = std::min(max, reader->piece.size() - reader->sent);
    std::memcpy(buf, reader->piece.data() + reader->sent, n);
    reader->sent += n;
    return static_cast<ssize_t>(n);
}

void FreePage(void* cls) {
    delete static_cast<PageReader*>(cls);
}

MHD_Response* TextResponse(const std::string& text, const char* type) {
    MHD_Response* r = MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (r) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    return r;
}

class MhdServer : public HttpServer {
  public:
    explicit MhdServer(Source source) : source_(std::move(source)) {}
    ~MhdServer() override {
        if (daemon_) MHD_stop_daemon(daemon_);
    }

    bool Listen(const ListenAddress& where, std::string* error);
    uint16_t port() const override { return port_; }

  private:
    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* upload,
                             size_t* upload_size, void** request);
    static void Log(void* cls, const char* format, va_list args);
    MHD_Result Respond(MHD_Connection* connection, Route route) const;

    Source source_;
    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;
    std::mutex log_mutex_;
    bool starting_ = true;
    std::string start_error_;  // what the library said while it started
};

MHD_Result MhdServer::Answer(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char*, size_t*, void**) {
    // Answered at the first call, before any body: none of the pages takes one.
    return static_cast<MhdServer*>(cls)->Respond(connection, RouteOf(method, url));
}

MHD_Result MhdServer::Respond(MHD_Connection* connection, Route route) const {
    MHD_Response* response = nullptr;
    unsigned status = MHD_HTTP_OK;
    if (route == Route::kMetrics) {
        auto* reader = new PageReader(source_());
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kPieceBytes, ReadPage,
                                                     reader, FreePage);
        if (!response) {
            delete reader;
            return MHD_NO;
        }
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kMetricsContentType);
    } else if (route == Route::kStatus) {
        response = TextResponse(StatusPage(*source_()), "text/html; charset=utf-8");
    } else {
        status = MHD_HTTP_NOT_FOUND;
        response = TextResponse("not found: this exporter serves /metrics and /\n",
                                "text/plain; charset=utf-8");
    }
    if (!response) return MHD_NO;
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

void MhdServer::Log(void* cls, const char* format, va_list args) {
    auto* self = static_cast<MhdServer*>(cls);
    std::lock_guard<std::mutex> lock(self->log_mutex_);
    if (!self->starting_ || !self->start_error_.empty()) return;  // clients' faults go unsaid
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    self->start_error_ = text;
    while (!self->start_error_.empty() && self->start_error_.back() == '\n')
        self->start_error_.pop_back();
}

// The socket address to listen on; false when the host is no address of its family.
bool SocketAddress(const ListenAddress& where, sockaddr_storage* address) {
    *address = {};
    if (where.ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(where.port);
        return inet_pton(AF_INET6, where.host.c_str(), &v6->sin6_addr) == 1;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(where.port);
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    return where.host.empty() || inet_pton(AF_INET, where.host.c_str(), &v4->sin_addr) == 1;
}

bool MhdServer::Listen(const ListenAddress& where, std::string* error) {
    sockaddr_storage address{};
    if (!IsListenAddress(where, error)) return false;
    SocketAddress(where, &address);
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG;
    if (where.ipv6) flags |= MHD_USE_IPv6;
    daemon_ = MHD_start_daemon(flags, where.port, nullptr, nullptr, &MhdServer::Answer, this,
                               MHD_OPTION_EXTERNAL_LOGGER, &MhdServer::Log, this,
                               MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
                               MHD_OPTION_THREAD_POOL_SIZE, kThreads, MHD_OPTION_CONNECTION_TIMEOUT,
                               kIdleSeconds, MHD_OPTION_CONNECTION_LIMIT, kMostConnections,
                               MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
    {
        std::lock_guard<std::mutex> lock(log_mutex_);
        starting_ = false;
    }
    if (!daemon_) {
        *error = "cannot listen on " + std::string(where.ipv6 ? "[" : "") + Printable(where.host) +
                 (where.ipv6 ? "]" : "") + ":" + std::to_string(where.port) +
                 (start_error_.empty() ? "" : " (" + Printable(start_error_) + ")");
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : where.port;
    return true;
}

}  // namespace

bool HttpServer::IsListenAddress(const ListenAddress& where, std::string* why) {
    sockaddr_storage address;
    if (SocketAddress(where, &address)) return true;
    *why = "'" + Printable(where.host) + "' is not an IP address to listen on";
    return false;
}

std::unique_ptr<HttpServer> HttpServer::Start(const ListenAddress& where, Source source,
                                              std::string* error) {
    auto server = std::make_unique<MhdServer>(std::move(source));
    if (!server->Listen(where, error)) return nullptr;
    return server;
}

}  // namespace nvx::tool
