#include "logic/sandbox_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>

#include "core/error.h"
#include "core/files.h"
#include "tool_kit/failure_cause.h"
#include "tool_kit/mask.h"
#include "tool_kit/shell.h"
#include "logic/logic_support.h"
#include "privacy/gate_rules.h"
#include "text/command_rules.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace SandboxRun {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kOutputLimit = 400000;

bool below(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::canonical(p, ec);
    if (ec) throw YeltoError::failed("경로를 확인할 수 없습니다: " + p.native() + " (" + ec.message() + ")");
    return r;
}

bool goodPath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (path.compare(start, slash - start, "..") == 0 && slash - start == 2) return false;
        start = slash + 1;
    }
    return true;
}

// Writes a file of the request into the work folder; over a copied project it replaces the
// copy's file of that name (never through a link).
void writeNew(const fs::path& file, const std::string& content, bool overCopy) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) throw YeltoError::failed("폴더를 만들 수 없습니다: " + file.parent_path().native() + " (" + ec.message() + ")");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | (overCopy ? O_TRUNC : O_EXCL) | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw YeltoError::failed("파일을 만들 수 없습니다: " + file.native() + " (" + std::strerror(errno) + ")");
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw YeltoError::failed("파일을 쓸 수 없습니다: " + file.native() + " (" + std::strerror(error) + ")");
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The jail hides the data directory at its own path; a project that holds it leaves it out of
// the copy, or the command would read the program's stores there. A project inside it is refused.
std::function<bool(const fs::directory_entry&)> dataLeftOut(const fs::path& project,
                                                            const fs::path& dataDirectory) {
    if (dataDirectory.empty()) return {};
    std::error_code ec;
    const fs::path data = fs::weakly_canonical(fs::absolute(dataDirectory), ec);
    if (ec) return {};
    if (data == project || below(project.native(), data.native()))
        throw YeltoError::usage("데이터 폴더는 복사할 수 없습니다");
    if (!below(data.native(), project.native())) return {};
    return [data](const fs::directory_entry& entry) { return entry.path() == data; };
}

void copyProject(const fs::path& project, const fs::path& work, const Jail::Settings& settings,
                 const fs::path& dataDirectory) {
    const auto leaveOut = dataLeftOut(project, dataDirectory);
    Jail::checkCopySize(project, settings, leaveOut);
    try {
        copyTree(project, work, {.keepLinks = true, .leaveOut = leaveOut});
    } catch (const YeltoError& e) {
        throw YeltoError::failed("프로젝트를 복사할 수 없습니다: " + project.native() + " (" + e.message() + ")");
    }
    std::error_code ec;
    const std::string root = resolved(work).native();
    for (fs::recursive_directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (!fs::is_symlink(status)) continue;
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (ec) break;
        if (target.native().starts_with("/")) throw YeltoError::usage("복사 범위 밖의 링크");
        std::error_code resolveError;
        const fs::path where = fs::weakly_canonical(it->path().parent_path() / target, resolveError);
        if (resolveError || !below(where.native(), root)) throw YeltoError::usage("복사 범위 밖의 링크");
    }
    if (ec) throw YeltoError::failed("복사본을 읽을 수 없습니다: " + work.native() + " (" + ec.message() + ")");
}

}  // namespace

void check(std::string_view command, std::int64_t timeout) {
    static const std::string kMessage = "위험 명령 또는 시간 범위 오류(1~600초)";
    if (timeout < 1 || timeout > 600) throw YeltoError::usage(kMessage);
    if (Unicode::trimWhitespace(command).empty()) throw YeltoError::usage(kMessage);
    if (command.find('\0') != std::string_view::npos) throw YeltoError::usage(kMessage);
    // The sandbox's own patterns, over the lower-cased text without quotes and backslashes.
    static const std::array<Regex, 5> danger = {
        Regex(R"(\b(sudo|mkfs)\b)"),
        Regex(R"(\brm\b[^;\n]*\s(/|~|\$home|\$\{home\})(/|\*|\s|$|;|&|\||[)>]))"),
        Regex(R"(\b(curl|wget)\b[^;]*\|\s*(?:/[\w/]+/)?(?:ba|z|da)?sh\b)"),
        Regex(R"(\bdd\b[^;]*\bof\s*=\s*/dev)"),
        Regex(R"(\bchmod\b[^;]*\b0?777\s+/)"),
    };
    std::string plain;
    for (char c : Unicode::toLower(command))
        if (c != '\'' && c != '"' && c != '\\') plain += c;
    const RegexSubject subject(plain);
    for (const Regex& r : danger)
        if (r.contains(subject).value_or(true)) throw YeltoError::usage(kMessage);
    // Then the shared command rules, which read what the patterns cannot (backquotes, $'…',
    // wrappers, interpreters, secrets sent out), over the text as written and lower-cased. No
    // command in the jail needs root: asking for it is refused too.
    const CommandRules::Context ownFolder = GateRules::context();
    for (const std::string& text : {std::string(command), Unicode::toLower(command)}) {
        const CommandRules::Verdict verdict = CommandRules::judgeCommand(text, ownFolder);
        if (verdict.refused() || verdict.has(CommandRules::kPrivilegedReason)) throw YeltoError::usage(kMessage);
    }
}

