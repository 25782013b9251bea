#include "registry/feature_catalog.h"

#include <cassert>
#include <set>
#include <span>
#include <utility>

#include "core/ascii.h"
#include "core/output.h"
#include "core/strings.h"
#include "l10n/l10n.h"
#include "manifest/tool_manifest.h"
#include "registry/judged_tools.h"
#include "registry/yelto_tools.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// The catalogue's groups; which tools each holds is in the tool manifest.
struct Group {
    std::string_view name;  // Korean
    std::string_view key;
};

constexpr Group kGroups[] = {
    {"성능 강화", "performance"}, {"기능 강화", "capability"},    {"보안 강화", "security"},
    {"화면·문서", "screenDocs"},  {"토큰 절약", "tokenSaving"},   {"기본", "basics"},
    {"보안", "privacy"},          {"코드", "code"},               {"검증", "verification"},
    {"기억", "memory"},           {"에이전트 감시", "agentWatch"}, {"문서", "documents"},
    {"표", "tables"},             {"음성·영상", "audioVideo"},    {"사진", "photos"},
    {"건강", "health"},           {"GPU 기본", "gpuCore"},        {"기본 기능", "base"},
    {"GPU 기능", "gpu"},          {"실험 중", "experimental"},
};

constexpr std::string_view kBaseGroup = "기본 기능";
constexpr std::string_view kGPUCoreGroup = "GPU 기본";
constexpr std::string_view kExperimentalGroup = "실험 중";

// The key's text in the current language, else in English; none when the table lacks it.
std::optional<std::string> localized(const std::string& key) {
    if (auto text = L10n::string(key, L10n::current())) return std::string(*text);
    return std::nullopt;
}

std::set<std::string, std::less<>> rowNames(const std::vector<FeatureCatalog::Feature>& rows) {
    std::set<std::string, std::less<>> out;
    for (const auto& row : rows) out.insert(row.name);
    return out;
}

std::string rowLine(const FeatureCatalog::Feature& row) {
    return "  " + row.title + " [" + row.name + "] " + row.summary;
}

}  // namespace

