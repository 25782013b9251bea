#include "tool_kit/jail.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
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
#include "text/command_rules.h"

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

constexpr const char* kJailId = "65534";

// The namespaces and capabilities of every jail. The real root starts bwrap without a user
// namespace (one would map the jail's user to the host's uid 0, whom the kernel lets read every
// root-owned file) and keeps only what its own chdir and setpriv need to become nobody before the
// command runs; anyone else gets a user namespace of their own.
// A jail with the network on is started inside a network namespace already made for it.
void isolation(std::vector<std::string>& argv, bool root, bool networkMade = false) {
    if (root) {
        argv.insert(argv.end(), {"--unshare-ipc", "--unshare-pid"});
        if (!networkMade) argv.push_back("--unshare-net");
        argv.insert(argv.end(), {"--unshare-uts", "--unshare-cgroup-try", "--die-with-parent", "--new-session",
                                 "--cap-drop", "ALL", "--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID",
                                 "--cap-add", "CAP_SETPCAP", "--cap-add", "CAP_DAC_READ_SEARCH"});
    } else {
        argv.push_back("--unshare-all");
        if (networkMade) argv.push_back("--share-net");
        argv.insert(argv.end(), {"--die-with-parent", "--new-session", "--cap-drop", "ALL"});
    }
}

// What runs first inside the jail: for the real root, setpriv becomes nobody with no capability
// left (bounding set included) and no way back through a set-user-ID program.
void dropRoot(std::vector<std::string>& argv, bool root) {
    if (root)
        argv.insert(argv.end(), {"setpriv", std::string("--reuid=") + kJailId, std::string("--regid=") + kJailId,
                                 "--clear-groups", "--bounding-set=-all", "--inh-caps=-all", "--no-new-privs", "--"});
}

// The trial jail: the flags every real jail uses, sized tmpfs mounts when asked.
bool trial(const std::string& program, bool sized) {
    const bool root = ::geteuid() == 0;
    if (root && !Process::available("setpriv")) return false;
    std::vector<std::string> argv = {program};
    isolation(argv, root);
    argv.insert(argv.end(), {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"});
    if (sized) argv.insert(argv.end(), {"--size", "1048576"});
    argv.insert(argv.end(), {"--tmpfs", "/tmp", "--"});
    dropRoot(argv, root);
    argv.insert(argv.end(), {"/bin/sh", "-c", "exit 0"});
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

namespace {

// The first entry below folder the jail's nobody could not read in place (a folder it could not
// list and enter, a file it could not read), leaveOut's entries aside; links are not followed.
std::optional<fs::path> hiddenFromNobody(const fs::path& folder,
                                         const std::function<bool(const fs::directory_entry&)>& leaveOut) {
    const auto readable = [](const struct stat& st) {
        if (S_ISLNK(st.st_mode)) return true;
        const bool own = st.st_uid == 65534, group = st.st_gid == 65534;
        const mode_t read = own ? S_IRUSR : group ? S_IRGRP : S_IROTH;
        const mode_t search = own ? S_IXUSR : group ? S_IXGRP : S_IXOTH;
        if (S_ISDIR(st.st_mode)) return (st.st_mode & read) && (st.st_mode & search);
        return !S_ISREG(st.st_mode) || (st.st_mode & read);
    };
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec);
    if (ec) return folder;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return folder;
        if (leaveOut && leaveOut(*it)) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !readable(st)) return it->path();
    }
    return std::nullopt;
}

}  // namespace

void checkCopySize(const std::filesystem::path& project, const Settings& settings,
                   const std::function<bool(const std::filesystem::directory_entry&)>& leaveOut) {
    // The copy is the jail's nobody's to read: as the real root it would hand the jail the files
    // only root may read (another user's key, a 0600 secret), which the jail could not read in place.
    if (::geteuid() == 0)
        if (const std::optional<fs::path> hidden = hiddenFromNobody(project, leaveOut))
            throw YeltoError::usage("root로 실행하면 격리된 명령은 nobody(65534)로 돌아, 다른 사용자가 읽을 수 없는 "
                                    "파일이나 폴더가 든 프로젝트는 복사하지 않습니다: " + hidden->native() +
                                    " (일반 사용자로 실행하거나 읽기 권한을 주세요)");
    const auto cap = static_cast<std::uintmax_t>(std::max<std::int64_t>(settings.copyMB, 1)) << 20;
    if (apparentTreeSize(project, cap, leaveOut) <= cap) return;
    throw YeltoError::usage("프로젝트가 너무 큽니다 (" + std::to_string(settings.copyMB) +
                            "MB 초과, settings.json의 \"sandboxCopyMB\"로 바꿀 수 있습니다): " + project.native());
}