const std::map<std::string, std::string>& closedProxies() {
    static const std::map<std::string, std::string> proxies = {
        {"http_proxy", "http://127.0.0.1:9"},  {"https_proxy", "http://127.0.0.1:9"},
        {"HTTP_PROXY", "http://127.0.0.1:9"},  {"HTTPS_PROXY", "http://127.0.0.1:9"},
        {"ALL_PROXY", "http://127.0.0.1:9"},   {"all_proxy", "http://127.0.0.1:9"},
        {"no_proxy", ""},                      {"NO_PROXY", ""},
    };
    return proxies;
}

JSONValue run(const Request& request, const Containment& containment) {
    check(request.command, request.timeout);
    if (!request.files && !request.project) throw YeltoError::usage("files 또는 project 하나 필요");
    if (request.files)
        for (const auto& entry : *request.files) {
            const auto path = entry.find("path");
            if (path == entry.end() || !goodPath(path->second) || !entry.count("content"))
                throw YeltoError::usage("파일 경로·내용 오류");
        }
    if (request.dryRun)
        return JSONValue::object({{"dryRun", true}, {"command", request.command}, {"network", request.network}});

    ScratchDir guard = logicTemp();
    const fs::path scratch = guard.path();
    const fs::path work = scratch / "work";
    if (request.project) {
        const fs::path project = resolved(expandTilde(*request.project));
        if (project == "/" || below(resolved(scratch).native(), project.native()))
            throw YeltoError::usage("재귀 복사 불가");
        Jail::checkFolder(project);
        copyProject(project, work, containment.settings, containment.dataDirectory);
    } else if (::mkdir(work.c_str(), 0700) != 0) {
        throw YeltoError::failed("작업 폴더를 만들 수 없습니다: " + work.native() + " (" + std::strerror(errno) + ")");
    }
    if (request.files)
        for (const auto& entry : *request.files)
            writeNew(work / entry.at("path"), entry.at("content"), request.project.has_value());

    Shell::Environment environment;
    if (!request.network) environment = Shell::Environment(closedProxies().begin(), closedProxies().end());
    ShellResult result;
    if (containment.settings.jailed) {
        Jail::Options options = Jail::workingIn(scratch, work, containment.settings, containment.dataDirectory);
        options.network = request.network;
        options.environment = environment;
        options.program = containment.program;
        result = Jail::run(request.command, options, static_cast<double>(request.timeout), kOutputLimit);
    } else {
        result = Shell::run("exec /bin/sh -c " + Shell::quote(request.command), work,
                            static_cast<double>(request.timeout), environment, kOutputLimit);
    }
    if (request.keep) guard.release();

    const Mask::Masked masked = Mask::secrets(result.combined());
    JSONValue::Array causes;
    for (const FailureCause::Diagnostic& d : FailureCause::extract(masked.text, result.exitCode, work, 8)) {
        std::string line = d.text;
        if (d.function) line += " (in " + *d.function + ")";
        causes.push_back(JSONValue::object({{"kind", d.kind},
                                            {"file", d.file ? JSONValue(*d.file) : JSONValue()},
                                            {"line", line},
                                            {"lineNumber", d.line ? JSONValue(static_cast<long long>(*d.line)) : JSONValue()},
                                            {"text", d.text}}));
    }
    return JSONValue::object({{"result", result.toJSON()},
                              {"causes", JSONValue(std::move(causes))},
                              {"folder", request.keep ? JSONValue(work.native()) : JSONValue()}});
}

}  // namespace SandboxRun

}  // namespace yelto
