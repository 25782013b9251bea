#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace yelto {

// The one outbound HTTP exchange of the program, over libcurl: http and https only, redirects
// never followed, loopback hosts never sent through a proxy, every exchange bounded in time and
// reply size, and abortable through the current tool call's CancellationToken.
namespace HTTPExchange {

// An exchange that did not complete (refused, timed out, cut short, too large, cancelled, a URL
// that does not parse). what() is the transport's own description, which may repeat the URL.
class TransportFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Reply {
    long status = 0;
    std::string body;
};

struct Request {
    std::string url;
    // POST with this JSON body when set, GET otherwise.
    const std::string* jsonBody = nullptr;
    // The whole exchange, connection included (connecting alone at most 30 s).
    std::chrono::duration<double, std::milli> limit{30'000};
    // A caller's own cancel switch, checked beside the current call's token; may be null.
    const std::atomic<bool>* cancelled = nullptr;
    // Bytes of reply body accepted; past it the exchange fails.
    std::size_t maxReplyBytes = std::size_t{256} << 20;
};

// One exchange on this thread's handle; each thread keeps its connection cache, so calls on one
// thread reuse their connection. Any status comes back as a Reply. Throws TransportFailure.
Reply send(const Request& request);

// The base URL with the path appended as further path components (a trailing "/" on the base
// is not doubled) and, when given, the query replaced. Throws TransportFailure.
std::string endpointURL(const std::string& base, std::string_view path,
                        const std::optional<std::string>& query = std::nullopt);

// Whether the text parses as a URL (any scheme).
bool parses(std::string_view url);

// The host as the URL parser reads it, an IPv6 address without its brackets; none when the URL
// does not parse or has no host.
std::optional<std::string> host(std::string_view url);

// The URL with any user information ("user:password@") taken out, for messages.
std::string shownURL(std::string_view url);

// The text with the URL's user information removed wherever it is repeated.
std::string scrubbed(std::string text, std::string_view url);

// Percent-encoding of a query value.
std::string escaped(std::string_view value);

}  // namespace HTTPExchange

}  // namespace yelto
