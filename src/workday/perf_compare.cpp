#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <random>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/strings.h"
#include "tool_kit/jail.h"
#include "tool_kit/shell.h"
#include "tool_kit/text_helpers.h"
#include "logic/sandbox_run.h"
#include "power/power_support.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "workday/workday_tools.h"

namespace yelto::PerfCompare {

namespace {

constexpr std::string_view kTimeProgram = "/usr/bin/time";
constexpr std::string_view kRefused = "위험 명령 또는 시간 범위 오류";
// Runs its arguments between two readings of the clock in nanoseconds and keeps their status.
constexpr std::string_view kClocked =
    "s=$(date +%s%N); \"$@\"; r=$?; e=$(date +%s%N); echo \"elapsed-ns $s $e\" >&2; exit $r";

struct Measurement {
    std::string name;
    std::string command;
    std::vector<double> samples;
    std::vector<std::int32_t> exits;
    std::optional<double> rss;

    double median() const { return PerfCompare::median(samples); }
    bool succeeded() const {
        return std::all_of(exits.begin(), exits.end(), [](std::int32_t e) { return e == 0; });
    }
    JSONValue result() const {
        const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
        double squares = 0;
        for (double s : samples) squares += (s - mean) * (s - mean);
        JSONValue::Array codes;
        for (std::int32_t e : exits) codes.emplace_back(e);
        JSONValue out = JSONValue::object({{"name", name},
                                           {"median", median()},
                                           {"p90", p90(samples)},
                                           {"min", *std::min_element(samples.begin(), samples.end())},
                                           {"stdev", std::sqrt(squares / static_cast<double>(samples.size()))},
                                           {"exitCodes", JSONValue(std::move(codes))},
                                           {"maxRSS", nullptr}});
        if (rss) out["maxRSS"] = *rss;
        return out;
    }

