#include "core/tool.h"

#include "core/reply_bound.h"

namespace yelto {

MCPToolResult MCPToolResult::text(std::string content) {
    return {boundReplyContent(std::move(content)), std::nullopt, false};
}

MCPToolResult MCPToolResult::json(std::string content, JSONValue structured) {
    return {boundReplyContent(std::move(content)), std::move(structured), false};
}

MCPToolResult MCPToolResult::error(std::string content, std::optional<JSONValue> structured) {
    return {boundReplyContent(std::move(content)), std::move(structured), true};
}

}  // namespace yelto
