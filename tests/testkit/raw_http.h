#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Raw HTTP over loopback sockets, so tests see the server's bytes exactly.
namespace yelto::test {

inline int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

inline std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Sends the pieces with a pause between them and reads the whole answer.
inline std::string exchange(std::uint16_t port, std::vector<std::string> pieces,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(0), bool closeWrite = false) {
    const int fd = connectTo(port);
    EXPECT_GE(fd, 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) std::this_thread::sleep_for(pause);
        sendAll(fd, pieces[i]);
    }
    if (closeWrite) ::shutdown(fd, SHUT_WR);
    return readAll(fd);
}

}  // namespace yelto::test
