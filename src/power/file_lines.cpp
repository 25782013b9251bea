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

// The end of the line that starts at begin_, searched from scanned: a "\n", or a CR not followed
// by "\n" (old Mac files end every line so). Null when the buffer holds no end yet; a CR as the
// last byte counts only once the file has ended.
const char* FileLines::lineEnd(std::size_t scanned) {
    const char* from = buffer_.data() + scanned;
    const char* stop = buffer_.data() + end_;
    const char* nl = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(stop - from)));
    const char* limit = nl ? nl : stop;
    for (const char* p = from; (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(limit - p))));
         ++p) {
        if (p + 1 < stop) {
            if (p[1] != '\n') return p;
        } else if (atEnd_) {
            return p;
        } else {
            return nullptr;
        }
    }
    return nl;
}

bool FileLines::next(std::string_view& line, bool& cut) {
    cut = false;
    if (!started_) {
        // A UTF-8 byte-order mark opening the file marks the encoding; it is no part of the text.
        started_ = true;
        while (end_ - begin_ < 3 && fill()) {
        }
        if (std::string_view(buffer_.data() + begin_, end_ - begin_).starts_with("\xEF\xBB\xBF")) begin_ += 3;
    }
    std::size_t scanned = begin_;
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const char* found = lineEnd(scanned);
        if (found) {
            const std::size_t length = static_cast<std::size_t>(found - start);
            if (length > keep_) {
                line = std::string_view(start, keep_);
                cut = true;
            } else {
                line = std::string_view(start, length);
            }
            begin_ += length + 1;
            return true;
        }
        // A CR ending the buffer may end the line once the next byte is read: it counts to the
        // line's length only then.
        const std::size_t pendingCR = end_ > begin_ && buffer_[end_ - 1] == '\r' ? 1 : 0;
        if (end_ - begin_ - pendingCR > keep_) {
            // Keep the first bytes aside and drop the rest of the line as it streams past.
            long_.assign(start, keep_);
            cut = true;
            for (;;) {
                // A CR at the end of the chunk is kept, to be read with the byte after it.
                const bool cr = end_ > begin_ && buffer_[end_ - 1] == '\r';
                begin_ = end_ = 0;
                if (cr) buffer_[end_++] = '\r';
                if (!fill()) {
                    begin_ = end_;
                    break;
                }
                if (const char* nl = lineEnd(0)) {
                    begin_ = static_cast<std::size_t>(nl - buffer_.data()) + 1;
                    break;
                }
            }
            line = long_;
            return true;
        }
        scanned = end_ - pendingCR;
        const std::size_t offset = scanned - begin_;
        const bool more = fill();
        scanned = begin_ + offset;
        if (!more) {
            if (begin_ == end_) return false;
            if (scanned < end_) continue;  // a CR closing the file ends the last line
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            return true;
        }
    }
}

}  // namespace yelto
