#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// The simulated-user load test: endpoints become a plan of flows and personas, users walk the
// plan concurrently against a live HTTP API, and their samples fold into one report.

// One endpoint as the caller wrote it.
struct SwarmEndpoint {
    std::string method;
    std::string path;
    std::optional<JSONValue> body;

    // Nothing when "method" or "path" is missing or not a string; a null "body" is none.
    static std::optional<SwarmEndpoint> read(const JSONValue& value);
};

// The statuses that count as the expected answer, both bounds included.
struct StatusRange {
    int low = 200;
    int high = 299;
    bool contains(long status) const { return status >= low && status <= high; }
};

struct UserStep {
    UserStep(std::string_view method, std::string path, std::optional<JSONValue> body, StatusRange expectStatus,
             std::map<std::string, std::string> extract, std::int64_t thinkMs);

    std::string method;  // upper-cased
    std::string path;    // may hold placeholders
    std::optional<JSONValue> body;
    StatusRange expectStatus;
    std::map<std::string, std::string> extract;  // variable -> value path
    std::int64_t thinkMs = 0;
};

struct UserFlow {
    std::string name;
    double weight = 1;
    std::vector<UserStep> steps;
};

struct Persona {
    std::string name;
    std::map<std::string, double> flowWeights;
    double thinkMultiplier = 1;
    double typoRate = 0;
};

struct SwarmPlan {
    std::string baseURL;
    std::vector<UserFlow> flows;
    std::vector<Persona> personas;

    // One flow "기본" of the endpoints in order, each placeholder taken from the latest POST
    // step before it (else the step just before), and the four fixed personas.
    static SwarmPlan generate(const std::vector<SwarmEndpoint>& endpoints, std::string baseURL);
};

struct SwarmFailure {
    std::string signature;
    std::string persona;
    std::string request;
    std::string response;
    friend bool operator==(const SwarmFailure&, const SwarmFailure&) = default;
};

struct SwarmMetrics {
    std::int64_t requests = 0;
    double p50Ms = 0;
    double p95Ms = 0;
    double errorRate = 0;
    std::map<long, std::int64_t> statusHistogram;
    friend bool operator==(const SwarmMetrics&, const SwarmMetrics&) = default;
};

struct SwarmReport {
    std::int64_t totalRequests = 0;
    std::map<std::string, SwarmMetrics> endpoints;
    double errorRate = 0;
    std::map<long, std::int64_t> statusHistogram;
    std::int64_t serverErrors = 0;
    std::int64_t expectationFailures = 0;
    std::vector<std::string> failureSignatures;
    std::vector<SwarmFailure> examples;
    // Endpoint key -> steps not sent because a placeholder had no value (an earlier answer did
    // not supply it), so an endpoint that was never tried does not pass for a healthy one.
    std::map<std::string, std::int64_t> skippedSteps;
    // Set by a run: how long the users took, and the longest think pause a step makes (0: none).
    std::optional<double> elapsedSeconds;
    double longestThinkMs = 0;
    friend bool operator==(const SwarmReport&, const SwarmReport&) = default;

    // Requests per second of the run, when it was timed.
    std::optional<double> requestsPerSecond() const;
    // The keys of the JSON form: total_requests, endpoints, error_rate, … (throws on NaN).
    JSONValue json() const;
    // The summary line, one line per endpoint and one per example, then the run's duration,
    // its rate and whether users paused to think.
    std::string text() const;
};

// One answer as a simulated user records it; a transport failure is status 0, latency 0 and
// the failure's text as body.
struct SwarmAnswer {
    long status = 0;
    std::string body;
    double latencyMs = 0;
    // The body was cut at the transport's cap, so it is not read as JSON.
    bool truncated = false;
};

// The samples of one user, later merged in user order.
struct SwarmSamples {
    std::map<std::string, std::vector<double>> latencies;
    std::map<std::string, std::map<long, std::int64_t>> statuses;
    std::map<std::string, std::int64_t> errors;
    std::int64_t expectations = 0;
    std::vector<SwarmFailure> examples;
    std::set<std::string> signatures;
    std::map<std::string, std::int64_t> skipped;

    void record(const UserStep& step, std::string_view persona, std::string_view address,
                const std::optional<std::string>& body, const SwarmAnswer& answer);
    // A step left out because its path or body had a placeholder without a value.
    void skip(const UserStep& step);
    void merge(SwarmSamples other);
    SwarmReport report() const;
    // The first 256 bytes as UTF-8, invalid or cut sequences as U+FFFD.
    static std::string snippet(std::string_view body);
};

// One request a user sends.
struct SwarmRequest {
    std::string method;
    std::string url;  // the address as sent: bytes of 0x80 and above percent-encoded
    std::optional<std::string> body;
};

// A finished exchange of one user: its answer, or the transport's failure text.
struct SwarmCompletion {
    std::size_t user = 0;
    bool failed = false;
    SwarmAnswer answer;
    std::string failure;
};

// The exchanges of one driving thread: at most one in flight per user, each user keeping its
// own connection. Destroying a session aborts what is still in flight.
class SwarmSession {
public:
    virtual ~SwarmSession() = default;
    virtual void start(std::size_t user, const SwarmRequest& request) = 0;
    // Waits at most `limit` for exchanges to finish and appends those that did.
    virtual void wait(std::chrono::milliseconds limit, std::vector<SwarmCompletion>& done) = 0;
};

// Where a run sends its requests; shared by concurrent runs.
class SwarmTransport {
public:
    virtual ~SwarmTransport() = default;
    // A session for one driving thread, sized for the users it drives.
    virtual std::unique_ptr<SwarmSession> open(std::size_t users) const = 0;
};

namespace UserSwarm {

// Placeholders "{name}" replaced by their variables, percent-encoding each value outside
// letters, marks and digits when escape is set; none when a variable is missing.
std::optional<std::string> fill(std::string_view text, const std::map<std::string, std::string>& variables,
                                bool escape);
// Every string of the body filled without escaping; none when any placeholder is missing.
std::optional<JSONValue> render(const JSONValue& body, const std::map<std::string, std::string>& variables);
// The value at a path such as $.items[0].id, as text; none for containers, null or missing.
std::optional<std::string> extract(const std::optional<JSONValue>& answer, std::string_view path);
// A careless user's corruption of a body, by kind 0 to 5.
JSONValue mutate(const JSONValue& body, std::int64_t kind);
// Compact, sorted keys, "/" as is; throws on a number JSON cannot hold.
std::string bodyText(const JSONValue& body);
// Whether the method is an HTTP token (RFC 9110).
bool isToken(std::string_view method);

// Runs the plan: users walk their flows (iterations each, or until durationSeconds has passed),
// then their samples are merged in user order. Throws YeltoError: the plan's refusals, a
// failing user's error (the other users are stopped, no report), or a cancellation.
SwarmReport run(const SwarmPlan& plan, std::int64_t users, std::int64_t iterations,
                std::optional<double> durationSeconds, std::uint64_t seed, const SwarmTransport& transport);

}  // namespace UserSwarm

}  // namespace yelto
