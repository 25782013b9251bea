#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace yelto::EvidenceModel {

// The options of every completion of the evidence tools: alias "big", temperature 0, n 1, not
// speculative, no prefix key or adapter.
GenerateOptions options(std::int64_t maxTokens);

// The model's reply, or "" when the request fails: these tools never fail for the model.
std::string ask(const GPUBackend& backend, const std::vector<ChatMessage>& messages, std::int64_t maxTokens);

// The value JSONRepair reads from a reply; none for the empty reply.
std::optional<JSONValue> read(std::string_view reply);

// The first count characters (grapheme clusters) of a text.
std::string prefix(std::string_view text, std::int64_t count);

}  // namespace yelto::EvidenceModel
