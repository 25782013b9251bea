#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"
#include "registry/tool_table.h"

namespace yelto::test {

// What one factory call made, shared by the tools of that call.
struct FakeStore {
    std::size_t row = 0;
};

// A tool of a fake factory: it remembers its store and what its factory was given.
class FakeRowTool final : public MCPTool {
public:
    FakeRowTool(std::string name, std::string description, std::shared_ptr<FakeStore> store,
                const ToolContext& context)
        : definition_{std::move(name), std::move(description), JSONValue::object({{"type", "object"}})},
          store(std::move(store)),
          backend(context.backend),
          onDeviceModel(context.onDeviceModel) {}

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object&) const override { return MCPToolResult::text("ok"); }

private:
    MCPToolDefinition definition_;

public:
    const std::shared_ptr<FakeStore> store;
    const std::shared_ptr<const GPUBackend> backend;
    const bool onDeviceModel;
};

// A tool that is only a name and a description.
class NamedTool final : public MCPTool {
public:
    NamedTool(std::string name, std::string description)
        : definition_{std::move(name), std::move(description), JSONValue::object({{"type", "object"}})} {}
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object&) const override { return MCPToolResult::text("ok"); }

private:
    MCPToolDefinition definition_;
};

// A factory yielding one fake tool per name, all sharing one new store; each tool's
// description is "row <index>".
inline ToolFactory fakeFactory(std::vector<std::string_view> names, std::size_t row) {
    return [names = std::move(names), row](const ToolContext& context) {
        auto store = std::make_shared<FakeStore>(FakeStore{row});
        ToolList tools;
        for (std::string_view name : names)
            tools.push_back(std::make_shared<FakeRowTool>(std::string(name), "row " + std::to_string(row),
                                                          store, context));
        return tools;
    };
}

// The table with every row, built or not, filled by a fake factory.
inline ToolTable withFakeFactories(ToolTable table) {
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        table.rows[i].factory = fakeFactory(table.rows[i].names, i);
    return table;
}

inline const FakeRowTool& fake(const std::shared_ptr<const MCPTool>& tool) {
    return dynamic_cast<const FakeRowTool&>(*tool);
}

inline std::vector<std::string> namesOf(const ToolList& tools) {
    std::vector<std::string> out;
    for (const auto& tool : tools) out.push_back(tool->definition().name);
    return out;
}

// A backend that is never asked anything; tests compare its identity.
class IdleBackend final : public GPUBackend {
public:
    std::vector<std::string> generate(const std::vector<ChatMessage>&,
                                      const GenerateOptions&) const override {
        return {};
    }
    std::string see(const std::vector<std::filesystem::path>&, std::string_view,
                    std::int64_t) const override {
        return {};
    }
    std::vector<std::vector<float>> embed(const std::vector<std::string>&) const override { return {}; }
    std::vector<double> rerank(std::string_view, const std::vector<std::string>&) const override {
        return {};
    }
};

}  // namespace yelto::test
