// swarm_bench, the load-test engine alone, for run.sh; each mode prints one JSON line.
//   swarm_bench run URL USERS SECONDS: USERS users walk one GET of URL with no think time until
//     SECONDS have passed; requests, requests per second and the process's CPU per request.
//   swarm_bench once URL USERS: USERS users send one GET each; requests and transport failures.
//   swarm_bench report N: N answers recorded by 100 users, merged and reported as text and JSON.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/output.h"
#include "testkit/swarm_transport.h"
#include "testkit/user_swarm.h"

#include "../support/cpu_seconds.h"

using namespace yelto;

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One flow of one GET without think time: the engine at full speed.
SwarmPlan getPlan(const std::string& url) {
    const std::size_t slash = url.find('/', url.find("://") + 3);
    SwarmPlan plan = SwarmPlan::generate({SwarmEndpoint{"GET", slash == std::string::npos ? "/" : url.substr(slash), std::nullopt}},
                                         slash == std::string::npos ? url : url.substr(0, slash));
    for (UserFlow& flow : plan.flows)
        for (UserStep& step : flow.steps) step.thinkMs = 0;
    return plan;
}

std::int64_t failures(const SwarmReport& report) {
    const auto it = report.statusHistogram.find(0);
    return it == report.statusHistogram.end() ? 0 : it->second;
}

int run(const std::string& url, std::int64_t users, double seconds) {
    const SwarmURLTransport transport;
    const double cpu0 = bench::cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const SwarmReport report = UserSwarm::run(getPlan(url), users, 1, seconds, 1, transport);
    const double wall = since(start);
    const double cpu = bench::cpuSeconds() - cpu0;
    const auto n = static_cast<double>(report.totalRequests);
    std::printf("{\"requests\": %lld, \"seconds\": %.3f, \"rps\": %.1f, \"cpu_seconds\": %.3f, \"cpu_us_per_request\": %.2f, "
                "\"status0\": %lld, \"p50_ms\": %.3f}\n",
                static_cast<long long>(report.totalRequests), wall, n / wall, cpu, cpu / n * 1e6,
                static_cast<long long>(failures(report)), report.endpoints.begin()->second.p50Ms);
    return 0;
}

int once(const std::string& url, std::int64_t users) {
    const SwarmURLTransport transport;
    const auto start = std::chrono::steady_clock::now();
    const SwarmReport report = UserSwarm::run(getPlan(url), users, 1, std::nullopt, 1, transport);
    std::printf("{\"requests\": %lld, \"status0\": %lld, \"seconds\": %.3f}\n", static_cast<long long>(report.totalRequests),
                static_cast<long long>(failures(report)), since(start));
    return failures(report) == 0 ? 0 : 1;
}

int report(std::int64_t samples) {
    const UserStep steps[] = {
        UserStep("GET", "/users/{id}", std::nullopt, StatusRange{200, 299}, {}, 0),
        UserStep("POST", "/users", JSONValue::object({{"name", JSONValue("a")}}), StatusRange{200, 299}, {}, 0),
    };
    const long statuses[] = {200, 201, 200, 500, 404, 200, 0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<SwarmSamples> users(100);
    for (std::int64_t i = 0; i < samples; ++i) {
        const SwarmAnswer answer{statuses[i % 7], "{\"id\":7}", static_cast<double>(i % 997) * 0.013, false};
        users[static_cast<std::size_t>(i % 100)].record(steps[i % 2], "신규", "http://127.0.0.1:1/users/7", std::nullopt, answer);
    }
    const double recorded = since(start);
    SwarmSamples merged;
    for (SwarmSamples& user : users) merged.merge(std::move(user));
    const SwarmReport result = merged.report();
    const std::string text = result.text();
    const std::string json = Output::json(result.json());
    std::printf("{\"samples\": %lld, \"record_seconds\": %.3f, \"total_seconds\": %.3f, \"text_bytes\": %zu, \"json_bytes\": %zu}\n",
                static_cast<long long>(result.totalRequests), recorded, since(start), text.size(), json.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc == 5) return run(argv[2], std::atoll(argv[3]), std::atof(argv[4]));
    if (mode == "once" && argc == 4) return once(argv[2], std::atoll(argv[3]));
    if (mode == "report" && argc == 3) return report(std::atoll(argv[2]));
    std::fprintf(stderr, "usage: swarm_bench run URL USERS SECONDS | once URL USERS | report N\n");
    return 2;
}
