#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Codex: $CODEX_HOME/config.toml when CODEX_HOME is set and not empty, else
// ~/.codex/config.toml. Gemini: ~/.gemini/settings.json. Claude: ~/.claude.json (never touched).
std::filesystem::path configPath(AIClient client, const std::filesystem::path& home);

// Reads and merges the client's file and, unless this is a dry run, copies the old file to
// NAME.yelto-backup (same mode) and replaces the file atomically, writing through a symlink.
// A malformed file fails a dry run too. Returns the file's path. Throws YeltoError.
std::filesystem::path apply(AIClient client, std::string_view binary, const std::filesystem::path& home,
                            bool dryRun);

// The JSON file with "mcpServers"."yelto" set to the program's entry, every other member kept;
// pretty, keys sorted, ending with a line feed. Throws YeltoError::failed.
std::string mergeJSON(const std::optional<std::string>& existing, std::string_view binary);

// The TOML text with the [mcp_servers.yelto] table (and its sub-tables) replaced by the
// program's table, or the table appended. Lines outside that table are kept byte for byte,
// and comments standing between the old table's last key and the next header are kept.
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

// The word as it must be pasted into a POSIX shell: unchanged when it only holds
// [A-Za-z0-9@%+=:,./_-], else in single quotes with each embedded quote written '\''.
std::string shellQuoted(std::string_view word);

}  // namespace Connect

}  // namespace yelto
