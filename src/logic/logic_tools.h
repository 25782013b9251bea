#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/tool.h"
#include "logic/butler_planner.h"
#include "logic/sandbox_run.h"

namespace yelto {

// What every rule-based tool reads before its own arguments, in this order, so a bad shared
// argument gets the same message from each: "timeout", "k" and "window" must be whole numbers in
// range when they are numbers ("정수 범위 오류"), then "dryRun", "timeout" and "k" through their
// readers. A tool that takes "dryRun" or "k" gives its own default, from its manifest row.
struct LogicCall {
    explicit LogicCall(const JSONValue::Object& raw);

    // The readers of a tool's own arguments. A required text: present, a string, not empty;
    // "<key> 필요" otherwise.
    std::string requiredText(std::string_view key) const;
    // requiredText for a path, refused like Args::path when it holds U+0000.
    std::string requiredPath(std::string_view key) const;
    // An array argument; "<key> 배열 필요" when absent, null or of another kind.
    const JSONValue::Array& list(std::string_view key) const;
    // An array of objects whose values are all strings.
    std::vector<ButlerPlanner::Item> records(std::string_view key) const;
    // "since" as an ISO 8601 instant or a day; "since 날짜 오류" otherwise.
    std::optional<std::chrono::sys_seconds> since() const;

    const JSONValue::Object& arguments;
    Args args;
    std::optional<bool> dryRun;
    std::optional<std::int64_t> timeout;
    std::optional<std::int64_t> k;
};

// A rule-based tool that answers without a model: the manifest row of its name, the shared
// arguments, one engine call over its own, and the engine's value as labelled text (or JSON).
// Its row lists every argument but "format" as its own checks: the messages are the tool's own.
class LogicTool : public MCPTool {
public:
    const MCPToolDefinition& definition() const final { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const final;

protected:
    explicit LogicTool(std::string_view name);

    // The engine's value for one call.
    virtual JSONValue run(const LogicCall& call) const = 0;
    // The answer text of the value; LogicTools::render unless the tool shows its own.
    virtual std::string text(const JSONValue& value) const;

private:
    const MCPToolDefinition& definition_;
};

// A rule-based tool that keeps state or runs commands under the data directory.
class LogicDataTool : public LogicTool {
protected:
    LogicDataTool(std::string_view name, std::filesystem::path dataDirectory)
        : LogicTool(name), data_(std::move(dataDirectory)) {}

    // Where commands of the call run: jailed with the data directory's settings, through bwrap.
    SandboxRun::Containment containment() const;
    const std::filesystem::path& data() const { return data_; }

private:
    std::filesystem::path data_;
};

// data_traps: column quality of a CSV and the row growth of a join.
class DataTrapsTool final : public LogicTool {
public:
    DataTrapsTool();

private:
    JSONValue run(const LogicCall& call) const override;
    // One line per column, with the file's own names as written.
    std::string text(const JSONValue& value) const override;
};

// impact_map: the code, tests, settings and documents a symbol's change reaches.
class ImpactMapTool final : public LogicTool {
public:
    ImpactMapTool();

private:
    JSONValue run(const LogicCall& call) const override;
};

// counterexample_run: a trusted command's result per JSON input against the expected values.
class CounterexampleRunTool final : public LogicDataTool {
public:
    explicit CounterexampleRunTool(std::filesystem::path dataDirectory);

private:
    JSONValue run(const LogicCall& call) const override;
};

// sandbox_run: a trusted command tried in a scratch folder.
class SandboxRunTool final : public LogicDataTool {
public:
    explicit SandboxRunTool(std::filesystem::path dataDirectory);

private:
    JSONValue run(const LogicCall& call) const override;
};

// bisect_pack: the first failing commit, in a scratch Git work tree.
class BisectPackTool final : public LogicDataTool {
public:
    explicit BisectPackTool(std::filesystem::path dataDirectory);

private:
    JSONValue run(const LogicCall& call) const override;
};

// blind_profile: a CSV's distributions with identifiers and rare categories hidden.
class BlindProfileTool final : public LogicTool {
public:
    BlindProfileTool();

private:
    JSONValue run(const LogicCall& call) const override;
};

// blind_run: a CSV aggregated per group, small groups hidden.
class BlindRunTool final : public LogicTool {
public:
    BlindRunTool();

private:
    JSONValue run(const LogicCall& call) const override;
};

// evidence_match: receipts matched to ledger rows by amount, date and vendor.
class EvidenceMatchTool final : public LogicTool {
public:
    EvidenceMatchTool();

private:
    JSONValue run(const LogicCall& call) const override;
};

// clause_split: a contract's clauses with their deadlines and risky wording.
class ClauseSplitTool final : public LogicTool {
public:
    ClauseSplitTool();

private:
    JSONValue run(const LogicCall& call) const override;
};

// butler_scan: the files of a folder to tidy, with their first lines.
class ButlerScanTool final : public LogicTool {
public:
    ButlerScanTool();

private:
    JSONValue run(const LogicCall& call) const override;
};

// butler_apply: files moved by a plan, with a record to undo the moves.
class ButlerApplyTool final : public LogicDataTool {
public:
    explicit ButlerApplyTool(std::filesystem::path dataDirectory);

private:
    JSONValue run(const LogicCall& call) const override;
};

// butler_undo: a move record undone in reverse order.
class ButlerUndoTool final : public LogicDataTool {
public:
    explicit ButlerUndoTool(std::filesystem::path dataDirectory);

private:
    JSONValue run(const LogicCall& call) const override;
};

// app_hand_plan: input fields linked to accessibility elements, risky buttons left out.
class AppHandPlanTool final : public LogicTool {
public:
    AppHandPlanTool();

private:
    JSONValue run(const LogicCall& call) const override;
};

// app_hand_verify: the accessibility tree after the actions checked against the plan.
class AppHandVerifyTool final : public LogicTool {
public:
    AppHandVerifyTool();

private:
    JSONValue run(const LogicCall& call) const override;
};

// answer_check: an answer's paths, identifiers and versions checked against a project.
class AnswerCheckTool final : public LogicTool {
public:
    AnswerCheckTool();

private:
    JSONValue run(const LogicCall& call) const override;
    // Every claim of the JSON, the ones not found first, each with its near names.
    std::string text(const JSONValue& value) const override;
};

namespace LogicTools {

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
