#include "logic/bisect_pack.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/git.h"
#include "core/scope_exit.h"
#include "engine/shell.h"
#include "engine/text_helpers.h"
#include "logic/logic_support.h"
#include "logic/sandbox_run.h"
#include "text/unicode.h"

namespace yelto {

namespace BisectPack {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kOutputLimit = 400000;
constexpr std::string_view kFirstBad = " is the first bad commit";

// One git call without a shell: the house flags, no optional locks, the C locale. A failure or
// time-out is a usage error holding the clipped output.
std::string git(const fs::path& folder, std::int64_t timeout, const std::vector<std::string>& arguments) {
    const ShellResult r = Shell::exec(Git::argv(folder.native(), arguments), folder, static_cast<double>(timeout),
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

}  // namespace

JSONValue run(std::string_view project, std::string_view good, std::string_view bad, std::string_view command,
              std::int64_t timeout, bool dryRun) {
    SandboxRun::check(command, timeout);
    const fs::path root = VidazoZido::expand(project);
    const std::string goodHash =
        trimmed(git(root, timeout, {"rev-parse", "--verify", "--end-of-options", std::string(good) + "^{commit}"}));
    const std::string badHash =
        trimmed(git(root, timeout, {"rev-parse", "--verify", "--end-of-options", std::string(bad) + "^{commit}"}));
    if (dryRun)
        return JSONValue::object({{"dryRun", true}, {"good", goodHash}, {"bad", badHash}, {"command", std::string(command)}});

    const fs::path scratch = logicTemp();
    const fs::path tree = scratch / "tree";
    try {
        git(root, timeout, {"worktree", "add", "--detach", tree.native(), badHash});
    } catch (...) {
        std::error_code ec;
        fs::remove_all(scratch, ec);
        throw;
    }
    const ScopeExit cleanup([&] {
        try {
            git(tree, timeout, {"bisect", "reset"});
        } catch (const YeltoError&) {
        }
        try {
            git(root, timeout, {"worktree", "remove", "--force", tree.native()});
        } catch (const YeltoError&) {
        }
        std::error_code ec;
        fs::remove_all(scratch, ec);
    });

    std::string output = git(tree, timeout, {"bisect", "start", badHash, goodHash});
    if (output.find(kFirstBad) == std::string::npos)
        output = git(tree, timeout, {"bisect", "run", "sh", "-c", std::string(command)});
    if (output.find(kFirstBad) == std::string::npos) throw YeltoError::usage(VidazoZido::clip(output, 4000, 2000));

    const std::string hash = trimmed(git(tree, timeout, {"rev-parse", "refs/bisect/bad"}));
    const std::string title = trimmed(git(tree, timeout, {"show", "-s", "--format=%s", hash}));
    const std::string stat = git(tree, timeout, {"show", "--stat", "--format=", hash});
    const std::string diff = firstLines(git(tree, timeout, {"show", "--format=", hash}), 300);
    return JSONValue::object({{"hash", hash}, {"title", title}, {"stat", stat}, {"diff", diff}});
}

}  // namespace BisectPack

}  // namespace yelto