    // Jailed when jail is set: the deadline then ends what the command left running too.
    void run(const std::filesystem::path& cwd, std::int64_t timeout, bool warmup, const Jail::Options* jail) {
        const bool timed = ::access(std::string(kTimeProgram).c_str(), X_OK) == 0;
        // The command's own output goes nowhere; only GNU time's report (resident size in KiB,
        // its status the command's) and the clock's line reach the captured standard error. The
        // clock is read in the jail around the command alone, so neither the jail's start-up nor
        // GNU time's own is in the sample.
        std::vector<std::string> argv = {"/bin/sh", "-c", std::string(kClocked), "sh"};
        if (timed) argv.insert(argv.end(), {std::string(kTimeProgram), "-f", "%M maximum resident set size"});
        argv.insert(argv.end(), {"/bin/sh", "-c", "exec >/dev/null 2>/dev/null\n" + command});
        const ShellResult r =
            jail ? Jail::exec(argv, *jail, static_cast<double>(timeout), 400'000)
                 : Shell::exec(argv, cwd, static_cast<double>(timeout), Shell::Environment{{"LC_ALL", "C"}}, 400'000);
        if (warmup) return;
        samples.push_back(clockedMilliseconds(r.stderr).value_or(static_cast<double>(r.milliseconds)));
        exits.push_back(r.exitCode);
        if (timed)
            if (const std::optional<double> bytes = reportedRSS(r.stderr)) rss = std::max(*bytes, rss.value_or(0));
    }
};

MCPToolResult answer(JSONValue value) {
    std::string text = Output::json(value);
    return MCPToolResult::json(std::move(text), std::move(value));
}

}  // namespace

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // Samples have three decimals, so a mean of two has four: rounding there drops only the
    // binary noise of the sum (5.9719999999999995 for 4.98 and 6.964).
    return std::round((samples[(n - 1) / 2] + samples[n / 2]) / 2 * 10'000) / 10'000;
}

double p90(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(std::ceil(static_cast<double>(samples.size()) * 0.9)) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

bool significant(const std::vector<double>& a, const std::vector<double>& b) {
    double u = 0;
    for (double x : a)
        for (double y : b) u += y < x ? 1 : (y == x ? 0.5 : 0);
    const auto k = static_cast<double>(a.size());
    const auto m = static_cast<double>(b.size());
    const double n = k + m;
    std::map<double, double> groups;
    for (double x : a) groups[x] += 1;
    for (double y : b) groups[y] += 1;
    double t = 0;
    for (const auto& [value, g] : groups) t += g * g * g - g;
    if (n < 2) return false;
    const double v = k * m / 12 * ((n + 1) - t / (n * (n - 1)));
    if (!(v > 0)) return false;
    const double z = std::max(std::abs(u - k * m / 2) - 0.5, 0.0) / std::sqrt(v);
    return std::erfc(z / 1.4142135623730951) < 0.05;
}

std::optional<double> reportedRSS(std::string_view stderrText) {
    const std::vector<Rx::Match> matches = Rx::all(R"((\d+)\s+maximum resident set size)", stderrText);
    if (matches.empty() || !matches.back().at(1)) return std::nullopt;
    const std::string& digits = *matches.back().at(1);
    char* end = nullptr;
    const double kib = std::strtod(digits.c_str(), &end);
    if (end == digits.c_str()) return std::nullopt;
    return kib * 1024;
}

std::optional<double> clockedMilliseconds(std::string_view stderrText) {
    const std::vector<Rx::Match> matches = Rx::all(R"((?m)^elapsed-ns (\d+) (\d+)$)", stderrText);
    if (matches.empty() || !matches.back().at(1) || !matches.back().at(2)) return std::nullopt;
    const std::optional<std::int64_t> start = Strings::parseInteger(*matches.back().at(1), Strings::Sign::refused);
    const std::optional<std::int64_t> end = Strings::parseInteger(*matches.back().at(2), Strings::Sign::refused);
    if (!start || !end || *end < *start) return std::nullopt;
    return std::round(static_cast<double>(*end - *start) / 1000.0) / 1000.0;
}

bool refuses(const GuardOperation* agentCheck, std::string_view command, std::int64_t timeout) {
    // The gate cannot ask anyone: it runs what the shared rules only ask about (or agent_check
    // warns of) and refuses what they refuse, as the sandbox does.
    if (!agentCheck) return true;
    const MCPToolResult checked = agentCheck->call(JSONValue::Object{{"command", std::string(command)}});
    const JSONValue* verdict = checked.structured ? checked.structured->get("verdict") : nullptr;
    if (!verdict || !verdict->stringValue() || *verdict->stringValue() == "block") return true;
    try {
        SandboxRun::check(command, timeout);
    } catch (const YeltoError&) {
        return true;
    }
    return false;
}

MCPToolResult run(const GuardKit& kit, const Args& args) {
    const auto commandsIt = args.raw().find("commands");
    const JSONValue::Array* commands =
        commandsIt == args.raw().end() ? nullptr : commandsIt->second.arrayValue();
    if (!commands || commands->size() < 2 || commands->size() > 4) throw YeltoError::usage("명령 2~4개 필요");
    const std::shared_ptr<const GuardOperation> agentCheck = kit.agentCheck();

    const std::int64_t timeout = args.integer("timeoutSeconds", 60, 1);
    const std::int64_t runs = std::min<std::int64_t>(args.integer("runs", 7, 1), 30);
    // Warm-up rounds are bounded like measured ones, so no call can keep the machine busy for days.
    const std::int64_t warmup = std::min<std::int64_t>(args.integer("warmup", 1, 0), 30);

    const JSONValue refusal = JSONValue::object({{"rejected", true}, {"verdict", std::string(kRefused)}});

    std::vector<Measurement> accepted;
    for (const JSONValue& element : *commands) {
        const Args entry(element.objectValue() ? *element.objectValue() : JSONValue::Object{});
        const std::string name = powerString(entry, "name");
        const std::string command = powerString(entry, "command");
        if (std::any_of(accepted.begin(), accepted.end(), [&](const Measurement& m) { return m.name == name; }))
            throw YeltoError::usage("명령 이름 중복");
        if (refuses(agentCheck.get(), command, timeout)) return answer(refusal);
        accepted.push_back(Measurement{name, command, {}, {}, std::nullopt});
    }

    const std::filesystem::path cwd = std::filesystem::absolute(VidazoZido::expand(powerString(args, "cwd")));

    // Model-written commands run in the jail, the working folder the only writable one.
    const Jail::Settings settings = Jail::settings(kit.engines.dataDirectory);
    std::optional<ScratchDir> scratch;
    Jail::Options jail;
    if (settings.jailed) {
        scratch.emplace(makeScratchDir());
        jail = Jail::workingIn(scratch->path(), cwd, settings, kit.engines.dataDirectory);
        jail.environment = Shell::Environment(SandboxRun::closedProxies().begin(), SandboxRun::closedProxies().end());
        jail.environment["LC_ALL"] = "C";
    }

    std::random_device device;
    std::mt19937_64 random(device());
    std::vector<std::size_t> order(accepted.size());
    auto round = [&](bool warm) {
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t i : order) accepted[i].run(cwd, timeout, warm, scratch ? &jail : nullptr);
    };
    for (std::int64_t i = 0; i < warmup; ++i) round(true);
    for (std::int64_t i = 0; i < runs; ++i) round(false);

    JSONValue::Array results;
    for (const Measurement& m : accepted) results.push_back(m.result());
    const Measurement* fastest = nullptr;
    const Measurement* baseline = nullptr;
    JSONValue::Object speedups, significance;
    JSONValue::Array successfulResults;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        const Measurement& m = accepted[i];
        if (!m.succeeded()) continue;
        successfulResults.push_back(results[i]);
        if (!fastest || m.median() < fastest->median()) fastest = &m;
        if (!baseline) baseline = &m;
        speedups[m.name] = nullptr;
        if (m.median() > 0) speedups[m.name] = baseline->median() / m.median();
        if (m.name != baseline->name) significance[m.name] = significant(baseline->samples, m.samples);
    }
    JSONValue out = JSONValue::object({{"results", JSONValue(std::move(results))},
                                       {"fastest", nullptr},
                                       {"speedups", JSONValue(std::move(speedups))},
                                       {"significant", JSONValue(std::move(significance))},
                                       {"rejected", false}});
    if (fastest) out["fastest"] = fastest->name;
    const std::string rule = fastest ? fastest->name + "의 중앙값이 " + Output::decimal(fastest->median()) +
                                           "ms로 가장 짧습니다."
                                     : "성공한 명령이 없습니다.";
    const std::optional<std::string> question = args.string("question");
    if (!question || !fastest) {
        out["verdict"] = rule;
        return answer(std::move(out));
    }
    JSONValue copy = out;
    copy["results"] = JSONValue(std::move(successfulResults));
    const std::string material = Output::json(copy);
    const std::optional<JSONValue> reply =
        kit.extraJSON("숫자 표만 근거로 답한다. {\"verdict\":\"한두 문장\"}", *question, material);
    const JSONValue* said = reply ? reply->get("verdict") : nullptr;
    bool accepted_ = said && said->stringValue() && checkedNumbers(*said->stringValue(), material) &&
                     !Unicode::trimWhitespace(*said->stringValue()).empty();
    if (accepted_)
        for (const Measurement& m : accepted)
            if (!m.succeeded() && said->stringValue()->find(m.name) != std::string::npos) accepted_ = false;
    if (accepted_) {
        out["verdict"] = *said->stringValue();
    } else {
        out["fallback"] = true;
        out["verdict"] = rule;
    }
    return answer(std::move(out));
}

}  // namespace yelto::PerfCompare
