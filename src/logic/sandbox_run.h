#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "tool_kit/jail.h"

namespace yelto {

// Trusted shell commands on a scratch copy of a project or on a few inline files.
namespace SandboxRun {

// The guard of trusted shell commands: a timeout of 1 to 600 seconds and a command that is not
// blank, holds no NUL, matches none of the sandbox's patterns of destructive commands, asks for
// no root and that the shared command rules do not refuse (text/command_rules.h). It is a gate,
// not containment (the jail is). Fails with
// "위험 명령 또는 시간 범위 오류(1~600초)".
void check(std::string_view command, std::int64_t timeout);

// The variables that point every proxy at the loopback discard port.
const std::map<std::string, std::string>& closedProxies();

struct Request {
    // Each with "path" and "content"; files, project or both (the files laid over the copy).
    std::optional<std::vector<std::map<std::string, std::string>>> files;
    std::optional<std::string> project;
    std::string command;
    std::int64_t timeout = 60;
    bool network = false;
    bool keep = false;
    bool dryRun = true;
};

// How the command is contained: the jail's settings, the data directory it hides and the bwrap
// program.
struct Containment {
    Jail::Settings settings;
    std::filesystem::path dataDirectory;
    std::string program = "bwrap";
    // Bound writable at their own paths in the jail (a project the command runs in).
    std::vector<std::filesystem::path> writable;
};

// The dry-run object, or {"result", "causes", "folder"} after the command ran in the work
// folder. Blocks while it runs.
JSONValue run(const Request& request, const Containment& containment);

}  // namespace SandboxRun

}  // namespace yelto
