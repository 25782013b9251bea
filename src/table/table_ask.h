#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/tool.h"
#include "table/table.h"
#include "table/table_ops.h"
#include "table/table_values.h"

namespace yelto {

// Proposes operations for a question from a table's header, its column types and at most three
// cleaned rows; the rest of the table never reaches it. It may fail with any error and need not
// check its plan: the caller applies it and falls back to the rule plan. Calls may overlap.
class TablePlanner {
public:
    virtual ~TablePlanner() = default;
    virtual std::vector<TableOp> plan(std::string_view question, const std::vector<std::string>& header,
                                      const std::vector<ColumnType>& types,
                                      const std::vector<TableRow>& sample) const = 0;
};

// One answered question: the result cut to the row limit, a one-line answer when the result is
// one cell or one best row and the whole question became operations, the operations used and
// every assumption made.
struct TableAnswer {
    std::string question;
    std::optional<std::string> answer;
    // Why the question has no answer; the result is then empty and no operation ran.
    std::optional<std::string> cannot;
    Table result;
    std::vector<TableOp> ops;
    std::vector<std::string> notes;
    std::string planner;  // "caller", "model" or "rules"
    std::size_t rowsScanned = 0;
    std::size_t totalRows = 0;
};

namespace TableAsk {

// Cleans the table, plans (the caller's operations, else the planner's when they yield rows,
// else the rule plan) and applies. Fails only when caller or rule-plan operations do not apply.
TableAnswer ask(std::string_view question, Table table, const std::optional<std::vector<TableOp>>& ops,
                const TablePlanner* planner, std::size_t maxRows);

// The text answer: answer line, counts line, table, notes and operations.
std::string render(const TableAnswer& answer);

// The JSON form, keys as the fields are named.
JSONValue answerJSON(const TableAnswer& answer);

}  // namespace TableAsk

// table_ask: a question about a table answered on this machine.
class TableAskTool final : public MCPTool {
public:
    explicit TableAskTool(std::shared_ptr<const TablePlanner> planner = nullptr);

    const MCPToolDefinition& definition() const override { return definition_; }
    // question and ops keep their own messages.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    std::shared_ptr<const TablePlanner> planner_;
    MCPToolDefinition definition_;
};

}  // namespace yelto
