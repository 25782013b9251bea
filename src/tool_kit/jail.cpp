#include "tool_kit/jail.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <fstream>
#include <system_error>
#include <thread>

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

// A whole number in [low, high] from the stored settings, else the fallback.
std::int64_t storedNumber(const JSONValue::Object& stored, const char* key, std::int64_t low, std::int64_t high,
                          std::int64_t fallback) {
    const auto it = stored.find(key);
    if (it == stored.end() || !it->second.isNumber()) return fallback;
    const double value = *it->second.numberValue();
    if (!(value >= static_cast<double>(low) && value <= static_cast<double>(high))) return fallback;
    return static_cast<std::int64_t>(value);
}

bool isVariableName(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// The trial jail: the flags every real jail uses, sized tmpfs mounts when asked.
bool trial(const std::string& program, bool sized) {
    std::vector<std::string> argv = {program, "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop",
                                     "ALL"};
    if (::geteuid() == 0) argv.insert(argv.end(), {"--uid", "65534", "--gid", "65534"});
    argv.insert(argv.end(), {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"});
    if (sized) argv.insert(argv.end(), {"--size", "1048576"});
    argv.insert(argv.end(), {"--tmpfs", "/tmp", "--", "/bin/sh", "-c", "exit 0"});
    return Shell::exec(argv, std::nullopt, 20, std::nullopt, 4096).exitCode == 0;
}

struct Abilities {
    bool usable = false;
    bool sized = false;
};

Abilities abilities(const std::string& program) {
    static std::mutex mutex;
    static std::map<std::string, Abilities> known;
    {
        const std::lock_guard lock(mutex);
        if (const auto it = known.find(program); it != known.end()) return it->second;
    }
    Abilities found;
    if (Process::available(program) && Process::available("prlimit")) {
        found.sized = trial(program, true);
        found.usable = found.sized || trial(program, false);
    }
    const std::lock_guard lock(mutex);
    known[program] = found;
    return found;
}

// The start of the scope command line, without its limits.
std::vector<std::string> scopeStart() {
    std::vector<std::string> argv = {"systemd-run"};
    if (::geteuid() != 0) argv.push_back("--user");
    argv.insert(argv.end(), {"--scope", "--quiet", "--collect"});
    return argv;
}

// A control group of the jail's own, made below this process's own group where the cgroup file
// system lets this user write there (the real root in a container without systemd, a delegated
// cgroup v2 subtree): its pids and memory limits hold for all of the jail's processes together.
class ControlGroup {
public:
    // None when no writable pids or memory controller is found.
    static std::optional<ControlGroup> make(std::int64_t memoryMB, std::int64_t processes);
    ControlGroup(ControlGroup&& other) noexcept : folders_(std::move(other.folders_)) { other.folders_.clear(); }
    ControlGroup& operator=(ControlGroup&&) = delete;
    ControlGroup(const ControlGroup&) = delete;
    ~ControlGroup();

    // The argv that moves the process into the group and then runs the rest of the line.
    std::vector<std::string> enter() const;

private:
    ControlGroup() = default;
    std::vector<fs::path> folders_;
};

bool writeValue(const fs::path& file, const std::string& value) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    ::close(fd);
    return ok;
}

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool holdsWord(const std::string& words, std::string_view word) {
    std::size_t start = 0;
    while (start <= words.size()) {
        const std::size_t end = std::min(words.find_first_of(" ,", start), words.size());
        if (std::string_view(words).substr(start, end - start) == word) return true;
        start = end + 1;
    }
    return false;
}

// Removes the empty groups "yelto-<pid>-<n>" in parent whose process is gone: a killed
// process could not remove its own. rmdir only takes an empty group, so nothing else is touched.
void sweepStaleGroups(const fs::path& parent) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        const std::lock_guard lock(mutex);
        if (!swept.insert(parent.native()).second) return;
    }
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!name.starts_with("yelto-")) continue;
        const std::size_t dash = name.find('-', 6);
        if (dash == std::string::npos || dash == 6 || dash + 1 == name.size()) continue;
        const std::string pid = name.substr(6, dash - 6);
        const std::string number = name.substr(dash + 1);
        const auto digits = [](const std::string& t) { return t.find_first_not_of("0123456789") == std::string::npos; };
        if (!digits(pid) || !digits(number) || pid.size() > 9) continue;
        if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
        ::rmdir(it->path().c_str());
    }
}

