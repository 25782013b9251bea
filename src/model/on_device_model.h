#pragma once

// The on-device language model contract (OnDeviceModel) and its implementation over the local model
// server.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.h"
#include "core/model.h"

namespace yelto {

// Whether the on-device language model can answer, and the reader's reason either way.
struct ModelAvailability {
    bool available = false;
    std::string reason;

    friend bool operator==(const ModelAvailability&, const ModelAvailability&) = default;
};

// Generation settings a caller may set for one answer.
struct RespondOptions {
    double temperature = 0;
    std::int64_t maxTokens = 0;

    friend bool operator==(const RespondOptions&, const RespondOptions&) = default;
};

// The one language model every feature that asks for "the on-device model" talks to.
// Calls block, may run concurrently, and keep no session between them.
class OnDeviceModel {
public:
    virtual ~OnDeviceModel() = default;

    // Says what answers ("local-…"); stable across runs.
    virtual std::string id() const = 0;
    // Asked afresh on every call; never fails.
    virtual ModelAvailability availability() const = 0;
    // Primes the model for prompts under these instructions; does nothing while unavailable.
    // Never fails.
    virtual void prewarm(std::string_view instructions) const = 0;
    // The model's answer to the prompt under the instructions, as it came. Fails with
    // YeltoError (the backend's own error) when the model is unavailable or the call fails.
    virtual std::string respond(std::string_view instructions, std::string_view prompt) const = 0;
    // The same with the temperature and the answer length set; a model that takes no settings
    // answers as above.
    virtual std::string respond(std::string_view instructions, std::string_view prompt,
                                const RespondOptions& options) const;
    // The answer to the last of the turns (user and assistant, alternating, ending in a user
    // turn), with the earlier ones in view. A model without chat turns answers the last one
    // alone when it is the only one, and otherwise sees the earlier turns written out before it.
    virtual std::string converse(std::string_view instructions, const std::vector<ChatMessage>& turns) const;
};

// One conversation with the model: instructions, then every request and reply made on it,
// resent whole with each new request. A failed request leaves the conversation as it was.
// Requests on one session are sent one after another by one caller at a time.
class OnDeviceSession {
public:
    OnDeviceSession(std::shared_ptr<const OnDeviceModel> model, std::string instructions);

    // The reply to the request with the conversation so far in view; fails as the model does.
    std::string respond(std::string_view request);

    const std::string& instructions() const { return instructions_; }
    // The requests and replies so far, as user and assistant turns.
    const std::vector<ChatMessage>& turns() const { return turns_; }

private:
    std::shared_ptr<const OnDeviceModel> model_;
    std::string instructions_;
    std::vector<ChatMessage> turns_;
};

// "로컬 모델을 쓸 수 없습니다 (<reason>). " and the fix: GPU ON mode on, then the server started.
std::string modelUnavailableMessage(std::string_view reason);

// The Linux model: the local model server, available exactly when GPU ON mode is on for the
// data directory and environment.
class LocalServerModel final : public OnDeviceModel {
public:
    LocalServerModel(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory,
                     Environment environment);

    // The model over an HTTP client at the server's default URL, for the default data
    // directory and this process's environment. No I/O.
    static std::shared_ptr<const LocalServerModel> standard();
    // The same for a given data directory and environment.
    static std::shared_ptr<const LocalServerModel> standard(std::filesystem::path dataDirectory,
                                                            Environment environment);

    // "local-model-server".
    std::string id() const override;
    ModelAvailability availability() const override;
    void prewarm(std::string_view instructions) const override;
    std::string respond(std::string_view instructions, std::string_view prompt) const override;
    // options() with the temperature and the maximum tokens replaced.
    std::string respond(std::string_view instructions, std::string_view prompt,
                        const RespondOptions& options) const override;
    // The instructions as the system turn, then the turns, through generate.
    std::string converse(std::string_view instructions, const std::vector<ChatMessage>& turns) const override;

    // What every prompt is generated with: the server's general model, a generous answer
    // length, repeatable sampling, and a prefix-cache key naming the instructions.
    static GenerateOptions options(std::string_view instructions);

    // The reason given while GPU ON mode is off.
    static const std::string& offReason();

private:
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
    Environment environment_;
};

}  // namespace yelto
