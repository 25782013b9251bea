#include "testkit/mock_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "core/ascii.h"
#include "core/error.h"
#include "core/strings.h"
#include "core/utf8.h"

namespace yelto {

namespace {

std::string decoded(std::string_view bytes) {
    return utf8::isValid(bytes) ? std::string(bytes) : utf8::sanitize(bytes);
}

// The body length the header block announces: the last Content-Length line wins and a value
// that is not an integer counts as 0.
long long announcedLength(std::string_view head) {
    const std::string text = decoded(head);
    const auto lines = Strings::split(text, "\r\n");
    long long length = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty() || MockText::lower(line.substr(0, 15)) != "content-length:") continue;
        length = Strings::parseInteger(ASCII::trim(line.substr(15))).value_or(0);
    }
    return length;
}

// Whether the header block asks for "100 Continue" before the client sends its body.
bool expectsContinue(std::string_view head) {
    const std::string text = decoded(head);
    const auto lines = Strings::split(text, "\r\n");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        if (MockText::lower(ASCII::trim(lines[i].substr(0, colon))) == "expect" &&
            MockText::lower(ASCII::trim(lines[i].substr(colon + 1))) == "100-continue")
            return true;
    }
    return false;
}

bool urlCharacter(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos;
}

struct Target {
    std::string path;
    MockStringMap query;
};

// The target read as a URL reference: path and query items percent-decoded ("+" stays), or
// nothing when it does not read as one.
std::optional<Target> readTarget(std::string_view target) {
    for (std::size_t i = 0; i < target.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(target[i]);
        if (!urlCharacter(c)) return std::nullopt;
        if (c == '%' && !(i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
                          std::isxdigit(static_cast<unsigned char>(target[i + 2]))))
            return std::nullopt;
    }
    std::string_view rest = target.substr(0, target.find('#'));
    // An absolute form: scheme, then an authority after "//".
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
        rest.substr(0, colon).find_first_of("/?") == std::string_view::npos) {
        rest.remove_prefix(colon + 1);
        if (rest.starts_with("//")) {
            const std::size_t end = rest.find_first_of("/?", 2);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        }
    }
    const std::size_t question = rest.find('?');
    const std::string_view rawPath = rest.substr(0, question);
    auto path = MockText::percentDecoded(rawPath);
    if (!path) return std::nullopt;
    Target out{std::move(*path), {}};
    if (question == std::string_view::npos || question + 1 == rest.size()) return out;
    for (const std::string_view item : Strings::split(rest.substr(question + 1), "&")) {
        const std::size_t equals = item.find('=');
        const std::string_view name = item.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        auto n = MockText::percentDecoded(name);
        auto v = MockText::percentDecoded(value);
        out.query[n ? *n : std::string(name)] = v ? *v : std::string(value);
    }
    return out;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a client that has gone ends this connection, never the process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

struct MockHTTPServer::ConnectionJob {
    std::shared_ptr<MockHTTPServer> server;
    int fd;
};

MockHTTPServer::~MockHTTPServer() = default;

void* MockHTTPServer::runConnection(void* argument) {
    const std::unique_ptr<ConnectionJob> job(static_cast<ConnectionJob*>(argument));
    try {
        job->server->handle(job->fd);
    } catch (...) {
        // Out of memory while answering: this connection ends unanswered.
    }
    ::close(job->fd);
    job->server->releaseSlot();
    return nullptr;
}

std::string_view MockHTTPServer::reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

