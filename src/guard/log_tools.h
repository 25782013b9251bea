#pragma once

#include <filesystem>
#include <memory>

#include "core/tool.h"
#include "guard/error_book.h"

namespace yelto {

// log_digest (with an error book: tells new errors from remembered ones) and error_fingerprint
// (without one). Both answer in text only, also for format "json".
class LogSenseTool final : public MCPTool {
public:
    LogSenseTool(std::string_view name, std::shared_ptr<ErrorBook> book);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<ErrorBook> book_;
};

// log_digest with a new book on the data directory, then error_fingerprint.
ToolList logTools(const std::filesystem::path& dataDirectory);

}  // namespace yelto
