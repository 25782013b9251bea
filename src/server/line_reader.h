#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace yelto {

// Splits the bytes of a file descriptor into lines ending at LF, reading with read(2) into one
// large buffer. A CR right before the LF, or at the very end of the input, is dropped; a CR
// anywhere else is part of the line. Empty lines are skipped; a last line without a line end is
// still returned. A line longer than the cap is reported as too long and the rest of it is
// skipped without being held in memory. A descriptor in non-blocking mode is waited on.
class LineReader {
public:
    static constexpr std::size_t kDefaultMaxLineBytes = std::size_t{64} << 20;
    static constexpr std::size_t kDefaultBufferBytes = std::size_t{1} << 20;

    struct Line {
        std::string_view text;  // empty when tooLong
        bool tooLong = false;
    };

    explicit LineReader(int fd, std::size_t maxLineBytes = kDefaultMaxLineBytes,
                        std::size_t bufferBytes = kDefaultBufferBytes);

    // The next non-empty line, valid until the next call; nothing once the input has ended.
    // A read error ends the input like end of file.
    std::optional<Line> next();

    // While waiting for input, also waits for stopFd to become readable; then the input ends
    // at once, whatever it still holds, and stopped() is true.
    void stopWhenReadable(int stopFd) { stopFd_ = stopFd; }
    bool stopped() const { return stopped_; }

private:
    bool fill();
    std::optional<Line> finishLine(std::string_view piece);

    int fd_;
    std::size_t maxLine_;
    std::size_t maxHeld_;  // one byte more may be held: a CR that turns out to end the line
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string pending_;        // start of a line that spans reads
    bool clearPending_ = false;  // pending_ was handed out by the previous call
    bool discarding_ = false;    // inside a line that went over the cap
    bool eof_ = false;
    int stopFd_ = -1;
    bool stopped_ = false;
};

}  // namespace yelto
