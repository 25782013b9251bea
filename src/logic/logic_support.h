#pragma once

// Area logic: the rule-based tools that answer without a model, and their engines: the app-form
// matcher, the bisect pack, the folder butler, the answer check with its dependency version
// reader, sandbox and counterexample runs (jailed through engine/jail.h), clause splitting, data
// traps, k-anonymous summaries, the impact map, money matching, the shared helpers (CSV reader,
// file lists, scratch folders, numbers, dates) and the tools' common front (argument reading,
// rendering).
//
// May include: its own headers and those of its DEPS in src/logic/CMakeLists.txt, checked by
// tests/layout: manifest, engine, privacy, text, core.
//
// Adding a tool here: fill its row in src/manifest/data/tools.json (area "logic", its factory,
// description and input schema); declare its class in logic_tools.h, a LogicTool of its name
// whose run reads its own arguments and makes one engine call, and define it in a file of its
// own (the shared arguments and the rendering are LogicTool's); define the factory in the
// registry; add request/reply cases to tests/logic/golden/calls.txt and unit tests of its engine
// beside them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/json.h"

namespace yelto {

// The texts of all non-overlapping matches of pattern in text, in order; nothing for a pattern
// that does not compile.
std::vector<std::string> hits(std::string_view text, std::string_view pattern);

// A comma-separated file read byte by byte, double quotes quoting, in 64 KiB chunks; every data
// row goes to the handler (padded to the header's length) as it completes. Returns the header.
// A leading "~" means the home folder. Usage errors: "CSV 열 이름을 확인하세요." (an empty or
// repeated header name), "CSV 열 수 초과", "CSV 인용부호 오류", "빈 CSV", "CSV 행이 너무 깁니다(최대
// 4MiB)." (one record, header included, longer than kLogicCSVMaxRecordBytes: a file without a line
// break is one record, so a huge one fails there instead of filling memory); a file that cannot be
// read throws FileReadError; the handler's own error ends the read.
using LogicCSVRow = std::function<void(const std::vector<std::string>& header, const std::vector<std::string>& row)>;
std::vector<std::string> logicCSV(std::string_view path, const LogicCSVRow& handler);
inline constexpr std::size_t kLogicCSVMaxRecordBytes = std::size_t{4} << 20;

// The byte machine behind logicCSV, fed chunk by chunk: a CR at the end of one chunk and an LF
// at the start of the next are one line end, and a byte-order mark is dropped only at the start.
class LogicCSVParser {
public:
    explicit LogicCSVParser(LogicCSVRow handler) : handler_(std::move(handler)) {}
    void feed(std::string_view chunk);
    // Ends the input: the last record without a line break, and the end-of-input errors.
    std::vector<std::string> finish();

private:
    void endField();
    void endRecord();
    void checkRecordSize() const;

    LogicCSVRow handler_;
    std::string field_;
    std::vector<std::string> record_;
    std::vector<std::string> header_;
    std::size_t recordBytes_ = 0;  // of the fields of record_ and their separators
    bool started_ = false;
    bool inQuotes_ = false;
    bool quoteClosed_ = false;
    bool afterCR_ = false;
    bool haveHeader_ = false;
};

// The regular files below folder, sorted by path: links and other entries left out, ".git",
// ".build" and "node_modules" not entered, at most 20000. A folder that cannot be listed is a
// usage error "폴더를 열 수 없습니다.".
std::vector<std::filesystem::path> logicFiles(const std::filesystem::path& folder);
inline constexpr std::size_t kLogicFileLimit = 20000;

// The file's path below root (both with links resolved); its last component when outside.
std::string logicRelative(const std::filesystem::path& file, const std::filesystem::path& root);

// A new scratch folder directly under the system temporary folder (makeScratchDir: "yelto-"
// prefix, mode 0700), removed when the value goes. Throws YeltoError::failed when it cannot be
// made.
ScratchDir logicTemp();

// A random (version 4) UUID in upper-case text form.
std::string randomUUID();
// Whether the text is a UUID in either letter case (8-4-4-4-12 hexadecimal digits).
bool isUUID(std::string_view text);

// An array of string values.
JSONValue jsonTexts(const std::vector<std::string>& texts);

// The whole text as a finite double in the C locale (an optional sign, digits, a fraction, an
// exponent); nothing for anything else, "inf" and "nan" included.
std::optional<double> logicNumber(std::string_view text);

// Linear interpolation between the order statistics of an ascending, non-empty list; 0 <= q <= 1.
double logicQuantile(const std::vector<double>& ascending, double q);

// The day of a Gregorian year (1 to 9999), month and day at midnight UTC; nothing for an
// impossible date such as 30 February.
std::optional<std::chrono::sys_days> civilDay(std::int64_t year, std::int64_t month, std::int64_t day);

// An ISO 8601 date-time with seconds and a zone ("2024-05-01T09:00:00Z", "…+09:00").
std::optional<std::chrono::sys_seconds> parseISODateTime(std::string_view text);

}  // namespace yelto
