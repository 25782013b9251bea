#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/tool.h"
#include "model/on_device_model.h"
#include "text/compressor.h"

namespace yelto {

// summarize: a text or file summarised by the on-device model.
class SummarizeTool final : public MCPTool {
public:
    explicit SummarizeTool(std::shared_ptr<const OnDeviceModel> model);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const OnDeviceModel> model_;
};

// A summary function over one model, in the form CompressTool takes for "summarize": true.
std::function<std::string(std::string_view, const std::optional<std::string>&, std::int64_t)> summarizerFor(
    std::shared_ptr<const OnDeviceModel> model);

// The command line's use of the summariser, on LocalServerModel::standard().
namespace SummarizeCommand {

// `yelto summarize`: the summary of the text in at most 3 sentences. Fails with
// YeltoError::failed.
std::string run(std::string_view text, const std::optional<std::string>& goal);
std::string run(const OnDeviceModel& model, std::string_view text, const std::optional<std::string>& goal);

// `yelto compress --summary`: summarises the kept lines in at most 3 sentences, puts the summary
// into the result and counts the tokens of its text again. Fails with YeltoError::failed and
// leaves the result as it was.
void addSummary(CompressResult& result, const std::optional<std::string>& goal);
void addSummary(const OnDeviceModel& model, CompressResult& result, const std::optional<std::string>& goal);

}  // namespace SummarizeCommand

// The summariser's step of the server warm-up: primes the local model when GPU ON mode is on.
// Blocks; never fails.
void warmUpSummarizer();

}  // namespace yelto
