#include "server/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace yelto {

namespace {

// Drops the CR of a CR LF line end, or of a CR that ends the input.
std::string_view withoutLineEndCR(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

}  // namespace

LineReader::LineReader(int fd, std::size_t maxLineBytes, std::size_t bufferBytes)
    : fd_(fd),
      maxLine_(maxLineBytes),
      maxHeld_(maxLineBytes == std::numeric_limits<std::size_t>::max() ? maxLineBytes : maxLineBytes + 1),
      capacity_(bufferBytes ? bufferBytes : 1),
      buffer_(std::make_unique<char[]>(capacity_)) {}

bool LineReader::fill() {
    begin_ = end_ = 0;
    for (;;) {
        if (stopFd_ >= 0) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
            if (fds[1].revents) {
                stopped_ = eof_ = true;
                return false;
            }
        }
        ssize_t n = ::read(fd_, buffer_.get(), capacity_);
        if (n > 0) {
            end_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // An input left in non-blocking mode by whoever started us has not ended.
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, -1) >= 0 || errno == EINTR) continue;
        }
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
        piece = withoutLineEndCR(piece);
        if (piece.empty()) return std::nullopt;
        if (piece.size() > maxLine_) return Line{{}, true};
        return Line{piece, false};
    }
    if (pending_.size() + piece.size() > maxHeld_) {
        pending_ = std::string();
        return Line{{}, true};
    }
    pending_.append(piece);
    if (pending_.back() == '\r') pending_.pop_back();
    if (pending_.size() > maxLine_) {
        pending_ = std::string();
        return Line{{}, true};
    }
    if (pending_.empty()) return std::nullopt;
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

        const char* start = buffer_.get() + begin_;
        const std::size_t available = end_ - begin_;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));

        if (!lf) {
            // The line goes on past this read.
            if (!discarding_) {
                if (pending_.size() + available > maxHeld_) {
                    discarding_ = true;
                    pending_ = std::string();
                } else {
                    pending_.append(start, available);
                }
            }
            begin_ = end_;
            continue;
        }

        const std::size_t length = static_cast<std::size_t>(lf - start);
        begin_ += length + 1;
        if (auto line = finishLine(std::string_view(start, length))) return line;
    }
}

}  // namespace yelto
