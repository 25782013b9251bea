#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// Receipts read by the model and confirmed against their own text, then matched to a ledger.
namespace EvidenceJudge {

struct Receipt {
    std::string vendor;
    std::string date;
    std::string total;  // money text as printed
    bool fromModel = false;

    JSONValue json() const;
    friend bool operator==(const Receipt&, const Receipt&) = default;
};

struct Result {
    std::vector<Receipt> receipts;
    std::int64_t matched = 0;
    std::int64_t ledgerOnly = 0;
    std::int64_t receiptOnly = 0;
    std::int64_t amountMismatch = 0;
    JSONValue detail;

    JSONValue json() const;
};

// The final total of a receipt by its labels: the lowest strong label ("결제금액", "grand total"
// …), else the lowest plain one ("합계", "total"), never a discount, VAT or subtotal line.
std::optional<std::string> ruleTotal(std::string_view text);

// One receipt read by the model, each member confirmed by the text or read by rules.
Receipt read(std::string_view text, const GPUBackend& backend);

// Reads the receipts one after another, then matches them against the ledger, written for the
// matcher to a private scratch folder that is removed on every path. Fails with the matcher's
// errors and a failed write; never for the model.
Result run(const std::vector<std::string>& receipts, std::string_view ledgerCSV, std::int64_t window,
           const GPUBackend& backend);

// "ledger-" + an upper-case random UUID + ".csv".
std::string ledgerFileName();

}  // namespace EvidenceJudge

// The fields and button names of a goal read by the model, matched to an accessibility tree by
// rules; dangerous buttons are left for the user unless allowed.
namespace AppHandJudge {

struct Step {
    std::string action;  // "setValue" or "press"
    std::string element;
    std::optional<std::string> value;

    JSONValue json() const;
    friend bool operator==(const Step&, const Step&) = default;
};

struct Result {
    std::vector<Step> steps;
    std::vector<std::string> missingFields;
    std::vector<std::string> blockedButtons;

    JSONValue json() const;
};

// The names the goal asks to press, by rule ("검색 눌러", "Save 버튼을 클릭"; negations left out).
std::vector<std::string> pressNames(std::string_view goal);

Result run(std::string_view goal, const std::optional<JSONValue::Array>& fields, const JSONValue::Array& tree,
           bool allowSubmit, const GPUBackend& backend);

std::string text(const Result& result);

}  // namespace AppHandJudge

class EvidenceJudgeTool final : public MCPTool {
public:
    explicit EvidenceJudgeTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

class AppHandJudgeTool final : public MCPTool {
public:
    explicit AppHandJudgeTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
