#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "retrieval/moment_index.h"

// TimeMachine: the screen history's layout under the data directory ("timemachine": one moment
// index "<day>.json" a day and one folder of captures "<day>/HHMMSS.png" a day), the rule that
// keeps password managers and nearly empty screens out, the listing of recorded days and the
// search across them. Names use the system time zone (TZ honoured) in numeric forms only.
namespace yelto::TimeMachine {

// The applications whose captures are never kept, compared exactly (letter case counts): the
// seven Mac names and the Linux password managers as the window manager names them.
std::span<const std::string_view> excludedAppNames();
bool isExcludedApp(std::string_view app);

std::filesystem::path directory(const std::filesystem::path& dataDirectory);
// "%Y-%m-%d" of the local date.
std::string day(std::time_t time);
// "%Y-%m-%d %H:%M" of the local date and time.
std::string label(std::time_t time);
// The day's index; touches no file.
MomentIndex index(std::string_view day, std::shared_ptr<const GPUBackend> backend,
                  const std::filesystem::path& dataDirectory);
// <history>/<day>/<HHMMSS>.png; creates no folder.
std::filesystem::path imageURL(std::time_t time, const std::filesystem::path& dataDirectory);
// The names of the "*.json" entries of the history folder without ".json", newest first
// (descending byte order), at most limit of them (a negative limit counts as 0). A missing or
// unreadable folder gives none.
std::vector<std::string> days(const std::filesystem::path& dataDirectory, std::int64_t limit);
// True when the application is excluded or the text, trimmed of white space, has fewer than
// three characters.
bool shouldSkip(const std::optional<std::string>& app, std::string_view text);

// The no-records answer.
inline constexpr std::string_view kNoRecords =
    "타임머신 기록이 없습니다. `yelto timemachine record`로 기록을 시작하세요.";

// Searches the newest `days` days (at least one) one after another, keeps the k best hits of all
// (a stable sort by score, newer days first among equals) and answers over them on the newest
// day's index.
MomentIndex::Answer ask(std::string_view question, std::int64_t days, std::int64_t k,
                        const std::shared_ptr<const GPUBackend>& backend, const std::filesystem::path& dataDirectory);

}  // namespace yelto::TimeMachine
