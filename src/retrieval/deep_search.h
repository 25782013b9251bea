#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// A semantic passage index of one folder tree, kept in one file per folder under the data
// directory's "deepsearch" folder, and the search over it.
class DeepSearch {
public:
    struct Passage {
        std::string path;  // absolute, under the resolved root
        std::int64_t startLine = 0;
        std::int64_t endLine = 0;
        std::string text;
        friend bool operator==(const Passage&, const Passage&) = default;
    };

    struct Hit {
        std::string path;
        std::int64_t startLine = 0;
        std::int64_t endLine = 0;
        std::string snippet;
        float embedScore = 0;
        std::optional<double> rerankScore;

        // Snake-case keys; "rerank_score" only when present; a non-finite score is null.
        JSONValue json() const;
    };

    struct Report {
        std::int64_t added = 0;
        std::int64_t updated = 0;
        std::int64_t removed = 0;
        std::int64_t unchanged = 0;
        std::int64_t passages = 0;
        friend bool operator==(const Report&, const Report&) = default;
        JSONValue json() const;
    };

    // backend may be null: searches then keep the embedding order. Does no I/O.
    DeepSearch(std::shared_ptr<const Embedder> embedder, std::shared_ptr<const GPUBackend> backend,
               std::filesystem::path dataDirectory);

    // Builds or updates the index of the folder: only files whose stamp changed are read and
    // embedded again; nothing is written when nothing changed. The file is replaced whole, so a
    // failed run leaves the old one. Throws YeltoError.
    Report index(const std::filesystem::path& root) const;

    // The best passages for the query, at most min(k, candidates), reranked when a backend is
    // present. Throws YeltoError (notFound when the folder has no index).
    std::vector<Hit> search(const std::filesystem::path& root, std::string_view query, std::int64_t k,
                            std::int64_t candidates) const;

    // Overlapping passages of at most 800 characters, cut at blank lines or line ends.
    static std::vector<Passage> chunks(std::string_view text, std::string_view path);
    // Markup removed: a tag becomes one space, its line breaks stay.
    static std::string stripTags(std::string_view text);

    // The root standardised with links resolved (as far as it exists), without a trailing "/".
    static std::filesystem::path normalizedRoot(const std::filesystem::path& root);
    // The index folder (links resolved) and the index file of a root.
    std::filesystem::path directory() const;
    std::filesystem::path indexFile(const std::filesystem::path& root) const;

    const Embedder& embedder() const { return *embedder_; }

private:
    std::shared_ptr<const Embedder> embedder_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

// The index file: little-endian float32 vectors, the index record as compact JSON, and the
// record's length as an 8-byte little-endian trailer.
namespace DeepIndexFile {

struct Stamp {
    double mtime = 0;  // seconds since 1970, fractional
    std::int64_t size = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

struct Record {
    std::string embedderID;
    std::int64_t dimensions = 0;
    std::map<std::string, Stamp> files;
    std::vector<DeepSearch::Passage> passages;
};

// The record and a view of the vector block inside bytes. Every length is checked before use:
// "색인을 읽을 수 없습니다." for a file whose blocks do not fit, YeltoError::failed naming the
// fault for a record that is not JSON of the right shape.
Record parse(std::string_view bytes, std::string_view& vectors);

// The whole file.
std::string encode(const Record& record, std::string_view vectors);

}  // namespace DeepIndexFile

// Dot products of count vectors of dims floats (little-endian, in order) with the query, each
// summed in single precision in index order.
void scoreVectors(const unsigned char* vectors, std::size_t count, std::size_t dims, std::span<const float> query,
                  float* scores);

// deep_index: builds or updates the index of a folder.
class DeepIndexTool final : public MCPTool {
public:
    DeepIndexTool(std::shared_ptr<const Embedder> embedder, std::shared_ptr<const GPUBackend> backend,
                  std::filesystem::path dataDirectory);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    DeepSearch engine_;
};

// deep_search: the passages of an indexed folder that best match a query.
class DeepSearchTool final : public MCPTool {
public:
    DeepSearchTool(std::shared_ptr<const Embedder> embedder, std::shared_ptr<const GPUBackend> backend,
                   std::filesystem::path dataDirectory);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    DeepSearch engine_;
};

}  // namespace yelto
