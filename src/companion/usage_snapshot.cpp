#include "companion/usage_snapshot.h"

#include <cstdlib>

#include "core/engines.h"
#include "core/files.h"
#include "core/json.h"
#include "core/store.h"

namespace yelto::UsageSnapshots {

std::optional<UsageSnapshot> decode(std::string_view json) {
    const std::optional<JSONValue> value = parseJSON(json);
    if (!value || !value->isObject()) return std::nullopt;
    UsageSnapshot snapshot;
    const auto numberAt = [&](std::string_view key, double& out) {
        const JSONValue* member = value->get(key);
        const double* n = member ? member->numberValue() : nullptr;
        if (!n) return false;
        out = *n;
        return true;
    };
    if (!numberAt("neuralEngine", snapshot.neuralEngine) || !numberAt("accelerator", snapshot.accelerator) ||
        !numberAt("gpu", snapshot.gpu) || !numberAt("gpuWatts", snapshot.gpuWatts) || !numberAt("date", snapshot.date))
        return std::nullopt;
    const JSONValue* enabled = value->get("enabled");
    if (!enabled || !enabled->boolValue()) return std::nullopt;
    snapshot.enabled = *enabled->boolValue();
    if (const JSONValue* lang = value->get("lang"); lang && !lang->isNull()) {
        if (!lang->stringValue()) return std::nullopt;
        snapshot.lang = *lang->stringValue();
    }
    return snapshot;
}

std::string encode(const UsageSnapshot& snapshot) {
    JSONValue value = JSONValue::object({
        {"neuralEngine", snapshot.neuralEngine},
        {"accelerator", snapshot.accelerator},
        {"gpu", snapshot.gpu},
        {"gpuWatts", snapshot.gpuWatts},
        {"enabled", snapshot.enabled},
        {"date", snapshot.date},
    });
    if (snapshot.lang) value["lang"] = *snapshot.lang;
    return writeJSON(value).value_or("{}");
}

UsageSnapshot placeholder() {
    return {.neuralEngine = 0.62, .accelerator = 0.18, .gpu = 0.41, .gpuWatts = 12.4, .enabled = true,
            .date = ReferenceDate::now(), .lang = std::nullopt};
}

UsageSnapshot empty() {
    UsageSnapshot snapshot;
    snapshot.date = ReferenceDate::now();
    snapshot.measured = false;
    return snapshot;
}

UsageSnapshot fromUsage(const AIUsage& usage, bool enabled, double date, std::optional<std::string> lang) {
    return {.neuralEngine = usage.neuralEngine, .accelerator = usage.accelerator, .gpu = usage.gpu,
            .gpuWatts = usage.gpuWatts, .enabled = enabled, .date = date, .lang = std::move(lang)};
}

std::filesystem::path filePath() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path folder(runtime);
        if (folder.is_absolute()) return folder / "yelto" / "usage.json";
    }
    return DediZivaroz::defaultDataDirectory() / "usage.json";
}

std::optional<UsageSnapshot> load(const std::filesystem::path& path) {
    try {
        return decode(readFileSafely(path, maxFileBytes));
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

}  // namespace yelto::UsageSnapshots
