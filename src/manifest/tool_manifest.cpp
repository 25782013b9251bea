#include "manifest/tool_manifest.h"

#include <memory>
#include <mutex>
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
    return MCPToolDefinition{std::string(row.name), *description->stringValue(), *schema, row.ownChecks};
}

// Row i's definition, parsed at its first use, once for the whole process; null for a row
// without one. A command that builds one tool parses one row, not the whole manifest.
const MCPToolDefinition* parsed(std::size_t i) {
    struct Slot {
        std::once_flag once;
        std::optional<MCPToolDefinition> definition;
    };
    static const std::unique_ptr<Slot[]> slots(new Slot[rows().size()]);
    Slot& slot = slots[i];
    std::call_once(slot.once, [&] {
        if (!rows()[i].definition.empty()) slot.definition = parseDefinition(rows()[i]);
    });
    return slot.definition ? &*slot.definition : nullptr;
}

const MCPToolDefinition& find(std::string_view name, std::optional<ToolBlock> block) {
    const MCPToolDefinition* found = nullptr;
    for (std::size_t i = 0; i < rows().size(); ++i) {
        if (rows()[i].name != name || (block && rows()[i].block != *block)) continue;
        const MCPToolDefinition* definition = parsed(i);
        if (!definition) continue;
        // A platform row that replaces the portable tool may repeat its definition, never change it.
        if (found && *found != *definition)
            throw std::logic_error("tool manifest: two definitions of " + std::string(name));
        if (!found) found = definition;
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
