#pragma once

// PowerTool and the argument readers, masking passes and model helpers the power tools share.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// One power tool: the manifest row of its name and a run function over Args. call wraps the
// arguments and runs; it adds no checks, no format handling, no error translation. Its row lists
// every argument but "format" as its own checks: the run function's readers give the messages.
class PowerTool final : public MCPTool {
public:
    using Run = std::function<MCPToolResult(const Args&)>;

    PowerTool(std::string_view name, Run run);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override { return run_(Args(arguments)); }

private:
    const MCPToolDefinition& definition_;
    Run run_;
};

// A required text: present, a string, not blank; returned untrimmed. "<name> 필요" otherwise.
std::string powerString(const Args& args, std::string_view name);
// powerString for a path: also refused when it holds U+0000, as Args::path refuses it.
std::string powerPath(const Args& args, std::string_view name);
// A positive whole number (a JSON number, the default when absent); "<name>는 양의 정수" otherwise.
std::int64_t powerLimit(const Args& args, std::string_view name, std::int64_t fallback);

// Cookie lines, secrets and e-mail addresses replaced by "[가림]", in that order.
std::string powerSafe(std::string_view text);
// E-mail addresses and phone numbers replaced by "[가림]".
std::string powerPrivate(std::string_view text);
// The text when every number in it (\d+(?:\.\d+)?, compared as text) occurs in source.
std::optional<std::string> checkedNumbers(std::string_view text, std::string_view source);
// The whole-match texts of every non-overlapping match; empty for a pattern that does not compile.
std::vector<std::string> powerMatches(std::string_view text, std::string_view pattern);

// The text cut at every line break (LF, VT, FF, CR, U+0085, U+2028, U+2029), empty pieces kept.
// With crlfAsOne a CR followed by LF is one break; without it each separates on its own.
std::vector<std::string_view> splitLineBreaks(std::string_view text, bool crlfAsOne);

// The "[가림]" mask every power tool writes.
inline constexpr std::string_view kPowerMask = "[가림]";

// One JSON answer from the big model: the system text with the fixed closing instruction, the
// user text, 512 tokens, temperature 0, no retry. Nothing when the call fails or holds no JSON.
std::optional<JSONValue> powerJSON(const GPUBackend& backend, std::string_view system, std::string_view user);
// The first `top` document positions by rerank score (ties keep the lower position); input order
// when the model fails or answers with the wrong number of scores. No model call for no documents.
std::vector<std::size_t> powerRank(const GPUBackend& backend, std::string_view query,
                                   const std::vector<std::string>& documents, std::size_t top);

}  // namespace yelto
