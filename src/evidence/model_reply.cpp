#include "evidence/model_reply.h"

#include <algorithm>
#include <exception>

#include "text/json_repair.h"
#include "text/unicode.h"

namespace yelto::EvidenceModel {

GenerateOptions options(std::int64_t maxTokens) { return GenerateOptions("big", maxTokens, 0, 1, false); }

std::string ask(const GPUBackend& backend, const std::vector<ChatMessage>& messages, std::int64_t maxTokens) {
    try {
        return backend.complete(messages, options(maxTokens));
    } catch (const std::exception&) {
        return "";
    }
}

std::optional<JSONValue> read(std::string_view reply) { return JSONRepair::repair(reply).value; }

std::string prefix(std::string_view text, std::int64_t count) {
    return std::string(
        Unicode::graphemePrefix(text, static_cast<std::size_t>(std::max<std::int64_t>(count, 0))));
}

}  // namespace yelto::EvidenceModel
