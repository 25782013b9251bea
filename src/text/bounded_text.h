#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yelto::BoundedText {

// The longest prefix of at most maxBytes bytes that ends on a grapheme-cluster boundary (a
// code-point boundary when one cluster alone is longer).
std::string_view prefix(std::string_view text, std::size_t maxBytes);

// The longest suffix of at most maxBytes bytes that starts on a grapheme-cluster boundary (a
// code-point boundary when one cluster alone is longer).
std::string_view suffix(std::string_view text, std::size_t maxBytes);

// A line of valid UTF-8 as it is when it has at most maxBytes bytes; a longer one keeps its
// start and its end, cut at character boundaries, around " … N자 생략 … " (N the code points
// left out), at most maxBytes bytes in all.
std::string cutLine(std::string_view line, std::size_t maxBytes);

// A text whose every line (split at line feeds) has gone through cutLine(maxLineBytes); when the
// result would pass maxBytes, it ends after the last whole line that fits, followed by the line
// "… 응답이 길어 나머지 N줄 생략 (최대 M바이트)".
std::string boundText(std::string_view text, std::size_t maxLineBytes, std::size_t maxBytes);

// The bounds of a tool's text reply: lines of at most 16 KiB, a text of at most 1 MiB.
inline constexpr std::size_t kReplyLineBytes = std::size_t{16} << 10;
inline constexpr std::size_t kReplyBytes = std::size_t{1} << 20;

// A tool's text reply within those bounds.
inline std::string boundReply(std::string_view text) { return boundText(text, kReplyLineBytes, kReplyBytes); }

}  // namespace yelto::BoundedText
