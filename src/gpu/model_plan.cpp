#include "gpu/model_plan.h"

#include <charconv>
#include <vector>

#include "gpu/gpu_mode.h"

namespace yelto {

namespace {

constexpr std::int64_t kFallbackBytes = 8881434097;

// Line feed, vertical tab, form feed, carriage return (a CR LF pair counts once, and empty lines
// are dropped anyway), U+0085, U+2028 and U+2029.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        if (end > start) lines.push_back(text.substr(start, end - start));
    };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t width = 0;
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
            width = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            width = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                  static_cast<unsigned char>(text[i + 2]) == 0xA9))
            width = 3;
        if (width) {
            flush(i);
            i += width;
            start = i;
        } else {
            ++i;
        }
    }
    flush(text.size());
    return lines;
}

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

// A decimal integer, optionally signed, that fills the whole text and fits 64 bits.
std::optional<std::int64_t> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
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
        nonEmptyLines(models ? std::string_view(*models) : std::string_view());

    if (lines.size() == 2) {
        const auto size = decimal(lines[1]);
        if (size && *size > 0)
            for (const GPUMode::Preset& preset : GPUMode::Preset::all())
                if (lines[0] == preset.modelID) return {preset.name, *size};
    }

    std::optional<ModelPlan> chosen, last;
    for (const std::string_view line : lines) {
        const auto fields = words(line);
        if (fields.size() != 4) continue;
        const auto size = decimal(fields[2]);
        const auto memory = decimal(fields[3]);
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
