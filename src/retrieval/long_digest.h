#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto::LongDigest {

// One piece of the input: its label "path:first-last" (1-based lines) and its text unchanged.
struct Chunk {
    std::string source;
    std::string text;
    friend bool operator==(const Chunk&, const Chunk&) = default;
};

struct Request {
    std::optional<std::string> text;
    std::optional<std::string> path;
    std::optional<std::string> question;
    std::int64_t chunkTokens = 6000;
    std::int64_t reduceTokens = 12000;
    std::int64_t parallel = 4;
    std::int64_t maxChars = 2'000'000;
    std::int64_t directTokens = 48000;
    // Model requests of the whole digest: a quarter is kept for the stages and the final
    // answer, so chunks past the other three quarters are left out.
    std::size_t maxModelRequests = 256;
};

struct Result {
    std::string answer;
    std::int64_t chunks = 0;
    std::int64_t notesKept = 0;
    std::int64_t rounds = 0;
    std::vector<std::string> sources;
    // Chunks not read because the model budget was spent; "chunks_left_out" only when any.
    std::int64_t chunksLeftOut = 0;

    // {"answer", "chunks", "notes_kept", "rounds", "sources"}
    JSONValue json() const;
};

// The digest's own token estimate: 1 unit per ASCII character (CR LF is one), 2 per other
// character, 4 units a token, rounded up.
std::int64_t estimateTokens(std::string_view text);

// Cuts a text into chunks of at most chunkTokens estimated tokens, before the last heading line
// or after the last blank line a chunk holds, else at the budget.
std::vector<Chunk> chunks(std::string_view text, std::string_view path, std::int64_t chunkTokens);

// Groups notes into texts of at most budget estimated tokens, one line feed between notes; a
// note over the budget is cut by the chunker into batches of its own.
std::vector<std::string> batches(const std::vector<std::string>& notes, std::int64_t budget);

// Summarises the text or the text files of a folder, or answers the question about them, with
// source marks. Throws YeltoError (usage for bad limits and arguments; the backend's errors).
Result digest(const GPUBackend& backend, const Request& request);

}  // namespace yelto::LongDigest

namespace yelto {

// long_digest: a long text or folder read by the large model, whole or in chunks.
class LongDigestTool final : public MCPTool {
public:
    explicit LongDigestTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