std::optional<ControlGroup> ControlGroup::make(std::int64_t memoryMB, std::int64_t processes) {
    static std::atomic<unsigned> counter{0};
    const std::string name = "yelto-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const std::string memory = std::to_string(std::max<std::int64_t>(memoryMB, 1) * 1024 * 1024);
    const std::string tasks = std::to_string(std::max<std::int64_t>(processes, 1));
    ControlGroup group;
    auto add = [&](const fs::path& parent, const std::vector<std::pair<std::string, std::string>>& limits) {
        sweepStaleGroups(parent);
        const fs::path folder = parent / name;
        if (::mkdir(folder.c_str(), 0755) != 0) return;
        for (const auto& [file, value] : limits)
            if (!writeValue(folder / file, value)) {
                ::rmdir(folder.c_str());
                return;
            }
        group.folders_.push_back(folder);
    };
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    bool pids = false;
    bool mem = false;
    while (std::getline(self, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            // cgroup v2: only controllers the parent already hands down can be limited.
            const fs::path parent = fs::path("/sys/fs/cgroup") / fs::path(path).relative_path();
            const std::string handed = firstLine(parent / "cgroup.subtree_control");
            std::vector<std::pair<std::string, std::string>> limits;
            if (holdsWord(handed, "pids") && !pids) limits.emplace_back("pids.max", tasks);
            if (holdsWord(handed, "memory") && !mem) limits.emplace_back("memory.max", memory);
            if (limits.empty()) continue;
            const std::size_t before = group.folders_.size();
            add(parent, limits);
            if (group.folders_.size() > before) {
                pids = pids || holdsWord(handed, "pids");
                mem = mem || holdsWord(handed, "memory");
            }
        } else if (holdsWord(controllers, "pids") && !pids) {
            const std::size_t before = group.folders_.size();
            add(fs::path("/sys/fs/cgroup") / controllers / fs::path(path).relative_path(), {{"pids.max", tasks}});
            pids = group.folders_.size() > before;
        } else if (holdsWord(controllers, "memory") && !mem) {
            const std::size_t before = group.folders_.size();
            add(fs::path("/sys/fs/cgroup") / controllers / fs::path(path).relative_path(),
                {{"memory.limit_in_bytes", memory}});
            mem = group.folders_.size() > before;
        }
    }
    if (group.folders_.empty()) return std::nullopt;
    return group;
}

