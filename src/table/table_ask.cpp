#include "table/table_ask.h"

#include <algorithm>

#include "core/args.h"
#include "core/error.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "table/table_clean.h"
#include "table/table_io.h"
#include "table/table_rule_plan.h"
#include "table/table_tools.h"
#include "table/table_values.h"

namespace yelto {

namespace {

constexpr std::string_view kFallback = "모델 계획이 실패해 규칙 계획을 씀";

// The tool's defaults, but the question names columns as the table writes them.
CleanOptions askCleanOptions() {
    CleanOptions options = TableTool::defaultCleanOptions();
    options.normalizeHeaders = false;
    return options;
}

JSONValue opsJSON(const std::vector<TableOp>& ops) {
    JSONValue list = JSONValue::array();
    for (const TableOp& op : ops) list.push(TableOps::write(op));
    return list;
}

std::string compact(const JSONValue& value) {
    return writeJSON(value, JSONWriteOptions{.pretty = false, .escapeSlash = true}).value_or("");
}

// A best row or a top N cut through rows that tie on the last sort key would name one of
// equals as the answer: the cut takes them all.
std::size_t withTies(const Table& result, const std::vector<TableOp>& ops, std::size_t limit,
                     std::vector<std::string>& notes) {
    auto sort = std::find_if(ops.rbegin(), ops.rend(),
                             [](const TableOp& op) { return op.kind == TableOp::Kind::sort; });
    if (sort == ops.rend() || sort->keys.empty() || limit == 0 || limit >= result.rows.size()) return limit;
    const auto column = std::find(result.header.begin(), result.header.end(), sort->keys.front().column);
    if (column == result.header.end()) return limit;
    const auto at = static_cast<std::size_t>(column - result.header.begin());
    const SortValue last = SortValue::of(result.rows[limit - 1][at]);
    std::size_t n = limit;
    while (n < result.rows.size() && SortValue::of(result.rows[n][at]) == last) ++n;
    if (n > limit) notes.push_back("같은 값 " + std::to_string(n - limit) + "행을 함께 보임");
    return n;
}

// Sums and averages pass over cells that are no numbers (△200, N/A, 1.2.3): a note names them,
// so that a total that left some out does not read as the whole. Counted in the table as the
// first group-by meets it.
void noteSkippedCells(const Table& table, const std::vector<TableOp>& ops, std::vector<std::string>& notes) {
    const auto group = std::find_if(ops.begin(), ops.end(), [](const TableOp& op) {
        return op.kind == TableOp::Kind::groupBy &&
               std::any_of(op.aggregates.begin(), op.aggregates.end(), [](const TableAggregate& a) {
                   return (a.function == "sum" || a.function == "avg") && a.column && *a.column != "*";
               });
    });
    if (group == ops.end()) return;
    std::optional<Table> before;
    if (group != ops.begin()) {
        try {
            before = TableKit::apply(table, std::vector<TableOp>(ops.begin(), group));
        } catch (const YeltoError&) {
            return;  // the apply that follows reports it
        }
    }
    const Table& seen = before ? *before : table;
    std::vector<std::string> named;
    for (const TableAggregate& aggregate : group->aggregates) {
        if ((aggregate.function != "sum" && aggregate.function != "avg") || !aggregate.column) continue;
        const std::string& column = *aggregate.column;
        if (std::find(named.begin(), named.end(), column) != named.end()) continue;
        const auto at = std::find(seen.header.begin(), seen.header.end(), column);
        if (at == seen.header.end()) continue;
        const auto index = static_cast<std::size_t>(at - seen.header.begin());
        std::size_t skipped = 0;
        std::string_view example;
        for (const TableRow& row : seen.rows) {
            const std::string& cell = row[index];
            if (cell.empty() || TableKit::numeric(stripped(cell), true)) continue;
            if (skipped++ == 0) example = stripped(cell);
        }
        if (skipped == 0) continue;
        named.push_back(column);
        std::string note = column + " 열에서 숫자가 아닌 " + std::to_string(skipped) + "칸을 빼고 계산함";
        if (!example.empty() && example.size() <= 40) note += " (예: " + std::string(example) + ")";
        notes.push_back(std::move(note));
    }
}

}  // namespace

namespace TableAsk {

TableAnswer ask(std::string_view question, Table input, const std::optional<std::vector<TableOp>>& ops,
                const TablePlanner* planner, std::size_t maxRows) {
    TableAnswer out;
    out.question = std::string(question);
    out.notes = input.warnings;
    CleanResult cleaned = TableKit::clean(std::move(input), askCleanOptions());
    Table& table = cleaned.table;
    out.notes.insert(out.notes.end(), cleaned.notes.begin(), cleaned.notes.end());
    out.rowsScanned = table.rows.size();

    std::optional<std::size_t> limit;
    bool whole = true;  // every part of the question became an operation
    Table result;
    if (ops) {
        noteSkippedCells(table, *ops, out.notes);
        // The cleaned table is not needed after its last apply, so it moves instead of copying.
        result = TableKit::apply(std::move(table), *ops);
        out.ops = *ops;
        out.planner = "caller";
    } else {
        RulePlan rules = rulePlan(question, table);
        out.notes.insert(out.notes.end(), rules.notes.begin(), rules.notes.end());
        bool planned = false;
        if (planner) {
            try {
                const std::vector<ColumnType> types = TableKit::inferTypes(table);
                std::vector<TableRow> sample(table.rows.begin(),
                                             table.rows.begin() + std::min<std::size_t>(3, table.rows.size()));
                std::vector<TableOp> proposed = planner->plan(question, table.header, types, sample);
                if (!proposed.empty()) {
                    Table applied = TableKit::apply(table, proposed);
                    if (!applied.rows.empty()) {
                        noteSkippedCells(table, proposed, out.notes);
                        result = std::move(applied);
                        out.ops = std::move(proposed);
                        out.planner = "model";
                        planned = true;
                    }
                }
            } catch (...) {
                // A planner's failure is never the caller's: the rule plan answers instead.
            }
            if (!planned) out.notes.emplace_back(kFallback);
        }
        if (!planned) {
            out.planner = "rules";
            if (rules.cannot) {
                out.cannot = std::move(rules.cannot);
                out.totalRows = 0;
                return out;
            }
            noteSkippedCells(table, rules.ops, out.notes);
            result = TableKit::apply(std::move(table), rules.ops);
            out.ops = std::move(rules.ops);
            limit = rules.limit;
            whole = rules.unplanned.empty();
        }
    }

    const std::optional<std::size_t> asked = limit;
    if (limit) limit = withTies(result, out.ops, *limit, out.notes);
    out.totalRows = result.rows.size();
    const std::size_t shown = limit ? std::min(maxRows, *limit) : maxRows;
    if (shown < out.totalRows) result.rows.resize(shown);
    result.warnings.clear();
    out.result = std::move(result);

    if (out.result.rows.size() == 1 && whole) {
        const TableRow& row = out.result.rows.front();
        const std::vector<std::string>& header = out.result.header;
        if (header.size() == 1) {
            out.answer = header[0] + ": " + row[0];
        } else if (header.size() > 1 && out.planner == "rules" && limit == std::size_t{1}) {
            std::string line;
            for (std::size_t i = 0; i < header.size(); ++i) {
                if (i) line += ", ";
                line += header[i] + " " + row[i];
            }
            out.answer = std::move(line);
        }
    } else if (out.result.rows.size() > 1 && whole && out.planner == "rules" && asked && *asked > 1 &&
               limit == asked && out.result.rows.size() <= *asked && out.result.header.size() > 1) {
        // A top N answers with the rows' names, each with its values.
        std::string line;
        for (const TableRow& row : out.result.rows) {
            if (!line.empty()) line += ", ";
            line += row[0] + " (";
            for (std::size_t i = 1; i < row.size(); ++i) {
                if (i > 1) line += ", ";
                line += row[i];
            }
            line += ")";
        }
        out.answer = std::move(line);
    }
    if (out.totalRows == 0) out.notes.emplace_back("조건에 맞는 행이 없습니다");
    return out;
}

std::string render(const TableAnswer& answer) {
    std::vector<std::string> lines;
    if (answer.cannot) {
        // Nothing ran: no result table and no operations to show.
        lines.push_back("답할 수 없습니다: " + *answer.cannot);
        lines.push_back("(" + std::to_string(answer.rowsScanned) + "행을 읽음, 계획: 규칙)");
    } else {
        if (answer.answer) lines.push_back("답: " + *answer.answer);
        const std::string label = answer.planner == "model"    ? "온디바이스 모델"
                                  : answer.planner == "caller" ? "호출자"
                                                               : "규칙";
        std::string counts = "(" + std::to_string(answer.rowsScanned) + "행에서 계산, 결과 " +
                             std::to_string(answer.totalRows) + "행";
        if (answer.result.rows.size() < answer.totalRows)
            counts += ", 앞 " + std::to_string(answer.result.rows.size()) + "행만 보임";
        counts += ", 계획: " + label + ")";
        lines.push_back(std::move(counts));
        if (!(answer.answer && answer.result.header.size() == 1)) {
            std::string table;
            try {
                table = TableIO::render(answer.result, "markdown", "data");
            } catch (...) {
                // A table that cannot be written leaves its line empty.
            }
            lines.push_back(std::move(table));
        }
    }
    if (!answer.notes.empty()) {
        std::string notes = "가정·메모: ";
        for (std::size_t i = 0; i < answer.notes.size(); ++i) {
            if (i) notes += "; ";
            notes += answer.notes[i];
        }
        lines.push_back(std::move(notes));
    }
    if (!answer.cannot) lines.push_back("연산: " + compact(opsJSON(answer.ops)));
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\n";
        out += lines[i];
    }
    return out;
}

JSONValue answerJSON(const TableAnswer& answer) {
    JSONValue out = JSONValue::object();
    out["question"] = answer.question;
    if (answer.answer) out["answer"] = *answer.answer;
    if (answer.cannot) out["cannot"] = *answer.cannot;
    out["result"] = tableToJSON(answer.result);
    out["ops"] = opsJSON(answer.ops);
    JSONValue notes = JSONValue::array();
    for (const std::string& note : answer.notes) notes.push(note);
    out["notes"] = std::move(notes);
    out["planner"] = answer.planner;
    out["rowsScanned"] = static_cast<double>(answer.rowsScanned);
    out["totalRows"] = static_cast<double>(answer.totalRows);
    return out;
}

}  // namespace TableAsk

