#include "repair/patch_tournament.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/args.h"
#include "core/cancellation.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "logic/sandbox_run.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace PatchTournament {

namespace fs = std::filesystem;

namespace {

struct Job {
    std::int64_t index = 0;
    ChangeSet changes;
    std::int64_t count = 0;
    std::string diff;
};

std::string errorText(const std::exception& e) { return e.what(); }

}  // namespace

JSONValue Result::json() const {
    JSONValue::Array trials;
    for (const Trial& t : candidates)
        trials.push_back(JSONValue::object({{"index", static_cast<long long>(t.index)},
                                            {"status", std::string(statusName(t.status))},
                                            {"output", t.output},
                                            {"changed_lines", static_cast<long long>(t.changedLines)}}));
    JSONValue::Object out{{"candidates", JSONValue(std::move(trials))},
                          {"generated", static_cast<long long>(generated)},
                          {"duplicates", static_cast<long long>(duplicates)},
                          {"passed", static_cast<long long>(passed)}};
    if (winner) {
        JSONValue::Array files;
        for (const std::string& f : winner->files) files.push_back(f);
        out["winner"] = JSONValue::object({{"index", static_cast<long long>(winner->index)},
                                           {"files", JSONValue(std::move(files))},
                                           {"diff", winner->diff}});
    }
    return JSONValue(std::move(out));
}

std::string Result::text() const {
    std::string out = "후보 " + std::to_string(generated) + "개 · 중복 " + std::to_string(duplicates) + "개 · 통과 " +
                      std::to_string(passed) + "개\n";
    if (winner) {
        out += "선정 번호 " + std::to_string(winner->index) + "\n" + winner->diff;
    } else {
        out += "통과한 후보 없음";
    }
    return out;
}

void forEachBounded(std::size_t count, std::int64_t parallel, const std::function<void(std::size_t)>& job) {
    if (count == 0) return;
    const std::size_t workers = static_cast<std::size_t>(std::clamp<std::int64_t>(parallel, 1, 64));
    const CancellationToken* token = CancellationToken::current();
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        const CancellationScope scope(token);
        for (;;) {
            if (CancellationToken::currentIsCancelled()) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            job(i);
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < std::min(workers, count); ++w) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
}

fs::path projectRoot(const fs::path& project) {
    std::error_code ec;
    fs::path absolute = fs::absolute(project, ec).lexically_normal();
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute : resolved;
}

void checkUnchanged(const ChangeSet& changes, const std::map<std::string, std::string>& oldTexts, const fs::path& root) {
    for (const auto& [path, _] : changes) {
        const fs::path location = target(path, root);
        const auto old = oldTexts.find(path);
        bool same = false;
        if (old == oldTexts.end()) {
            struct stat st {};
            same = ::lstat(location.c_str(), &st) != 0 && errno == ENOENT;
        } else {
            try {
                same = readText(location, path) == old->second;
            } catch (const YeltoError&) {
                same = false;
            }
        }
        if (!same) throw YeltoError::failed("원본 파일이 바뀌어 적용하지 않았습니다: " + path);
    }
}

