#pragma once

#include <cstddef>

#include "core/tool.h"

namespace yelto {

// receipt_ledger: parses receipt texts (inline and from files), drops duplicates and answers
// with the monthly ledger and its CSV. The photo receipt tool calls call() directly.
class ReceiptLedgerTool final : public MCPTool {
public:
    static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMaxReceipts = 10000;  // receipts and files together

    ReceiptLedgerTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    // The argument errors come in the tool's own order and words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
