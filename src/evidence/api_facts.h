#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/tool.h"

namespace yelto {

// Checks the imports, calls and keyword arguments of code (or dotted names) against what is
// installed: Python through an introspection probe run by the project's interpreter, Node
// through the type declarations under node_modules (Node itself never runs). Asks no model.
namespace APIFacts {

struct Fact {
    std::string symbol;
    std::string status;  // "ok", "missing", "module_missing", "bad_keyword" or "unknown"
    std::optional<std::string> signature;
    std::optional<std::string> version;
    std::optional<std::string> detail;
    std::vector<std::string> suggestions;

    JSONValue json() const;
    friend bool operator==(const Fact&, const Fact&) = default;
};

using Card = std::map<std::string, std::string>;

struct Result {
    std::string language;
    std::vector<Fact> facts;
    Card environment;
    Card lockfiles;
    std::int64_t problems = 0;

    JSONValue json() const;
};

// A call of an imported name (alias resolved) and the keywords it passes, in order.
using Call = std::pair<std::string, std::vector<std::string>>;
// A package specifier and the names taken from it.
using Import = std::pair<std::string, std::vector<std::string>>;

// "node", "python" or "unknown".
std::string detectLanguage(std::string_view code);

// The imported names the code calls, with their keywords; lines end at LF or CR LF.
std::vector<Call> pythonCalls(std::string_view code);

// The project's interpreter: python3, else .venv/bin/python, else venv/bin/python (the later
// wins), quoted for the shell.
std::string pythonInterpreter(const std::optional<std::filesystem::path>& project);

// The probe's request, one JSON array per batch of at most maxBytes (one call at least), since
// one environment string past 128 KiB makes execve fail.
std::vector<std::string> requestBatches(const std::vector<Call>& calls, std::size_t maxBytes);

// One fact per call from the probe, run once per batch in the project folder.
std::vector<Fact> checkPython(const std::vector<Call>& calls, const std::optional<std::filesystem::path>& project);

// The packages the code imports or requires, named imports first; relative ones dropped.
std::vector<Import> nodeImports(std::string_view code);

// Facts from node_modules: the manifest's version and the exports of the .d.ts files.
std::vector<Fact> checkNode(const std::vector<Import>& imports, const std::filesystem::path& project,
                            std::string_view code);

// Levenshtein distance over characters, case ignored.
std::int64_t editDistance(std::string_view a, std::string_view b);

// Versions of the OS and the usual tools; a command that fails or says "not found" is left out.
Card environment();

// The lock files in the project folder; Package.resolved lists its pins.
Card lockfiles(const std::filesystem::path& project);

// Never fails.
Result run(const std::optional<std::string>& code, const std::optional<std::vector<std::string>>& symbols,
           const std::optional<std::string>& project, const std::optional<std::string>& language);

// The problem lines, the ok lines, then "환경: " and the card.
std::string text(const Result& result);

// The probe script, embedded from data/api_probe.py.
std::string_view probeScript();

}  // namespace APIFacts

class APIFactsTool final : public MCPTool {
public:
    APIFactsTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
