#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// Column profiles, read-only SQL and event types over big local files, streamed, never loaded whole.
namespace BigData {

// Distinct values a column counts in memory; past it the column is counted by the spill pass.
inline constexpr std::size_t kDistinctLimit = 10'000;
// Columns one profile keeps: each holds its own counts, so a file of a million tiny columns
// would take gigabytes and answer with a million lines.
inline constexpr std::size_t kColumnLimit = 10'000;
// The longest physical line or joined CSV record.
inline constexpr std::size_t kRecordLimit = 16'777'215;

struct Fields {
    std::vector<std::string> fields;
    bool open = false;  // the end was reached inside quotes
};

// Splits one record at the separator outside double quotes ("" inside quotes is one quote), over
// grapheme clusters; a record whose separators and quotes all have ASCII neighbours takes a
// byte path that gives the same fields.
Fields fields(std::string_view record, char separator);
// The cluster path alone, for tests and records the byte path cannot take.
Fields clusterFields(std::string_view record, char separator);

struct Frequency {
    std::string value;
    std::int64_t count = 0;
};

struct Column {
    std::string name;
    std::string type;
    std::int64_t empty = 0;
    std::optional<std::string> min;
    std::optional<std::string> max;
    JSONValue distinct;
    std::vector<Frequency> top;
    std::vector<std::string> examples;

    JSONValue json() const;
};

// Hashes text keys so a lookup by view needs no copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using ValueCounts = std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>>;

// The accumulator of one column.
struct Stats {
    std::string type;
    std::int64_t filled = 0;
    std::optional<std::string> low;
    std::optional<std::string> high;
    std::vector<std::string> examples;
    ValueCounts counts;
    bool overflow = false;

    void add(std::string_view raw);
    Column result(std::string_view name, std::int64_t rows) const;
};

// The kind a trimmed value reads as: "int", "float", "date" or "text".
std::string_view kindOf(std::string_view value);
// The order of low and high: integers, then numbers, then code points.
bool less(std::string_view a, std::string_view b);

// Runs a fixed program (argv, no shell) in cwd with LC_ALL=C and an output cap of 4,000,000
// characters; its standard output, or "실행 오류 " and the first 500 characters of its error
// output when it fails or times out.
std::string cli(const std::vector<std::string>& argv, const std::filesystem::path& cwd, std::int64_t timeoutSeconds);
// Whether a directory of PATH holds an executable file of that name.
bool installed(std::string_view program);

// A fresh folder DATA/bigdata/<UUID> (0700), removed with what it holds when the value goes.
class Scratch {
public:
    explicit Scratch(const std::filesystem::path& dataDirectory);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The tool bodies.
MCPToolResult profile(const Args& args, const std::filesystem::path& dataDirectory);
MCPToolResult sql(const Args& args, const std::filesystem::path& dataDirectory);
MCPToolResult logs(const Args& args, const GPUBackend& backend);

// The system text of the log event request.
inline constexpr std::string_view kLogSystemText =
    "로그 줄이 어떤 사건인지 짧은 이름(예: 로그인 실패, 디스크 부족)과, 질문과 관련 있는지 판정한다. 견본: "
    R"({"kind":"사건 이름","related":false})";

// bigdata_profile, bigdata_sql and biglog_events.
ToolList tools(std::shared_ptr<const GPUBackend> backend, const std::filesystem::path& dataDirectory);

}  // namespace BigData

}  // namespace yelto
