#pragma once

#include <memory>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// doc_extract_text: the texts sent by the client, one page each, extracted by a schema.
class DocExtractTextTool final : public MCPTool {
public:
    explicit DocExtractTextTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
