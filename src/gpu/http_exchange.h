#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// The reply body passed Request::maxReplyBytes; the exchange was ended there.
class ReplyTooLarge : public TransportFailure {
public:
    using TransportFailure::TransportFailure;
};

// The exchange was stopped by its caller's switch or by the cancellation of the tool call it
// worked for: the server was not at fault, and callers say so rather than that it is unreachable.
class TransportCancelled : public TransportFailure {
public:
    TransportCancelled() : TransportFailure("cancelled") {}
};

// What a caller says of an exchange that TransportCancelled stopped.
inline constexpr const char* kCancelledText = "취소되었습니다.";

// A URL as libcurl's own parser reads it. A check that looks at its parts and the exchange that
// sends it share this one reading, so the two can never disagree about the host.
class ParsedURL {
public:
    // Nothing when the text does not parse as an absolute URL (any scheme) or holds a NUL.
    static std::optional<ParsedURL> parse(std::string_view text);
    ~ParsedURL();
    ParsedURL(ParsedURL&& other) noexcept;
    ParsedURL& operator=(ParsedURL&& other) noexcept;
    ParsedURL(const ParsedURL&) = delete;
    ParsedURL& operator=(const ParsedURL&) = delete;

    // Lower-cased scheme; the host as the parser stores it (an IPv6 address in brackets), or
    // nothing; whether a user name or password is present.
    std::string scheme() const;
    std::optional<std::string> host() const;
    // The query and the fragment as written, or nothing when absent.
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;
    bool hasUserInfo() const;
    // The libcurl handle, for the exchange.
    void* handle() const { return url_; }

private:
    explicit ParsedURL(void* url) : url_(url) {}
    void* url_ = nullptr;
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
    // Sent instead of url when set: the very reading a caller checked.
    const ParsedURL* parsed = nullptr;
    // A Cookie header value to send (none when empty); the caller refuses line breaks in it.
    std::string cookie{};
    // Past this long without a received byte the exchange fails; zero means only `limit` holds.
    std::chrono::seconds idleLimit{0};
};

// One exchange on this thread's handle; each thread keeps its connection cache, so calls on one
// thread reuse their connection. Any status comes back as a Reply. Throws TransportFailure.
Reply send(const Request& request);

// One exchange of a slot of a MultiExchange.
struct SlotRequest {
    std::string method;  // sent as written; "HEAD" asks for the head alone and sends no body
    std::string url;
    // Sent with "Content-Type: application/json" when set; no header of its own otherwise.
    std::optional<std::string> jsonBody;
    std::chrono::milliseconds limit{60'000};
    // Body bytes kept; the rest of a longer body is read and dropped.
    std::size_t keepBytes = std::size_t{1} << 20;
};

struct SlotReply {
    std::size_t slot = 0;
    bool completed = false;  // false: failure holds libcurl's description
    long status = 0;
    std::string body;
    bool truncated = false;
    std::string failure;
    std::chrono::steady_clock::time_point started{};
    std::chrono::steady_clock::time_point ended{};  // after the last byte
};

// Many exchanges at once over libcurl's multi interface, driven by the one thread that owns the
// value, with the settings of send (http and https only, no redirects, no proxy for loopback)
// and neither cookies nor .netrc. Each slot keeps its handle between exchanges, so its
// connection is kept alive; at most one exchange per slot at a time. Destroying the value
// aborts what is still in flight.
class MultiExchange {
public:
    // A connection cache sized for this many slots.
    explicit MultiExchange(std::size_t slots);
    ~MultiExchange();
    MultiExchange(const MultiExchange&) = delete;
    MultiExchange& operator=(const MultiExchange&) = delete;

    // Starts the slot's exchange; a URL libcurl refuses finishes at the next wait as a failure.
    void start(std::size_t slot, SlotRequest request);
    // Moves the exchanges on, waiting at most limit for one to finish; appends finished ones.
    void wait(std::chrono::milliseconds limit, std::vector<SlotReply>& done);

private:
    struct State;
    std::unique_ptr<State> state_;
};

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
