#include "tool_kit/shell.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "core/environment.h"
#include "core/process.h"
#include "core/utf8.h"
#include "text/unicode.h"

namespace yelto {

std::string ShellResult::combined() const {
    if (stderr.empty()) return stdout;
    if (stdout.empty()) return stderr;
    return stdout + "\n" + stderr;
}

JSONValue ShellResult::toJSON() const {
    return JSONValue::object({{"exit_code", exitCode},
                              {"stdout", stdout},
                              {"stderr", stderr},
                              {"timed_out", timedOut},
                              {"milliseconds", static_cast<long long>(milliseconds)}});
}

namespace Shell {

namespace {

constexpr std::string_view kStartFailure = "실행 실패: ";
constexpr std::string_view kBadCommand = "잘못된 명령";

ShellResult startFailure(std::string_view message) {
    ShellResult r;
    r.exitCode = 127;
    r.stderr = std::string(kStartFailure) + std::string(message);
    return r;
}

bool holdsNUL(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool validEnvironment(const std::optional<Environment>& environment) {
    if (!environment) return true;
    for (const auto& [name, value] : *environment)
        if (name.empty() || name.find('=') != std::string::npos || holdsNUL(name) || holdsNUL(value)) return false;
    return true;
}

// Seconds to a whole number of milliseconds: NaN and anything at or below zero give 0, and
// large values (infinity included) stop at about 31 years.
std::chrono::milliseconds deadlineOf(double seconds) {
    constexpr double kMaxMilliseconds = 1e12;
    if (!(seconds > 0)) return std::chrono::milliseconds(0);
    const double ms = std::min(seconds * 1000.0, kMaxMilliseconds);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(ms)));
}

// Decodes the kept bytes (bad sequences become U+FFFD) and keeps the first limit characters.
std::string clipped(const std::string& bytes, std::int64_t limit) {
    if (limit <= 0) return {};
    std::string text = utf8::sanitize(bytes);
    const std::string_view head = Unicode::graphemePrefix(text, static_cast<std::size_t>(limit));
    text.resize(head.size());
    return text;
}

ShellResult runArgv(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd,
                    double timeout, const std::optional<Environment>& environment, std::int64_t limit,
                    bool withoutSecrets = false) {
    if (argv.empty() || argv[0].empty()) return startFailure(kBadCommand);
    for (const std::string& a : argv)
        if (holdsNUL(a)) return startFailure(kBadCommand);
    if (cwd && holdsNUL(cwd->native())) return startFailure(kBadCommand);
    if (!validEnvironment(environment)) return startFailure(kBadCommand);

    ProcessOptions options;
    options.timeout = deadlineOf(timeout);
    // 4 bytes per character at most; the operand is clamped so the product cannot overflow.
    constexpr std::int64_t kMaxOperand = (std::int64_t{1} << 61) - 1;
    const auto operand = static_cast<std::uint64_t>(std::clamp<std::int64_t>(limit, 0, kMaxOperand));
    options.outputCap = static_cast<std::size_t>(
        std::min<std::uint64_t>(operand * 4, std::numeric_limits<std::size_t>::max()));
    options.dropPastCap = true;
    options.returnOnExit = true;
    options.workingDirectory = cwd;
    if (withoutSecrets)
        for (const auto& [name, _] : processEnvironment())
            if (name.starts_with("YELTO_SECRET_") && !(environment && environment->count(name)))
                options.environment.emplace_back(name, std::nullopt);
    if (environment)
        for (const auto& [name, value] : *environment) options.environment.emplace_back(name, value);

    const auto start = std::chrono::steady_clock::now();
    ProcessResult done;
    try {
        done = Process::run(argv, options);
    } catch (const ProcessStartError& e) {
        return startFailure("프로세스 설정 실패 (" + std::to_string(e.errorNumber()) + ")");
    }

    ShellResult result;
    result.timedOut = done.timedOut;
    if (done.timedOut)
        result.exitCode = -1;
    else if (done.status < 0)
        result.exitCode = 127;  // the wait failed
    else
        result.exitCode = done.status;
    result.stdout = clipped(done.out, limit);
    result.stderr = clipped(done.err, limit);
    result.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
    return result;
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

namespace {

ShellResult runScript(std::string_view command, const std::optional<std::filesystem::path>& cwd, double timeout,
                      const std::optional<Environment>& environment, std::int64_t limit, bool withoutSecrets) {
    if (holdsNUL(command) || (cwd && holdsNUL(cwd->native()))) return startFailure(kBadCommand);
    std::string script;
    if (cwd) script = "cd " + quote(cwd->native()) + " || exit 127\n";
    script += command;
    return runArgv({"/bin/sh", "-c", std::move(script)}, std::nullopt, timeout, environment, limit, withoutSecrets);
}

}  // namespace

ShellResult run(std::string_view command, const std::optional<std::filesystem::path>& cwd, double timeout,
                const std::optional<Environment>& environment, std::int64_t limit) {
    return runScript(command, cwd, timeout, environment, limit, false);
}

ShellResult runWithoutSecrets(std::string_view command, const std::optional<std::filesystem::path>& cwd,
                              double timeout, const std::optional<Environment>& environment, std::int64_t limit) {
    return runScript(command, cwd, timeout, environment, limit, true);
}

ShellResult exec(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd,
                 double timeout, const std::optional<Environment>& environment, std::int64_t limit) {
    return runArgv(argv, cwd, timeout, environment, limit);
}

}  // namespace Shell

}  // namespace yelto
