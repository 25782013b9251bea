#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/environment.h"
#include "core/json.h"
#include "core/model.h"

namespace yelto {

// The model server answered, but not with the reply its endpoint promises (not JSON, a member
// missing or of the wrong kind).
class GPUReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A GET exchange (trainStatus, health) did not complete: refused, timed out, cut short or
// cancelled. what() is the transport's own description.
class GPUTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Training of named adapters on the local model server.
class GPUTrainer {
public:
    virtual ~GPUTrainer() = default;
    // POST train with {"name", "data_dir", "base", "iters"}; the reply as it came. iterations
    // below 1 is a usage error and nothing is sent.
    virtual JSONValue train(std::string_view name, const std::filesystem::path& dataDirectory,
                            std::string_view base, std::int64_t iterations) const = 0;
    // GET train/status?name=NAME (10 s); the reply as it came, whatever the HTTP status.
    virtual JSONValue trainStatus(std::string_view name) const = 0;
};

// The client of the local model server: JSON over HTTP on the loopback address.
//
// Every POST (generate, see, embed, rerank, train) fails with YeltoError::failed when the server
// cannot be reached ("GPU 엔진에 닿지 못했습니다(…)") or answers with any status other than 200
// ("GPU 엔진 오류 STATUS: " and the first 500 bytes of the body), and with GPUReplyError when the
// reply does not decode or is longer than its cap (8 MiB; 64 MiB for embed), where reading
// stops. One tool call (one CancellationToken) makes at most 512 generate and see requests; the next fails
// with "한 번의 호출이 모델 요청 한도(512회)를 넘었습니다.". Only http and https are spoken, redirects are not followed, loopback
// hosts never go through a proxy, user information is never shown in a message, and every call
// ends within its timeout. A copy shares the cancel switch of the value it was copied from. An
// exchange made for a tool call whose cancellation token is thrown ends as cancelled too, within
// about a second, and only that call's exchanges end.
//
// Calls may run concurrently from any number of threads; each thread keeps one connection cache.
class HTTPGPUBackend final : public GPUBackend, public GPUTrainer {
public:
    // timeout: seconds for each POST; the GETs have fixed limits of their own.
    HTTPGPUBackend(std::string baseURL, double timeout);

    // YELTO_GPU_URL when set, not empty and a URL; otherwise "http://127.0.0.1:8765".
    static std::string defaultURL(const Environment& environment);
    // The same with this process's environment, read on every call.
    static std::string defaultURL();

    // The URL with any user information ("user:password@") taken out, for messages.
    static std::string shownURL(std::string_view url);

    const std::string& baseURL() const { return baseURL_; }
    double timeout() const { return timeout_; }

    std::vector<std::string> generate(const std::vector<ChatMessage>& messages,
                                      const GenerateOptions& options) const override;
    std::string see(const std::vector<std::filesystem::path>& images, std::string_view prompt,
                    std::int64_t maxTokens) const override;
    // An empty list sends nothing.
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override;
    // No documents send nothing.
    std::vector<double> rerank(std::string_view query,
                               const std::vector<std::string>& documents) const override;

    JSONValue train(std::string_view name, const std::filesystem::path& dataDirectory, std::string_view base,
                    std::int64_t iterations) const override;
    JSONValue trainStatus(std::string_view name) const override;

    // GET health (3 s): the "gpu.health" text with the base URL and the loaded model aliases.
    // Throws GPUTransportError or GPUReplyError.
    std::string health() const;

    // GET health with a short limit for a status line: the reply's first maxBytes as text,
    // whatever its status; none when the server cannot be reached.
    static std::optional<std::string> probeHealth(const std::string& baseURL, std::chrono::milliseconds limit,
                                                  std::size_t maxBytes);

    // Ends every call in flight on this value and its copies as a transport failure, and makes
    // every later call fail the same way at once.
    void cancel() const;
    bool isCancelled() const;

private:
    std::string baseURL_;
    double timeout_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// Unit-length vectors from the server's embedding endpoint.
class GPUEmbedder final : public Embedder {
public:
    explicit GPUEmbedder(std::shared_ptr<const GPUBackend> backend) : backend_(std::move(backend)) {}

    std::string id() const override { return "gpu-qwen3-embedding"; }
    // The backend's vectors, each divided by its length in 32-bit arithmetic; an all-zero or
    // empty vector stays as it is.
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override;

    const std::shared_ptr<const GPUBackend>& backend() const { return backend_; }

private:
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
