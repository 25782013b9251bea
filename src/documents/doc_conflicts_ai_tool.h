#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool.h"
#include "model/on_device_model.h"

namespace yelto {

// doc_conflicts_ai: contradicting facts across documents, from the rule audit and from one
// request to the on-device model, whose values are kept only when the documents hold them.
class DocConflictsAITool final : public MCPTool {
public:
    struct Found {
        std::string topic;
        std::string first;
        std::string firstValue;
        std::string second;
        std::string secondValue;
        std::string source;  // "rule" or "model"

        friend bool operator==(const Found&, const Found&) = default;
    };

    // One reply line as the model wrote it.
    struct Line {
        std::string topic;
        std::string first;
        std::string firstValue;
        std::string second;
        std::string secondValue;

        friend bool operator==(const Line&, const Line&) = default;
    };

    explicit DocConflictsAITool(std::shared_ptr<const OnDeviceModel> model);

    const MCPToolDefinition& definition() const override { return definition_; }
    // "documents" is read with the tool's own message.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    static std::optional<Line> parseLine(std::string_view line, const std::vector<std::string>& names);
    static std::optional<std::string> anchor(std::string_view value, std::string_view text);
    // The text without any white space (line breaks included).
    static std::string compact(std::string_view text);

    static const std::string& instructions();
    // The most bytes of all documents together that one request carries.
    static constexpr std::size_t kMaxRequestBytes = 2u << 20;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const OnDeviceModel> model_;
};

}  // namespace yelto
