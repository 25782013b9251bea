#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engines.h"
#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"
#include "retrieval/deep_search.h"

namespace yelto {

// A short cited research report about a folder: planned queries, passages from the folder's
// deep search index (built when missing), one note per passage, a report from the notes, and a
// check of every citation under the evidence heading against the passages read.
class DeepResearch {
public:
    struct Report {
        std::string report;
        std::vector<std::string> subQueries;
        std::vector<std::string> sources;
        std::int64_t passagesRead = 0;
        std::int64_t unverifiedCitations = 0;

        // {"passages_read", "report", "sources", "sub_queries", "unverified_citations"}
        JSONValue json() const;
    };

    DeepResearch(std::shared_ptr<const Embedder> embedder, std::shared_ptr<const GPUBackend> backend,
                 std::filesystem::path dataDirectory);

    // Throws YeltoError: usage for bad arguments, the search's, the index's and the model's own.
    Report run(const std::filesystem::path& root, std::string_view question, std::int64_t subQueries, std::int64_t k,
               std::int64_t passages, std::int64_t parallel) const;

    // The cleaned search queries of a plan reply.
    static std::vector<std::string> parseQueries(std::string_view reply);
    // The passage path relative to the root (links resolved), else its last component.
    static std::string relative(std::string_view path, const std::filesystem::path& root);
    // Whether every piece of a bracketed citation lies inside some source label's lines.
    static bool cited(std::string_view citation, const std::set<std::string, std::less<>>& sources);
    // The report with each unverified line under the evidence heading marked, and the count of
    // unverified citations. Throws YeltoError::failed when the three headings are not there in
    // order.
    static std::pair<std::string, std::int64_t> verify(std::string_view report,
                                                       const std::set<std::string, std::less<>>& sources);

private:
    std::vector<std::string> plan(std::string_view question, std::int64_t count) const;
    std::vector<DeepSearch::Hit> collect(const std::filesystem::path& root, const std::vector<std::string>& queries,
                                         std::int64_t k, std::int64_t limit) const;

    DeepSearch search_;
    std::shared_ptr<const GPUBackend> backend_;
};

// deep_research: a cited report about a folder, its index built when missing.
class DeepResearchTool final : public MCPTool {
public:
    // Without a backend every call fails with "GPU 엔진이 필요합니다."
    DeepResearchTool(std::shared_ptr<const Embedder> embedder, std::shared_ptr<const GPUBackend> backend,
                     std::filesystem::path dataDirectory);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::unique_ptr<const DeepResearch> engine_;
};

}  // namespace yelto
