#include "engine/jail.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

#include "core/environment.h"
#include "core/error.h"
#include "core/files.h"
#include "core/process.h"
#include "core/settings.h"

namespace yelto {

namespace Jail {

namespace {

namespace fs = std::filesystem;

bool isFolder(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && p != "/" && fs::is_directory(p, ec);
}

// Whether inner is folder itself or lies below it (lexically, both absolute).
bool within(const fs::path& inner, const fs::path& folder) {
    const std::string& i = inner.native();
    const std::string& f = folder.native();
    if (f == "/") return true;
    return i == f || (i.size() > f.size() && i.compare(0, f.size(), f) == 0 && i[f.size()] == '/');
}

fs::path normal(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? p.lexically_normal() : r;
}

void makeFolder(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
        throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + p.native());
}

}  // namespace

Settings settings(const std::filesystem::path& dataDirectory) {
    Settings out;
    if (dataDirectory.empty()) return out;
    const JSONValue::Object stored = YeltoSettings::read(dataDirectory);
    if (const auto it = stored.find("sandbox"); it != stored.end() && it->second.isString())
        out.jailed = *it->second.stringValue() != "off";
    if (const auto it = stored.find("sandboxMemoryMB"); it != stored.end() && it->second.isNumber()) {
        const double mb = *it->second.numberValue();
        if (mb >= 1 && mb <= 1 << 24) out.memoryMB = static_cast<std::int64_t>(mb);
    }
    return out;
}

bool isSecretName(std::string_view name) {
    if (name.starts_with("YELTO_SECRET_")) return true;
    for (std::string_view exact : {"SSH_AUTH_SOCK", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
        if (name == exact) return true;
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::string_view part : {"TOKEN", "SECRET", "PASSW", "API_KEY", "ACCESS_KEY", "CREDENTIAL", "COOKIE"})
        if (upper.find(part) != std::string::npos) return true;
    return false;
}

bool usable(const std::string& program) {
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    {
        const std::lock_guard lock(mutex);
        if (const auto it = known.find(program); it != known.end()) return it->second;
    }
    bool ok = Process::available(program) && Process::available("prlimit");
    if (ok) {
        const ShellResult trial = Shell::exec({program, "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent",
                                               "--new-session", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp",
                                               "--", "/bin/sh", "-c", "exit 0"},
                                              std::nullopt, 20, std::nullopt, 4096);
        ok = trial.exitCode == 0;
    }
    const std::lock_guard lock(mutex);
    known[program] = ok;
    return ok;
}

std::vector<std::string> programLine(const std::vector<std::string>& program, const Options& options) {
    const std::int64_t dataBytes = std::max<std::int64_t>(options.memoryMB, 1) * 1024 * 1024;
    std::vector<std::string> argv = {
        "prlimit",
        "--data=" + std::to_string(dataBytes) + ":" + std::to_string(dataBytes),
        "--fsize=" + std::to_string(kFileSizeLimit) + ":" + std::to_string(kFileSizeLimit),
        "--",
        "env",
    };
    // Stripped before bwrap starts, so not even the jail's own init holds them.
    for (const auto& [name, _] : processEnvironment())
        if (isSecretName(name) || options.environment.count(name)) argv.insert(argv.end(), {"-u", name});
    for (const auto& [name, value] : options.environment) argv.push_back(name + "=" + value);

    argv.insert(argv.end(), {options.program, "--unshare-all"});
    if (options.network) argv.push_back("--share-net");
    argv.insert(argv.end(), {"--die-with-parent", "--new-session", "--ro-bind", "/", "/", "--dev", "/dev", "--proc",
                             "/proc", "--tmpfs", "/tmp", "--tmpfs", "/run"});

    const fs::path home = normal(homeDirectory());
    const fs::path data = options.dataDirectory.empty() ? fs::path() : normal(options.dataDirectory);
    if (isFolder(home))
        argv.insert(argv.end(), {options.writableHome ? "--bind" : "--ro-bind", (options.scratch / "home").native(),
                                 home.native()});
    auto hideData = [&] {
        if (isFolder(data)) argv.insert(argv.end(), {"--ro-bind", (options.scratch / "hidden").native(), data.native()});
    };
    // A data directory inside the home folder is hidden with it (and no mount point could be
    // made in the empty home).
    if (!(isFolder(home) && within(data, home))) hideData();
    // A bind of the home folder or a folder above it would show the real home again: skipped.
    bool exposesData = false;
    auto bind = [&](const char* flag, const fs::path& p) {
        const fs::path resolved = normal(p);
        if (isFolder(home) && within(home, resolved)) return;
        argv.insert(argv.end(), {flag, p.native(), p.native()});
        exposesData = exposesData || (!data.empty() && within(data, resolved));
    };
    for (const fs::path& p : options.readOnly) bind("--ro-bind", p);
    for (const fs::path& p : options.writable) bind("--bind", p);
    if (exposesData) hideData();
    if (!options.workingDirectory.empty()) argv.insert(argv.end(), {"--chdir", options.workingDirectory.native()});
    argv.push_back("--");
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

std::vector<std::string> commandLine(std::string_view command, const Options& options) {
    return programLine({"/bin/sh", "-c", std::string(command)}, options);
}

std::vector<std::string> prepare(const std::vector<std::string>& program, const Options& options) {
    if (!usable(options.program)) throw YeltoError::usage(std::string(kUnavailable));
    makeFolder(options.scratch / "home");
    makeFolder(options.scratch / "hidden");
    return programLine(program, options);
}

ShellResult run(std::string_view command, const Options& options, double timeout, std::int64_t limit) {
    if (!usable(options.program)) throw YeltoError::usage(std::string(kUnavailable));
    makeFolder(options.scratch / "home");
    makeFolder(options.scratch / "hidden");
    return Shell::exec(commandLine(command, options), std::nullopt, timeout, std::nullopt, limit);
}

std::optional<int> stream(std::string_view command, const Options& options, double timeout,
                          const std::function<void(std::string_view)>& onOutput) {
    if (!usable(options.program)) throw YeltoError::usage(std::string(kUnavailable));
    makeFolder(options.scratch / "home");
    makeFolder(options.scratch / "hidden");
    ProcessOptions run;
    run.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(timeout, 1e9) * 1000));
    run.returnOnExit = true;
    run.onOutput = onOutput;
    const ProcessResult result = Process::run(commandLine(command, options), run);
    if (result.timedOut) return std::nullopt;
    return result.status;
}

}  // namespace Jail

}  // namespace yelto
