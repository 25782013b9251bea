#include "testkit/user_swarm.h"

#include <sys/resource.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <mutex>
#include <queue>
#include <thread>

#include "core/cancellation.h"
#include "core/error.h"
#include "core/output.h"
#include "core/parallel.h"
#include "core/random.h"
#include "gpu/http_exchange.h"
#include "text/unicode.h"

namespace yelto {

namespace {

const char kPlanMessage[] = "주소, 사용자 수, 실행 기간과 흐름을 확인하세요.";
const char kWeightsMessage[] = "가중치와 실수 확률을 확인하세요.";
const char kPathMessage[] = "경로를 확인하세요.";
const char kPauseMessage[] = "대기 시간을 확인하세요.";
const char kCancelled[] = "취소되었습니다.";
constexpr std::size_t kSnippetBytes = 256;

bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Calls text(piece) for literal text and name(variable) for each placeholder, left to right.
template <class Text, class Name>
void scanPlaceholders(std::string_view text, Text&& literal, Name&& name) {
    std::size_t start = 0;
    std::size_t pos = 0;
    while ((pos = text.find('{', pos)) != std::string_view::npos) {
        std::size_t end = pos + 1;
        while (end < text.size() && isNameByte(text[end])) ++end;
        if (end == pos + 1 || end >= text.size() || text[end] != '}') {
            ++pos;
            continue;
        }
        literal(text.substr(start, pos - start));
        name(text.substr(pos + 1, end - pos - 1));
        start = pos = end + 1;
    }
    literal(text.substr(start));
}

void appendPercent(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

void appendEscaped(std::string& out, std::string_view value) {
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t begin = pos;
        const char32_t cp = Unicode::decodeNext(value, pos);
        const bool keep = cp != 0xFFFD && (U_GET_GC_MASK(static_cast<UChar32>(cp)) &
                                           (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        if (keep) out.append(value.substr(begin, pos - begin));
        else
            for (std::size_t i = begin; i < pos; ++i) appendPercent(out, static_cast<unsigned char>(value[i]));
    }
}

// Ascending text order: scalar order of the NFC forms, the texts as written breaking ties.
std::vector<std::string> canonicalOrder(std::vector<std::string> texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (std::string& text : texts) keyed.emplace_back(Unicode::nfc(text), std::move(text));
    std::sort(keyed.begin(), keyed.end());
    texts.clear();
    for (auto& entry : keyed) texts.push_back(std::move(entry.second));
    return texts;
}

std::string shortestNumber(double x) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::optional<SwarmEndpoint> SwarmEndpoint::read(const JSONValue& value) {
    const JSONValue* method = value.get("method");
    const JSONValue* path = value.get("path");
    if (!method || !method->stringValue() || !path || !path->stringValue()) return std::nullopt;
    SwarmEndpoint endpoint{*method->stringValue(), *path->stringValue(), std::nullopt};
    if (const JSONValue* body = value.get("body"); body && !body->isNull()) endpoint.body = *body;
    return endpoint;
}

UserStep::UserStep(std::string_view method_, std::string path_, std::optional<JSONValue> body_,
                   StatusRange expectStatus_, std::map<std::string, std::string> extract_, std::int64_t thinkMs_)
    : method(Unicode::toUpper(method_)),
      path(std::move(path_)),
      body(std::move(body_)),
      expectStatus(expectStatus_),
      extract(std::move(extract_)),
      thinkMs(thinkMs_) {}

SwarmPlan SwarmPlan::generate(const std::vector<SwarmEndpoint>& endpoints, std::string baseURL) {
    std::vector<UserStep> steps;
    std::optional<std::size_t> latestPost;
    for (const SwarmEndpoint& endpoint : endpoints) {
        scanPlaceholders(
            endpoint.path, [](std::string_view) {},
            [&](std::string_view name) {
                if (steps.empty()) return;
                UserStep& supplier = latestPost ? steps[*latestPost] : steps.back();
                supplier.extract[std::string(name)] = "$." + std::string(name);
            });
        steps.emplace_back(endpoint.method, endpoint.path, endpoint.body, StatusRange{200, 299},
                           std::map<std::string, std::string>{}, 1);
        if (steps.back().method == "POST") latestPost = steps.size() - 1;
    }
    SwarmPlan plan;
    plan.baseURL = std::move(baseURL);
    plan.flows.push_back(UserFlow{"기본", 1.0, std::move(steps)});
    plan.personas = {Persona{"신규", {}, 2.0, 0.0}, Persona{"숙련", {}, 1.0, 0.0}, Persona{"서두름", {}, 0.0, 0.0},
                     Persona{"실수 잦음", {}, 1.0, 1.0}};
    return plan;
}

namespace UserSwarm {

std::optional<std::string> fill(std::string_view text, const std::map<std::string, std::string>& variables,
                                bool escape) {
    std::string out;
    out.reserve(text.size());
    bool resolved = true;
    scanPlaceholders(
        text, [&](std::string_view piece) { out += piece; },
        [&](std::string_view name) {
            const auto it = variables.find(std::string(name));
            if (it == variables.end()) {
                resolved = false;
                return;
            }
            if (escape) appendEscaped(out, it->second);
            else out += it->second;
        });
    if (!resolved) return std::nullopt;
    return out;
}

std::optional<JSONValue> render(const JSONValue& body, const std::map<std::string, std::string>& variables) {
    if (const std::string* text = body.stringValue()) {
        std::optional<std::string> filled = fill(*text, variables, false);
        if (!filled) return std::nullopt;
        return JSONValue(std::move(*filled));
    }
    if (const JSONValue::Array* items = body.arrayValue()) {
        JSONValue::Array out;
        out.reserve(items->size());
        for (const JSONValue& item : *items) {
            std::optional<JSONValue> rendered = render(item, variables);
            if (!rendered) return std::nullopt;
            out.push_back(std::move(*rendered));
        }
        return JSONValue(std::move(out));
    }
    if (const JSONValue::Object* members = body.objectValue()) {
        JSONValue::Object out;
        for (const auto& [name, value] : *members) {
            std::optional<JSONValue> rendered = render(value, variables);
            if (!rendered) return std::nullopt;
            out.emplace(name, std::move(*rendered));
        }
        return JSONValue(std::move(out));
    }
    return body;
}

std::optional<std::string> extract(const std::optional<JSONValue>& answer, std::string_view path) {
    if (!answer) return std::nullopt;
    std::string rewritten;
    for (const char c : path) {
        if (c == '[') rewritten += '.';
        else if (c != ']') rewritten += c;
    }
    std::vector<std::string_view> pieces;
    std::string_view rest = rewritten;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        if (!piece.empty()) pieces.push_back(piece);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    const JSONValue* current = &*answer;
    for (std::size_t i = 1; i < pieces.size() && current; ++i) {
        const std::string_view piece = pieces[i];
        if (const JSONValue::Array* items = current->arrayValue()) {
            std::string_view digits = piece;
            if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
            long long index = -1;
            const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), index);
            const bool whole = !digits.empty() && result.ec == std::errc() && result.ptr == digits.data() + digits.size();
            current = whole && index >= 0 && static_cast<unsigned long long>(index) < items->size()
                          ? &(*items)[static_cast<std::size_t>(index)]
                          : nullptr;
        } else if (current->isObject()) {
            current = current->get(piece);
        } else {
            current = nullptr;
        }
    }
    if (!current) return std::nullopt;
    if (const std::string* text = current->stringValue()) return *text;
    if (const bool* flag = current->boolValue()) return std::string(*flag ? "true" : "false");
    if (const double* x = current->numberValue()) {
        if (std::isfinite(*x) && *x == std::trunc(*x) && *x >= -0x1p63 && *x < 0x1p63)
            return std::to_string(static_cast<long long>(*x));
        return shortestNumber(*x);
    }
    return std::nullopt;
}

JSONValue mutate(const JSONValue& body, std::int64_t kind) {
    if (const std::string* text = body.stringValue()) {
        switch (kind) {
            case 0: return JSONValue(std::string());
            case 1:
            case 5: return JSONValue(std::string(1024, 'x'));
            case 4: return JSONValue(std::string("한글🧪é"));
            default: return JSONValue(*text + "x");
        }
    }
    if (const double* x = body.numberValue()) {
        if (kind != 2) return body;
        return JSONValue(std::fabs(*x) >= 1 ? -std::fabs(*x) : -1.0);
    }
    if (const JSONValue::Array* items = body.arrayValue()) {
        JSONValue::Array out;
        out.reserve(items->size());
        for (const JSONValue& item : *items) out.push_back(mutate(item, kind));
        return JSONValue(std::move(out));
    }
    if (const JSONValue::Object* members = body.objectValue()) {
        if (kind == 3) {
            if (members->empty()) return body;
            std::vector<std::string> names;
            names.reserve(members->size());
            for (const auto& member : *members) names.push_back(member.first);
            JSONValue::Object out = *members;
            out.erase(canonicalOrder(std::move(names)).front());
            return JSONValue(std::move(out));
        }
        JSONValue::Object out;
        for (const auto& [name, value] : *members) out.emplace(name, mutate(value, kind));
        return JSONValue(std::move(out));
    }
    return body;
}

std::string bodyText(const JSONValue& body) {
    std::optional<std::string> text = writeJSON(body);
    if (!text) throw YeltoError::failed("요청 본문을 JSON으로 쓸 수 없습니다.");
    return std::move(*text);
}

bool isToken(std::string_view method) {
    if (method.empty()) return false;
    for (const char c : method) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace UserSwarm

// Samples and report.

void SwarmSamples::record(const UserStep& step, std::string_view persona, std::string_view address,
                          const std::optional<std::string>& body, const SwarmAnswer& answer) {
    std::string key = step.method + " " + step.path;
    latencies[key].push_back(answer.latencyMs);
    ++statuses[key][answer.status];
    if (!step.expectStatus.contains(answer.status)) ++expectations;
    else if (answer.status != 0 && (answer.status < 500 || answer.status > 599)) return;
    ++errors[key];
    std::string signature = key + " " + std::to_string(answer.status);
    if (!signatures.insert(signature).second) return;
    std::string request = step.method + " ";
    request += address;
    request += ' ';
    if (body) request += snippet(*body);
    examples.push_back(SwarmFailure{std::move(signature), std::string(persona), std::move(request), snippet(answer.body)});
}

void SwarmSamples::skip(const UserStep& step) { ++skipped[step.method + " " + step.path]; }

void SwarmSamples::merge(SwarmSamples other) {
    for (auto& [key, list] : other.latencies) {
        std::vector<double>& mine = latencies[key];
        mine.insert(mine.end(), list.begin(), list.end());
    }
    for (const auto& [key, counts] : other.statuses)
        for (const auto& [status, count] : counts) statuses[key][status] += count;
    for (const auto& [key, count] : other.errors) errors[key] += count;
    expectations += other.expectations;
    for (const auto& [key, count] : other.skipped) skipped[key] += count;
    for (SwarmFailure& example : other.examples)
        if (signatures.insert(example.signature).second) examples.push_back(std::move(example));
}

SwarmReport SwarmSamples::report() const {
    SwarmReport report;
    std::int64_t errorCount = 0;
    for (const auto& [key, list] : latencies) {
        SwarmMetrics metrics;
        std::vector<double> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        metrics.requests = static_cast<std::int64_t>(n);
        if (n > 0) {
            metrics.p50Ms = sorted[(n - 1) / 2];
            metrics.p95Ms = sorted[(95 * n - 1) / 100];
        }
        const auto errorIt = errors.find(key);
        const std::int64_t keyErrors = errorIt == errors.end() ? 0 : errorIt->second;
        metrics.errorRate = n ? static_cast<double>(keyErrors) / static_cast<double>(n) : 0;
        if (const auto it = statuses.find(key); it != statuses.end()) metrics.statusHistogram = it->second;
        for (const auto& [status, count] : metrics.statusHistogram) report.statusHistogram[status] += count;
        report.endpoints.emplace(key, std::move(metrics));
    }
    for (const auto& entry : errors) errorCount += entry.second;
    for (const auto& [status, count] : report.statusHistogram) {
        report.totalRequests += count;
        if (status >= 500 && status <= 599) report.serverErrors += count;
    }
    report.errorRate =
        static_cast<double>(errorCount) / static_cast<double>(std::max<std::int64_t>(report.totalRequests, 1));
    report.expectationFailures = expectations;
    report.failureSignatures = canonicalOrder(std::vector<std::string>(signatures.begin(), signatures.end()));
    report.examples = examples;
    report.skippedSteps = skipped;
    return report;
}

std::string SwarmSamples::snippet(std::string_view body) {
    const std::string_view head = body.substr(0, std::min(body.size(), kSnippetBytes));
    std::string out;
    out.reserve(head.size());
    for (std::size_t pos = 0; pos < head.size();) Unicode::appendUTF8(out, Unicode::decodeNext(head, pos));
    return out;
}

namespace {

JSONValue histogramJSON(const std::map<long, std::int64_t>& histogram) {
    JSONValue::Object out;
    for (const auto& [status, count] : histogram) out.emplace(std::to_string(status), JSONValue(count));
    return JSONValue(std::move(out));
}

}  // namespace

JSONValue SwarmReport::json() const {
    JSONValue::Object endpointObject;
    for (const auto& [key, metrics] : endpoints)
        endpointObject.emplace(key, JSONValue::object({{"requests", JSONValue(metrics.requests)},
                                                       {"p50_ms", JSONValue(metrics.p50Ms)},
                                                       {"p95_ms", JSONValue(metrics.p95Ms)},
                                                       {"error_rate", JSONValue(metrics.errorRate)},
                                                       {"status_histogram", histogramJSON(metrics.statusHistogram)}}));
    JSONValue::Array signatureList(failureSignatures.begin(), failureSignatures.end());
    JSONValue::Array exampleList;
    for (const SwarmFailure& example : examples)
        exampleList.push_back(JSONValue::object({{"signature", JSONValue(example.signature)},
                                                 {"persona", JSONValue(example.persona)},
                                                 {"request", JSONValue(example.request)},
                                                 {"response", JSONValue(example.response)}}));
    JSONValue::Object out{{"total_requests", JSONValue(totalRequests)},
                          {"endpoints", JSONValue(std::move(endpointObject))},
                          {"error_rate", JSONValue(errorRate)},
                          {"status_histogram", histogramJSON(statusHistogram)},
                          {"server_errors", JSONValue(serverErrors)},
                          {"expectation_failures", JSONValue(expectationFailures)},
                          {"failure_signatures", JSONValue(std::move(signatureList))},
                          {"examples", JSONValue(std::move(exampleList))}};
    if (!skippedSteps.empty()) {
        JSONValue::Object skipped;
        for (const auto& [key, count] : skippedSteps) skipped.emplace(key, JSONValue(count));
        out.emplace("skipped_steps", JSONValue(std::move(skipped)));
    }
    if (elapsedSeconds) {
        out.emplace("duration_seconds", JSONValue(*elapsedSeconds));
        out.emplace("requests_per_second", JSONValue(*requestsPerSecond()));
        out.emplace("think_pause_ms_max", JSONValue(longestThinkMs));
    }
    return JSONValue(std::move(out));
}

std::optional<double> SwarmReport::requestsPerSecond() const {
    if (!elapsedSeconds) return std::nullopt;
    // A run shorter than a microsecond is counted as one, so the rate stays finite.
    return static_cast<double>(totalRequests) / std::max(*elapsedSeconds, 1e-6);
}

std::string SwarmReport::text() const {
    std::string out = "요청 " + std::to_string(totalRequests) + "건 · 오류율 " + Output::fixed(errorRate * 100, 1) +
                      "% · 5xx " + std::to_string(serverErrors) + "건 · 기대 불일치 " +
                      std::to_string(expectationFailures) + "건";
    std::vector<std::string> keys;
    keys.reserve(endpoints.size());
    for (const auto& entry : endpoints) keys.push_back(entry.first);
    for (const std::string& key : canonicalOrder(std::move(keys))) {
        const SwarmMetrics& metrics = endpoints.at(key);
        out += '\n';
        out += key + " p50 " + Output::decimal(metrics.p50Ms, Output::Notation::ExponentOutside) + "ms · p95 " +
               Output::decimal(metrics.p95Ms, Output::Notation::ExponentOutside) + "ms";
    }
    if (!skippedSteps.empty()) {
        std::vector<std::string> keys;
        for (const auto& entry : skippedSteps) keys.push_back(entry.first);
        out += "\n보내지 못한 단계(앞 답에서 경로·본문 값을 못 얻음):";
        for (const std::string& key : canonicalOrder(std::move(keys)))
            out += " " + key + " " + std::to_string(skippedSteps.at(key)) + "번";
    }
    for (const SwarmFailure& example : examples)
        out += "\n" + example.signature + " [" + example.persona + "] " + example.request + " → " + example.response;
    if (elapsedSeconds) {
        out += "\n소요 " + Output::fixed(*elapsedSeconds, 3) + "초 · 초당 " + Output::fixed(*requestsPerSecond(), 1) + "건";
        if (longestThinkMs > 0)
            out += " · 생각 멈춤 켜짐(단계마다 최대 " +
                   (longestThinkMs == std::floor(longestThinkMs) && longestThinkMs < 1e15
                        ? Output::fixed(longestThinkMs, 0)
                        : Output::decimal(longestThinkMs, Output::Notation::ExponentOutside)) +
                   "ms)";
    }
    return out;
}

// The run.

namespace {

using Clock = std::chrono::steady_clock;

// Descriptors for a thousand connections: the soft limit is raised to the hard one before
// every run, since something else in the process may have lowered it since.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The address text with the password of its user information shown as "***".
std::string withoutPassword(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) return std::string(address);
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
    const std::size_t at = address.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(address);
    const std::size_t colon = address.substr(0, at).find(':', start);
    if (colon == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, colon + 1)) + "***" + std::string(address.substr(at));
}

struct RunContext {
    const SwarmPlan* plan = nullptr;
    std::vector<std::vector<double>> weights;  // per persona
    std::int64_t iterations = 0;
    std::optional<Clock::time_point> deadline;
    std::string base;       // base URL as written, one trailing "/" removed
    std::string shownBase;  // the same with its password hidden
};

struct SimulatedUser {
    std::size_t number = 0;
    const Persona* persona = nullptr;
    const std::vector<double>* weights = nullptr;
    SeededRandom random{0};
    std::int64_t offset = 0;
    std::int64_t finished = 0;
    SwarmSamples samples;
    std::map<std::string, std::string> variables;
    const UserFlow* flow = nullptr;
    std::size_t step = 0;
    // The request in flight.
    std::string shownAddress;
    std::optional<std::string> sentBody;
    bool done = false;
};

struct Action {
    enum Kind { Send, Sleep, Done } kind = Done;
    SwarmRequest request;
    Clock::time_point wake{};
};

double draw(SeededRandom& random) { return static_cast<double>(random.next() >> 11) * 0x1.0p-53; }

bool pastDeadline(const RunContext& run) { return run.deadline && Clock::now() >= *run.deadline; }

// The wire form of an address: control characters and spaces refused, bytes from 0x80 up
// percent-encoded; then it must parse as an absolute URL.
std::string wireAddress(std::string_view address) {
    std::string wire;
    wire.reserve(address.size());
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) throw YeltoError::usage(kPathMessage);
        if (byte >= 0x80) appendPercent(wire, byte);
        else wire += c;
    }
    const std::optional<HTTPExchange::ParsedURL> parsed = HTTPExchange::ParsedURL::parse(wire);
    if (!parsed || !parsed->host()) throw YeltoError::usage(kPathMessage);
    return wire;
}

// Walks the user on to its next request, pause or end. Throws the user's failure.
Action advance(SimulatedUser& user, const RunContext& run, const CancellationToken* token) {
    for (;;) {
        if (!user.flow) {
            if (run.deadline ? pastDeadline(run) : user.finished >= run.iterations) return {};
            if (token && token->isCancelled()) throw YeltoError::failed(kCancelled);
            const std::vector<double>& weights = *user.weights;
            double r = draw(user.random);
            std::optional<std::size_t> chosen;
            for (std::size_t i = 0; i < weights.size(); ++i) {
                r -= weights[i];
                if (r < 0) {
                    chosen = i;
                    break;
                }
            }
            if (!chosen)
                for (std::size_t i = weights.size(); i-- > 0;)
                    if (weights[i] > 0) {
                        chosen = i;
                        break;
                    }
            user.flow = &run.plan->flows[chosen.value_or(0)];
            user.step = 0;
            user.variables.clear();
        }
        if (user.step >= user.flow->steps.size()) {
            user.flow = nullptr;
            ++user.finished;
            continue;
        }
        if (token && token->isCancelled()) throw YeltoError::failed(kCancelled);
        if (pastDeadline(run)) {
            user.flow = nullptr;
            ++user.finished;
            continue;
        }
        const UserStep& step = user.flow->steps[user.step];
        const std::optional<std::string> path = UserSwarm::fill(step.path, user.variables, true);
        if (!path) {
            user.samples.skip(step);
            ++user.step;
            continue;
        }
        const std::string_view slash = !path->empty() && path->front() == '/' ? "" : "/";
        const std::string address = run.base + std::string(slash) + *path;
        Action action;
        action.kind = Action::Send;
        action.request.method = step.method;
        action.request.url = wireAddress(address);
        user.sentBody.reset();
        if (step.body) {
            std::optional<JSONValue> body = UserSwarm::render(*step.body, user.variables);
            if (!body) {
                user.samples.skip(step);
                ++user.step;
                continue;
            }
            if (draw(user.random) < user.persona->typoRate)
                body = UserSwarm::mutate(*body, (user.finished + user.offset) % 6);
            user.sentBody = UserSwarm::bodyText(*body);
            // A HEAD goes without its body (the draw above still counts), so none is recorded.
            if (step.method == "HEAD") user.sentBody.reset();
        }
        action.request.body = user.sentBody;
        user.shownAddress = run.shownBase + std::string(slash) + *path;
        return action;
    }
}

// Records the answer to the request in flight, sets the step's variables and gives the pause
// after it (or the next action straight away).
Action answered(SimulatedUser& user, const RunContext& run, const CancellationToken* token,
                const SwarmCompletion& completion) {
    if (completion.failed && token && token->isCancelled()) throw YeltoError::failed(kCancelled);
    SwarmAnswer answer = completion.answer;
    if (completion.failed) answer = SwarmAnswer{0, completion.failure, 0, false};
    const UserStep& step = user.flow->steps[user.step];
    user.samples.record(step, user.persona->name, user.shownAddress, user.sentBody, answer);
    if (!step.extract.empty()) {
        std::optional<JSONValue> value;
        if (!completion.failed && !answer.truncated) value = parseJSON(answer.body);
        for (const auto& [name, path] : step.extract) {
            std::optional<std::string> text;
            if (step.expectStatus.contains(answer.status)) text = UserSwarm::extract(value, path);
            if (text) user.variables[name] = std::move(*text);
            else user.variables.erase(name);
        }
    }
    ++user.step;
    double seconds = user.persona->thinkMultiplier * static_cast<double>(step.thinkMs) / 1000.0;
    if (run.deadline) {
        const double left = std::chrono::duration<double>(*run.deadline - Clock::now()).count();
        if (left < seconds) seconds = left;
    }
    if (seconds > 0) {
        const double nanoseconds = std::round(seconds * 1e9);
        if (!(nanoseconds > -1 && nanoseconds < 0x1p64)) throw YeltoError::usage(kPauseMessage);
        // Beyond a century the wait is as good as endless; the clock's range stays safe.
        const double bounded = std::min(nanoseconds, 3.2e18);
        Action pause;
        pause.kind = Action::Sleep;
        pause.wake = Clock::now() + std::chrono::nanoseconds(static_cast<std::int64_t>(bounded));
        return pause;
    }
    return advance(user, run, token);
}

class FirstFailure {
public:
    void set(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::move(error);
        stopped_.store(true, std::memory_order_release);
    }
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    std::exception_ptr error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    mutable std::mutex mutex_;
    std::exception_ptr error_;
    std::atomic<bool> stopped_{false};
};

// One driving thread: its users as state machines over one session.
void drive(std::vector<SimulatedUser*> users, const RunContext& run, const SwarmTransport& transport,
           const CancellationToken* token, FirstFailure& failure) {
    const std::unique_ptr<SwarmSession> session = transport.open(users.size());
    using Timer = std::pair<Clock::time_point, std::size_t>;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers;
    std::vector<std::size_t> ready;
    std::size_t active = users.size();
    std::size_t inFlight = 0;
    std::map<std::size_t, std::size_t> slots;  // user number -> index here
    for (std::size_t i = 0; i < users.size(); ++i) slots.emplace(users[i]->number, i);

    const auto apply = [&](std::size_t index, Action action) {
        switch (action.kind) {
            case Action::Send:
                session->start(users[index]->number, action.request);
                ++inFlight;
                break;
            case Action::Sleep: timers.emplace(action.wake, index); break;
            case Action::Done:
                users[index]->done = true;
                --active;
                break;
        }
    };
    std::vector<SwarmCompletion> finished;
    for (std::size_t i = 0; i < users.size(); ++i) ready.push_back(i);
    while (active > 0) {
        if (failure.stopped()) return;
        if (token && token->isCancelled()) throw YeltoError::failed(kCancelled);
        for (const std::size_t index : ready) apply(index, advance(*users[index], run, token));
        ready.clear();
        if (active == 0) break;
        auto limit = std::chrono::milliseconds(50);
        if (!timers.empty()) {
            const auto untilTimer = std::chrono::ceil<std::chrono::milliseconds>(timers.top().first - Clock::now());
            limit = std::clamp(untilTimer, std::chrono::milliseconds(0), limit);
        }
        finished.clear();
        if (inFlight > 0) session->wait(limit, finished);
        else if (!timers.empty()) std::this_thread::sleep_until(std::min(timers.top().first, Clock::now() + limit));
        for (const SwarmCompletion& completion : finished) {
            --inFlight;
            const std::size_t index = slots.at(completion.user);
            apply(index, answered(*users[index], run, token, completion));
        }
        const Clock::time_point now = Clock::now();
        while (!timers.empty() && timers.top().first <= now) {
            ready.push_back(timers.top().second);
            timers.pop();
        }
    }
}

std::size_t driverCount(std::size_t users) {
    const std::size_t wanted = std::min<std::size_t>({4, usableCores(), (users + 63) / 64});
    return std::max<std::size_t>(1, wanted);
}

}  // namespace