namespace {
}

TableAskTool::TableAskTool(std::shared_ptr<const TablePlanner> planner)
    : planner_(std::move(planner)), definition_(ToolManifest::definition("table_ask")) {}

MCPToolResult TableAskTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> question = args.string("question");
    if (!question || question->empty()) throw YeltoError::usage("question이 필요합니다.");
    Table table = TableIO::parse(args.textOrFile());

    std::optional<std::vector<TableOp>> ops;
    if (auto it = arguments.find("ops"); it != arguments.end()) {
        try {
            ops = TableOps::readList(it->second);
        } catch (const TableOpShapeError&) {
            throw YeltoError::usage("표 연산 목록을 확인하세요.");
        }
    }
    const std::int64_t maxRows = args.integer("max_rows").value_or(ToolDefaults::tableAsk::kMaxRows);
    if (maxRows < 0) throw YeltoError::usage("max_rows는 0 이상이어야 합니다.");

    const TableAnswer answer =
        TableAsk::ask(*question, std::move(table), ops, planner_.get(), static_cast<std::size_t>(maxRows));
    if (args.wantsJSON()) {
        JSONValue document = TableAsk::answerJSON(answer);
        std::string text = compact(document);
        return MCPToolResult::json(std::move(text), std::move(document));
    }
    return MCPToolResult::text(TableAsk::render(answer));
}

}  // namespace yelto
