// Cost of one HTTPGPUBackend::generate against the stand-in model server that answers at once,
// beside a hand-written keep-alive socket client (the floor: loopback plus the stand-in) and the
// curl program run once per call (the peer). Latency percentiles with 1 and 64 calls in flight.
//
// Usage: gpu_client_overhead [calls per thread (default 2000)] [curl runs (default 300)]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gpu/http_gpu_backend.h"
#include "support/stand_in_model_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using yelto::ChatMessage;
using yelto::GenerateOptions;

const std::vector<ChatMessage> kChat = {ChatMessage::system("너는 도우미다."),
                                        ChatMessage::user("안녕하세요")};
const GenerateOptions kOptions("big", 64, 0.2, 1, false);

struct Figures {
    double p50 = 0;
    double p99 = 0;
    double callsPerSecond = 0;
};

Figures summarise(std::vector<double> micros, double seconds) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
    };
    return {at(0.50), at(0.99), static_cast<double>(micros.size()) / seconds};
}

// Runs call() `calls` times on each of `threads` threads; the latency of every call in µs.
template <class MakeCaller>
Figures measure(int threads, int calls, MakeCaller makeCaller) {
    std::vector<std::vector<double>> perThread(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            auto call = makeCaller();
            call();  // warm: connect once
            auto& out = perThread[static_cast<std::size_t>(t)];
            out.reserve(static_cast<std::size_t>(calls));
            for (int i = 0; i < calls; ++i) {
                const auto before = Clock::now();
                call();
                out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            }
        });
    for (auto& worker : workers) worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& part : perThread) all.insert(all.end(), part.begin(), part.end());
    return summarise(std::move(all), seconds);
}

// The request the client sends, written once, over one kept-alive socket.
class RawClient {
public:
    RawClient(int port, std::string body) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        request_ = "POST /generate HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body;
    }
    RawClient(RawClient&& other) noexcept : fd_(other.fd_), request_(std::move(other.request_)) {
        other.fd_ = -1;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    void operator()() {
        ::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL);
        // Reads one reply: headers, then Content-Length bytes.
        std::string reply;
        char buffer[4096];
        std::size_t need = std::string::npos;
        while (need == std::string::npos || reply.size() < need) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) std::abort();
            reply.append(buffer, static_cast<std::size_t>(n));
            if (need == std::string::npos)
                if (const auto end = reply.find("\r\n\r\n"); end != std::string::npos) {
                    const auto length = reply.find("Content-Length: ");
                    need = end + 4 + std::stoul(reply.substr(length + 16));
                }
        }
    }

private:
    int fd_;
    std::string request_;
};

double curlMicros(const std::string& url, const std::string& bodyFile) {
    std::vector<std::string> args = {"curl",
                                     "-s",
                                     "-o",
                                     "/dev/null",
                                     "-X",
                                     "POST",
                                     "-H",
                                     "Content-Type: application/json",
                                     "--data-binary",
                                     "@" + bodyFile,
                                     url + "/generate"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto before = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - before).count();
}

void print(const char* name, const Figures& f) {
    std::printf("%-34s p50 %9.1f µs   p99 %9.1f µs   %9.0f calls/s\n", name, f.p50, f.p99, f.callsPerSecond);
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int curlRuns = argc > 2 ? std::atoi(argv[2]) : 300;

    yelto::test::StandInModelServer server;
    server.http().keepLog(false);
    const std::string url = server.url();
    const yelto::HTTPGPUBackend backend(url, 900);

    // The body exactly as the client writes it, for the raw client and curl.
    server.http().keepLog(true);
    backend.generate(kChat, kOptions);
    const std::string body = server.requests().back().body;
    server.http().clearLog();
    server.http().keepLog(false);

    for (const int threads : {1, 64}) {
        std::printf("— %d in flight, %d calls each —\n", threads, calls);
        const Figures raw = measure(threads, calls, [&] { return RawClient(server.port(), body); });
        const Figures client = measure(threads, calls, [&] {
            return [&] {
                if (backend.generate(kChat, kOptions).size() != 1) std::abort();
            };
        });
        print("raw keep-alive socket (floor)", raw);
        print("HTTPGPUBackend::generate", client);
        std::printf("%-34s p50 %9.1f µs   p99 %9.1f µs\n", "client overhead over the floor",
                    client.p50 - raw.p50, client.p99 - raw.p99);
    }

    char bodyFile[] = "/tmp/yelto-bench-XXXXXX";
    const int fd = ::mkstemp(bodyFile);
    if (fd < 0 || ::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) return 1;
    ::close(fd);
    std::vector<double> curl;
    const auto start = Clock::now();
    for (int i = 0; i < curlRuns; ++i)
        if (const double us = curlMicros(url, bodyFile); us >= 0) curl.push_back(us);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::unlink(bodyFile);
    if (curl.empty()) {
        std::printf("curl: not available\n");
    } else {
        std::printf("— curl in a loop, %zu runs —\n", curl.size());
        print("curl -X POST …/generate", summarise(curl, seconds));
    }
    std::printf("connections accepted by the stand-in: %zu\n", server.http().connectionCount());
    return 0;
}
