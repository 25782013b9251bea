#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/args.h"
#include "core/engines.h"
#include "core/tool.h"
#include "eval/judge.h"
#include "eval/local_judge.h"

namespace yelto {

// eval_score: scores outputs against a suite locally and compares with the saved baseline.
class EvalScoreTool final : public MCPTool {
public:
    EvalScoreTool(std::shared_ptr<const Embedder> embedder, std::shared_ptr<const JudgeModel> judge,
                  std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    // The readers' own messages, and a wrong save_baseline only after the scoring.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // A suite from the inline argument (when given and not null) or the file the other names.
    static EvalSuite decodeSuite(const Args& args, std::string_view file, std::string_view inlineKey);
    // An outputs map the same way; every value a string.
    static EvalOutputs decodeOutputs(const Args& args, std::string_view file, std::string_view inlineKey);

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const Embedder> embedder_;
    std::shared_ptr<const JudgeModel> judge_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
