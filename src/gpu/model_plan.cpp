#include "gpu/model_plan.h"

#include <charconv>
#include <vector>

#include "core/strings.h"
#include "gpu/gpu_mode.h"

namespace yelto {

namespace {

constexpr std::int64_t kFallbackBytes = 8881434097;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Words separated by spaces and tabs (the line breaks are gone already).
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::string ModelPlan::displayName() const {
    if (name == "gemma") return "Google Gemma 4 26B";
    if (name == "zuvazi") return "Zuvazi 2.5 27B";
    return name;
}

std::int64_t ModelPlan::capGB() const {
    const auto preset = GPUMode::Preset::named(name);
    return preset ? preset->memoryGB : 12;
}

ModelPlan ModelPlan::select(const std::optional<std::string>& models,
                            const std::optional<std::string>& gpuModel, std::int64_t memoryGB) {
    const std::vector<std::string_view> lines =
        Strings::lines(models ? std::string_view(*models) : std::string_view(),
                       {Strings::LineBreaks::unicode, Strings::LinePieces::nonEmpty});

    if (lines.size() == 2) {
        const auto size = Strings::parseInteger(lines[1]);
        if (size && *size > 0)
            for (const GPUMode::Preset& preset : GPUMode::Preset::all())
                if (lines[0] == preset.modelID) return {preset.name, *size};
    }

    std::optional<ModelPlan> chosen, last;
    for (const std::string_view line : lines) {
        const auto fields = words(line);
        if (fields.size() != 4) continue;
        const auto size = Strings::parseInteger(fields[2]);
        const auto memory = Strings::parseInteger(fields[3]);
        if (!size || *size < 1 || !memory || *memory < 0) continue;
        ModelPlan plan{std::string(fields[0]), *size};
        if (gpuModel && *gpuModel == plan.name) return plan;
        if (!chosen && *memory <= memoryGB) chosen = plan;
        last = std::move(plan);
    }
    if (chosen) return *chosen;
    if (last) return *last;
    return {"zuvazi", kFallbackBytes};
}

}  // namespace yelto
