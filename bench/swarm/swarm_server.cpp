// swarm_server: a fixed-reply HTTP/1.1 server for the load-test benchmark. One thread, one epoll
// loop, keep-alive connections on 127.0.0.1; every request (bodies are not expected) gets the same
// 200 answer of a small JSON body. Prints {"port": P} once listening and serves until killed.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

const std::string kReply =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";

struct Connection {
    std::string in;
    std::string out;
};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

int main() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4096) != 0) {
        std::perror("swarm_server");
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    setNonBlocking(listener);
    std::printf("{\"port\": %u}\n", ntohs(address.sin_port));
    std::fflush(stdout);

    const int poller = ::epoll_create1(0);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
    std::unordered_map<int, Connection> connections;
    epoll_event events[512];
    char buffer[65536];
    const auto close = [&](int fd) {
        ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        connections.erase(fd);
    };
    for (;;) {
        const int ready = ::epoll_wait(poller, events, 512, -1);
        if (ready < 0 && errno != EINTR) return 1;
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                for (int client; (client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    epoll_event added{};
                    added.events = EPOLLIN | EPOLLRDHUP;
                    added.data.fd = client;
                    ::epoll_ctl(poller, EPOLL_CTL_ADD, client, &added);
                    connections[client];
                }
                continue;
            }
            Connection& connection = connections[fd];
            bool gone = (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
            if (events[i].events & EPOLLIN) {
                for (;;) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        connection.in.append(buffer, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) gone = true;
                    break;
                }
                std::size_t start = 0;
                for (std::size_t end; (end = connection.in.find("\r\n\r\n", start)) != std::string::npos;) {
                    connection.out += kReply;
                    start = end + 4;
                }
                connection.in.erase(0, start);
            }
            while (!connection.out.empty()) {
                const ssize_t n = ::send(fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) gone = true;
                    break;
                }
                connection.out.erase(0, static_cast<std::size_t>(n));
            }
            if (!connection.out.empty() && !gone) {
                epoll_event more{};
                more.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
                more.data.fd = fd;
                ::epoll_ctl(poller, EPOLL_CTL_MOD, fd, &more);
            } else if (events[i].events & EPOLLOUT) {
                epoll_event less{};
                less.events = EPOLLIN | EPOLLRDHUP;
                less.data.fd = fd;
                ::epoll_ctl(poller, EPOLL_CTL_MOD, fd, &less);
            }
            if (gone) close(fd);
        }
    }
}
