#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// A log line's level; the numeric order is the first sort key of a digest's templates.
enum class Level : int { error = 0, warn = 1, info = 2, debug = 3, unknown = 4 };

std::string_view levelName(Level level);

// The error header of a template: its kind ("Error", "panic", an exception class …) and message.
struct Classification;

struct Header {
    std::string kind;
    std::string message;

    // The level of a template and, for an error, its header. Runs its patterns on every
    // call, so callers classify each distinct template once.
    static Classification classify(std::string_view templ);
    // The same, but a logcat line's priority letter (the raw line's, which every line of the
    // template shares) decides the level.
    static Classification classify(std::string_view templ, std::string_view line);

    friend bool operator==(const Header&, const Header&) = default;
};

struct Classification {
    Level level = Level::unknown;
    std::optional<Header> header;  // only for Level::error
};

// One number captured from a line: where its "<n>" starts in the template, and its value.
struct NumberCapture {
    std::size_t position = 0;
    double value = 0;

    friend bool operator==(const NumberCapture&, const NumberCapture&) = default;
};

// Reduces a line to its shape: quoted strings, paths, ids, addresses, dates, hex values and
// numbers become placeholders. One forward pass over the bytes; the buffers are reused from
// line to line, so one masker serves every line of a text.
class Masker {
public:
    // The template of one line (bytes without the line end). The view stays valid until the
    // next scan; numbers() then holds the line's captures in order.
    std::string_view scan(std::string_view line);
    const std::vector<NumberCapture>& numbers() const { return numbers_; }

    // The end of a valid IPv6 run starting at start, or nothing.
    static std::optional<std::size_t> ipv6End(std::string_view bytes, std::size_t start);

private:
    void number(std::string_view line, std::size_t& i, std::size_t digits, bool negative, std::size_t before);
    void word(std::string_view token);

    std::string output_;
    std::vector<NumberCapture> numbers_;
    std::string decoded_;
};

}  // namespace yelto
