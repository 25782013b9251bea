#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// A plan for tidying a folder of loose files: each file judged into one of eight categories with
// its date, amount, counterparty, importance and a new name, by extension rules and the local
// model, then placed by the folder planner under category/YYYY-MM/. Nothing on disk changes.
namespace ButlerJudge {

struct Item {
    std::string source;
    std::string category;
    std::optional<std::string> date;  // "YYYY-MM-DD"
    std::optional<std::string> amount;
    std::optional<std::string> party;
    std::string name;
    bool important = false;
    std::optional<std::string> destination;

    JSONValue json() const;
    friend bool operator==(const Item&, const Item&) = default;
};

// source, category, date ("YYYY-MM") and name: what butler_apply takes.
using PlanRow = std::map<std::string, std::string>;

struct Result {
    std::vector<Item> items;
    std::vector<PlanRow> plan;
    std::vector<std::string> reviewInCloud;
    bool hasDeleteAction = false;

    JSONValue json() const;
};

// The eight categories, in the order the model is shown them.
const std::vector<std::string>& categories();
// The system message of every judgement.
const std::string& systemMessage();

// One scan entry judged: at most one description of an image and one judgement by the model.
Item judge(const JSONValue& entry, std::string_view folder, const std::optional<std::string>& rules,
           const GPUBackend& backend);

// One plan row per item; a missing date comes from the month the file was modified, else
// "1970-01".
std::vector<PlanRow> rows(const std::vector<Item>& items, const std::vector<JSONValue>& files);

// Scans the folder, judges every file one after another and asks the planner where each would go.
// Fails only with the scan's error; a refused plan leaves every item without a destination.
Result run(std::string_view folder, std::optional<std::chrono::sys_seconds> since,
           const std::optional<std::string>& rules, const GPUBackend& backend);

// One line per item: "source → new file name [category date amount] ★".
std::string text(const Result& result);

}  // namespace ButlerJudge

class ButlerJudgeTool final : public MCPTool {
public:
    explicit ButlerJudgeTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