std::string MockHTTPServer::wire(const MockResponse& response, bool head, bool keepAlive) {
    std::string out = "HTTP/1.1 ";
    out += std::to_string(response.status);
    out += ' ';
    out += reason(response.status);
    out += "\r\n";
    for (const auto& [name, value] : response.headers) {
        if (MockText::lower(name) == "content-length") continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "Content-Length: ";
    out += std::to_string(response.body.size());
    out += keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    if (!head) out += response.body;
    return out;
}

std::optional<MockRequest> MockHTTPServer::parse(std::string_view bytes, std::size_t headerEnd) {
    const std::string head = decoded(bytes.substr(0, headerEnd >= 4 ? headerEnd - 4 : 0));
    const auto lines = Strings::split(head, "\r\n");
    std::vector<std::string_view> words;
    for (const std::string_view word : Strings::split(lines.front(), " "))
        if (!word.empty()) words.push_back(word);
    if (words.size() < 2) return std::nullopt;
    const std::string_view target = words[1];
    auto read = readTarget(target);
    Target where = read ? std::move(*read) : Target{std::string(target), {}};
    MockStringMap headers;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == lines[i].size()) continue;
        headers[MockText::lower(lines[i].substr(0, colon))] = std::string(ASCII::trim(lines[i].substr(colon + 1)));
    }
    return MockRequest(words[0], std::move(where.path), std::move(where.query), headers,
                       decoded(bytes.substr(std::min(headerEnd, bytes.size()))));
}

void MockHTTPServer::start(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw YeltoError::failed("소켓을 만들지 못했습니다.");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        throw YeltoError::failed("포트 " + std::to_string(port) + "에 묶지 못했습니다.");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    {
        const std::lock_guard guard(lock_);
        fd_ = fd;
    }
    try {
        std::thread([self = shared_from_this()] { self->acceptLoop(); }).detach();
    } catch (...) {
        {
            const std::lock_guard guard(lock_);
            fd_ = -1;
            stopped_ = true;
        }
        ::close(fd);
        throw YeltoError::failed("포트 " + std::to_string(port) + "에 묶지 못했습니다.");
    }
}

void MockHTTPServer::releaseSlot() {
    {
        const std::lock_guard guard(lock_);
        --connections_;
    }
    slotFreed_.notify_one();
}

void MockHTTPServer::stop() {
    int fd = -1;
    {
        const std::lock_guard guard(lock_);
        stopped_ = true;
        fd = fd_;
        fd_ = -1;
    }
    slotFreed_.notify_all();
    // Only shut down: the accept thread closes the socket once its accept has failed, so the
    // number cannot be reused by another socket under a blocked accept.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

std::vector<MockLogEntry> MockHTTPServer::entries() const {
    const std::lock_guard guard(lock_);
    return {log_.begin(), log_.end()};
}

void MockHTTPServer::acceptLoop() {
    int listening = -1;
    {
        const std::lock_guard guard(lock_);
        listening = fd_;
    }
    // Linux thread names hold 15 bytes.
    const std::string name = "ymock-" + std::to_string(port_);
    ::pthread_setname_np(::pthread_self(), name.c_str());
    if (listening < 0) return;
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attributes, kConnectionStackBytes);
    pthread_t thread;
    for (;;) {
        {
            std::unique_lock guard(lock_);
            slotFreed_.wait(guard, [&] { return stopped_ || connections_ < maxConnections_; });
            if (stopped_) break;
        }
        const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            const int error = errno;
            {
                const std::lock_guard guard(lock_);
                if (stopped_) break;
            }
            // Out of descriptors or memory would otherwise spin a core.
            if (error != EINTR && error != ECONNABORTED && error != EAGAIN && error != EWOULDBLOCK)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        {
            const std::lock_guard guard(lock_);
            ++connections_;
        }
        auto* job = new (std::nothrow) ConnectionJob{shared_from_this(), connection};
        if (!job || ::pthread_create(&thread, &attributes, &MockHTTPServer::runConnection, job) != 0) {
            // No thread for it: this connection closes, the server goes on.
            delete job;
            releaseSlot();
            ::close(connection);
        }
    }
    ::pthread_attr_destroy(&attributes);
    ::close(listening);
}

