#include "logic/bisect_pack.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/git.h"
#include "core/scope_exit.h"
#include "tool_kit/jail.h"
#include "tool_kit/shell.h"
#include "tool_kit/text_helpers.h"
#include "logic/logic_support.h"
#include "logic/sandbox_run.h"
#include "text/unicode.h"

namespace yelto {

namespace BisectPack {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kOutputLimit = 400000;
constexpr std::string_view kFirstBad = " is the first bad commit";

// One git call without a shell: the house flags, no optional locks, the C locale, and no hooks.
// A hooks path inside the project (core.hooksPath=.githooks, as husky sets it) would otherwise
// run the project's scripts, of every revision the search checks out, outside the jail. A
// failure or time-out is a usage error holding the clipped output.
std::string git(const fs::path& folder, std::int64_t timeout, const std::vector<std::string>& arguments) {
    std::vector<std::string> withoutHooks = {"-c", "core.hooksPath=/dev/null"};
    withoutHooks.insert(withoutHooks.end(), arguments.begin(), arguments.end());
    const ShellResult r = Shell::exec(Git::argv(folder.native(), withoutHooks), folder,
                                      static_cast<double>(timeout),
                                      Shell::Environment{{"GIT_OPTIONAL_LOCKS", "0"}, {"LC_ALL", "C"}}, kOutputLimit);
    if (!r.ok()) throw YeltoError::usage(VidazoZido::clip(r.combined(), 4000, 2000));
    return r.stdout;
}

std::string trimmed(const std::string& s) { return std::string(Unicode::trimWhitespace(s)); }

std::string firstLines(const std::string& text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t line = 0; line < count; ++line) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) return text;
        pos = nl + 1;
    }
    return text.substr(0, pos == 0 ? 0 : pos - 1);
}

// The project may be a folder inside its repository (a package of a monorepo): the test runs
// in the same folder of the worktree (prefix as git's --show-prefix gives it), and a revision
// without that folder is skipped, as status 125 tells git.
std::string inProjectFolder(std::string_view command, const std::string& prefix) {
    if (prefix.empty()) return std::string(command);
    return "cd " + Shell::quote(prefix) + " 2>/dev/null || exit 125\n" + std::string(command);
}

// One run of the test command in the worktree, jailed unless the settings say "off".
ShellResult test(std::string_view given, const std::string& prefix, const fs::path& scratch,
                 const fs::path& tree, const fs::path& root, std::int64_t timeout,
                 const SandboxRun::Containment& containment) {
    const std::string command = inProjectFolder(given, prefix);
    const Shell::Environment proxies(SandboxRun::closedProxies().begin(), SandboxRun::closedProxies().end());
    if (!containment.settings.jailed)
        return Shell::runWithoutSecrets(command, tree, static_cast<double>(timeout), proxies, kOutputLimit);
    Jail::Options options = Jail::workingIn(scratch, tree, containment.settings, containment.dataDirectory);
    // The worktree's .git file points into the project's repository, which may lie in the
    // hidden home folder: it is shown read-only so git commands of the test still work.
    std::error_code ec;
    if (fs::is_directory(root / ".git", ec)) options.readOnly = {root / ".git"};
    options.environment = proxies;
    options.program = containment.program;
    return Jail::run(command, options, static_cast<double>(timeout), kOutputLimit);
}

std::string timedOut(std::int64_t timeout, std::string_view hash) {
    return "시험 명령이 시간 상한(" + std::to_string(timeout) + "초)을 넘었습니다: " + std::string(hash);
}

std::string withOutput(std::string message, const ShellResult& r) {
    const std::string output = r.combined();
    if (!Unicode::trimWhitespace(output).empty()) message += "\n" + VidazoZido::clip(output, 4000, 2000);
    return message;
}

}  // namespace

