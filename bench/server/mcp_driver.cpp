// Drives MCP servers over pipes and compares them: round trips per second with requests
// pipelined (send N, read N), latency one request at a time, and both again while many slow
// tool calls are in flight.
//
//   mcp_driver [--requests N] [--sequential N] [--slow N] [--slow-seconds S]
//              --server NAME PROGRAM ARGS... [--server NAME PROGRAM ARGS...]
//
// The first server is compared with each of the others.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "server/line_reader.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    long requests = 20000;
    long sequential = 2000;
    long slow = 500;
    double slowSeconds = 3;
};

struct ServerSpec {
    std::string name;
    std::vector<std::string> argv;
};

struct Latency {
    double p50us = 0;
    double p99us = 0;
};

struct Figures {
    double pingPerSecond = 0;
    double echoPerSecond = 0;
    Latency ping;
    Latency echo;
    double busyEchoPerSecond = 0;
    Latency busyPing;
    double slowAllAnsweredSeconds = 0;
};

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "mcp_driver: %s\n", message.c_str());
    std::exit(1);
}

// One server process with its stdin and stdout.
class Peer {
public:
    explicit Peer(const ServerSpec& spec) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) die("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        std::vector<std::string> copy = spec.argv;
        for (auto& a : copy) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            die("cannot start " + spec.argv[0]);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toServer_ = in[1];
        fromServer_ = out[0];
        reader_.emplace(fromServer_);
    }

    ~Peer() {
        if (toServer_ >= 0) ::close(toServer_);
        // Give the server a moment to leave on end of input, then stop it.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                ::close(fromServer_);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        ::close(fromServer_);
    }

    void send(const std::string& bytes) {
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(toServer_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) die("the server stopped reading");
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    // The id of the next reply; notifications and other lines without a numeric id are skipped.
    long nextReplyID() {
        for (;;) {
            auto line = reader_->next();
            if (!line) die("the server closed its output");
            if (line->tooLong) continue;
            auto id = yelto::rawTopLevelMember(line->text, "id");
            if (!id) continue;
            long value = 0;
            auto [end, ec] = std::from_chars(id->data(), id->data() + id->size(), value);
            if (ec == std::errc() && end == id->data() + id->size()) {
                if (value >= watchFirst && value < watchEnd) ++watchSeen;
                return value;
            }
        }
    }

    // Replies to ids in [watchFirst, watchEnd) are counted however they are read.
    long watchFirst = 0;
    long watchEnd = 0;
    long watchSeen = 0;

    void awaitReply(long id) {
        while (nextReplyID() != id) {
        }
    }

private:
    pid_t pid_ = -1;
    int toServer_ = -1;
    int fromServer_ = -1;
    std::optional<yelto::LineReader> reader_;
};

std::string ping(long id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"ping"})"
           "\n";
}

std::string echo(long id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"echo","arguments":{"message":"hello from the pipe driver"}}})"
           "\n";
}

std::string slowCall(long id, double seconds) {
    std::string d;
    yelto::appendJSONNumber(d, seconds);
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"trigger-long-running-operation","arguments":{"duration":)" +
           d +
           R"(,"steps":1}}})"
           "\n";
}

void initialize(Peer& peer) {
    peer.send(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
        R"("clientInfo":{"name":"mcp_driver","version":"1"}}})"
        "\n");
    peer.awaitReply(0);
    peer.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n");
}

// Sends count requests made by make, from firstID on, from a second thread while replies are
// read here; returns replies per second. Replies to ids outside the batch are passed over.
template <typename Make>
double pipelined(Peer& peer, long firstID, long count, Make make) {
    std::string batch;
    for (long i = 0; i < count; ++i) batch += make(firstID + i);
    const auto start = Clock::now();
    std::thread writer([&] { peer.send(batch); });
    long answered = 0;
    while (answered < count) {
        long id = peer.nextReplyID();
        if (id >= firstID && id < firstID + count) ++answered;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    return static_cast<double>(count) / seconds;
}

template <typename Make>
Latency oneAtATime(Peer& peer, long firstID, long count, Make make) {
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        const long id = firstID + i;
        const std::string line = make(id);
        const auto start = Clock::now();
        peer.send(line);
        peer.awaitReply(id);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
    };
    return {at(0.50), at(0.99)};
}

