#include "model/on_device_model.h"

#include <cstdio>
#include <utility>

#include "core/error.h"
#include "gpu/gpu_mode.h"
#include "gpu/http_gpu_backend.h"
#include "text/text_features.h"

namespace yelto {

namespace {

// Every construction site of the server client uses the same long limit, so long generations
// can finish.
constexpr double kServerTimeout = 900;

std::string hex64(std::uint64_t value) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace

std::string modelUnavailableMessage(std::string_view reason) {
    return "로컬 모델을 쓸 수 없습니다 (" + std::string(reason) +
           "). `yelto gpu on`으로 GPU ON 모드를 켜고 `yelto gpu start`로 로컬 모델 서버를 띄우세요.";
}

std::string OnDeviceModel::respond(std::string_view instructions, std::string_view prompt,
                                   const RespondOptions&) const {
    return respond(instructions, prompt);
}

std::string OnDeviceModel::converse(std::string_view instructions, const std::vector<ChatMessage>& turns) const {
    if (turns.empty()) throw YeltoError::usage("요청이 없습니다.");
    if (turns.size() == 1) return respond(instructions, turns.front().content);
    std::string prompt;
    for (std::size_t i = 0; i + 1 < turns.size(); ++i)
        prompt += "[" + turns[i].role + "]\n" + turns[i].content + "\n";
    prompt += "[" + turns.back().role + "]\n" + turns.back().content;
    return respond(instructions, prompt);
}

OnDeviceSession::OnDeviceSession(std::shared_ptr<const OnDeviceModel> model, std::string instructions)
    : model_(std::move(model)), instructions_(std::move(instructions)) {}

std::string OnDeviceSession::respond(std::string_view request) {
    std::vector<ChatMessage> turns = turns_;
    turns.push_back(ChatMessage::user(std::string(request)));
    std::string reply = model_->converse(instructions_, turns);
    turns.push_back(ChatMessage::assistant(reply));
    turns_ = std::move(turns);
    return reply;
}

LocalServerModel::LocalServerModel(std::shared_ptr<const GPUBackend> backend,
                                   std::filesystem::path dataDirectory, Environment environment)
    : backend_(std::move(backend)),
      dataDirectory_(std::move(dataDirectory)),
      environment_(std::move(environment)) {}

std::shared_ptr<const LocalServerModel> LocalServerModel::standard() {
    return standard(DediZivaroz::defaultDataDirectory(), processEnvironment());
}

std::shared_ptr<const LocalServerModel> LocalServerModel::standard(std::filesystem::path dataDirectory,
                                                                   Environment environment) {
    auto backend =
        std::make_shared<const HTTPGPUBackend>(HTTPGPUBackend::defaultURL(environment), kServerTimeout);
    return std::make_shared<const LocalServerModel>(std::move(backend), std::move(dataDirectory),
                                                    std::move(environment));
}

std::string LocalServerModel::id() const { return "local-model-server"; }

const std::string& LocalServerModel::offReason() {
    static const std::string text = "GPU ON 모드가 꺼져 있습니다";
    return text;
}

ModelAvailability LocalServerModel::availability() const {
    if (!GPUMode::isOn(dataDirectory_, environment_)) return {false, offReason()};
    return {true, "사용 가능"};
}

GenerateOptions LocalServerModel::options(std::string_view instructions) {
    return GenerateOptions("big", 2048, 0, 1, false, "local-" + hex64(TextFeatures::fnv1a(instructions)));
}

void LocalServerModel::prewarm(std::string_view instructions) const {
    try {
        if (!availability().available) return;
        // One token under the instructions alone loads the model and caches their prefix.
        GenerateOptions warm = options(instructions);
        warm.maxTokens = 1;
        backend_->generate({ChatMessage::system(std::string(instructions))}, warm);
    } catch (...) {
        // A server that is not up yet starts cold on the first real prompt.
    }
}

std::string LocalServerModel::respond(std::string_view instructions, std::string_view prompt) const {
    const ModelAvailability state = availability();
    if (!state.available) throw YeltoError::failed(modelUnavailableMessage(state.reason));
    return backend_->complete(
        {ChatMessage::system(std::string(instructions)), ChatMessage::user(std::string(prompt))},
        options(instructions));
}

std::string LocalServerModel::respond(std::string_view instructions, std::string_view prompt,
                                      const RespondOptions& settings) const {
    const ModelAvailability state = availability();
    if (!state.available) throw YeltoError::failed(modelUnavailableMessage(state.reason));
    GenerateOptions generation = options(instructions);
    generation.temperature = settings.temperature;
    generation.maxTokens = settings.maxTokens;
    return backend_->complete(
        {ChatMessage::system(std::string(instructions)), ChatMessage::user(std::string(prompt))}, generation);
}

std::string LocalServerModel::converse(std::string_view instructions, const std::vector<ChatMessage>& turns) const {
    const ModelAvailability state = availability();
    if (!state.available) throw YeltoError::failed(modelUnavailableMessage(state.reason));
    std::vector<ChatMessage> messages;
    messages.reserve(turns.size() + 1);
    messages.push_back(ChatMessage::system(std::string(instructions)));
    messages.insert(messages.end(), turns.begin(), turns.end());
    return backend_->complete(messages, options(instructions));
}

}  // namespace yelto
