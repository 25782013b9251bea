#include "manifest/tool_manifest.h"

#include <optional>
#include <stdexcept>

#include "core/json.h"

namespace yelto::ToolManifest {

namespace {

MCPToolDefinition parseDefinition(const Row& row) {
    const std::optional<JSONValue> value = parseJSON(row.definition);
    const JSONValue* description = value ? value->get("description") : nullptr;
    const JSONValue* schema = value ? value->get("inputSchema") : nullptr;
    if (!description || !description->isString() || !schema)
        throw std::logic_error("tool manifest: malformed definition of " + std::string(row.name));
    return MCPToolDefinition{std::string(row.name), *description->stringValue(), *schema};
}

// Each row's definition, parsed once for the whole process.
const std::vector<std::optional<MCPToolDefinition>>& parsed() {
    static const auto all = [] {
        std::vector<std::optional<MCPToolDefinition>> out;
        for (const Row& row : rows())
            out.push_back(row.definition.empty() ? std::nullopt : std::optional(parseDefinition(row)));
        return out;
    }();
    return all;
}

}  // namespace

namespace {

const MCPToolDefinition& find(std::string_view name, std::optional<ToolBlock> block) {
    const auto& all = parsed();
    const MCPToolDefinition* found = nullptr;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i] || rows()[i].name != name) continue;
        if (block && rows()[i].block != *block) continue;
        // A platform row that replaces the portable tool may repeat its definition, never change it.
        if (found && *found != *all[i]) throw std::logic_error("tool manifest: two definitions of " + std::string(name));
        if (found) continue;
        found = &*all[i];
    }
    if (!found) throw std::logic_error("tool manifest: no definition of " + std::string(name));
    return *found;
}

}  // namespace

const MCPToolDefinition& definition(std::string_view name) { return find(name, std::nullopt); }

const MCPToolDefinition& definition(std::string_view name, ToolBlock block) { return find(name, block); }

std::vector<std::string_view> names(ToolBlock block) {
    std::vector<std::string_view> out;
    for (const Row& row : rows())
        if (row.block == block) out.push_back(row.name);
    return out;
}

const std::map<std::string, std::string, std::less<>>& scores() {
    static const auto table = [] {
        std::map<std::string, std::string, std::less<>> out;
        for (const Row& row : rows())
            if (!row.score.empty()) out.emplace(row.name, row.score);
        return out;
    }();
    return table;
}

const std::set<std::string, std::less<>>& belowBar() {
    static const auto names = [] {
        std::set<std::string, std::less<>> out;
        for (const Row& row : rows())
            if (row.belowBar) out.emplace(row.name);
        return out;
    }();
    return names;
}

const std::set<std::string, std::less<>>& replacedOnPlatform() {
    static const auto names = [] {
        std::set<std::string, std::less<>> out;
        for (const Row& row : rows())
            if (row.replacesPortable) out.emplace(row.name);
        return out;
    }();
    return names;
}

const std::map<std::string, std::string_view, std::less<>>& groups() {
    static const auto table = [] {
        std::map<std::string, std::string_view, std::less<>> out;
        for (const Row& row : rows())
            if (!row.group.empty()) out.emplace(row.name, row.group);
        return out;
    }();
    return table;
}

bool catalogued(std::string_view name) {
    for (const Row& row : rows())
        if (row.name == name && row.group.empty()) return false;
    return true;
}

}  // namespace yelto::ToolManifest