bool usable(const std::string& program) { return abilities(program).usable; }

bool sizesTmpfs(const std::string& program) { return abilities(program).sized; }

namespace {

// The folders hidden behind empty ones: the home of $HOME, the home of the account (a client may
// start the program with another HOME) and, for the real root, /root. A folder inside another
// is hidden with it.
std::vector<fs::path> hiddenHomes(bool root) {
    std::vector<fs::path> found;
    auto add = [&](const fs::path& p) {
        if (p.empty()) return;
        const fs::path n = normal(p);
        if (isFolder(n)) found.push_back(n);
    };
    try {
        add(homeDirectory());
    } catch (const YeltoError&) {
    }
    add(accountHomeDirectory());
    if (root) add("/root");
    std::vector<fs::path> out;
    for (const fs::path& p : found) {
        const bool inside = std::any_of(found.begin(), found.end(), [&](const fs::path& q) {
            return q != p && within(p, q);
        });
        if (!inside && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    return out;
}

bool underAny(const fs::path& p, const std::vector<fs::path>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) { return within(p, f); });
}

// Starts "$@" (unshare, making the jail's network namespace, then the wait below, then bwrap)
// and hands that namespace to slirp4netns, kept from the host's loopback, before bwrap may
// start: slirp4netns says on its ready descriptor when the namespace has a route out. $1 is the
// call's private folder (for the pipes), $2 the slirp4netns program.
constexpr const char* kNetworkScript = R"sh(d=$1; s=$2; shift 2
rm -f "$d/net-go" "$d/net-ready"
mkfifo -m 600 "$d/net-go" "$d/net-ready" || exit 125
"$@" &
b=$!
here=$(readlink /proc/self/ns/net)
i=0
while [ "$(readlink /proc/$b/ns/net 2>/dev/null)" = "$here" ]; do
  i=$((i+1)); if [ $i -gt 2000 ]; then kill $b; exit 125; fi
  sleep 0.005
done
"$s" --configure --mtu=65520 --disable-host-loopback --enable-seccomp --ready-fd 9 "$b" tap0 9>"$d/net-ready" >/dev/null 2>&1 &
n=$!
up=$(head -c 1 "$d/net-ready")
if [ "$up" != 1 ]; then
  echo "slirp4netns could not give the jail its network" >&2
  kill $b 2>/dev/null; wait $b; exit 125
fi
echo go > "$d/net-go"
wait $b
r=$?
kill $n 2>/dev/null
wait $n 2>/dev/null
exit $r)sh";

// Inside the new network namespace: waits for the word from the script above, makes the host's
// own addresses unreachable (slirp4netns would connect to them on the host, where services listen
// on every address), then runs bwrap with no capability left. $0 is the call's private folder.
constexpr const char* kWaitScript = R"sh(read go < "$0/net-go" || exit 125
while read -r a; do
  ip route add prohibit "$a" || { echo "the jail's network could not be kept from the host's addresses" >&2; exit 125; }
done < "$0/net-hosts"
exec setpriv --ambient-caps=-all --inh-caps=-all -- "$@")sh";

// The host's own IPv4 addresses outside 127.0.0.0/8 (which the jail's own loopback answers).
std::vector<std::string> hostAddresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw YeltoError::failed("이 컴퓨터의 네트워크 주소를 읽을 수 없습니다");
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address, text, sizeof text)) out.emplace_back(text);
    }
    ::freeifaddrs(list);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The files the network scripts read from the call's private folder: the resolver and the host
