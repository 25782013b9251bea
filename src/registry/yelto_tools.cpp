#include "registry/yelto_tools.h"

#include <memory>

#include "tools/compress_tool.h"
#include "tools/repair_json_tool.h"

namespace yelto::YeltoTools {

ToolList all() {
    ToolList tools;
    // Built-in block, then the portable block, in list order.
    tools.push_back(std::make_shared<CompressTool>());
    tools.push_back(std::make_shared<RepairJSONTool>());
    return tools;
}

}  // namespace yelto::YeltoTools
