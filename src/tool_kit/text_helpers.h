#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "text/regex.h"

namespace yelto {

// Helpers for command output, logs, model replies and file arguments. None keeps state or throws.
namespace VidazoZido {

// The lines that mention an error, with `context` lines around each, runs apart separated by
// "…"; stops once `limit` entries are out (so at most limit + 1, the last a log line).
std::vector<std::string> errorLines(std::string_view log, std::int64_t context, std::int64_t limit);

// The text, or its first head and last tail characters around "\n…(N자 생략)…\n" when more
// than 20 characters would be left out.
std::string clip(std::string_view text, std::int64_t head, std::int64_t tail);

// One log line without its line number, time stamp and level word, secrets masked, cut to
// limit characters.
std::string causePhrase(std::string_view line, std::int64_t limit);

// The explanation, with ` ("phrase")` after it when it names none of the line's long ASCII words.
std::string anchored(std::string_view explanation, std::string_view line);

// A relative path inside root, resolved one component at a time; nothing for an empty or
// absolute path, "~", NUL, any "..", and a link that leads out of root.
std::optional<std::filesystem::path> child(std::string_view path, const std::filesystem::path& root);
// child for a root already resolved (std::filesystem::canonical), for many paths under one root.
std::optional<std::filesystem::path> childOfResolved(std::string_view path, const std::filesystem::path& root);

// A leading "~" expanded.
std::filesystem::path expand(std::string_view path);

// A set of words, each of two or more ASCII characters written in lower case, looked for in ASCII
// text in any letter case. A table of the words' first two letters keeps the comparisons off
// almost every position of the text.
class AsciiWords {
public:
    AsciiWords(std::initializer_list<std::string_view> words);
    // Whether text holds one of the words.
    bool foundIn(std::string_view text) const { return find(text) != std::string_view::npos; }
    // The first place at or after from where one of the words starts; npos when there is none.
    std::size_t find(std::string_view text, std::size_t from = 0) const;

private:
    // Whether one of the words starts at text[at].
    bool wordAt(std::string_view text, std::size_t at) const;

    std::vector<std::string> words_;
    std::vector<unsigned> keys_;  // each word's first pair as one number; ~0u for a word too short
    std::array<std::uint64_t, 0x10000 / 64> pairs_{};  // a bit for each folded first pair
    // The distinct first pairs with bit 0x20 set, for a test of sixteen places at a time; none
    // when there are more than sixteen.
    std::array<char, 16> first_{};
    std::array<char, 16> second_{};
    std::size_t pairCount_ = 0;
};

// The value a model's JSON-like reply holds, if any.
std::optional<JSONValue> json(std::string_view reply);

}  // namespace VidazoZido

// Regular expressions over a text, results as plain strings. An invalid pattern gives nothing.
namespace Rx {

// Each match: the whole match, then each group (nothing where a group took no part).
using Match = std::vector<std::optional<std::string>>;

std::vector<Match> all(std::string_view pattern, std::string_view text, RegexFlags options = RegexFlags::None);
std::optional<Match> first(std::string_view pattern, std::string_view text,
                           RegexFlags options = RegexFlags::None);

}  // namespace Rx

}  // namespace yelto
