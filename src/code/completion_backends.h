#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.h"
#include "core/json.h"

namespace yelto {

class OnDeviceModel;

// Fill-in-the-middle completion: the text that belongs between a prefix and a suffix, as the
// model gave it (clean-up is the caller's). Calls block, may run concurrently, and fail with
// YeltoError.
class CompletionBackend {
public:
    virtual ~CompletionBackend() = default;
    // Short name reported to the client.
    virtual std::string id() const = 0;
    virtual std::string complete(std::string_view prefix, std::string_view suffix, std::int64_t maxTokens,
                                 const std::vector<std::string>& stop) const = 0;
};

// A completion server on this machine (Ollama or the OpenAI dialect), one HTTP exchange per call,
// through the shared exchange: no proxy, no redirects, 30 s, a reply cap.
class HTTPCompletionBackend final : public CompletionBackend {
public:
    enum class Kind { ollama, openai };

    struct Request {
        std::string path;
        JSONValue body;
    };

    HTTPCompletionBackend(Kind kind, std::string baseURL, std::string model);

    // YELTO_FIM_KIND ("ollama" or "openai" exactly), YELTO_FIM_URL (default
    // "http://127.0.0.1:11434"), YELTO_FIM_MODEL (default "qwen2.5-coder:1.5b"). Without a valid
    // kind: ollama when the URL is unset or holds "11434", openai otherwise.
    static HTTPCompletionBackend fromEnvironment(const Environment& environment);

    static std::string_view kindName(Kind kind);
    Kind kind() const { return kind_; }
    const std::string& baseURL() const { return baseURL_; }
    const std::string& model() const { return model_; }

    // "<kind>:<model>".
    std::string id() const override;

    // The endpoint path and body of one request; the temperature is always 0.2.
    Request requestBody(std::string_view prefix, std::string_view suffix, std::int64_t maxTokens,
                        const std::vector<std::string>& stop) const;
    // The completion text of a reply body of the dialect. Throws YeltoError::failed.
    static std::string parse(std::string_view body, Kind kind);
    // Refuses a server off this machine before anything is sent (usage error).
    std::string complete(std::string_view prefix, std::string_view suffix, std::int64_t maxTokens,
                         const std::vector<std::string>& stop) const override;

private:
    Kind kind_;
    std::string baseURL_;
    std::string model_;
};

// Tries its backends in order: the first answer wins (an empty one too); the last error comes out.
class FallbackBackend final : public CompletionBackend {
public:
    explicit FallbackBackend(std::vector<std::shared_ptr<const CompletionBackend>> backends);

    // Every backend's id joined with ">".
    std::string id() const override;
    std::string complete(std::string_view prefix, std::string_view suffix, std::int64_t maxTokens,
                         const std::vector<std::string>& stop) const override;

private:
    std::vector<std::shared_ptr<const CompletionBackend>> backends_;
};

// The local model (GPU ON mode) asked as an instruction-following model to write what belongs
// between the marked prefix and suffix. Stop strings are not used.
class LocalFIMBackend final : public CompletionBackend {
public:
    explicit LocalFIMBackend(std::shared_ptr<const OnDeviceModel> model);

    static const std::string& instructions();
    // "<앞>\n" + the last 3000 characters of the prefix + "\n</앞>\n<뒤>\n" + the first 1000 of the
    // suffix + "\n</뒤>".
    static std::string prompt(std::string_view prefix, std::string_view suffix);

    // "local-on-device".
    std::string id() const override;
    std::string complete(std::string_view prefix, std::string_view suffix, std::int64_t maxTokens,
                         const std::vector<std::string>& stop) const override;

private:
    std::shared_ptr<const OnDeviceModel> model_;
};

}  // namespace yelto
