// nvx serve's HTTP side: /metrics and / from the last finished round, 404 for every
// other request, 400 for a malformed one (bytes that are no request line at all get
// only the close). Requests are answered on the HTTP library's own threads, which
// take a snapshot and never wait for the probing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "serve_state.h"

namespace nvx::tool {

// Where to listen: "ADDRESS:PORT" with a dotted IPv4 address, "[IPv6]:PORT", or
// ":PORT" for every address. Names are refused (a listener resolves nothing).
struct ListenAddress {
    std::string host;  // the address text; empty for every address
    bool ipv6 = false;
    uint16_t port = 0;
};
// false with *why for text of another form or a port above 65535.
bool ParseListenAddress(std::string_view text, ListenAddress* out, std::string* why);

enum class Route { kMetrics, kStatus, kNotFound };
// GET or HEAD of /metrics or of /; everything else is not found.
Route RouteOf(std::string_view method, std::string_view path);

class HttpServer {
  public:
    using Source = std::function<std::shared_ptr<const Snapshot>()>;

    // Listens and answers from source() until destroyed; null with *error when the
    // address cannot be listened on.
    static std::unique_ptr<HttpServer> Start(const ListenAddress& where, Source source,
                                             std::string* error);
    // false with *why when the address's host is no IP address of its family.
    static bool IsListenAddress(const ListenAddress& where, std::string* why);
    virtual ~HttpServer() = default;
    // The port listened on (the one given, or the one the system chose for 0).
    virtual uint16_t port() const = 0;
};

}  // namespace nvx::tool
