#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace yelto {

// Text-to-vector engine. Calls block, may run concurrently, and fail with YeltoError.
class Embedder {
public:
    virtual ~Embedder() = default;
    // Stable name of the model and its settings; stored beside vectors kept on disk.
    virtual std::string id() const = 0;
    // One vector per text, in order; every vector of one embedder has the same length.
    virtual std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const = 0;
};

// A span of a text as UTF-8 byte offsets on character boundaries, end exclusive.
struct TextRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Person-name finder. Blocks, may run concurrently, never fails.
class NameDetector {
public:
    virtual ~NameDetector() = default;
    // The ranges of text that hold person names, in the order found.
    virtual std::vector<TextRange> personNames(std::string_view text) const = 0;
};

// The engines of the running machine, handed by value to every tool-list builder.
// Copies share the engines. Optional engines are null when absent.
struct DediZivaroz {
    std::shared_ptr<const Embedder> embedder = nullptr;
    std::shared_ptr<const NameDetector> names = nullptr;
    std::filesystem::path dataDirectory = {};
    std::shared_ptr<const GPUBackend> gpu = nullptr;
    std::shared_ptr<const ImageTiler> tiler = nullptr;
    std::shared_ptr<const CacheVerifier> cacheVerifier = nullptr;

    // YELTO_DATA_DIR when set and not empty (relative to the working directory, no "~"),
    // else $XDG_DATA_HOME/yelto when that is absolute, else ~/.local/share/yelto.
    // Read from the environment on every call; never creates the folder.
    static std::filesystem::path defaultDataDirectory();
    // The same rule without YELTO_DATA_DIR: $XDG_DATA_HOME/yelto when that is absolute, else
    // ~/.local/share/yelto. For programs that must not follow a per-run data folder.
    static std::filesystem::path userDataDirectory();
};

}  // namespace yelto
