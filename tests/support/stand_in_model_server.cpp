#include "stand_in_model_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <list>
#include <set>
#include <stdexcept>
#include <thread>

namespace yelto::test {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

const char* reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 411:
            return "Length Required";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string StandInRequest::header(std::string_view name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

bool StandInRequest::hasHeader(std::string_view name) const { return headers.contains(lower(name)); }

std::optional<std::string> StandInRequest::queryValue(std::string_view name) const {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string_view item = std::string_view(query).substr(start, end - start);
        const std::size_t equals = item.find('=');
        const std::string_view key = item.substr(0, equals);
        if (percentDecoded(key) == name)
            return equals == std::string_view::npos ? std::string() : percentDecoded(item.substr(equals + 1));
        start = end + 1;
    }
    return std::nullopt;
}

struct StandInHTTPServer::State {
    StandInHandler handler;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    int port = 0;
    std::thread acceptor;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // a request or a hang-up was counted
    bool stopped = false;
    std::vector<StandInRequest> log;
    bool keepLog = true;
    std::size_t requestCount = 0;
    std::size_t connectionCount = 0;
    std::size_t hangUps = 0;
    std::set<int> openConnections;
    std::list<std::thread> connections;

    // Waits out a reply's delay; false at once when the server stops or the client hangs up.
    bool holdBack(int fd, std::chrono::milliseconds delay) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + delay;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopped) return false;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return true;
            pollfd pfd{fd, POLLRDHUP, 0};
            const int slice = static_cast<int>(std::min<std::int64_t>(left.count(), 50));
            if (::poll(&pfd, 1, slice) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                std::lock_guard lock(mutex);
                if (!stopped) {
                    ++hangUps;
                    changed.notify_all();
                }
                return false;
            }
        }
    }

    void record(const StandInRequest& request) {
        std::lock_guard lock(mutex);
        ++requestCount;
        if (keepLog) log.push_back(request);
        changed.notify_all();
    }

    void serve(int fd) {
        std::string buffer;
        char chunk[65536];
        auto readMore = [&]() {
            for (;;) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                buffer.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
        };
        for (;;) {
            std::size_t headerEnd;
            while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos)
                if (!readMore()) return;

            StandInRequest request;
            const std::string_view head = std::string_view(buffer).substr(0, headerEnd);
            std::size_t lineEnd = head.find("\r\n");
            const std::string_view requestLine = head.substr(0, lineEnd);
            const std::size_t firstSpace = requestLine.find(' ');
            const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
            if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return;
            request.method = std::string(requestLine.substr(0, firstSpace));
            request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
            const std::string version(requestLine.substr(secondSpace + 1));  // the buffer moves below
            while (lineEnd != std::string_view::npos) {
                const std::size_t next = head.find("\r\n", lineEnd + 2);
                const std::string_view line =
                    head.substr(lineEnd + 2,
                                next == std::string_view::npos ? std::string_view::npos : next - lineEnd - 2);
                const std::size_t colon = line.find(':');
                if (colon != std::string_view::npos)
                    request.headers[lower(trim(line.substr(0, colon)))] =
                        std::string(trim(line.substr(colon + 1)));
                lineEnd = next;
            }
            std::string_view target = request.target;
            if (const std::size_t q = target.find('?'); q != std::string_view::npos) {
                request.query = std::string(target.substr(q + 1));
                target = target.substr(0, q);
            }
            if (!target.empty() && target.front() == '/') target.remove_prefix(1);
            request.path = std::string(target);

            buffer.erase(0, headerEnd + 4);
            if (request.hasHeader("transfer-encoding")) {
                sendAll(fd, "HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            }
            std::size_t length = 0;
            if (const std::string value = request.header("content-length"); !value.empty()) {
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
                if (error != std::errc() || end != value.data() + value.size()) return;
            }
            if (lower(request.header("expect")) == "100-continue" && buffer.size() < length)
                if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
            while (buffer.size() < length)
                if (!readMore()) return;
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);

            const bool close = lower(request.header("connection")) == "close" || version == "HTTP/1.0";
            record(request);
            StandInReply reply;
            try {
                reply = handler(request);
            } catch (const std::exception& error) {
                reply = StandInReply::raw(500, error.what(), "text/plain");
            }
            if (reply.delay.count() > 0 && !holdBack(fd, reply.delay)) return;
            if (reply.hangUp) return;

            std::string response =
                "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
            response += "Content-Type: " + reply.contentType + "\r\n";
            for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
            response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            if (close) response += "Connection: close\r\n";
            response += "\r\n";
            if (reply.cutAfter) {
                response.append(reply.body, 0, std::min(*reply.cutAfter, reply.body.size()));
                sendAll(fd, response);
                return;
            }
            if (request.method != "HEAD") response += reply.body;  // a HEAD answer has no body
            if (!sendAll(fd, response) || close) return;
        }
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(mutex);
            if (stopped) {
                ::close(fd);
                return;
            }
            ++connectionCount;
            openConnections.insert(fd);
            connections.emplace_back([this, fd] {
                serve(fd);
                std::lock_guard inner(mutex);
                // After stop() the descriptor is closed there, once every thread has ended.
                if (!stopped) {
                    openConnections.erase(fd);
                    ::close(fd);
                }
            });
        }
    }
};

StandInHTTPServer::StandInHTTPServer(StandInHandler handler) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    state_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state_->listenFd < 0) throw std::runtime_error("stand-in: socket failed");
    const int one = 1;
    ::setsockopt(state_->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(state_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state_->listenFd, 512) != 0) {
        ::close(state_->listenFd);
        throw std::runtime_error(std::string("stand-in: cannot listen: ") + std::strerror(errno));
    }
    socklen_t size = sizeof address;
    ::getsockname(state_->listenFd, reinterpret_cast<sockaddr*>(&address), &size);
    state_->port = ntohs(address.sin_port);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("stand-in: pipe failed");
    state_->wakeRead = pipeFds[0];
    state_->wakeWrite = pipeFds[1];
    state_->acceptor = std::thread([state = state_.get()] { state->acceptLoop(); });
}

StandInHTTPServer::~StandInHTTPServer() { stop(); }

void StandInHTTPServer::stop() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopped) return;
        s.stopped = true;
        for (const int fd : s.openConnections) ::shutdown(fd, SHUT_RDWR);
    }
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(s.wakeWrite, &wake, 1);
    if (s.acceptor.joinable()) s.acceptor.join();
    // No thread is added after the acceptor ends.
    for (std::thread& thread : s.connections)
        if (thread.joinable()) thread.join();
    for (const int fd : s.openConnections) ::close(fd);
    s.openConnections.clear();
    ::close(s.listenFd);
    ::close(s.wakeRead);
    ::close(s.wakeWrite);
}

int StandInHTTPServer::port() const { return state_->port; }
std::string StandInHTTPServer::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::vector<StandInRequest> StandInHTTPServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::size_t StandInHTTPServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requestCount;
}

void StandInHTTPServer::clearLog() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
    state_->requestCount = 0;
}

void StandInHTTPServer::keepLog(bool keep) {
    std::lock_guard lock(state_->mutex);
    state_->keepLog = keep;
}

std::size_t StandInHTTPServer::connectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->connectionCount;
}

std::size_t StandInHTTPServer::hangUpCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->hangUps;
}

bool StandInHTTPServer::waitForRequests(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->requestCount >= n; });
}

bool StandInHTTPServer::waitForHangUps(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->hangUps >= n; });
}

ClosedPort::ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("closed port: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error("closed port: bind failed");
    }
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { ::close(fd_); }

}  // namespace yelto::test
