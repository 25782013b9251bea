#include "productivity/garden_scan_tool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "productivity/gardener.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::int64_t kMaxNotes = 5000;

// A count argument: a whole, non-negative number that fits 64 bits.
std::int64_t count(const Args& args, std::string_view name, std::int64_t fallback) {
    const std::optional<double> value = args.number(name);
    if (!value) return fallback;
    if (!std::isfinite(*value) || *value != std::floor(*value) || *value < 0 || *value >= 9223372036854775808.0)
        throw YeltoError::usage(Particle::attach(name, "는 0 이상의 정수여야 합니다."));
    return static_cast<std::int64_t>(*value);
}

ISOTime::Instant currentTime() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return {nanos / 1'000'000'000, static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

}  // namespace

GardenScanTool::GardenScanTool(std::shared_ptr<const Embedder> embedder)
    : definition_(ToolManifest::definition("garden_scan")),
      embedder_(embedder ? std::move(embedder) : std::make_shared<const HashEmbedder>(256)) {}

MCPToolResult GardenScanTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> root = args.path("root");
    if (!root || Unicode::trimWhitespace(*root).empty()) throw YeltoError::usage("볼트 경로가 필요합니다.");
    const std::int64_t staleDays = count(args, "stale_days", ToolDefaults::gardenScan::kStaleDays);
    const std::int64_t limit = count(args, "limit", ToolDefaults::gardenScan::kLimit);
    const std::optional<std::vector<std::string>> kinds = args.strings("kinds");
    const std::string format = args.string("format").value_or("text");
    if (format != "text" && format != "json") throw YeltoError::usage("형식은 text 또는 json이어야 합니다.");

    GardenReport report = Gardener::scan(expandTilde(*root), *embedder_, currentTime(), staleDays, kMaxNotes);
    if (kinds) {
        std::erase_if(report.findings, [&](const GardenFinding& f) {
            return std::find(kinds->begin(), kinds->end(), f.kind) == kinds->end();
        });
    }
    if (format == "json") {
        if (report.findings.size() > static_cast<std::uint64_t>(limit))
            report.findings.resize(static_cast<std::size_t>(limit));
        JSONValue value = Gardener::toJSON(report);
        std::string text = Output::json(value);
        return MCPToolResult::json(std::move(text), std::move(value));
    }
    return MCPToolResult::text(Gardener::morningNote(report, limit));
}

}  // namespace yelto