ControlGroup::~ControlGroup() {
    // The jail's pid namespace is gone by now; its last processes may still be being reaped.
    for (const fs::path& folder : folders_)
        for (int attempt = 0; attempt < 50 && ::rmdir(folder.c_str()) != 0 && errno == EBUSY; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::vector<std::string> ControlGroup::enter() const {
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        "n=$1; shift; while [ \"$n\" -gt 0 ]; do echo $$ > \"$1\" || exit 126; shift; n=$((n-1)); done; exec \"$@\"",
        "sh", std::to_string(folders_.size())};
    for (const fs::path& folder : folders_) argv.push_back((folder / "cgroup.procs").native());
    return argv;
}

bool systemScopes() {
    static const bool usable = [] {
        if (!Process::available("systemd-run")) return false;
        std::vector<std::string> argv = scopeStart();
        argv.insert(argv.end(), {"-p", "MemoryMax=64M", "-p", "TasksMax=16", "--", "/bin/true"});
        return Shell::exec(argv, std::nullopt, 10, std::nullopt, 4096).exitCode == 0;
    }();
    return usable;
}

// The group a run of these options goes into, when the jail's own line has no scope.
std::optional<ControlGroup> groupFor(const Options& options) {
    if (systemScopes()) return std::nullopt;
    return ControlGroup::make(options.memoryMB, options.processes);
}

// programLine behind the group's entry, when there is one.
std::vector<std::string> grouped(const std::optional<ControlGroup>& group, std::vector<std::string> argv) {
    if (!group) return argv;
    std::vector<std::string> out = group->enter();
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

}  // namespace

bool groupsLimits() {
    static const bool usable = systemScopes() || ControlGroup::make(64, 16).has_value();
    return usable;
}

void Options::apply(const Settings& s) {
    memoryMB = s.memoryMB;
    processes = s.processes;
    tmpMB = s.tmpMB;
    passedNames = s.environment;
}

Options workingIn(const std::filesystem::path& scratch, const std::filesystem::path& folder, const Settings& settings,
                  const std::filesystem::path& dataDirectory) {
    Options options;
    options.scratch = scratch;
    options.writable = {folder};
    options.workingDirectory = folder;
    options.apply(settings);
    options.dataDirectory = dataDirectory;
    return options;
}

Settings settings(const std::filesystem::path& dataDirectory) {
    Settings out;
    if (dataDirectory.empty()) return out;
    const JSONValue::Object stored = YeltoSettings::read(dataDirectory);
    if (const auto it = stored.find("sandbox"); it != stored.end() && it->second.isString())
        out.jailed = *it->second.stringValue() != "off";
    out.memoryMB = storedNumber(stored, "sandboxMemoryMB", 1, 1 << 24, out.memoryMB);
    out.processes = storedNumber(stored, "sandboxProcesses", 8, 1 << 20, out.processes);
    out.tmpMB = storedNumber(stored, "sandboxTmpMB", 1, 1 << 24, out.tmpMB);
    out.copyMB = storedNumber(stored, "sandboxCopyMB", 1, 1 << 30, out.copyMB);
    if (const auto it = stored.find("sandboxEnv"); it != stored.end())
        if (const JSONValue::Array* names = it->second.arrayValue())
            for (const JSONValue& name : *names)
                if (name.isString() && isVariableName(*name.stringValue()))
                    out.environment.push_back(*name.stringValue());
    return out;
}

bool isPassed(std::string_view name, const std::vector<std::string>& listed) {
    if (name.starts_with("YELTO_SECRET_")) return false;
    for (std::string_view fixed : {"PATH", "LANG", "TERM", "TZ", "USER", "SHELL"})
        if (name == fixed) return true;
    if (name.starts_with("LC_")) return true;
    return std::find(listed.begin(), listed.end(), name) != listed.end();
}

void checkCopySize(const std::filesystem::path& project, const Settings& settings,
                   const std::function<bool(const std::filesystem::directory_entry&)>& leaveOut) {
    const auto cap = static_cast<std::uintmax_t>(std::max<std::int64_t>(settings.copyMB, 1)) << 20;
    if (apparentTreeSize(project, cap, leaveOut) <= cap) return;
    throw YeltoError::usage("프로젝트가 너무 큽니다 (" + std::to_string(settings.copyMB) +
                            "MB 초과, settings.json의 \"sandboxCopyMB\"로 바꿀 수 있습니다): " + project.native());
}

bool usable(const std::string& program) { return abilities(program).usable; }

bool sizesTmpfs(const std::string& program) { return abilities(program).sized; }

std::vector<std::string> programLine(const std::vector<std::string>& program, const Options& options) {
    const std::int64_t dataBytes = std::max<std::int64_t>(options.memoryMB, 1) * 1024 * 1024;
    const fs::path home = normal(homeDirectory());
    std::vector<std::string> argv;
    // Where a scope can be had, the memory and process limits hold for the jail as a whole.
    if (systemScopes()) {
        argv = scopeStart();
        argv.insert(argv.end(), {"-p", "MemoryMax=" + std::to_string(std::max<std::int64_t>(options.memoryMB, 1)) + "M",
                                 "-p", "TasksMax=" + std::to_string(std::max<std::int64_t>(options.processes, 1)), "--"});
    }
    argv.insert(argv.end(), {
        "prlimit",
        "--data=" + std::to_string(dataBytes) + ":" + std::to_string(dataBytes),
        "--fsize=" + std::to_string(kFileSizeLimit) + ":" + std::to_string(kFileSizeLimit),
        "--",
        "env",
        "-i",
    });
    // The environment is built from nothing before bwrap starts, so not even the jail's own init
    // sees a variable that is not allowed.
    std::map<std::string, std::string> passed;
    for (const auto& [name, value] : processEnvironment())
        if (isPassed(name, options.passedNames)) passed[name] = value;
    passed["HOME"] = home.native();
    passed["TMPDIR"] = "/tmp";
    for (const auto& [name, value] : options.environment) passed[name] = value;
    for (const auto& [name, value] : passed) argv.push_back(name + "=" + value);

    argv.insert(argv.end(), {options.program, "--unshare-all"});
    if (options.network) argv.push_back("--share-net");
    // No capability survives in the jail's user namespace, and the real root becomes an ordinary
    // user there: the read-only binds cannot be remounted and no file system mounted.
    argv.insert(argv.end(), {"--die-with-parent", "--new-session", "--cap-drop", "ALL"});
    if (::geteuid() == 0) argv.insert(argv.end(), {"--uid", "65534", "--gid", "65534"});
    const bool sized = sizesTmpfs(options.program);
    const std::string tmpBytes = std::to_string(std::max<std::int64_t>(options.tmpMB, 1) * 1024 * 1024);
    auto tmpfs = [&](const char* where) {
        if (sized) argv.insert(argv.end(), {"--size", tmpBytes});
        argv.insert(argv.end(), {"--tmpfs", where});
    };
    argv.insert(argv.end(), {"--ro-bind", "/", "/", "--dev", "/dev"});
    // /dev is a tmpfs of its own: read-only once /dev/shm has its own sized mount.
    tmpfs("/dev/shm");
    argv.insert(argv.end(), {"--remount-ro", "/dev", "--proc", "/proc"});
    tmpfs("/tmp");
    tmpfs("/run");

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
    // Set inside the new user namespace, the cap counts the jail's own processes only.
    const std::string processes = std::to_string(std::max<std::int64_t>(options.processes, 1));
    argv.insert(argv.end(), {"--", "prlimit", "--nproc=" + processes + ":" + processes, "--"});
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

ShellResult exec(const std::vector<std::string>& program, const Options& options, double timeout,
                 std::int64_t limit) {
    const std::vector<std::string> argv = prepare(program, options);
    const std::optional<ControlGroup> group = groupFor(options);
    return Shell::exec(grouped(group, argv), std::nullopt, timeout, std::nullopt, limit);
}

ShellResult run(std::string_view command, const Options& options, double timeout, std::int64_t limit) {
    return exec({"/bin/sh", "-c", std::string(command)}, options, timeout, limit);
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
    const std::optional<ControlGroup> group = groupFor(options);
    const ProcessResult result = Process::run(grouped(group, commandLine(command, options)), run);
    if (result.timedOut) return std::nullopt;
    return result.status;
}

}  // namespace Jail

}  // namespace yelto
