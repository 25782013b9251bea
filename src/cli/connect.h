#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "text/command_rules.h"

namespace yelto {

// The AI clients `yelto connect` registers the MCP server with.
enum class AIClient { claude, codex, gemini };

std::string_view rawValue(AIClient client);
// The client whose word is exactly the text (case-sensitive).
std::optional<AIClient> aiClientFromRawValue(std::string_view word);

// Registration of `<program> mcp` with an AI client: merges the program's entry into the
// client's configuration file, keeping everything else, or prints Claude's own command.
namespace Connect {

// The suffix of the copy kept of a configuration file before it is replaced.
inline constexpr std::string_view backupSuffix = ".yelto-backup";
// What apply() did: the file, and whether the old one was kept as NAME.yelto-backup.
struct Registration {
    std::filesystem::path file;
    bool backedUp = false;
};

// Codex: $CODEX_HOME/config.toml when CODEX_HOME is set and not empty, else
// ~/.codex/config.toml. Gemini: ~/.gemini/settings.json. Claude: ~/.claude.json (never touched).
std::filesystem::path configPath(AIClient client, const std::filesystem::path& home);

// Reads and merges the client's file and, unless this is a dry run, copies the old file (when
// there is one) to NAME.yelto-backup (same mode) and replaces the file, both atomically, writing
// through a symlink. The read, merge and writes run under a lock file in the data directory's
// "locks" folder, named after the file's path, so runs at the same time take turns and nothing
// is left beside the file. A malformed file fails a dry run too. Throws YeltoError.
Registration apply(AIClient client, std::string_view binary, const std::filesystem::path& home, bool dryRun);

// A merge refused because its result would not parse or would change more than the program's
// own entry. apply() repeats the message with the file's full path; the merge functions, which
// know no path, name the file by its usual name.
class EditRefused : public YeltoError {
public:
    enum class Reason {
        invalidTOML,  // the existing Codex file does not parse; detail says where and why
        codexEntry,   // no edit of the Codex file passes the check
        geminiEntry,  // the merged Gemini file does not pass the check
    };

    EditRefused(Reason reason, std::string binary, std::string detail = {});

    Reason reason() const { return reason_; }
    // The localised message naming the file.
    std::string messageFor(std::string_view file) const;

private:
    Reason reason_;
    std::string binary_;
    std::string detail_;
};

// The JSON file with "mcpServers"."yelto" set to the program's entry, every other member kept;
// pretty, keys sorted, ending with a line feed. The result is parsed again and must differ from
// the existing document only in that entry. Throws YeltoError::failed (EditRefused when the
// check fails).
std::string mergeJSON(const std::optional<std::string>& existing, std::string_view binary);

// The TOML text with yelto's entry under [mcp_servers] replaced where it stands, in whatever
// form it was written: a [mcp_servers.yelto] table (its sub-tables dropped) becomes the
// program's table, an inline table stays inline, dotted keys stay dotted; without an entry the
// table is appended. Lines outside the entry are kept byte for byte (multi-line strings are
// skipped over, CR LF files get CR LF lines), and comments standing between the old table's
// last key and the next header are kept. The existing text must parse as TOML, and the result
// must parse with exactly the program's entry and every other key unchanged; otherwise nothing
// is returned: throws EditRefused.
std::string mergeCodexTOML(std::string_view existing, std::string_view binary);

// The command that registers the server with Claude Code's own command line.
std::string claudeCommand(std::string_view binary);

// {"mcpServers": {"yelto": entry}} as pretty JSON.
std::string mcpJSONSnippet(std::string_view binary);

// A TOML basic string literal: quotes, backslash and control characters escaped.
std::string tomlBasicString(std::string_view text);

// The dotted key of a TOML table header line ("[a.b]", "[[a.b]]", quoted parts and spaces
// around the dots allowed), or none when the line is not a well-formed header.
std::optional<std::vector<std::string>> tomlHeaderKey(std::string_view line);

// The word as it must be pasted into a POSIX shell (CommandRules::shellQuoted).
inline std::string shellQuoted(std::string_view word) { return CommandRules::shellQuoted(word); }

}  // namespace Connect

}  // namespace yelto
