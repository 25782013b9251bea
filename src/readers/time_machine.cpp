#include "readers/time_machine.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "text/unicode.h"

namespace yelto::TimeMachine {
namespace fs = std::filesystem;

namespace {

// tzset first: glibc's localtime_r reads TZ only once otherwise.
std::string formatted(std::time_t time, const char* format) {
    ::tzset();
    std::tm local{};
    if (!::localtime_r(&time, &local)) return "";
    char out[64];
    const std::size_t n = std::strftime(out, sizeof out, format, &local);
    return std::string(out, n);
}

}  // namespace

bool isExcludedApp(std::string_view app) {
    const auto names = excludedAppNames();
    return std::find(names.begin(), names.end(), app) != names.end();
}

fs::path directory(const fs::path& dataDirectory) { return dataDirectory / "timemachine"; }

std::string day(std::time_t time) { return formatted(time, "%Y-%m-%d"); }

std::string label(std::time_t time) { return formatted(time, "%Y-%m-%d %H:%M"); }

MomentIndex index(std::string_view day, std::shared_ptr<const GPUBackend> backend, const fs::path& dataDirectory) {
    return MomentIndex(std::move(backend), directory(dataDirectory) / (std::string(day) + ".json"));
}

fs::path imageURL(std::time_t time, const fs::path& dataDirectory) {
    return directory(dataDirectory) / day(time) / (formatted(time, "%H%M%S") + ".png");
}

std::vector<std::string> days(const fs::path& dataDirectory, std::int64_t limit) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(directory(dataDirectory), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        name.resize(name.size() - 5);
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (names.size() > keep) names.resize(keep);
    return names;
}

bool shouldSkip(const std::optional<std::string>& app, std::string_view text) {
    if (app && isExcludedApp(*app)) return true;
    return Unicode::graphemeCount(Unicode::trimWhitespace(text)) < 3;
}

MomentIndex::Answer ask(std::string_view question, std::int64_t dayCount, std::int64_t k,
                        const std::shared_ptr<const GPUBackend>& backend, const fs::path& dataDirectory) {
    const std::vector<std::string> listed = days(dataDirectory, std::max<std::int64_t>(dayCount, 1));
    if (listed.empty()) return {std::string(kNoRecords), {}};
    std::vector<MomentIndex::Hit> hits;
    for (const std::string& name : listed) {
        auto found = index(name, backend, dataDirectory).search(question, k, 30);
        for (auto& hit : found) hits.push_back(std::move(hit));
    }
    // A NaN score (a reranker's) sorts last, so the order stays a strict weak one.
    std::stable_sort(hits.begin(), hits.end(), [](const MomentIndex::Hit& a, const MomentIndex::Hit& b) {
        if (std::isnan(a.score)) return false;
        return std::isnan(b.score) || a.score > b.score;
    });
    if (k >= 0 && hits.size() > static_cast<std::size_t>(k)) hits.resize(static_cast<std::size_t>(k));
    return index(listed.front(), backend, dataDirectory).answer(question, hits);
}

}  // namespace yelto::TimeMachine
