#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_decoder.h"

// Pieces the big-data tool bodies share; not part of the area's interface.
namespace yelto::BigData {

// The text without LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR at either end.
std::string_view trimLineBreaks(std::string_view text);
// The line up to its first NUL byte.
std::string_view upToNUL(std::string_view line);
// The text without white space and line breaks at either end.
std::string_view trimmed(std::string_view text);
// The extension without its dot, lower-cased.
std::string extensionOf(const std::filesystem::path& path);
// A file that cannot be opened: notFound with its path.
[[noreturn]] void failOpen(const std::filesystem::path& path);
// A file to stream as UTF-8: itself, or a converted copy for a legacy encoding (DecodedFile);
// its reading note goes to the call's answer. notFound with the path when it cannot be opened.
std::unique_ptr<DecodedFile> decodedInput(const std::filesystem::path& path);

// The records of a CSV or TSV file, the header first: physical lines cut at NUL, made valid
// UTF-8 and trimmed of line breaks; blank lines between records skipped; a quoted field may
// span lines up to 16,777,215 bytes ("CSV 레코드 크기 초과"); "닫히지 않은 CSV 따옴표" at an
// open end, "읽기 오류" on a read error, notFound with the path when it cannot be opened.
class CSVRecords {
public:
    CSVRecords(const std::filesystem::path& path, char separator);
    ~CSVRecords();
    CSVRecords(const CSVRecords&) = delete;
    CSVRecords& operator=(const CSVRecords&) = delete;

    // The next record's fields; false at the end.
    bool next(std::vector<std::string>& fields);

private:
    struct Source;
    std::unique_ptr<Source> source_;
    char separator_;
    std::string pending_;
    bool pendingOpen_ = false;
};

// Header names: trimmed, U+FEFF removed; "중복 열 이름" when two are equal.
std::vector<std::string> headerNames(const std::vector<std::string>& fields);

}  // namespace yelto::BigData
