#pragma once

#include <cstddef>
#include <string>

namespace yelto {

// Every tool answer's text is at most this long: past it the answer is cut so that no call can
// fill the server's memory or the client's context.
inline constexpr std::size_t kMaxReplyContentBytes = std::size_t{8} << 20;

// The closing line of a text cut at a line boundary: "… 응답이 길어 나머지 N줄 생략 (최대 M바이트)".
std::string omittedLinesNote(std::size_t linesLeft, std::size_t maxBytes);

// The text as it is when it has at most maxBytes bytes; otherwise the whole lines that fit (the
// start of the first line, cut at a code-point boundary, when even that one does not), then
// omittedLinesNote, at most maxBytes bytes in all.
std::string boundReplyContent(std::string text, std::size_t maxBytes = kMaxReplyContentBytes);

}  // namespace yelto
