// The log engine over generated logs, driven by logs_bench.sh.
//   log_bench generate MB FILE   writes a service log: INFO lines of many shapes, ANSI colours,
//                                Java and Python traces, and one latency spike
//   log_bench digest FILE        digests the file whole and prints the rendering's first lines,
//                                then (on stderr) the time, MB/s and the peak memory
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "guard/log_analysis.h"

namespace {

int generate(double megabytes, const char* path) {
    const auto size = static_cast<std::size_t>(megabytes * 1000 * 1000);
    std::mt19937_64 rng(7);
    auto pick = [&](const auto& list) -> const auto& { return list[rng() % std::size(list)]; };
    auto num = [&](int digits) {
        std::string s;
        for (int i = 0; i < digits; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
        return s;
    };
    static const char* services[] = {"api",    "worker",  "auth",  "billing",
                                     "search", "gateway", "cache", "mailer"};
    // Each message has its own keys, as a service's log statements do; values vary.
    static const char* messages[] = {"request handled path=/api/v1/orders/# status=S latency_ms=L bytes=#",
                                     "cache miss key=user:# shard=# latency_ms=L",
                                     "job finished job=daily-# items=# took #ms",
                                     "connection opened peer=10.0.#.# pool=# active=#",
                                     "session refreshed user_id=# ttl=3600",
                                     "query executed table=orders rows=# latency_ms=L",
                                     "message queued topic=mail id=# size=#",
                                     "config reloaded version=# keys=#",
                                     "health check ok uptime=#s load=#%",
                                     "retrying upstream attempt=# of 5 after #ms",
                                     "batch committed batch=# records=# latency_ms=L",
                                     "user logged in user_id=# method=password"};
    static const char* colours[] = {"\x1b[32mINFO\x1b[0m",  "INFO", "INFO", "INFO",
                                    "\x1b[36mDEBUG\x1b[0m", "DEBUG"};
    static const char* statuses[] = {"200", "200", "200", "201", "204", "304", "404"};
    std::ofstream out(path, std::ios::binary);
    std::string buffer;
    std::size_t total = 0;
    std::size_t line = 0;
    const std::size_t spikeAt = size / 2;
    bool spiked = false;
    while (total < size) {
        std::string text;
        const unsigned roll = static_cast<unsigned>(rng() % 1000);
        const std::string stamp = "2024-05-01T" + num(2) + ":" + num(2) + ":" + num(2) + "." + num(3) + "Z ";
        if (roll < 3) {
            text = stamp + "\x1b[31mERROR\x1b[0m [" + pick(services) +
                   "] request failed\n"
                   "java.lang.IllegalStateException: pool exhausted after " +
                   num(3) +
                   " ms\n"
                   "\tat com.example.pool.Pool.take(Pool.java:" +
                   num(3) +
                   ")\n"
                   "\tat com.example.api.Handler.serve(Handler.java:" +
                   num(2) +
                   ")\n"
                   "\tat java.base/java.lang.Thread.run(Thread.java:833)\n"
                   "Caused by: java.net.SocketTimeoutException: connect timed out\n"
                   "\tat com.example.net.Client.open(Client.java:" +
                   num(2) +
                   ")\n"
                   "\t... 12 more\n";
        } else if (roll < 5) {
            text =
                "Traceback (most recent call last):\n"
                "  File \"/srv/app/jobs/report.py\", line " +
                num(3) +
                ", in run\n"
                "    rows = fetch(cursor)\n"
                "  File \"/usr/lib/python3/dist-packages/db.py\", line " +
                num(2) +
                ", in fetch\n"
                "KeyError: 'customer_" +
                num(4) + "'\n";
        } else {
            const bool warn = rng() % 500 == 0;
            text = stamp + (warn ? std::string("\x1b[33mWARN\x1b[0m") : std::string(pick(colours))) + " [" +
                   pick(services) + "-" + std::to_string(rng() % 16) + "] ";
            for (const char* m = pick(messages); *m; ++m) {
                if (*m == '#') {
                    text += std::to_string(100 + rng() % 900);
                } else if (*m == 'S' && m[1] == ' ') {
                    text += pick(statuses);
                } else if (*m == 'L' && (m[1] == ' ' || m[1] == 0)) {
                    const bool spike = !spiked && total >= spikeAt;
                    text += spike ? "98000" : std::to_string(5 + rng() % 40);
                    spiked = spiked || spike;
                } else {
                    text += *m;
                }
            }
            if (warn) text += " slow";
            text += '\n';
        }
        buffer += text;
        total += text.size();
        ++line;
        if (buffer.size() > (1u << 20)) {
            out << buffer;
            buffer.clear();
        }
    }
    out << buffer;
    return 0;
}

int digest(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 2;
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = std::move(read).str();
    const auto start = std::chrono::steady_clock::now();
    const yelto::LogDigest d = yelto::LogSense::analyze(text, 30, {});
    const std::string rendered = yelto::LogSense::render(d, 20);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << rendered.substr(0, rendered.find("\n×")) << "\n";
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "templates %zu  errors %zu  anomalies %zu\n", d.templates.size(), d.errors.size(),
                 d.anomalies.size());
    std::fprintf(stderr, "lines %lld  engine %.3f s  %.1f MB/s  peak %.1f MB\n",
                 static_cast<long long>(d.lines), seconds, static_cast<double>(text.size()) / 1e6 / seconds,
                 static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate" && argc == 4) return generate(std::atof(argv[2]), argv[3]);
    if (command == "digest" && argc == 3) return digest(argv[2]);
    std::fprintf(stderr, "usage: log_bench generate MB FILE | digest FILE\n");
    return 1;
}