namespace FeatureCatalog {

JSONValue Feature::json() const {
    return JSONValue::object({
        {"group", group},
        {"name", name},
        {"score", score.value_or("")},
        {"summary", summary},
        {"title", title},
    });
}

const std::map<std::string_view, std::string_view, std::less<>>& names() {
    static const auto table = [] {
        std::map<std::string_view, std::string_view, std::less<>> byKey;
        for (const Group& g : kGroups) byKey.emplace(g.key, g.name);
        std::map<std::string_view, std::string_view, std::less<>> out;
        for (const auto& [tool, key] : ToolManifest::groups()) {
            const auto it = byKey.find(key);
            assert(it != byKey.end() && "a manifest row names an unknown catalogue group");
            if (it != byKey.end()) out.emplace(tool, it->second);
        }
        return out;
    }();
    return table;
}

const std::map<std::string_view, std::string_view, std::less<>>& groupKeys() {
    static const auto table = [] {
        std::map<std::string_view, std::string_view, std::less<>> out;
        for (const Group& g : kGroups) out.emplace(g.name, g.key);
        return out;
    }();
    return table;
}

std::string summary(std::string_view description) {
    const std::string cleaned = Strings::replaceAll(std::string(description), "[GPU ON]", "");
    const std::string_view text = ASCII::trim(cleaned);

    std::vector<std::string_view> pieces;
    for (std::size_t pos = 0;;) {
        const std::size_t at = text.find(". ", pos);
        const std::string_view piece =
            ASCII::trim(text.substr(pos, at == std::string_view::npos ? at : at - pos));
        if (!piece.empty()) pieces.push_back(piece);
        if (at == std::string_view::npos) break;
        pos = at + 2;
    }
    if (pieces.size() >= 2 && (pieces.front().ends_with("부른다") || pieces.front().ends_with("쓴다")))
        pieces.erase(pieces.begin());

    std::string_view first = pieces.empty() ? text : pieces.front();
    if (first.ends_with('.')) first.remove_suffix(1);
    return std::string(Unicode::graphemePrefix(first, 90));
}

std::string group(std::string_view koreanName) {
    const auto& keys = groupKeys();
    if (const auto it = keys.find(koreanName); it != keys.end())
        if (auto text = localized("group." + std::string(it->second))) return *text;
    return std::string(koreanName);
}

std::vector<Feature> features(const ToolList& tools, std::string_view defaultGroup) {
    const auto& catalog = names();
    std::vector<Feature> rows;
    std::set<std::string, std::less<>> seen;
    for (const auto& tool : tools) {
        const MCPToolDefinition& definition = tool->definition();
        if (!seen.insert(definition.name).second) continue;

        Feature row;
        row.name = definition.name;
        // The catalogue's Korean titles are the table's Korean texts, which exist only beside
        // English ones, so a title missing here is missing in Korean too.
        row.title = localized("feature." + definition.name + ".title").value_or(definition.name);
        row.summary =
            localized("feature." + definition.name + ".summary").value_or(summary(definition.description));
        const auto entry = catalog.find(definition.name);
        row.group = group(entry != catalog.end() ? entry->second : defaultGroup);
        if (const auto measured = ZuvaziQuality::score(definition.name)) {
            const std::string newSet = localized("features.newSet").value_or("features.newSet");
            row.score = Strings::replaceAll(std::string(*measured), "새 세트", newSet);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string commandText(const std::vector<Feature>& base, const std::vector<Feature>& gpu, bool json) {
    if (json) {
        JSONValue::Array baseRows, gpuRows;
        for (const auto& row : base) baseRows.push_back(row.json());
        for (const auto& row : gpu) gpuRows.push_back(row.json());
        return Output::json(JSONValue::object({{"base", std::move(baseRows)}, {"gpu", std::move(gpuRows)}})) +
               "\n";
    }
    std::string out = L10n::t("cli.features.base", {static_cast<std::int64_t>(base.size())}) + "\n";
    for (const auto& row : base) out += rowLine(row) + "\n";
    out += L10n::t("cli.features.gpu", {static_cast<std::int64_t>(gpu.size())}) + "\n";
    for (const auto& row : gpu) {
        out += rowLine(row);
        if (row.score) out += " · " + L10n::t("features.measured", {*row.score});
        out += "\n";
    }
    return out;
}

std::string commandText(bool json) { return commandText(YeltoFeatures::base(), YeltoFeatures::gpu(), json); }

}  // namespace FeatureCatalog

namespace YeltoFeatures {

using FeatureCatalog::Feature;

std::vector<Feature> gpu(const ToolTable& table, const DediZivaroz& engines, const Environment& environment) {
    const auto backend = table.defaultBackend ? table.defaultBackend(environment) : nullptr;
    constexpr ToolBlock gpuBlocks[] = {ToolBlock::largeModel, ToolBlock::boost, ToolBlock::judged,
                                       ToolBlock::platformGPU};
    ToolList tools;
    for (auto& tool :
         table.assemble({.gpuOn = true, .experimental = ZuvaziQuality::experimental(environment), .backend = backend},
                        engines, environment, gpuBlocks))
        if (ToolManifest::catalogued(tool->definition().name)) tools.push_back(std::move(tool));
    std::vector<Feature> rows = FeatureCatalog::features(tools, kGPUCoreGroup);

    const auto shown = rowNames(rows);
    ToolList extras;
    for (auto& tool : ZududiDodiv::every(table, backend, engines, environment))
        if (!shown.contains(tool->definition().name)) extras.push_back(std::move(tool));
    const std::string experimental = FeatureCatalog::group(kExperimentalGroup);
    for (auto& row : FeatureCatalog::features(extras, kExperimentalGroup)) {
        row.group = experimental;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Feature> gpu() {
    return gpu(ToolTable::standard(), YeltoTools::platformEngines(), processEnvironment());
}

std::vector<Feature> base(const ToolTable& table, const DediZivaroz& engines,
                          const Environment& environment) {
    const auto gpuNames = rowNames(gpu(table, engines, environment));
    ToolList tools;
    for (auto& tool : YeltoTools::assemble(table, engines, environment)) {
        const std::string& name = tool->definition().name;
        if (!gpuNames.contains(name) && ToolManifest::catalogued(name)) tools.push_back(std::move(tool));
    }
    return FeatureCatalog::features(tools, kBaseGroup);
}

std::vector<Feature> base() {
    return base(ToolTable::standard(), YeltoTools::platformEngines(), processEnvironment());
}

}  // namespace YeltoFeatures

}  // namespace yelto
