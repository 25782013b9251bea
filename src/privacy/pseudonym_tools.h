#pragma once

#include <memory>

#include "core/engines.h"
#include "core/tool.h"
#include "privacy/pseudonym_vault.h"

namespace yelto {

// pseudonymize: replaces secrets and personal data in a text or file by placeholders.
class PseudonymizeTool final : public MCPTool {
public:
    PseudonymizeTool(std::shared_ptr<PseudonymVault> vault, std::shared_ptr<const NameDetector> names);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<PseudonymVault> vault_;
    std::shared_ptr<const NameDetector> names_;
};

// restore: puts the values of a session's placeholders back into a text.
class RestoreTool final : public MCPTool {
public:
    explicit RestoreTool(std::shared_ptr<PseudonymVault> vault);

    const MCPToolDefinition& definition() const override { return definition_; }
    // A missing text or session has one message for both.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<PseudonymVault> vault_;
};

// Sessions idle this long expire.
inline constexpr double kPseudonymLifetime = 86400;

// pseudonymize and restore, in this order, sharing one new vault.
ToolList pseudonymTools(std::shared_ptr<const NameDetector> names);

}  // namespace yelto
