#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace yelto::Handoff {

// One hand-off note an AI client leaves the next.
struct Note {
    std::chrono::system_clock::time_point at;
    std::optional<std::string> ai;
    std::vector<std::string> decisions;
    std::vector<std::string> changedFiles;
    std::vector<std::string> openTasks;
    std::vector<std::string> gotchas;
    std::vector<std::string> commands;

    // The result record: snake_case keys, "at" in seconds since 2001.
    JSONValue json() const;
    // The note file's form: camelCase keys, "at" as ISO 8601 UTC with whole seconds and "Z".
    JSONValue fileJSON() const;
    // Needs "at" and the five lists of strings; "ai" may be missing; other keys are ignored.
    static std::optional<Note> fromFile(const JSONValue& value);

    friend bool operator==(const Note&, const Note&) = default;
};

// The five list fields in the order the extraction reads them.
inline constexpr std::string_view fields[] = {"decisions", "changedFiles", "openTasks", "gotchas",
                                              "commands"};

// Notes kept per project, oldest dropped first.
inline constexpr std::size_t kNotesKept = 20;

// "2025-03-01T09:30:00Z": UTC, whole seconds (the fraction dropped).
std::string isoText(std::chrono::system_clock::time_point time);

// The file key of a project: FNV-1a 64 in lower-case hex over its absolute path, "~" expanded,
// "." and ".." resolved and a trailing "/" dropped without resolving links.
std::string key(std::string_view project);

// <dataDirectory>/handoff/<key>.json
std::filesystem::path noteFile(std::string_view project, const std::filesystem::path& dataDirectory);

// The project's notes, oldest first; a missing, unreadable or undecodable file gives none.
std::vector<Note> load(std::string_view project, const std::filesystem::path& dataDirectory);

// Appends the note under a lock on "<key>.json.lock" shared with other processes, re-reading the
// file inside it, and writes the last 20 notes back atomically (folder 0700, file 0600). A file
// that cannot be decoded is moved aside first; one that cannot be read fails the save with
// YeltoError::failed and nothing written.
void save(const Note& note, std::string_view project, const std::filesystem::path& dataDirectory);

// The trimmed, non-empty lines in first order, each dropped when it equals a kept line or its
// word set overlaps a kept line's by 0.8 or more (both sets non-empty).
std::vector<std::string> dedupe(const std::vector<std::string>& lines);

// The text cut at line feeds into pieces of at most size characters (a longer line is a piece
// of its own); each piece keeps its line feeds, a CR before one stays in it; a blank last piece
// is dropped.
std::vector<std::string> chunks(std::string_view text, std::int64_t size);

// The note the model pulls out of the last 30 pieces of the (masked) transcript, one request per
// piece; a failed or unreadable reply adds nothing. Changed files and commands are kept only when
// they stand verbatim in the transcript. Never fails for the model.
Note extract(std::string_view transcript, std::optional<std::string> ai, const GPUBackend& backend);

// The hand-off sheet of the project's notes within budget characters, or "인수인계 기록 없음".
std::string sheet(std::string_view project, const std::filesystem::path& dataDirectory, std::int64_t budget);

}  // namespace yelto::Handoff
