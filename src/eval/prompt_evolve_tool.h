#pragma once

#include <memory>

#include "core/engines.h"
#include "core/tool.h"
#include "eval/judge.h"
#include "eval/prompt_evolver.h"

namespace yelto {

// prompt_evolve: searches for a shorter instruction text that scores as well on a suite.
class PromptEvolveTool final : public MCPTool {
public:
    // The rewriter may be null (mechanical variants only).
    PromptEvolveTool(std::shared_ptr<const PromptRunner> runner, std::shared_ptr<const JudgeModel> judge,
                     std::shared_ptr<const Embedder> embedder,
                     std::shared_ptr<const PromptRewriter> rewriter);

    const MCPToolDefinition& definition() const override { return definition_; }
    // The prompt is read before the suite, with the readers' own messages.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const PromptRunner> runner_;
    std::shared_ptr<const JudgeModel> judge_;
    std::shared_ptr<const Embedder> embedder_;
    std::shared_ptr<const PromptRewriter> rewriter_;
};

}  // namespace yelto
