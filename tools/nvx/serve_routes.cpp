#include "serve_http.h"

#include <charconv>

namespace nvx::tool {

bool ParseListenAddress(std::string_view text, ListenAddress* out, std::string* why) {
    *why = "'" + std::string(text) +
           "' is not ADDRESS:PORT (an IPv4 address, [an IPv6 address], or none for every "
           "address, and a port from 0 to 65535)";
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    ListenAddress parsed;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        parsed.ipv6 = true;
        if (host.empty()) return false;
    } else if (host.find(':') != std::string_view::npos) {
        return false;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
        return false;
    parsed.host = std::string(host);
    parsed.port = static_cast<uint16_t>(value);
    *out = parsed;
    why->clear();
    return true;
}

Route RouteOf(std::string_view method, std::string_view path) {
    if (method != "GET" && method != "HEAD") return Route::kNotFound;
    if (path == "/metrics") return Route::kMetrics;
    if (path == "/") return Route::kStatus;
    return Route::kNotFound;
}

}  // namespace nvx::tool
