#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

class StreamedFile;

// The fixed texts of the readers' errors, written straight after the argument name.
namespace ArgsText {
inline constexpr std::string_view string = "는 문자열이어야 합니다.";
inline constexpr std::string_view strings = "는 문자열 배열이어야 합니다.";
inline constexpr std::string_view integer = "는 정수여야 합니다.";
inline constexpr std::string_view boolean = "는 true/false여야 합니다.";
inline constexpr std::string_view number = "는 숫자여야 합니다.";
}  // namespace ArgsText

// Typed reader over one tool call's arguments. A missing key and JSON null both mean
// "not given"; a value of the wrong kind is a usage error "<name>는 …".
class Args {
public:
    Args() = default;
    explicit Args(JSONValue::Object raw) : raw_(std::move(raw)) {}

    const JSONValue::Object& raw() const { return raw_; }

    std::optional<std::string> string(std::string_view name) const;
    std::optional<std::vector<std::string>> strings(std::string_view name) const;
    std::optional<std::int64_t> integer(std::string_view name) const;
    // A whole number of at least `minimum`, `fallback` when not given (the fallback is checked
    // too): "<name>는 숫자여야 합니다." for another kind, "<name> 범위를 확인하세요." for a
    // fraction, a value outside the 64-bit range or one below the minimum.
    std::int64_t integer(std::string_view name, std::int64_t fallback, std::int64_t minimum) const;
    std::optional<bool> boolean(std::string_view name) const;
    std::optional<double> number(std::string_view name) const;

    // A string of at least one character (not trimmed); "<name>가 필요합니다." when absent,
    // null or empty.
    std::string needed(std::string_view name) const;

    // A file path: read as string, then refused when it holds U+0000, which the file system
    // would take as the end of the name and so open another file.
    std::optional<std::string> path(std::string_view name) const;
    // A list of file paths, read as strings, each refused like path.
    std::optional<std::vector<std::string>> paths(std::string_view name) const;
    // Whether a value is what `integer` accepts: whole and within the 64-bit signed range.
    static bool isInteger(const JSONValue& value);

    // True exactly when "format" is the string "json".
    bool wantsJSON() const;

    // "text" when given (even empty), else the file at "path" read through the safe reader and
    // decoded by TextDecoder (its note goes to the call's ReadingNotes).
    std::string textOrFile() const;
    // The bytes of the file at "path" as they are, not decoded, under textOrFile's rules and
    // with its messages (for a reader that decodes parts in their own charsets); "path" must
    // be given.
    std::string fileBytes() const;
    // For a tool that streams: nothing when "text" is given (read it with textOrFile), else the
    // file at "path" opened under textOrFile's rules and with its messages, not read yet; a file
    // in a legacy encoding is opened as its UTF-8 copy.
    std::unique_ptr<StreamedFile> textFile() const;
    // The size of the file textOrFile would read, before reading it; nothing when "text" is
    // given. textOrFile's messages for a missing or unreadable file.
    std::optional<std::uint64_t> fileSize() const;

private:
    const JSONValue* lookup(std::string_view name) const;
    JSONValue::Object raw_;
};

// Input-schema builders.
JSONValue schema(JSONValue::Object properties, const std::vector<std::string>& required = {});
JSONValue prop(std::string_view type, std::string_view description);
JSONValue prop(std::string_view type, std::string_view description, const std::vector<std::string>& enumValues);
JSONValue stringArray(std::string_view description);
// {"type":"string","description":"text(기본, 짧음) 또는 json(위치·신뢰도 포함)","enum":["text","json"]}
const JSONValue& formatProp();

}  // namespace yelto
