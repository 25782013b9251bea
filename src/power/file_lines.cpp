#include "power/file_lines.h"

#include <algorithm>
#include <cstring>

namespace yelto {

FileLines::FileLines(StreamedFile& file, std::size_t keep, std::size_t chunk)
    : file_(file), keep_(keep), buffer_(std::max<std::size_t>(chunk, 64)) {}

// Moves what is left to the front and reads after it; false once nothing more came.
bool FileLines::fill() {
    if (atEnd_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    const std::size_t n = file_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (n == 0) {
        atEnd_ = true;
        return false;
    }
    end_ += n;
    return true;
}

bool FileLines::next(std::string_view& line, bool& cut) {
    cut = false;
    std::size_t scanned = begin_;
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const void* found = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
        if (found) {
            const std::size_t length = static_cast<const char*>(found) - start;
            if (length > keep_) {
                line = std::string_view(start, keep_);
                cut = true;
            } else {
                line = std::string_view(start, length);
            }
            begin_ += length + 1;
            return true;
        }
        if (end_ - begin_ > keep_) {
            // Keep the first bytes aside and drop the rest of the line as it streams past.
            long_.assign(start, keep_);
            cut = true;
            for (;;) {
                begin_ = end_ = 0;
                if (!fill()) break;
                if (const void* nl = std::memchr(buffer_.data(), '\n', end_)) {
                    begin_ = static_cast<const char*>(nl) - buffer_.data() + 1;
                    break;
                }
            }
            line = long_;
            return true;
        }
        scanned = end_;
        const std::size_t offset = scanned - begin_;
        if (!fill()) {
            if (begin_ == end_) return false;
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            return true;
        }
        scanned = begin_ + offset;
    }
}

}  // namespace yelto