JSONValue run(std::string_view project, std::string_view good, std::string_view bad, std::string_view command,
              std::int64_t timeout, bool dryRun, const SandboxRun::Containment& containment) {
    SandboxRun::check(command, timeout);
    const fs::path root = VidazoZido::expand(project);
    Jail::checkFolder(root);
    const std::string goodHash =
        trimmed(git(root, timeout, {"rev-parse", "--verify", "--end-of-options", std::string(good) + "^{commit}"}));
    const std::string badHash =
        trimmed(git(root, timeout, {"rev-parse", "--verify", "--end-of-options", std::string(bad) + "^{commit}"}));
    if (dryRun)
        return JSONValue::object({{"dryRun", true}, {"good", goodHash}, {"bad", badHash}, {"command", std::string(command)}});
    if (containment.settings.jailed && !Jail::usable(containment.program))
        throw YeltoError::usage(std::string(Jail::kUnavailable));

    // The project's place in its repository ("" at the top and in a bare repository, else
    // "a/b/") and the repository's top folder, that many folders up.
    std::string prefix = git(root, timeout, {"rev-parse", "--show-prefix"});
    if (!prefix.empty() && prefix.back() == '\n') prefix.pop_back();
    std::error_code ec;
    fs::path top = fs::canonical(root, ec);
    if (ec) top = root.lexically_normal();
    if (!top.has_filename()) top = top.parent_path();
    for (const fs::path& piece : fs::path(prefix))
        if (!piece.empty()) top = top.parent_path();

    const ScratchDir scratch = logicTemp();
    const fs::path tree = scratch.path() / "tree";
    git(root, timeout, {"worktree", "add", "--detach", tree.native(), badHash});
    const ScopeExit cleanup([&] {
        try {
            git(tree, timeout, {"bisect", "reset"});
        } catch (const YeltoError&) {
        }
        try {
            git(root, timeout, {"worktree", "remove", "--force", tree.native()});
        } catch (const YeltoError&) {
        }
    });
    auto runAt = [&](std::string_view hash) {
        const ShellResult r = test(command, prefix, scratch.path(), tree, top, timeout, containment);
        if (r.timedOut) throw YeltoError::usage(timedOut(timeout, hash));
        // Tracked files the test changed would stop the next checkout.
        git(tree, timeout, {"reset", "--hard", "--quiet"});
        return r;
    };

    // Both ends first: a search between two ends that do not differ would name a commit that
    // is not the first bad one.
    const ShellResult atBad = runAt(badHash);
    if (atBad.exitCode == 0)
        throw YeltoError::usage(withOutput("bad 커밋에서 시험 명령이 통과합니다(처음 실패하는 커밋 없음): " + badHash, atBad));
    git(tree, timeout, {"checkout", "--quiet", "--force", "--detach", goodHash});
    const ShellResult atGood = runAt(goodHash);
    if (atGood.exitCode != 0)
        throw YeltoError::usage(withOutput("good 커밋에서 이미 시험 명령이 실패합니다(종료 코드 " +
                                               std::to_string(atGood.exitCode) + "): " + goodHash,
                                           atGood));

    std::string output = git(tree, timeout, {"bisect", "start", badHash, goodHash});
    // Each step halves the range (skips aside); the bound only stops a loop git itself would not.
    for (int step = 0; step < 4096 && output.find(kFirstBad) == std::string::npos; ++step) {
        const std::string hash = trimmed(git(tree, timeout, {"rev-parse", "HEAD"}));
        const ShellResult r = runAt(hash);
        std::string verdict;
        if (r.exitCode == 0)
            verdict = "good";
        else if (r.exitCode == 125)
            verdict = "skip";
        else if (r.exitCode > 0 && r.exitCode < 128)
            verdict = "bad";
        else
            throw YeltoError::usage(withOutput("시험 명령이 비정상 종료했습니다(종료 코드 " + std::to_string(r.exitCode) +
                                                   "): " + hash,
                                               r));
        // Only skipped commits left: git names the candidates and fails, which ends the search.
        output = git(tree, timeout, {"bisect", verdict});
    }
    if (output.find(kFirstBad) == std::string::npos) throw YeltoError::usage(VidazoZido::clip(output, 4000, 2000));

    const std::string hash = trimmed(git(tree, timeout, {"rev-parse", "refs/bisect/bad"}));
    const std::string title = trimmed(git(tree, timeout, {"show", "-s", "--format=%s", hash}));
    const std::string stat = git(tree, timeout, {"show", "--stat", "--format=", hash});
    const std::string diff = firstLines(git(tree, timeout, {"show", "--format=", hash}), 300);
    return JSONValue::object({{"hash", hash}, {"title", title}, {"stat", stat}, {"diff", diff}});
}

}  // namespace BisectPack

}  // namespace yelto
