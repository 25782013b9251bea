#pragma once

#include <memory>

#include "context/semantic_cache.h"
#include "core/engines.h"
#include "core/environment.h"
#include "core/tool.h"

namespace yelto {

// cache_lookup: the stored answer of an earlier question of the same meaning, if still valid.
class CacheLookupTool final : public MCPTool {
public:
    explicit CacheLookupTool(std::shared_ptr<SemanticCache> cache);

    const MCPToolDefinition& definition() const override { return definition_; }
    // A missing question has its own message, given before any other argument is checked.
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    const std::shared_ptr<SemanticCache>& cache() const { return cache_; }

private:
    MCPToolDefinition definition_;
    std::shared_ptr<SemanticCache> cache_;
};

// cache_store: keeps an answer under its question.
class CacheStoreTool final : public MCPTool {
public:
    explicit CacheStoreTool(std::shared_ptr<SemanticCache> cache);

    const MCPToolDefinition& definition() const override { return definition_; }
    // A missing question or answer has one message for both.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<SemanticCache> cache_;
};

// cache_stats: a namespace's counters, or clear: true to empty it.
class CacheStatsTool final : public MCPTool {
public:
    explicit CacheStatsTool(std::shared_ptr<SemanticCache> cache);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<SemanticCache> cache_;
};

// Most entries one namespace keeps.
inline constexpr std::size_t kCacheMaxEntries = 5000;

namespace ZovoRedav {

// cache_lookup, cache_store and cache_stats over one new cache of the bundle's embedder and data
// directory. In GPU ON mode its judge is the large model (the bundle's backend, else a new
// client of the local model server at its default address, 900 s); otherwise the bundle's
// verifier, possibly none. Does no I/O beyond reading whether GPU ON mode is on.
ToolList cacheTools(const DediZivaroz& engines, const Environment& environment);

}  // namespace ZovoRedav

}  // namespace yelto