SwarmReport UserSwarm::run(const SwarmPlan& plan, std::int64_t users, std::int64_t iterations,
                           std::optional<double> durationSeconds, std::uint64_t seed,
                           const SwarmTransport& transport) {
    if (users < 1 || plan.personas.empty() || plan.flows.empty()) throw YeltoError::usage(kPlanMessage);
    for (const UserFlow& flow : plan.flows)
        if (flow.steps.empty() || !fill(flow.steps.front().path, std::map<std::string, std::string>{}, false)) throw YeltoError::usage(kPlanMessage);
    const std::optional<HTTPExchange::ParsedURL> base = HTTPExchange::ParsedURL::parse(plan.baseURL);
    if (!base) throw YeltoError::usage(kPlanMessage);
    const std::string scheme = base->scheme();
    if ((scheme != "http" && scheme != "https") || !base->host() || base->query() || base->fragment())
        throw YeltoError::usage(kPlanMessage);
    if (durationSeconds ? !(std::isfinite(*durationSeconds) && *durationSeconds > 0) : iterations < 1)
        throw YeltoError::usage(kPlanMessage);

    RunContext context;
    context.plan = &plan;
    for (const Persona& persona : plan.personas) {
        std::vector<double> weights;
        double sum = 0;
        bool valid = true;
        for (const UserFlow& flow : plan.flows) {
            const auto it = persona.flowWeights.find(flow.name);
            const double weight = it == persona.flowWeights.end() ? flow.weight : it->second;
            if (!(weight >= 0)) valid = false;
            weights.push_back(weight);
            sum += weight;
        }
        if (!valid || !(sum > 0) || !std::isfinite(sum) || !(persona.typoRate >= 0 && persona.typoRate <= 1) ||
            !(persona.thinkMultiplier >= 0))
            throw YeltoError::usage(kWeightsMessage);
        for (double& weight : weights) weight /= sum;
        context.weights.push_back(std::move(weights));
    }
    context.iterations = iterations;
    if (durationSeconds)
        context.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(std::min(*durationSeconds, 3.0e9)));
    context.base = plan.baseURL;
    if (!context.base.empty() && context.base.back() == '/') context.base.pop_back();
    context.shownBase = withoutPassword(context.base);
    raiseDescriptorLimit();

    std::vector<SimulatedUser> simulated(static_cast<std::size_t>(users));
    for (std::size_t i = 0; i < simulated.size(); ++i) {
        SimulatedUser& user = simulated[i];
        user.number = i;
        const std::size_t persona = i % plan.personas.size();
        user.persona = &plan.personas[persona];
        user.weights = &context.weights[persona];
        user.random = SeededRandom(seed + i);
        user.offset = static_cast<std::int64_t>(user.random.next() % 6);
    }

    const CancellationToken* token = CancellationToken::current();
    FirstFailure failure;
    const std::size_t drivers = driverCount(simulated.size());
    std::vector<std::vector<SimulatedUser*>> shares(drivers);
    for (std::size_t i = 0; i < simulated.size(); ++i) shares[i * drivers / simulated.size()].push_back(&simulated[i]);
    const auto work = [&](std::vector<SimulatedUser*> share) {
        const CancellationScope scope(token);
        try {
            drive(std::move(share), context, transport, token, failure);
        } catch (...) {
            failure.set(std::current_exception());
        }
    };
    const Clock::time_point started = Clock::now();
    {
        std::vector<std::jthread> threads;
        for (std::size_t d = 1; d < drivers; ++d) threads.emplace_back(work, std::move(shares[d]));
        work(std::move(shares[0]));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    if (const std::exception_ptr error = failure.error()) std::rethrow_exception(error);

    SwarmSamples merged;
    for (SimulatedUser& user : simulated) merged.merge(std::move(user.samples));
    SwarmReport report = merged.report();
    report.elapsedSeconds = elapsed;
    // Only personas some user plays can pause.
    for (std::size_t p = 0; p < plan.personas.size() && p < simulated.size(); ++p)
        for (const UserFlow& flow : plan.flows)
            for (const UserStep& step : flow.steps)
                report.longestThinkMs = std::max(report.longestThinkMs,
                                                 plan.personas[p].thinkMultiplier * static_cast<double>(step.thinkMs));
    return report;
}

}  // namespace yelto
