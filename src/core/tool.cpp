#include "core/tool.h"

namespace yelto {

MCPToolResult MCPToolResult::json(std::string content, JSONValue structured) {
    return {std::move(content), std::move(structured), false};
}

MCPToolResult MCPToolResult::error(std::string content, std::optional<JSONValue> structured) {
    return {std::move(content), std::move(structured), true};
}

}  // namespace yelto
