#pragma once

#include <memory>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// doc_extract: PDF files, scans and photos turned into pages (text layer, else recognised rows)
// and handed to the document extraction engine; JSON or CSV, returned or saved. The page
// renders live only as long as the call.
class DocExtractTool final : public MCPTool {
public:
    // Pages are rendered at this resolution: twice the PDF point size.
    static constexpr double kDPI = 144;

    explicit DocExtractTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
