#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto::CloudTriage {

struct Result {
    std::string verdict;  // "local" or "cloud"
    std::string reason;
    std::optional<std::string> answer;
    double agreement = 0;
    std::optional<std::string> judge;
    std::int64_t candidates = 0;
    std::int64_t estimatedCloudTokensSaved = 0;

    // {"agreement", "answer"?, "candidates", "estimated_cloud_tokens_saved", "judge"?, "reason", "verdict"}
    JSONValue json() const;
};

// The chosen answer and how far the answers agree: a vote over their normalised final answers
// when at least half have a short one, else the mean word-set Jaccard similarity. k is the
// number of samples asked for; the answers are the non-empty ones.
std::pair<std::string, double> consensus(const std::vector<std::string>& answers, std::int64_t k);

// Whether the local model can take the task: the length gate and the web-need patterns first
// (no model call), then k samples and a judge. Throws YeltoError::usage for k outside 2…64 and
// the backend's errors.
Result run(std::string_view task, const std::optional<std::string>& context, std::int64_t k,
           std::int64_t maxLocalChars, const GPUBackend& backend);

}  // namespace yelto::CloudTriage

namespace yelto {

// cloud_triage: local or cloud for a small task, with the local answer when it stays.
class CloudTriageTool final : public MCPTool {
public:
    explicit CloudTriageTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Checks every argument itself, in its own order and words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
