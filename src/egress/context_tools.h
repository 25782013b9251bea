#pragma once

#include <string>
#include <string_view>

#include "core/args.h"
#include "core/tool.h"
#include "egress/guard_kit.h"

namespace yelto::ContextTools {

// The body of tool_output_slim: JSON cleaned and narrowed to the key paths a task needs, any
// other text folded as a log around its error lines.
MCPToolResult slim(const GuardKit& kit, const Args& args);

// The body of task_brief.
MCPToolResult brief(const GuardKit& kit, const Args& args);

}  // namespace yelto::ContextTools
