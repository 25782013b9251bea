#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// The defects of a user interface from a screenshot (the vision model), an accessibility tree
// (geometry rules) and a console log (its error lines).
namespace UIReport {

struct Defect {
    std::string source;  // "screen", "tree" or "console"
    std::string kind;
    std::string detail;
    std::optional<std::string> element;  // clipped elements only

    JSONValue json() const;
    friend bool operator==(const Defect&, const Defect&) = default;
};

struct Result {
    std::vector<Defect> defects;
    std::optional<std::string> screenText;
    std::optional<bool> expectationMet;

    JSONValue json() const;
};

struct Viewport {
    double w = 0;
    double h = 0;
};

// Zero-size, clipped, truncated and overlapping elements of a flat element list.
std::vector<Defect> treeDefects(const JSONValue::Array& tree, const std::optional<Viewport>& viewport);

// Every model failure is absorbed. A screenshot path is read relative to the working folder.
Result run(const std::optional<std::string>& screenshot, const std::optional<JSONValue::Array>& tree,
           const std::optional<Viewport>& viewport, const std::optional<std::string>& console,
           const std::optional<std::string>& expectation, const GPUBackend& backend);

std::string text(const Result& result);

}  // namespace UIReport

class UIReportTool final : public MCPTool {
public:
    explicit UIReportTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
