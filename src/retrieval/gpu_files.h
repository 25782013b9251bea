#pragma once

// Area retrieval: reading local folders for the large model: the bounded text-file reader, the
// bounded parallel map over model calls, the long-document digest, the deep search index and
// its queries, deep research, the moment index, best of n, cloud triage, the evaluation bench,
// delegation, and their tools.
//
// May include: its own headers and those of its DEPS in src/retrieval/CMakeLists.txt, checked
// by tests/layout: manifest, gpu, text, core.
//
// Adding a tool here: give it a row in src/manifest/data/tools.json (name, place in the list,
// description, input schema, its factory); write a small final class over MCPTool (core/tool.h)
// that takes ToolManifest::definition("<name>") and turns the checked arguments into one engine
// call; define the factory in src/registry/tool_table.cpp (large-model rows get the chosen
// backend); add request/reply cases to tests/retrieval/golden/calls.txt and engine tests beside.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::GPUFiles {

// The lower-case extensions (no dot) of files the model tools read as text; callers test them.
const std::set<std::string, std::less<>>& extensions();

// The extension of the last path component, lower-cased, without the dot; "" when the name
// has no dot or only a leading one.
std::string lowerExtension(std::string_view path);

// The first `limit` characters (grapheme clusters) of a regular file, read from its first
// limit × 4 bytes only (saturating); invalid UTF-8 becomes U+FFFD. None when the file cannot be
// read or its head holds a NUL byte. A negative limit reads nothing and gives "". Never throws.
std::optional<std::string> read(const std::filesystem::path& file, std::int64_t limit);
// The same for a file that paths() listed below a resolved (realpath) folder: absolute, its
// folders not resolved again, a link put in its place refused.
std::optional<std::string> readWalked(const std::filesystem::path& file, std::int64_t limit);

// The regular files below a folder, relative and "/"-separated, sorted by code point; links are
// neither listed nor followed, and ".git", ".build" and "node_modules" are skipped at any depth.
// A path naming a file lists nothing. Throws YeltoError::notFound when the folder cannot be
// listed.
std::vector<std::string> paths(const std::filesystem::path& folder);

}  // namespace yelto::GPUFiles
