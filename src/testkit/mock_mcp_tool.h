#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/tool.h"

namespace yelto {

// A tool that answers from canned replies, for trying a client against tools that do not exist.
class MockMCPTool final : public MCPTool {
public:
    struct Reply {
        std::optional<JSONValue::Object> when;
        std::string text;
        std::optional<bool> isError;
    };
    struct Spec {
        std::string name;
        std::optional<std::string> description;
        std::optional<JSONValue> inputSchema;
        std::optional<std::vector<Reply>> responses;
        std::optional<std::string> text;

        JSONValue toJSON() const;
    };

    explicit MockMCPTool(Spec spec);

    // The tools of a file: {"tools": […]} or the list itself, in order, names distinct.
    // Fails with a usage YeltoError.
    static std::vector<std::shared_ptr<const MockMCPTool>> tools(const JSONValue& file);
    // Every "{{key}}" of an argument replaced by the argument's text.
    static std::string fill(const std::string& text, const JSONValue::Object& arguments);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Never fails.
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // A mock answers whatever it is given: its schema is shown, never enforced.
    bool checksArguments() const override { return false; }

    const Spec& spec() const { return spec_; }

private:
    Spec spec_;
    MCPToolDefinition definition_;
};

}  // namespace yelto
