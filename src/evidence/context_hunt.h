#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"
#include "tool_kit/hunt.h"

namespace yelto {

namespace ContextHunt {

struct Result {
    std::string question;
    std::vector<Hunt::Quote> quotes;
    std::int64_t searched = 0;  // passages gathered over all roots, before ranking
    bool modelUsed = false;
    std::string bundle;

    JSONValue json() const;
};

// Gathers the passages under the roots, ranks maxSnippets of them (at least one), has the model
// quote them within budget characters and joins the quotes into the evidence bundle. Fails
// only with the passage gathering's errors.
Result run(std::string_view question, const std::vector<std::string>& roots, std::int64_t maxSnippets,
           std::int64_t budget, const GPUBackend& backend);

// The bundle of quotes: a heading and one "- [source] text" line each, or the not-found text.
std::string bundle(const std::vector<Hunt::Quote>& quotes);

}  // namespace ContextHunt

class ContextHuntTool final : public MCPTool {
public:
    explicit ContextHuntTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
