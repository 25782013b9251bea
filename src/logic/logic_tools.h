#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/tool.h"

namespace yelto {

// The rule-based tools that answer without a model: one front reads the common arguments,
// dispatches by name to an engine and renders its JSON value as labelled text (or JSON).
class LogicTool final : public MCPTool {
public:
    LogicTool(std::string_view name, std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // Every argument but "format": the messages and their order are the front's own.
    std::span<const OwnCheck> ownChecks() const override { return ownChecks_; }

private:
    const MCPToolDefinition& definition_;
    std::filesystem::path data_;
    std::vector<OwnCheck> ownChecks_;
};

namespace LogicTools {

// The tools of these names, in the given order.
ToolList make(std::span<const std::string_view> names, const std::filesystem::path& dataDirectory);

// The answer text of an engine's value: one "label value" line per key, values shortened.
std::string render(const JSONValue& value);
// data_traps' answer text: one line per column, and the file's own names (columns, key values,
// type names) as written.
std::string renderDataTraps(const JSONValue& value);
// One value at a depth, as the lines show it.
std::string brief(const JSONValue& value, int depth);
// The label of a result key; the key itself when it has none.
std::string_view label(std::string_view key);

}  // namespace LogicTools

}  // namespace yelto
