#pragma once

// Area logic: the rule-based tools that answer without a model, and their engines: the app-form
// matcher, the bisect pack, the folder butler, the answer check with its dependency version
// reader, the shared helpers (file lists, scratch folders, the command guard, dates) and the
// tools' common front (argument reading, rendering).
//
// May include: its own headers and those of its DEPS in src/logic/CMakeLists.txt, checked by
// tests/layout: manifest, engine, privacy, text, core.
//
// Adding a tool here: fill its row in src/manifest/data/tools.json (area "logic", its factory,
// description and input schema); add its name to the definitions and the dispatch of
// logic_tools.cpp, which read the arguments and render the engine's JSON value; define the
// factory in the registry; add request/reply cases to tests/logic/golden/calls.txt and unit
// tests of its engine beside them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// The texts of all non-overlapping matches of pattern in text, in order; nothing for a pattern
// that does not compile.
std::vector<std::string> hits(std::string_view text, std::string_view pattern);

// The regular files below folder, sorted by path: links and other entries left out, ".git",
// ".build" and "node_modules" not entered, at most 20000. A folder that cannot be listed is a
// usage error "폴더를 열 수 없습니다.".
std::vector<std::filesystem::path> logicFiles(const std::filesystem::path& folder);
inline constexpr std::size_t kLogicFileLimit = 20000;

// The file's path below root (both with links resolved); its last component when outside.
std::string logicRelative(const std::filesystem::path& file, const std::filesystem::path& root);

// A new folder named by a random UUID directly under the system temporary folder, mode 0700.
// Throws YeltoError::failed when it cannot be made. The caller removes it.
std::filesystem::path logicTemp();

// A random (version 4) UUID in upper-case text form.
std::string randomUUID();
// Whether the text is a UUID in either letter case (8-4-4-4-12 hexadecimal digits).
bool isUUID(std::string_view text);

// An array of string values.
JSONValue jsonTexts(const std::vector<std::string>& texts);

namespace SandboxRun {
// The guard of trusted shell commands: a timeout of 1 to 600 seconds and a command that is not
// blank, holds no NUL and matches none of the destructive patterns. It is a blocklist of a few
// well-known disasters, not containment. Fails with "위험 명령 또는 시간 범위 오류(1~600초)".
void check(std::string_view command, std::int64_t timeout);
}  // namespace SandboxRun

namespace MoneyMatch {
// A date read from the runs of digits of a text (year month day, day.month.year, month/day/year
// or one eight-digit run), at midnight UTC; nothing for an impossible date.
std::optional<std::chrono::sys_days> date(std::string_view text);
}  // namespace MoneyMatch

// An ISO 8601 date-time with seconds and a zone ("2024-05-01T09:00:00Z", "…+09:00").
std::optional<std::chrono::sys_seconds> parseISODateTime(std::string_view text);

}  // namespace yelto
