#include "core/reply_bound.h"

#include <algorithm>
#include <string_view>

namespace yelto {

namespace {

// Room kept for the note: its fixed part and two 20-digit numbers.
constexpr std::size_t kNoteBytes = 96;

}  // namespace

std::string omittedLinesNote(std::size_t linesLeft, std::size_t maxBytes) {
    return "… 응답이 길어 나머지 " + std::to_string(linesLeft) + "줄 생략 (최대 " + std::to_string(maxBytes) +
           "바이트)";
}

std::string boundReplyContent(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    const std::size_t room = maxBytes > kNoteBytes ? maxBytes - kNoteBytes : 0;
    const std::string_view whole(text);
    std::size_t keep = room == 0 ? std::string_view::npos : whole.rfind('\n', room - 1);
    std::size_t resume = 0;  // where the lines left out begin
    if (keep == std::string_view::npos) {
        // Not even the first line fits: its start, on a code-point boundary.
        keep = std::min(room, whole.size());
        while (keep > 0 && (static_cast<unsigned char>(whole[keep]) & 0xC0) == 0x80) --keep;
        resume = keep;
    } else {
        resume = keep + 1;
    }
    std::size_t left = 1 + static_cast<std::size_t>(std::count(whole.begin() + static_cast<std::ptrdiff_t>(resume),
                                                                whole.end(), '\n'));
    if (whole.ends_with('\n')) --left;
    text.resize(keep);
    text += '\n';
    text += omittedLinesNote(left, maxBytes);
    return text;
}

}  // namespace yelto
