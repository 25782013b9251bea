#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_kit/shell.h"

namespace yelto {

// Runs a shell command that a model or a user wrote inside bubblewrap under prlimit: a network
// namespace of its own (reaching the outside through slirp4netns only when asked), every other
// namespace unshared, every capability dropped, and a user that is never the host's root (the
// real root starts bwrap and becomes nobody before the command runs); the root read-only, fresh
// /dev and /proc with /proc/sys read-only, sized tmpfs mounts on /tmp, /dev/shm and /run, the
// home folders ($HOME, the account's, /root for the root) and the data directory hidden behind
// empty ones, only the listed folders writable (their .git read-only), an environment of allowed
// names only, a data-size, a file-size and a process-count limit. The deadline kills bwrap, and
// with it the jail's pid namespace, so a child that left the process group with setsid dies too.
namespace Jail {

struct Settings;

struct Options {
    // The call's private folder (0700); the empty home and the hidden stand-in are made in it.
    std::filesystem::path scratch;
    // Bound read-write at their own paths.
    std::vector<std::filesystem::path> writable;
    // Bound read-only at their own paths (over the hidden home and the private /tmp); a folder
    // that is the home folder or holds it is left out.
    std::vector<std::filesystem::path> readOnly;
    // The command's working folder inside the jail; the program's own when empty.
    std::filesystem::path workingDirectory;
    // Whether the empty home may be written (it is dropped with the scratch folder).
    bool writableHome = false;
    // A way out through slirp4netns; the jail's network namespace is its own either way.
    bool network = false;
    // RLIMIT_DATA in MiB.
    std::int64_t memoryMB = 4096;
    // RLIMIT_NPROC of the jail's own user, set inside its user namespace, so it counts only the
    // jail's processes. The kernel does not apply it to the real root: there only the time limit
    // and the pid namespace bound a fork loop.
    std::int64_t processes = 512;
    // The size of each tmpfs mount (/tmp, /dev/shm, /run) in MiB, where bwrap can size them.
    std::int64_t tmpMB = 1024;
    // Names passed from the program's environment besides the fixed allow list.
    std::vector<std::string> passedNames;
    // Hidden like the home folder when set.
    std::filesystem::path dataDirectory;
    // Set in the jail over the allowed names.
    Shell::Environment environment;
    // The bwrap program, looked up in PATH without a "/".
    std::string program = "bwrap";
    // Whether the real root starts the jail (bwrap then runs without a user namespace and the
    // command as nobody); a caller that starts the jail as another user clears it.
    bool startedByRoot = ::geteuid() == 0;

