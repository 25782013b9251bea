#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

struct MCPToolResult;

// The most bytes a whole tool result may take on the wire: its text and its structured value
// written as JSON, together.
inline constexpr std::size_t kMaxWholeReplyBytes = std::size_t{1} << 20;

// The member a cut structured value gains, holding omittedStructureNote.
inline constexpr std::string_view kOmittedMember = "omitted";

// "응답이 길어 구조화된 내용 일부 생략 (최대 M바이트)".
std::string omittedStructureNote(std::size_t maxBytes);

// Keeps a result's text and structured value, written as JSON, within about maxBytes together.
// Past it, the structured value's long strings and arrays are cut first (its object then says so
// in kOmittedMember), leaving the text at least half of the room when it needs it; then the text
// is cut, at a line break near the cut or else inside a long line, with omittedLinesNote.
void boundWholeResult(MCPToolResult& result, std::size_t maxBytes = kMaxWholeReplyBytes);

}  // namespace yelto
