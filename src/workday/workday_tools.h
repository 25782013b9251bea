#pragma once

// The engines of the workday tools, beside their run functions, for tests and benchmarks.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/tool.h"
#include "egress/guard_kit.h"

namespace yelto {

namespace BugReport {

// The end of a log: its last 2 MiB (from `files` when given, else from disk) and the number of
// line feeds before that window, so line numbers can be counted from the file's start.
struct Tail {
    std::string text;
    std::int64_t skippedLines = 0;
};
Tail tail(const std::string& path, const JSONValue* files);
// The first 12 hex digits of the SHA-256 of the text with ids, times and numbers made "#".
std::string fingerprint(std::string_view text);
MCPToolResult run(const GuardKit& kit, const Args& args);

}  // namespace BugReport

namespace EnvFacts {

// At most 12 version items of one manifest, joined with ", ".
std::string configFacts(std::string_view name, std::string_view content);
// The note, masked, when every dotted number in it is a whole dotted number of the facts.
std::optional<std::string> mapSafeNote(std::string_view note, std::string_view factsText);
// The os fact of an os-release text: PRETTY_NAME, else NAME and VERSION_ID.
std::optional<std::string> osRelease(std::string_view text);
MCPToolResult run(const GuardKit& kit, const Args& args);

}  // namespace EnvFacts

namespace PerfCompare {

// Two-sided Mann–Whitney test at 5 %, baseline samples first.
bool significant(const std::vector<double>& a, const std::vector<double>& b);
// The mean of the sorted samples at ⌊(n − 1) / 2⌋ and ⌊n / 2⌋, to four decimals.
double median(std::vector<double> samples);
// The sorted sample at ⌈n × 0.9⌉ − 1.
double p90(std::vector<double> samples);
// The resident size in bytes of GNU time's "%M maximum resident set size" report (KiB).
std::optional<double> reportedRSS(std::string_view stderrText);
// The milliseconds (to the microsecond) between the clock readings of the last "elapsed-ns START
// END" line that a run prints around the measured command, or nothing without a readable one.
std::optional<double> clockedMilliseconds(std::string_view stderrText);
// Whether the command is refused before anything runs: by agent_check (missing: refused), by
// the fixed pattern of commands that change something, and by the sandbox gate.
bool refuses(const GuardOperation* agentCheck, std::string_view command, std::int64_t timeout);
MCPToolResult run(const GuardKit& kit, const Args& args);

}  // namespace PerfCompare

namespace QualCode {

struct Utterance {
    std::int64_t id = 0;
    std::string doc;
    std::int64_t line = 0;
    std::string speaker;
    std::optional<std::string> time;
    std::string text;
};
std::vector<Utterance> utterances(const std::vector<std::pair<std::string, std::string>>& documents);
bool isInterviewer(std::string_view speaker);
MCPToolResult run(const GuardKit& kit, const Args& args);

}  // namespace QualCode

namespace SecretRun {

// Where secret values come from when the environment lacks them.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The value stored under the name, or nothing (absent, locked, no service).
    virtual std::optional<std::string> lookup(const std::string& name) const = 0;
};

// The Secret Service through secret-tool, service "yelto", account the name.
class SecretServiceStore final : public SecretStore {
public:
    std::optional<std::string> lookup(const std::string& name) const override;
};

// The command with each placeholder turned into a quoted variable, or nothing when refused.
std::optional<std::string> secretScript(std::string_view command, std::vector<std::string>& used);
// The encoded forms of a value that the outputs hide, distinct.
std::vector<std::string> maskingForms(std::string_view value);
// The forms a command turns a value into with one standard call, beyond maskingForms: hex in
// either case, every byte as %XX, base32, base64 at each of the three byte alignments (standard
// and URL-safe alphabets, the characters no neighbouring byte changes), JSON string escapes,
// and the value reversed (ASCII values), lower-cased, upper-cased and in rot13. Forms of fewer than 8
// characters besides padding are left out, since they would hide ordinary output. Distinct, none of them in
// maskingForms.
std::vector<std::string> derivedForms(std::string_view value);
// The text with every form replaced by its label, longest form first where matches overlap.
// Matching ignores spaces, tabs and line breaks in the text (and in the forms), so a value split
// across lines or spaced out is still found; the replaced span is the one in the text.
std::string maskForms(std::string_view text, const std::vector<std::pair<std::string, std::string>>& forms);
// The text with every run of the value's letters and digits as long as half of them (in UTF-8
// bytes, at least 8, at most 16) replaced by the label, spaces, line breaks and ASCII punctuation ignored on both
// sides: what is left of a value cut short, split or spelled out. Values of at most 8 such
// characters are left to maskForms.
std::string maskParts(std::string_view text, std::string_view value, const std::string& label);
MCPToolResult run(const GuardKit& kit, const Args& args, const SecretStore& store);

}  // namespace SecretRun

namespace WorkHarvest {

struct Commit {
    std::string repo;
    std::string hash;
    std::int64_t date = 0;  // Unix seconds
    std::string message;
    std::vector<std::string> files;
};

struct Session {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string repo;
    std::string title;
    std::vector<Commit> commits;
};

std::vector<Session> sessions(const std::vector<Commit>& commits, std::int64_t gap, std::int64_t pad);
// The events of an iCalendar text that have a start and a later end.
std::vector<Session> events(std::string_view text);
MCPToolResult run(const GuardKit& kit, const Args& args);

}  // namespace WorkHarvest

}  // namespace yelto