    // Takes the limits and the passed names of the settings.
    void apply(const Settings& settings);
};

// The options of a jail in which folder is the one writable folder and the working folder, with
// the settings' limits and the data directory hidden.
Options workingIn(const std::filesystem::path& scratch, const std::filesystem::path& folder, const Settings& settings,
                  const std::filesystem::path& dataDirectory);

// The jail's settings in settings.json of the data directory: "sandbox": "off" runs commands
// without the jail (proxies only), "sandboxMemoryMB" the data-size limit (4096),
// "sandboxProcesses" the process cap (512), "sandboxTmpMB" the size of each tmpfs (1024),
// "sandboxCopyMB" the largest project a work copy takes (4096, apparent size), "sandboxEnv" the
// names of further variables passed into the jail.
struct Settings {
    bool jailed = true;
    std::int64_t memoryMB = 4096;
    std::int64_t processes = 512;
    std::int64_t tmpMB = 1024;
    std::int64_t copyMB = 4096;
    std::vector<std::string> environment;
};
Settings settings(const std::filesystem::path& dataDirectory);

// The usage error a real run gives when bwrap is missing or cannot make namespaces here.
inline constexpr std::string_view kUnavailable =
    "격리 실행에 bubblewrap이 필요합니다: sudo apt-get install bubblewrap "
    "(격리 없이 실행하려면 settings.json에 \"sandbox\": \"off\")";

// The usage errors of a run that asks for the network where the jail cannot give it one of its own.
inline constexpr std::string_view kNoNetworkStack =
    "격리 실행의 네트워크에 slirp4netns와 iproute2가 필요합니다: sudo apt-get install slirp4netns iproute2 (네트워크 없이 실행하려면 "
    "network를 끄세요)";
inline constexpr std::string_view kNetworkUnavailable =
    "slirp4netns가 격리 실행의 네트워크를 만들 수 없습니다 (/dev/net/tun을 열 수 있어야 합니다): 네트워크 없이 "
    "실행하세요";

// RLIMIT_FSIZE of every jailed process: 2 GiB.
inline constexpr std::int64_t kFileSizeLimit = std::int64_t{2} << 30;

// Whether bwrap is found and a trial jail starts; the answer is kept per program path.
bool usable(const std::string& program = "bwrap");

// Refuses, before any copy starts, a project whose apparent size (holes counted, leaveOut's
// entries not) passes the "sandboxCopyMB" cap, with a usage error naming the size, the cap and
// the setting.
void checkCopySize(const std::filesystem::path& project, const Settings& settings,
                   const std::function<bool(const std::filesystem::directory_entry&)>& leaveOut = {});

// Whether the jail's memory and process limits can hold for all its processes together: through
// a transient systemd scope (the system manager for root, the user's own otherwise) where
// systemd-run can start one, else through a control group of the jail's own made below this
// process's group where the cgroup file system is writable (cgroup v1, or a v2 subtree that
// hands down pids and memory). "sandboxMemoryMB" is then the group's memory limit and
// "sandboxProcesses" its task limit. run and stream use the group; programLine and prepare
// (whose callers start the jail themselves) use only a scope.
bool groupsLimits();

// Whether bwrap takes --size before --tmpfs (0.10 and later); without it the tmpfs mounts are
// unsized and only RLIMIT_FSIZE bounds a single file in them.
bool sizesTmpfs(const std::string& program = "bwrap");

// Whether a variable of the program's environment reaches jailed commands: PATH, LANG, LC_*,
// TERM, TZ, USER, SHELL and the names listed (never YELTO_SECRET_*). HOME and TMPDIR are set to
// the jail's own; everything else stays out.
bool isPassed(std::string_view name, const std::vector<std::string>& listed = {});

// Refuses, with a usage error, a folder a command would run in or see whole that is a home
// folder, a folder above one, or a credential folder of the shared command rules (or holds one).
void checkFolder(const std::filesystem::path& folder);

// The argv that runs the command in the jail ([systemd-run --scope], prlimit, env, [the network's
// start: sh, unshare], bwrap, /bin/sh -c).
std::vector<std::string> commandLine(std::string_view command, const Options& options);

// The argv that runs a program with exactly these arguments in the jail, no shell between
// (prlimit, env, bwrap, the program). Descriptors the caller leaves open reach the program.
std::vector<std::string> programLine(const std::vector<std::string>& program, const Options& options);

// Makes the jail's stand-in folders in the scratch folder and returns programLine, for a caller
// that starts the jail itself (Process::run with its own options); run as root, the folders of
// the scratch folder it binds are given to nobody (run, exec and stream give them back after the
// run). Throws a usage error kUnavailable when the jail cannot run, checkFolder's for a folder
// it must not show, kNoNetworkStack or kNetworkUnavailable when the network is asked for and
// cannot be had, and, run as root, one naming a working folder nobody cannot enter.
std::vector<std::string> prepare(const std::vector<std::string>& program, const Options& options);

// Runs the command in the jail with the timeout (seconds) and the per-stream limit (characters).
// Throws a usage error kUnavailable when the jail cannot run; never runs unjailed.
ShellResult run(std::string_view command, const Options& options, double timeout, std::int64_t limit);

// Runs a program with exactly these arguments in the jail (no shell between), like run.
ShellResult exec(const std::vector<std::string>& program, const Options& options, double timeout,
                 std::int64_t limit);

// Runs the command in the jail with standard output and error merged into one stream, each
// chunk handed to onOutput as it arrives and nothing kept. The run ends when the jail's own
// process has ended: what the command left running dies with the jail's pid namespace, also at
// the deadline. The status (exit code or 128 + signal), or none when the deadline passed.
// Throws a usage error kUnavailable when the jail cannot run, ProcessStartError when it cannot
// be started.
std::optional<int> stream(std::string_view command, const Options& options, double timeout,
                          const std::function<void(std::string_view)>& onOutput);

}  // namespace Jail

}  // namespace yelto