// addresses the jail may not reach.
void writeNetworkFiles(const fs::path& scratch) {
    std::ofstream resolver(scratch / "resolv.conf");
    resolver << "nameserver 10.0.2.3\n";
    std::ofstream hosts(scratch / "net-hosts");
    for (const std::string& a : hostAddresses()) hosts << a << "/32\n";
    if (!resolver.flush() || !hosts.flush()) throw YeltoError::failed("임시 파일을 쓸 수 없습니다: " + scratch.native());
}

constexpr const char* kNetworkProgram = "slirp4netns";

// The .git folders and files of folder and of the repositories inside it (clones kept in a
// workspace, vendored checkouts) a few levels down; links are not followed and no .git or
// node_modules folder is entered.
std::vector<fs::path> repositoryFolders(const fs::path& folder) {
    constexpr int kDepth = 3;
    constexpr std::size_t kMost = 64;
    std::vector<fs::path> found;
    std::vector<std::pair<fs::path, int>> pending = {{folder, 0}};
    while (!pending.empty() && found.size() < kMost) {
        const auto [dir, depth] = pending.back();
        pending.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end && found.size() < kMost; it.increment(ec)) {
            const std::string name = it->path().filename().native();
            const fs::file_status st = it->symlink_status(ec);
            if (ec) break;
            if (name == ".git") {
                if (fs::is_directory(st) || fs::is_regular_file(st)) found.push_back(it->path());
            } else if (fs::is_directory(st) && depth + 1 < kDepth && name != "node_modules") {
                pending.emplace_back(it->path(), depth + 1);
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::vector<std::string> programLine(const std::vector<std::string>& program, const Options& options) {
    const bool root = options.startedByRoot;
    const std::int64_t dataBytes = std::max<std::int64_t>(options.memoryMB, 1) * 1024 * 1024;
    const std::vector<fs::path> homes = hiddenHomes(root);
    fs::path home;
    try {
        home = normal(homeDirectory());
    } catch (const YeltoError&) {
        home = "/";
    }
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
    // The jail's nobody may read the root's repositories as they are; git would refuse them as
    // another user's.
    if (root && !passed.count("GIT_CONFIG_COUNT"))
        passed.insert({{"GIT_CONFIG_COUNT", "1"}, {"GIT_CONFIG_KEY_0", "safe.directory"}, {"GIT_CONFIG_VALUE_0", "*"}});
    for (const auto& [name, value] : options.environment) passed[name] = value;
    for (const auto& [name, value] : passed) argv.push_back(name + "=" + value);
    // With the network on, the jail still has a network namespace of its own (no host loopback,
    // no abstract unix sockets such as X displays), which slirp4netns connects to the outside.
    if (options.network) {
        argv.insert(argv.end(), {"/bin/sh", "-c", kNetworkScript, "sh", options.scratch.native(), kNetworkProgram,
                                 "unshare"});
        // An ordinary user needs a user namespace of its own to own the network namespace; the
        // jail's own user namespace then nests inside it.
        // --keep-caps: the wait script needs its capabilities in that namespace for the routes.
        if (!root) argv.insert(argv.end(), {"--user", "--map-current-user", "--keep-caps"});
        argv.insert(argv.end(), {"--net", "--", "/bin/sh", "-c", kWaitScript, options.scratch.native()});
    }

    argv.push_back(options.program);
    // No capability survives, and the jail's user is never the host's root: the read-only binds
    // cannot be remounted, no file system mounted and no root-only file read.
    isolation(argv, root, options.network);
    const bool sized = sizesTmpfs(options.program);
    const std::string tmpBytes = std::to_string(std::max<std::int64_t>(options.tmpMB, 1) * 1024 * 1024);
    auto tmpfs = [&](const std::string& where, const char* perms) {
        argv.insert(argv.end(), {"--perms", perms});
        if (sized) argv.insert(argv.end(), {"--size", tmpBytes});
        argv.insert(argv.end(), {"--tmpfs", where});
    };
    argv.insert(argv.end(), {"--ro-bind", "/", "/", "--dev", "/dev"});
    // /dev is a tmpfs of its own: read-only once /dev/shm has its own sized mount.
    tmpfs("/dev/shm", "1777");
    argv.insert(argv.end(), {"--remount-ro", "/dev", "--proc", "/proc"});
    // The kernel's settings and triggers are read-only, whoever the jail's user is.
    argv.insert(argv.end(), {"--ro-bind", "/proc/sys", "/proc/sys", "--ro-bind-try", "/proc/sysrq-trigger",
                             "/proc/sysrq-trigger"});
    tmpfs("/tmp", "1777");
    tmpfs("/run", "1777");

    // Folders bwrap makes on its own below a tmpfs are private to the real root; the jail's
    // nobody must pass through them to reach what is bound there.
    std::vector<fs::path> fresh = {"/tmp", "/run", "/dev/shm"};
    fresh.insert(fresh.end(), homes.begin(), homes.end());
    std::set<fs::path> made;
    auto parents = [&](const fs::path& target) {
        std::vector<fs::path> chain;
        for (fs::path a = target.parent_path(); a != a.root_path() && !a.empty(); a = a.parent_path())
            if (std::any_of(fresh.begin(), fresh.end(), [&](const fs::path& f) { return a != f && within(a, f); }))
                chain.push_back(a);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if (made.insert(*it).second) argv.insert(argv.end(), {"--perms", "0755", "--dir", it->native()});
    };
    // The jail's network asks slirp4netns's resolver; a resolv.conf that links into /run (as
    // systemd-resolved's does) is bound where it points, inside the jail's own /run.
    if (options.network) {
        fs::path resolver = "/etc/resolv.conf";
        std::error_code ec;
        if (fs::is_symlink(resolver, ec)) {
            fs::path target = fs::read_symlink(resolver, ec);
            if (!ec && target.is_relative()) target = resolver.parent_path() / target;
            target = target.lexically_normal();
            if (!ec && underAny(target, fresh)) {
                parents(target);
                resolver = target;
            }
        }
        argv.insert(argv.end(), {"--ro-bind", (options.scratch / "resolv.conf").native(), resolver.native()});
    }

    const fs::path data = options.dataDirectory.empty() ? fs::path() : normal(options.dataDirectory);
    for (const fs::path& h : homes) {
        parents(h);
        if (options.writableHome && h == home) {
            argv.insert(argv.end(), {"--bind", (options.scratch / "home").native(), h.native()});
        } else {
            tmpfs(h.native(), "0755");
        }
    }
    // $HOME inside the account's home (a snap's ~/snap/<app>/<rev>) is there, empty, for the
    // programs that expect it.
    if (std::find(homes.begin(), homes.end(), home) == homes.end() && underAny(home, homes)) {
        parents(home);
        if (options.writableHome)
            argv.insert(argv.end(), {"--bind", (options.scratch / "home").native(), home.native()});
        else
            argv.insert(argv.end(), {"--perms", "0755", "--dir", home.native()});
    }
    auto hideData = [&] {
        if (!isFolder(data)) return;
        parents(data);
        argv.insert(argv.end(), {"--ro-bind", (options.scratch / "hidden").native(), data.native()});
    };
    // A data directory inside a home folder is hidden with it.
    if (!underAny(data, homes)) hideData();
    // A bind of a home folder or a folder above it would show the real home again: skipped.
    bool exposesData = false;
    auto bind = [&](const char* flag, const fs::path& p, bool writable) {
        const fs::path resolved = normal(p);
        if (std::any_of(homes.begin(), homes.end(), [&](const fs::path& h) { return within(h, resolved); })) return;
        // A folder inside a repository's own folder is shown, never given.
        if (std::any_of(resolved.begin(), resolved.end(), [](const fs::path& part) { return part == ".git"; })) {
            flag = "--ro-bind";
            writable = false;
        }
        parents(resolved);
        argv.insert(argv.end(), {flag, resolved.native(), resolved.native()});
        exposesData = exposesData || (!data.empty() && within(data, resolved));
        // A repository's own folder stays as it is: a hook or a config entry (core.fsmonitor,
        // core.hooksPath, aliases) planted there would run at the user's next git command.
        if (writable)
            for (const fs::path& git : repositoryFolders(resolved)) argv.insert(argv.end(), {"--ro-bind", git.native(), git.native()});
    };
    for (const fs::path& p : options.readOnly) bind("--ro-bind", p, false);
    for (const fs::path& p : options.writable) bind("--bind", p, true);
    if (exposesData) hideData();
    for (const fs::path& h : homes)
        if (!(options.writableHome && h == home)) argv.insert(argv.end(), {"--remount-ro", h.native()});
    if (!options.workingDirectory.empty()) argv.insert(argv.end(), {"--chdir", options.workingDirectory.native()});
    argv.push_back("--");
    dropRoot(argv, root);
    // Set inside the jail, the cap counts the jail's own user's processes. Every jail the real
    // root starts runs as the one nobody, whose count they all share (a group, where there is
    // one, holds each jail's own): that cap leaves room for several jails at once, browsers
    // running hundreds of threads each, and still ends a fork loop.
    constexpr std::int64_t kRootJailsAtOnce = 8;
    const std::int64_t cap = std::max<std::int64_t>(options.processes, 1);
    const std::string processes = std::to_string(root ? cap * kRootJailsAtOnce : cap);
    argv.insert(argv.end(), {"prlimit", "--nproc=" + processes + ":" + processes, "--"});
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

std::vector<std::string> commandLine(std::string_view command, const Options& options) {
    return programLine({"/bin/sh", "-c", std::string(command)}, options);
}

namespace {

// The homes of the people who log in here (uid 0 and 1000 and above, nobody aside): the real
// root reads every one of them.
std::vector<fs::path> peoplesHomes() {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::vector<fs::path> out;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    ::setpwent();
    while (::getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        if ((found->pw_uid != 0 && found->pw_uid < 1000) || found->pw_uid == 65534 || !found->pw_dir) continue;
        const fs::path home = normal(found->pw_dir);
        if (home != home.root_path() && isFolder(home)) out.push_back(home);
    }
    ::endpwent();
    return out;
}

}  // namespace

void checkFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    const fs::path resolved = normal(folder);
    const bool root = ::geteuid() == 0;
    std::vector<fs::path> homes = hiddenHomes(root);
    if (root)
        for (const fs::path& h : peoplesHomes())
            if (std::find(homes.begin(), homes.end(), h) == homes.end()) homes.push_back(h);
    for (const fs::path& home : homes) {
        bool refused = within(home, resolved);
        for (std::string_view credential : CommandRules::credentialPaths()) {
            const fs::path secret = home / credential;
            refused = refused || within(resolved, secret) || within(secret, resolved);
        }
        if (refused)
            throw YeltoError::usage("홈 폴더나 그 위, 자격 증명 폴더에서는 명령을 실행할 수 없습니다: " + folder.native());
    }
}

namespace {

// Gives folder and everything below it (links not followed) to a user.
void chownTree(const fs::path& folder, uid_t user, gid_t group) {
    if (::lchown(folder.c_str(), user, group) != 0)
        throw YeltoError::failed("작업 폴더의 소유자를 바꿀 수 없습니다: " + folder.native());
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec))
        ::lchown(it->path().c_str(), user, group);
}

// The folders this program made for the call, lent to the jail's nobody for one run and given
// back afterwards, so that git and the copy's readers see them as the program's own again.
class Lent {
public:
    Lent() = default;
    Lent(Lent&&) = default;
    Lent& operator=(Lent&&) = delete;
    Lent(const Lent&) = delete;
    ~Lent() {
        for (const fs::path& folder : folders_) try {
                chownTree(folder, ::geteuid(), ::getegid());
            } catch (const YeltoError&) {
            }
    }
    void lend(const fs::path& folder) {
        const auto id = static_cast<uid_t>(std::stoul(kJailId));
        folders_.push_back(folder);
        chownTree(folder, id, id);
    }
    // Leaves the folders with the jail's user (for a jail its caller starts later).
    void keep() { folders_.clear(); }

private:
    std::vector<fs::path> folders_;
};

bool networkWorks(const std::string& program) {
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    const std::lock_guard lock(mutex);
    if (const auto it = known.find(program); it != known.end()) return it->second;
    bool works = false;
    try {
        ScratchDir scratch = makeScratchDir();
        Options trialOptions;
        trialOptions.scratch = scratch.path();
        trialOptions.network = true;
        trialOptions.program = program;
        makeFolder(scratch.path() / "home");
        makeFolder(scratch.path() / "hidden");
        writeNetworkFiles(scratch.path());
        works = Shell::exec(programLine({"/bin/sh", "-c", "exit 0"}, trialOptions), std::nullopt, 20, std::nullopt,
                            4096)
                    .exitCode == 0;
    } catch (const YeltoError&) {
        works = false;
    }
    known[program] = works;
    return works;
}

// Whether the jail's nobody may enter folder: the folder itself and the real folders above it
// (those below a tmpfs of the jail are bwrap's own, open to it).
bool enterable(const fs::path& folder) {
    const auto id = static_cast<uid_t>(std::stoul(kJailId));
    std::vector<fs::path> fresh = {"/tmp", "/run", "/dev/shm"};
    for (const fs::path& h : hiddenHomes(true)) fresh.push_back(h);
    const fs::path target = normal(folder);
    for (fs::path a = target;; a = a.parent_path()) {
        const bool jails = a != target && underAny(a, fresh);
        struct stat st {};
        if (!jails && ::stat(a.c_str(), &st) == 0) {
            const mode_t search = st.st_uid == id ? S_IXUSR : st.st_gid == id ? S_IXGRP : S_IXOTH;
            if ((st.st_mode & search) == 0) return false;
        }
        if (a == a.root_path() || a.empty()) return true;
    }
}

// Everything a run needs before its jail starts; throws the usage errors of a jail that cannot run.
Lent ready(const Options& options) {
    if (!usable(options.program)) throw YeltoError::usage(std::string(kUnavailable));
    checkFolder(options.workingDirectory);
    for (const fs::path& p : options.writable) checkFolder(p);
    for (const fs::path& p : options.readOnly) checkFolder(p);
    if (options.network) {
        if (!Process::available(kNetworkProgram) || !Process::available("ip"))
            throw YeltoError::usage(std::string(kNoNetworkStack));
        if (!networkWorks(options.program)) throw YeltoError::usage(std::string(kNetworkUnavailable));
    }
    makeFolder(options.scratch / "home");
    makeFolder(options.scratch / "hidden");
    if (options.network) writeNetworkFiles(options.scratch);
    Lent lent;
    if (!options.startedByRoot) return lent;
    const fs::path scratchFolder = normal(options.scratch);
    if (!options.workingDirectory.empty() && !within(normal(options.workingDirectory), scratchFolder) &&
        !enterable(options.workingDirectory))
        throw YeltoError::usage("root로 실행하면 격리된 명령은 nobody(65534)로 돌아, 이 폴더에 들어갈 수 없습니다: " +
                                options.workingDirectory.native() +
                                " (일반 사용자로 실행하거나 다른 사용자에게 폴더의 실행 권한을 주세요)");
    // The jail's nobody must be able to work in the folders this program made for the call; a
    // folder of the user's keeps its owner, and the jail writes there only where nobody may.
    ::chmod(options.scratch.c_str(), 0711);
    const fs::path& scratch = scratchFolder;
    if (options.writableHome) lent.lend(options.scratch / "home");
    for (const auto* list : {&options.writable, &options.readOnly})
        for (const fs::path& p : *list)
            if (within(normal(p), scratch) && normal(p) != scratch) lent.lend(p);
    return lent;
}

}  // namespace

std::vector<std::string> prepare(const std::vector<std::string>& program, const Options& options) {
    ready(options).keep();
    return programLine(program, options);
}

ShellResult exec(const std::vector<std::string>& program, const Options& options, double timeout,
                 std::int64_t limit) {
    const Lent lent = ready(options);
    const std::vector<std::string> argv = programLine(program, options);
    const std::optional<ControlGroup> group = groupFor(options);
    return Shell::exec(grouped(group, argv), std::nullopt, timeout, std::nullopt, limit);
}

ShellResult run(std::string_view command, const Options& options, double timeout, std::int64_t limit) {
    return exec({"/bin/sh", "-c", std::string(command)}, options, timeout, limit);
}

std::optional<int> stream(std::string_view command, const Options& options, double timeout,
                          const std::function<void(std::string_view)>& onOutput) {
    const Lent lent = ready(options);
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
