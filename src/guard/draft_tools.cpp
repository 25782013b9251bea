#include "guard/draft_tools.h"

#include <charconv>
#include <cmath>
#include <memory>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "guard/draft_decoder.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace {

constexpr double kMaxDraftTokens = 4096;

struct DecoderInput {
    std::string context;
    std::string corpus;
};

DecoderInput decoderInput(const Args& args) {
    std::optional<std::string> context = args.string("context");
    if (!context) throw YeltoError::usage("context가 필요합니다.");
    return {std::move(*context), args.string("corpus").value_or("")};
}

// printf's "%.Nf", in the C locale whatever the process locale is.
std::string fixed(double value, int digits) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    return std::string(buffer, result.ptr);
}

}  // namespace

DraftContinueTool::DraftContinueTool() : definition_(ToolManifest::definition("draft_continue")) {}

MCPToolResult DraftContinueTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    std::int64_t maxTokens = ToolDefaults::draftContinue::kMaxTokens;
    if (const std::optional<double> value = args.number("max_tokens")) {
        if (!(*value >= 1 && *value <= kMaxDraftTokens) || std::trunc(*value) != *value)
            throw YeltoError::usage("max_tokens는 1~4096입니다.");
        maxTokens = static_cast<std::int64_t>(*value);
    }
    const DecoderInput input = decoderInput(args);
    const DraftDecoder decoder(input.context, input.corpus);
    const std::string generated = args.string("generated").value_or("");
    const DraftDecoder::DraftProposal proposal = decoder.draft(generated, maxTokens);

    JSONValue structured = proposal.toJSON();
    if (args.wantsJSON()) {
        std::string text = Output::json(structured);
        return MCPToolResult::json(std::move(text), std::move(structured));
    }
    std::string text = "출처 " + proposal.source;
    if (proposal.sourceSpan)
        text += " [" + std::to_string(proposal.sourceSpan->start) + ", " +
                std::to_string(proposal.sourceSpan->end) + ")";
    text += "\n" + proposal.draft;
    return MCPToolResult::json(std::move(text), std::move(structured));
}

DraftSimulateTool::DraftSimulateTool() : definition_(ToolManifest::definition("draft_simulate")) {}

MCPToolResult DraftSimulateTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> target = args.string("target");
    if (!target) throw YeltoError::usage("target이 필요합니다.");
    const DecoderInput input = decoderInput(args);
    const DraftDecoder decoder(input.context, input.corpus);
    const DraftDecoder::DraftMetrics m = decoder.simulate(*target);

    JSONValue structured = m.toJSON();
    if (args.wantsJSON()) {
        std::string text = Output::json(structured);
        return MCPToolResult::json(std::move(text), std::move(structured));
    }
    std::string text = "검증 " + std::to_string(m.verificationSteps) + "회 · 수락률 " +
                       fixed(m.acceptanceRate * 100, 1) + "% · 회당 " +
                       fixed(m.averageAcceptedTokensPerStep, 2) + "토큰 · 예상 " +
                       fixed(m.estimatedSpeedup, 2) + "배";
    return MCPToolResult::json(std::move(text), std::move(structured));
}

ToolList draftTools() {
    return {std::make_shared<DraftContinueTool>(), std::make_shared<DraftSimulateTool>()};
}

}  // namespace yelto