bool MockHTTPServer::wantsKeepAlive(std::string_view bytes, std::size_t headerEnd) {
    const std::string head = decoded(bytes.substr(0, std::min(headerEnd, bytes.size())));
    const auto lines = Strings::split(head, "\r\n");
    const std::string_view requestLine = lines.front();
    bool keep = !requestLine.ends_with(" HTTP/1.0") && requestLine.ends_with(" HTTP/1.1");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = MockText::lower(ASCII::trim(lines[i].substr(0, colon)));
        const std::string value = MockText::lower(ASCII::trim(lines[i].substr(colon + 1)));
        if (name == "transfer-encoding") return false;
        if (name != "connection") continue;
        for (const std::string_view token : Strings::split(value, ",")) {
            const std::string_view t = ASCII::trim(token);
            if (t == "close") return false;
            if (t == "keep-alive") keep = true;
        }
    }
    return keep;
}

void MockHTTPServer::readRequest(int connection, std::string& buffer, std::optional<std::size_t>& headerEnd,
                                 std::size_t& length, std::chrono::steady_clock::time_point closeBy) {
    const auto deadline =
        std::min(closeBy, std::chrono::steady_clock::now() + std::chrono::seconds(kRequestDeadlineSeconds));
    const auto whole = [&] {
        if (!headerEnd) {
            const std::size_t at = buffer.find("\r\n\r\n");
            if (at == std::string::npos) return false;
            headerEnd = at + 4;
            const long long announced = announcedLength(std::string_view(buffer).substr(0, at));
            const std::size_t body = announced > 0 ? static_cast<std::size_t>(std::min<long long>(
                                                         announced, static_cast<long long>(kMaxRequestBytes)))
                                                   : 0;
            length = *headerEnd + body;
        }
        return buffer.size() >= length;
    };
    char chunk[kReadChunk];
    bool continued = false;
    while (!whole() && buffer.size() < kMaxRequestBytes) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        // A client that asks first (curl does for large bodies) would wait a second for this.
        if (headerEnd && !continued) {
            continued = true;
            if (expectsContinue(std::string_view(buffer).substr(0, *headerEnd)))
                writeAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        const ssize_t n = ::recv(connection, chunk, std::min(kReadChunk, kMaxRequestBytes - buffer.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    if (headerEnd) length = std::min(length, buffer.size());
}

void MockHTTPServer::handle(int connection) {
    const timeval timeout{kReceiveTimeoutSeconds, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const auto closeBy = std::chrono::steady_clock::now() + std::chrono::seconds(kMaxConnectionSeconds);
    std::string buffer;
    for (std::size_t served = 0; served < kMaxRequestsPerConnection; ++served) {
        if (served == 1) {
            // Between requests the wait is the idle bound.
            const timeval idle{kIdleSeconds, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
        }
        std::optional<std::size_t> headerEnd;
        std::size_t length = 0;
        readRequest(connection, buffer, headerEnd, length, closeBy);
        // A kept connection the client leaves quiet or closes just ends.
        if (served > 0 && buffer.empty()) return;
        const std::string_view bytes = std::string_view(buffer).substr(0, headerEnd ? length : buffer.size());
        const std::optional<MockRequest> request = headerEnd ? parse(bytes, *headerEnd) : std::nullopt;
        if (!request) {
            MockResponse bad;
            bad.status = 400;
            writeAll(connection, wire(bad, false));
            return;
        }
        const MockResponse response = router_->respond(*request);
        {
            const std::lock_guard guard(lock_);
            log_.push_back({request->method, request->path, response.status, response.route});
            while (log_.size() > kMaxLogEntries) log_.pop_front();
        }
        const bool keepAlive = wantsKeepAlive(bytes, *headerEnd) && served + 1 < kMaxRequestsPerConnection &&
                               std::chrono::steady_clock::now() < closeBy;
        if (response.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(response.delayMs));
        writeAll(connection, wire(response, request->method == "HEAD", keepAlive));
        if (!keepAlive) return;
        buffer.erase(0, length);
    }
}

}  // namespace yelto
