#include "server/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace yelto {

LineReader::LineReader(int fd, std::size_t maxLineBytes, std::size_t bufferBytes)
    : fd_(fd),
      maxLine_(maxLineBytes),
      capacity_(bufferBytes ? bufferBytes : 1),
      buffer_(std::make_unique<char[]>(capacity_)) {}

bool LineReader::fill() {
    begin_ = end_ = 0;
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.get(), capacity_);
        if (n > 0) {
            end_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        eof_ = true;
        return false;
    }
}

std::optional<LineReader::Line> LineReader::finishLine(std::string_view piece) {
    if (discarding_) {
        discarding_ = false;
        return Line{{}, true};
    }
    if (pending_.empty()) {
        if (piece.empty()) return std::nullopt;
        if (piece.size() > maxLine_) return Line{{}, true};
        return Line{piece, false};
    }
    if (pending_.size() + piece.size() > maxLine_) {
        pending_ = std::string();
        return Line{{}, true};
    }
    pending_.append(piece);
    clearPending_ = true;
    return Line{pending_, false};
}

std::optional<LineReader::Line> LineReader::next() {
    if (clearPending_) {
        pending_.clear();
        clearPending_ = false;
    }
    for (;;) {
        if (begin_ == end_) {
            if (eof_ || !fill()) {
                // Input ended: hand out a last line that had no line end.
                if (discarding_ || !pending_.empty()) return finishLine({});
                return std::nullopt;
            }
        }
        if (skipLF_) {
            skipLF_ = false;
            if (buffer_[begin_] == '\n' && ++begin_ == end_) continue;
        }

        const char* start = buffer_.get() + begin_;
        const std::size_t available = end_ - begin_;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
        const std::size_t scan = lf ? static_cast<std::size_t>(lf - start) : available;
        const char* cr = static_cast<const char*>(std::memchr(start, '\r', scan));
        const char* stop = cr ? cr : lf;

        if (!stop) {
            // The line goes on past this read.
            if (!discarding_) {
                if (pending_.size() + available > maxLine_) {
                    discarding_ = true;
                    pending_ = std::string();
                } else {
                    pending_.append(start, available);
                }
            }
            begin_ = end_;
            continue;
        }

        const std::size_t length = static_cast<std::size_t>(stop - start);
        begin_ += length + 1;
        if (*stop == '\r') {
            if (begin_ < end_) {
                if (buffer_[begin_] == '\n') ++begin_;
            } else {
                skipLF_ = true;
            }
        }
        if (auto line = finishLine(std::string_view(start, length))) return line;
    }
}

}  // namespace yelto
