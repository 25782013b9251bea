#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/shell.h"

namespace yelto {

// Runs a shell command that a model or a user wrote inside bubblewrap under prlimit: no network
// unless asked, every namespace unshared, the root read-only, fresh /dev, /proc, /tmp and /run,
// the home folder and the data directory hidden behind empty folders of the caller's scratch
// folder, only the listed folders writable, secrets stripped from the environment, a data-size
// and a file-size limit. The deadline kills bwrap, and with it the jail's pid namespace, so a
// child that left the process group with setsid dies too.
namespace Jail {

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
    bool network = false;
    // RLIMIT_DATA in MiB.
    std::int64_t memoryMB = 4096;
    // Hidden like the home folder when set.
    std::filesystem::path dataDirectory;
    // Set in the jail after the secrets are stripped.
    Shell::Environment environment;
    // The bwrap program, looked up in PATH without a "/".
    std::string program = "bwrap";
};

// The jail's settings in settings.json of the data directory: "sandbox": "off" runs commands
// without the jail (proxies only), "sandboxMemoryMB" sets the data-size limit (4096).
struct Settings {
    bool jailed = true;
    std::int64_t memoryMB = 4096;
};
Settings settings(const std::filesystem::path& dataDirectory);

// The usage error a real run gives when bwrap is missing or cannot make namespaces here.
inline constexpr std::string_view kUnavailable =
    "격리 실행에 bubblewrap이 필요합니다: sudo apt-get install bubblewrap "
    "(격리 없이 실행하려면 settings.json에 \"sandbox\": \"off\")";

// RLIMIT_FSIZE of every jailed process: 2 GiB.
inline constexpr std::int64_t kFileSizeLimit = std::int64_t{2} << 30;

// Whether bwrap is found and a trial jail starts; the answer is kept per program path.
bool usable(const std::string& program = "bwrap");

// Whether an environment variable is kept from jailed commands: YELTO_SECRET_*, the agent, bus
// and runtime sockets, and names holding TOKEN, SECRET, PASSW, API_KEY, ACCESS_KEY, CREDENTIAL
// or COOKIE in any letter case.
bool isSecretName(std::string_view name);

// The argv that runs the command in the jail (prlimit, env, bwrap, /bin/sh -c).
std::vector<std::string> commandLine(std::string_view command, const Options& options);

// The argv that runs a program with exactly these arguments in the jail, no shell between
// (prlimit, env, bwrap, the program). Descriptors the caller leaves open reach the program.
std::vector<std::string> programLine(const std::vector<std::string>& program, const Options& options);

// Makes the jail's stand-in folders in the scratch folder and returns programLine, for a caller
// that starts the jail itself (Process::run with its own options). Throws a usage error
// kUnavailable when the jail cannot run.
std::vector<std::string> prepare(const std::vector<std::string>& program, const Options& options);

// Runs the command in the jail with the timeout (seconds) and the per-stream limit (characters).
// Throws a usage error kUnavailable when the jail cannot run; never runs unjailed.
ShellResult run(std::string_view command, const Options& options, double timeout, std::int64_t limit);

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