Result run(const GPUBackend& backend, const Request& request, const Containment& containment) {
    if (request.n < 1 || request.n > 64 || request.parallel < 1 || !(request.timeout > 0) ||
        !std::isfinite(request.timeout))
        throw YeltoError::usage("n은 1~64, parallel과 제한 시간은 양수여야 합니다.");
    const fs::path root = projectRoot(request.project);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw YeltoError::usage("프로젝트 폴더를 확인하세요.");

    std::map<std::string, std::string> oldTexts;
    for (const std::string& path : request.files) oldTexts[path] = readText(target(path, root), path);
    containment.check();

    std::string testOutput;
    if (request.testOutput) {
        testOutput = *request.testOutput;
    } else {
        testOutput = test(root, {}, request.testCommand, request.timeout, containment).tail;
    }

    const std::vector<std::string> replies =
        backend.generate(prompt(request.bug, oldTexts, testOutput),
                         GenerateOptions("big", 4096, 0.8, request.n, false, std::nullopt, std::nullopt));
    Result result;
    result.generated = static_cast<std::int64_t>(replies.size());

    std::vector<Job> jobs;
    std::vector<ChangeSet> seen;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const std::int64_t index = static_cast<std::int64_t>(i);
        try {
            const std::optional<Candidate> candidate = parseCandidate(replies[i]);
            if (!candidate) throw YeltoError::failed("패치 형식 오류");
            std::vector<std::string> paths;
            for (const auto& [p, _] : candidate->files) paths.push_back(p);
            for (const auto& [p, _] : candidate->hunks) paths.push_back(p);
            for (const std::string& p : paths) {
                if (oldTexts.count(p)) continue;
                const fs::path location = target(p, root);
                struct stat st {};
                if (::lstat(location.c_str(), &st) == 0) oldTexts[p] = readText(location, p);
            }
            ChangeSet changes = effective(candidate->replacements(oldTexts), oldTexts);
            if (changes.empty()) throw YeltoError::failed("변경 없음");
            if (std::find(seen.begin(), seen.end(), changes) != seen.end()) {
                ++result.duplicates;
                continue;
            }
            seen.push_back(changes);
            Job job{index, std::move(changes), 0, {}};
            for (const auto& [p, text] : job.changes) {
                const auto old = oldTexts.find(p);
                auto [count, text2] =
                    diff(p, old == oldTexts.end() ? std::nullopt : std::optional<std::string>(old->second), text);
                job.count += count;
                job.diff += text2;
            }
            jobs.push_back(std::move(job));
        } catch (const std::exception& e) {
            result.candidates.push_back({index, Status::applyFailed, errorText(e), 0});
        }
    }

    std::vector<Trial> tested(jobs.size());
    forEachBounded(jobs.size(), request.parallel, [&](std::size_t k) {
        const Job& job = jobs[k];
        try {
            const TestResult r = test(root, job.changes, request.testCommand, request.timeout, containment);
            tested[k] = {job.index, r.status, r.tail, job.count};
        } catch (const std::exception& e) {
            tested[k] = {job.index, Status::applyFailed, errorText(e), job.count};
        }
    });
    if (CancellationToken::currentIsCancelled()) throw YeltoError::failed("취소되었습니다.");
    result.candidates.insert(result.candidates.end(), tested.begin(), tested.end());
    std::sort(result.candidates.begin(), result.candidates.end(),
              [](const Trial& a, const Trial& b) { return a.index < b.index; });

    const Trial* best = nullptr;
    for (const Trial& t : result.candidates) {
        if (t.status != Status::passed) continue;
        ++result.passed;
        if (!best || t.changedLines < best->changedLines) best = &t;
    }
    if (best) {
        const Job& job = *std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.index == best->index; });
        Winner winner{job.index, {}, job.diff};
        for (const auto& [p, _] : job.changes) winner.files.push_back(p);
        if (request.apply) {
            checkUnchanged(job.changes, oldTexts, root);
            write(job.changes, root);
        }
        result.winner = std::move(winner);
    }
    return result;
}

}  // namespace PatchTournament

std::int64_t PatchTournament::wholeNumber(const Args& args, std::string_view name, std::int64_t fallback,
                                          std::string_view message) {
    const auto found = args.raw().find(std::string(name));
    if (found == args.raw().end() || found->second.isNull()) return fallback;
    args.number(name);  // the reader's own usage error for a value of another kind
    if (!Args::isInteger(found->second)) throw YeltoError::usage(std::string(message));
    return *args.integer(name);
}

PatchTournamentTool::PatchTournamentTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("patch_tournament")),
      backend_(std::move(backend)),
      dataDirectory_(std::move(dataDirectory)) {}

MCPToolResult PatchTournamentTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> project = args.path("project");
    const std::optional<std::string> command = args.string("test_command");
    const std::optional<std::string> bug = args.string("bug");
    const std::optional<std::vector<std::string>> files = args.strings("files");
    if (!project || !command || !bug || !files || project->empty() || command->empty())
        throw YeltoError::usage("project, test_command, bug, files가 필요합니다.");
    PatchTournament::Request request;
    request.n = PatchTournament::wholeNumber(args, "n", ToolDefaults::patchTournament::kN,
                                             "n과 parallel은 정수여야 합니다.");
    request.parallel = PatchTournament::wholeNumber(
        args, "parallel", ToolDefaults::patchTournament::kParallel, "n과 parallel은 정수여야 합니다.");
    request.project = expandTilde(*project);
    request.testCommand = *command;
    request.bug = *bug;
    request.files = *files;
    request.testOutput = args.string("test_output");
    request.apply = args.boolean("apply").value_or(ToolDefaults::patchTournament::kApply);
    request.timeout = 120;
    // The same gate as every other tool that runs a command an AI wrote.
    SandboxRun::check(request.testCommand, 120);
    PatchTournament::Containment containment;
    containment.settings = Jail::settings(dataDirectory_);
    containment.dataDirectory = dataDirectory_;
    const PatchTournament::Result result = PatchTournament::run(*backend_, request, containment);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : result.text();
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