Figures measure(const ServerSpec& spec, const Options& o) {
    Peer peer(spec);
    initialize(peer);
    long id = 1;
    auto next = [&](long n) {
        long first = id;
        id += n;
        return first;
    };
    pipelined(peer, next(2000), 2000, ping);  // warm-up
    pipelined(peer, next(2000), 2000, echo);

    Figures f;
    f.pingPerSecond = pipelined(peer, next(o.requests), o.requests, ping);
    f.echoPerSecond = pipelined(peer, next(o.requests), o.requests, echo);
    f.ping = oneAtATime(peer, next(o.sequential), o.sequential, ping);
    f.echo = oneAtATime(peer, next(o.sequential), o.sequential, echo);

    // Slow calls go first; the quick requests are measured while all of them still run.
    const long slowFirst = next(o.slow);
    std::string slow;
    for (long i = 0; i < o.slow; ++i) slow += slowCall(slowFirst + i, o.slowSeconds);
    peer.watchFirst = slowFirst;
    peer.watchEnd = slowFirst + o.slow;
    const auto slowStart = Clock::now();
    peer.send(slow);
    f.busyPing = oneAtATime(peer, next(o.sequential / 4), o.sequential / 4, ping);
    f.busyEchoPerSecond = pipelined(peer, next(o.requests / 4), o.requests / 4, echo);
    while (peer.watchSeen < o.slow) peer.nextReplyID();
    f.slowAllAnsweredSeconds = std::chrono::duration<double>(Clock::now() - slowStart).count();
    return f;
}

std::string fixed(double x, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return buf;
}

void printTable(const std::vector<ServerSpec>& servers, const std::vector<Figures>& figures,
                const Options& o) {
    struct Row {
        std::string label;
        double Figures::*field = nullptr;
        double Latency::*latencyField = nullptr;
        Latency Figures::*latency = nullptr;
        bool higherIsBetter;
        int decimals;
    };
    const std::string busy = " (" + std::to_string(o.slow) + " slow calls in flight)";
    const std::vector<Row> rows = {
        {"ping pipelined, replies/s", &Figures::pingPerSecond, nullptr, nullptr, true, 0},
        {"echo call pipelined, calls/s", &Figures::echoPerSecond, nullptr, nullptr, true, 0},
        {"ping one at a time, p50 us", nullptr, &Latency::p50us, &Figures::ping, false, 1},
        {"ping one at a time, p99 us", nullptr, &Latency::p99us, &Figures::ping, false, 1},
        {"echo call one at a time, p50 us", nullptr, &Latency::p50us, &Figures::echo, false, 1},
        {"echo call one at a time, p99 us", nullptr, &Latency::p99us, &Figures::echo, false, 1},
        {"ping p50 us" + busy, nullptr, &Latency::p50us, &Figures::busyPing, false, 1},
        {"ping p99 us" + busy, nullptr, &Latency::p99us, &Figures::busyPing, false, 1},
        {"echo calls/s" + busy, &Figures::busyEchoPerSecond, nullptr, nullptr, true, 0},
        {"all slow calls answered after, s (each " + fixed(o.slowSeconds, 1) + " s)",
         &Figures::slowAllAnsweredSeconds, nullptr, nullptr, false, 2},
    };
    auto value = [](const Row& r, const Figures& f) {
        return r.field ? f.*(r.field) : (f.*(r.latency)).*(r.latencyField);
    };

    std::printf("%-62s", "");
    for (const auto& s : servers) std::printf(" %14s", s.name.c_str());
    for (std::size_t i = 1; i < servers.size(); ++i)
        std::printf("  %s vs %s", servers[0].name.c_str(), servers[i].name.c_str());
    std::printf("\n");
    for (const auto& r : rows) {
        std::printf("%-62s", r.label.c_str());
        for (const auto& f : figures) std::printf(" %14s", fixed(value(r, f), r.decimals).c_str());
        for (std::size_t i = 1; i < figures.size(); ++i) {
            // Ratios read "times better": above 1 means the first server wins.
            const double a = value(r, figures[0]), b = value(r, figures[i]);
            const double ratio = r.higherIsBetter ? a / b : b / a;
            std::printf("  %10sx", fixed(ratio, 2).c_str());
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Options o;
    std::vector<ServerSpec> servers;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto number = [&] {
            if (++i >= argc) die("missing value after " + a);
            return std::strtod(argv[i], nullptr);
        };
        if (!servers.empty() && a != "--server") {
            servers.back().argv.push_back(a);
        } else if (a == "--requests") {
            o.requests = static_cast<long>(number());
        } else if (a == "--sequential") {
            o.sequential = static_cast<long>(number());
        } else if (a == "--slow") {
            o.slow = static_cast<long>(number());
        } else if (a == "--slow-seconds") {
            o.slowSeconds = number();
        } else if (a == "--server" && i + 1 < argc) {
            servers.push_back({argv[++i], {}});
        } else {
            die("usage: mcp_driver [--requests N] [--sequential N] [--slow N] [--slow-seconds S] --server "
                "NAME "
                "PROGRAM ARGS... [--server NAME PROGRAM ARGS...]");
        }
    }
    if (servers.empty()) die("no server given");
    for (const auto& s : servers)
        if (s.argv.empty()) die("no program for server " + s.name);
    if (o.requests < 4 || o.sequential < 4 || o.slow < 0) die("counts too small");

    std::vector<Figures> figures;
    for (const auto& s : servers) {
        std::fprintf(stderr, "measuring %s...\n", s.name.c_str());
        figures.push_back(measure(s, o));
    }
    printTable(servers, figures, o);
    return 0;
}
