// mock_bench serve: starts a mock server with a JSON route (/json) and a 200 ms route (/slow),
//   prints {"port": P}, serves until standard input ends, stops, and prints the threads and open
//   descriptors of the process before start, while serving and a moment after stop.
// mock_bench slow PORT N: N clients at once ask /slow over raw sockets ("Connection: close");
//   prints the median and greatest time each waited.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "testkit/mock_http_server.h"
#include "testkit/mock_router.h"
#include "testkit/mock_routes.h"

using namespace yelto;

namespace {

int entries(const char* folder) {
    int n = 0;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

int serve() {
    const int threads0 = entries("/proc/self/task"), fds0 = entries("/proc/self/fd");
    const auto document = parseJSON(R"({"routes": [
        {"path": "/json", "body": {"ok": true, "items": [1, 2, 3], "name": "yelto"}},
        {"path": "/slow", "delay_ms": 200, "body": {"slow": true}}]})");
    auto server = std::make_shared<MockHTTPServer>(std::make_shared<const MockRouter>(MockRoutes::routes(*document)));
    server->start(0);
    std::printf("{\"port\": %u}\n", server->port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    const int threads1 = entries("/proc/self/task"), fds1 = entries("/proc/self/fd");
    server->stop();
    server.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("{\"threads\": [%d, %d, %d], \"fds\": [%d, %d, %d]}\n", threads0, threads1,
                entries("/proc/self/task"), fds0, fds1, entries("/proc/self/fd"));
    return 0;
}

double askSlow(std::uint16_t port) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        (void)!write(fd, request.data(), request.size());
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
    }
    close(fd);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int slow(std::uint16_t port, int clients) {
    std::vector<double> waits(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) threads.emplace_back([&, i] { waits[static_cast<std::size_t>(i)] = askSlow(port); });
    for (auto& t : threads) t.join();
    std::sort(waits.begin(), waits.end());
    std::printf("{\"clients\": %d, \"median_ms\": %.1f, \"max_ms\": %.1f}\n", clients, waits[waits.size() / 2],
                waits.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve") return serve();
    if (command == "slow" && argc > 3) return slow(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
    std::cerr << "usage: mock_bench serve | mock_bench slow PORT N\n";
    return 2;
}
