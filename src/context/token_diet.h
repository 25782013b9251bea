#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/json.h"

namespace yelto {

// One tool definition offered for selection, read from any of the three common shapes.
struct ToolSpec {
    std::string name;
    std::string description;
    bool hasInputSchema = false;
    JSONValue inputSchema;
    // The definition exactly as given: what is handed back and counted for tokens.
    JSONValue original;

    // original becomes {"name", "description", "inputSchema"} (the schema only when given).
    static ToolSpec make(std::string name, std::string description);
    static ToolSpec make(std::string name, std::string description, JSONValue inputSchema);
    // MCP {"name","description","inputSchema"}, Anthropic {"…","input_schema"}, OpenAI
    // {"type":"function","function":{…"parameters"}} or its inner object. Throws a usage
    // YeltoError when "name" is not a non-empty string or "description" not a string.
    static ToolSpec fromJSON(const JSONValue& value);

    friend bool operator==(const ToolSpec&, const ToolSpec&) = default;
};

struct ToolSelection {
    std::vector<std::string> selected;  // in the order chosen
    std::vector<std::string> dropped;   // in the order given
    std::map<std::string, double> scores;
    std::int64_t tokensBefore = 0;
    std::int64_t tokensAfter = 0;
    std::vector<JSONValue> tools;  // originals of the selected, in their order

    // snake-case keys: selected, dropped, scores, tokens_before, tokens_after, tools.
    JSONValue toJSON() const;

    friend bool operator==(const ToolSelection&, const ToolSelection&) = default;
};

// Picks the few tool definitions a task needs: 0.4 × embedding similarity + 0.6 × a rarity-
// weighted word overlap normalised to the best tool; below 30 % of the best never chosen, the
// "always" tools always chosen. No state between calls.
namespace ToolSelector {

// A light English suffix stripper (words of fewer than 5 characters stay); a Korean word loses
// its particles and endings.
std::string stem(std::string_view word);
// readXMLFile_v2.copy → read, xml, file, v2, copy.
std::vector<std::string> nameWords(std::string_view name);

// One embedding call over the query and every tool. Throws a usage YeltoError on a vector count
// other than tools + 1 and on a repeated tool name; the embedder's errors pass through.
ToolSelection select(std::string_view task, const std::vector<ToolSpec>& tools, const Embedder& embedder,
                     std::int64_t limit, const std::vector<std::string>& always);

// Sorted keys, "/" unescaped, no white space.
std::string compactJSON(const JSONValue& value);

}  // namespace ToolSelector

struct SlimOptions {
    bool collapseWhitespace = true;
    bool dedupeLines = true;
    bool dedupeParagraphs = true;
    bool dataURIs = true;
    bool longTokens = true;
    bool jsonArrays = true;
    std::int64_t maxArrayItems = 5;  // below 3 counts as 3
    bool licenseHeaders = true;
    std::int64_t codeBlockMaxLines = 0;  // 0 or less keeps every line

    friend bool operator==(const SlimOptions&, const SlimOptions&) = default;
};

struct SlimResult {
    std::string text;
    std::int64_t tokensBefore = 0;
    std::int64_t tokensAfter = 0;
    double savedPercent = 0;  // negative when the text grew
    std::vector<std::string> changes;

    // snake-case keys: text, tokens_before, tokens_after, saved_percent, changes.
    JSONValue toJSON() const;

    friend bool operator==(const SlimResult&, const SlimResult&) = default;
};

// Shrinks a prompt without changing what it says: licence header, data URIs, long encoded
// values, long uniform JSON arrays, repeated lines and paragraphs, surplus white space, and
// (when asked) the middle of long code blocks. Removed content leaves a marker and a note.
// Pure, never fails; every scan is linear, so no input can hit a regular-expression limit.
namespace PromptSlimmer {

SlimResult slim(std::string_view text, const SlimOptions& options);

}  // namespace PromptSlimmer

}  // namespace yelto
