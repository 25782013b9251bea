#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/mock_router.h"
#include "testkit/mock_routes.h"

namespace yelto {

// GCC says it builds with AddressSanitizer by a macro, Clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define YELTO_MOCK_SERVER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YELTO_MOCK_SERVER_ASAN 1
#endif
#endif
#ifdef YELTO_MOCK_SERVER_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

struct MockLogEntry {
    std::string method;
    std::string path;
    int status = 0;
    std::optional<std::size_t> route;

    friend bool operator==(const MockLogEntry&, const MockLogEntry&) = default;
};

// A small HTTP/1.1 server on 127.0.0.1 that answers from its router. An HTTP/1.1 connection
// stays open for further requests unless the client says "Connection: close" (HTTP/1.0 only with
// "Connection: keep-alive"), within bounds on idle time, requests and lifetime. An accept thread
// and one thread per connection, each holding the server by shared pointer, so make it with
// std::make_shared.
class MockHTTPServer : public std::enable_shared_from_this<MockHTTPServer> {
public:
    // A load test opens its users' connections at once; a short queue would drop SYNs, and the
    // clients' one-second retry would show up as latency of the API under test.
    static constexpr int kBacklog = 1024;
    static constexpr std::size_t kReadChunk = 8192;
    static constexpr std::size_t kMaxRequestBytes = std::size_t{8} << 20;
    static constexpr int kReceiveTimeoutSeconds = 5;
    // A request must be whole within this time however slowly its bytes trickle in.
    static constexpr int kRequestDeadlineSeconds = 30;
    static constexpr std::size_t kMaxLogEntries = 500;
    // A kept-alive connection closes after this long without a new request, after this many
    // requests, or once it has been open this long, so no client holds a thread for ever.
    static constexpr int kIdleSeconds = 5;
    static constexpr std::size_t kMaxRequestsPerConnection = 1000;
    static constexpr int kMaxConnectionSeconds = 120;
    // At most this many connections are served at once (a load test may run 1000 users); beyond
    // them the server accepts no more until one ends, so the rest wait in the listen queue.
    static constexpr std::size_t kMaxConnections = 1024;
    // Connection threads run on stacks small enough for glibc to keep cached between
    // connections, yet deep enough for JSON nested as far as the reader allows.
    static constexpr std::size_t kConnectionStackBytes = std::size_t{kAddressSanitizer ? 8 : 1} << 20;

    explicit MockHTTPServer(std::shared_ptr<const MockRouter> router,
                            std::size_t maxConnections = kMaxConnections)
        : router_(std::move(router)), maxConnections_(std::max<std::size_t>(maxConnections, 1)) {}
    ~MockHTTPServer();
    MockHTTPServer(const MockHTTPServer&) = delete;
    MockHTTPServer& operator=(const MockHTTPServer&) = delete;

    // Binds 127.0.0.1 at the port (0: any free one) and starts accepting. YeltoError::failed.
    void start(std::uint16_t port);
    // Stops accepting; connections already taken finish. Never fails; a second call does nothing.
    void stop();

    std::uint16_t port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const MockRouter& router() const { return *router_; }
    std::vector<MockLogEntry> entries() const;

    // One request of bytes whose header block ends at headerEnd (just after the blank line).
    static std::optional<MockRequest> parse(std::string_view bytes, std::size_t headerEnd);
    // The answer's bytes; an answer to HEAD keeps its Content-Length and drops the body.
    static std::string wire(const MockResponse& response, bool head, bool keepAlive = false);
    // Whether the client asks to keep the connection: HTTP/1.1 unless "Connection: close",
    // HTTP/1.0 only with "Connection: keep-alive". A body it sends chunked is never read, so
    // such a connection closes after its answer.
    static bool wantsKeepAlive(std::string_view bytes, std::size_t headerEnd);
    static std::string_view reason(int status);

private:
    void acceptLoop();
    void handle(int connection);
    struct ConnectionJob;
    static void* runConnection(void* job);
    void releaseSlot();
    // Reads into buffer (which may already hold bytes of the next request) until one request is
    // whole; headerEnd and the request's length are set once its header block has been read.
    static void readRequest(int connection, std::string& buffer, std::optional<std::size_t>& headerEnd,
                            std::size_t& length, std::chrono::steady_clock::time_point closeBy);

    const std::shared_ptr<const MockRouter> router_;
    std::uint16_t port_ = 0;
    mutable std::mutex lock_;
    int fd_ = -1;
    bool stopped_ = false;
    std::deque<MockLogEntry> log_;
    const std::size_t maxConnections_;
    // Guarded by lock_; the accept loop waits on slotFreed_ while every slot is taken.
    std::size_t connections_ = 0;
    std::condition_variable slotFreed_;
};

}  // namespace yelto
