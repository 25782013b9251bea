#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/engines.h"
#include "core/environment.h"
#include "core/model.h"
#include "core/tool.h"
#include "registry/tool_table.h"

namespace yelto {

// ZuvaziQuality: the measurements of the judged tools and the quality bar, from the tool manifest.
namespace ZuvaziQuality {

// Tool name to measurement text (a count out of 12, some followed by " · 새 세트 " and a count
// out of 6); shown only, never used to decide.
const std::map<std::string, std::string, std::less<>>& measured();
std::optional<std::string_view> score(std::string_view tool);

// Names measured below the bar; empty today, so the bar drops nothing.
const std::set<std::string, std::less<>>& below();
bool failed(std::string_view tool);

// YELTO_EXPERIMENTAL is exactly "1": tools below the bar are kept.
bool experimental(const Environment& environment);
// Reads this process's environment now.
bool experimental();

}  // namespace ZuvaziQuality

// BoostTools: the sixteen model-judged tools. A view of ToolTable::assemble.
namespace BoostTools {
ToolList all(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
             const Environment& environment);
ToolList all(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines);
}  // namespace BoostTools

// ZududiDodiv: the judged tool lists of GPU ON mode. A view of ToolTable::assemble.
namespace ZududiDodiv {

// The boost tools, then the power, workday, guard and rule-based families, the first tool of
// each name kept.
ToolList every(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
               const Environment& environment);
ToolList every(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines);

// every() less the tools below the table's quality bar, unless YELTO_EXPERIMENTAL is "1".
ToolList all(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
             const Environment& environment);
ToolList all(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines);

}  // namespace ZududiDodiv

}  // namespace yelto
