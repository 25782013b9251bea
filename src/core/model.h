#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace yelto {

// One turn of a chat.
struct ChatMessage {
    std::string role;
    std::string content;

    static ChatMessage system(std::string content) { return {"system", std::move(content)}; }
    static ChatMessage user(std::string content) { return {"user", std::move(content)}; }
    static ChatMessage assistant(std::string content) { return {"assistant", std::move(content)}; }

    // {"content": …, "role": …}
    JSONValue json() const;
    // Needs "role" and "content" as strings; other keys are ignored.
    static std::optional<ChatMessage> fromJSON(const JSONValue& value);

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// Settings of one generation.
struct GenerateOptions {
    std::string model;
    std::int64_t maxTokens = 0;
    double temperature = 0;
    std::int64_t n = 1;
    bool speculative = false;
    std::optional<std::string> prefixCacheKey;
    std::optional<std::string> adapter;

    GenerateOptions(std::string model, std::int64_t maxTokens, double temperature, std::int64_t n,
                    bool speculative, std::optional<std::string> prefixCacheKey = std::nullopt,
                    std::optional<std::string> adapter = std::nullopt)
        : model(std::move(model)),
          maxTokens(maxTokens),
          temperature(temperature),
          n(n),
          speculative(speculative),
          prefixCacheKey(std::move(prefixCacheKey)),
          adapter(std::move(adapter)) {}

    // Keys "model", "temperature", "n", "speculative", "max_tokens", then "prefix_cache_key"
    // and "adapter" only when they hold a value.
    JSONValue json() const;
    // Compact text with the keys in the order above (for request bodies).
    std::string jsonText() const;
    // Needs the five required keys with the right kinds (whole numbers for "n" and
    // "max_tokens"); the two optional keys may be absent; other keys are ignored.
    static std::optional<GenerateOptions> fromJSON(const JSONValue& value);

    friend bool operator==(const GenerateOptions&, const GenerateOptions&) = default;
};

// The local model server. Calls block until the model answers, may run concurrently on one
// shared value, and fail with YeltoError.
class GPUBackend {
public:
    virtual ~GPUBackend() = default;

    // n continuations of the chat; callers accept any number of texts.
    virtual std::vector<std::string> generate(const std::vector<ChatMessage>& messages,
                                              const GenerateOptions& options) const = 0;
    // The model's answer about image files on this machine.
    virtual std::string see(const std::vector<std::filesystem::path>& images, std::string_view prompt,
                            std::int64_t maxTokens) const = 0;
    // One vector per text, in order.
    virtual std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const = 0;
    // One score per document, in order; higher is a better match.
    virtual std::vector<double> rerank(std::string_view query,
                                       const std::vector<std::string>& documents) const = 0;

    // Exactly one text: generate with n = 1, the first text or "" when none came back.
    std::string complete(const std::vector<ChatMessage>& messages, const GenerateOptions& options) const;
};

// Judge of the semantic cache: may the answer stored under one question answer another?
class CacheVerifier {
public:
    virtual ~CacheVerifier() = default;
    // Short fixed name, such as "gpu-judge".
    virtual std::string id() const = 0;
    // Blocks; fails with YeltoError.
    virtual bool same(std::string_view stored, std::string_view newQuestion) const = 0;
};

struct ImageSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// A rectangle in pixels, x and y from the top-left corner.
struct PixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Image access for the large-image reader; runs on the calling thread, fails with YeltoError.
class ImageTiler {
public:
    virtual ~ImageTiler() = default;
    virtual ImageSize size(const std::filesystem::path& image) const = 0;
    // One new image file per rectangle, in order.
    virtual std::vector<std::filesystem::path> crop(const std::filesystem::path& image,
                                                    const std::vector<PixelRect>& rects) const = 0;
    // Same picture, same text, in every run; used in cache file names.
    virtual std::string fingerprint(const std::filesystem::path& image) const = 0;
};

}  // namespace yelto
