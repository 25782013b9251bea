#include "code/completion_backends.h"

#include <chrono>
#include <utility>

#include "code/completion_context.h"
#include "core/error.h"
#include "core/output.h"
#include "core/utf8.h"
#include "gpu/http_exchange.h"
#include "model/on_device_model.h"

namespace yelto {

namespace {

constexpr std::string_view kDefaultURL = "http://127.0.0.1:11434";
constexpr std::string_view kDefaultModel = "qwen2.5-coder:1.5b";
constexpr double kTemperature = 0.2;
constexpr std::chrono::seconds kTimeout{30};
// A completion of at most 1024 tokens is a few kilobytes; a reply far past that is not one.
constexpr std::size_t kMaxReplyBytes = std::size_t{16} << 20;
constexpr std::size_t kErrorBodyBytes = 200;
constexpr std::size_t kPromptPrefixCharacters = 3000;
constexpr std::size_t kPromptSuffixCharacters = 1000;

[[noreturn]] void serverError(std::string_view detail) {
    throw YeltoError::failed("자동완성 서버 오류: " + std::string(detail));
}

// A JSON value as the error message shows it: its kind and, in parentheses, its payload.
std::string diagnostic(const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::Bool:
            return std::string("bool(") + (*value.boolValue() ? "true" : "false") + ")";
        case JSONValue::Kind::Number:
            return "number(" + Output::decimal(*value.numberValue()) + ")";
        case JSONValue::Kind::String: {
            std::string out = "string(";
            appendJSONString(out, *value.stringValue());
            return out + ")";
        }
        case JSONValue::Kind::Array:
            return "array(" + writeJSON(value).value_or("[]") + ")";
        case JSONValue::Kind::Object:
            return "object(" + writeJSON(value).value_or("{}") + ")";
        case JSONValue::Kind::Null:
            break;
    }
    return "null";
}

JSONValue stopArray(const std::vector<std::string>& stop) {
    JSONValue::Array items;
    items.reserve(stop.size());
    for (const std::string& s : stop) items.emplace_back(s);
    return JSONValue(std::move(items));
}

bool isLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

}  // namespace

HTTPCompletionBackend::HTTPCompletionBackend(Kind kind, std::string baseURL, std::string model)
    : kind_(kind), baseURL_(std::move(baseURL)), model_(std::move(model)) {}

HTTPCompletionBackend HTTPCompletionBackend::fromEnvironment(const Environment& environment) {
    const auto url = environment.find("YELTO_FIM_URL");
    const auto model = environment.find("YELTO_FIM_MODEL");
    const auto kind = environment.find("YELTO_FIM_KIND");
    Kind chosen;
    if (kind != environment.end() && kind->second == "ollama")
        chosen = Kind::ollama;
    else if (kind != environment.end() && kind->second == "openai")
        chosen = Kind::openai;
    else
        chosen = url == environment.end() || url->second.find("11434") != std::string::npos ? Kind::ollama
                                                                                            : Kind::openai;
    // A value that is no URL is kept: the host check refuses it with its own message.
    return HTTPCompletionBackend(chosen, url != environment.end() ? url->second : std::string(kDefaultURL),
                                 model != environment.end() ? model->second : std::string(kDefaultModel));
}

std::string_view HTTPCompletionBackend::kindName(Kind kind) {
    return kind == Kind::ollama ? "ollama" : "openai";
}

std::string HTTPCompletionBackend::id() const { return std::string(kindName(kind_)) + ":" + model_; }

HTTPCompletionBackend::Request HTTPCompletionBackend::requestBody(
    std::string_view prefix, std::string_view suffix, std::int64_t maxTokens,
    const std::vector<std::string>& stop) const {
    // Request bodies are JSON text, so they carry valid UTF-8 only.
    const std::string prompt = utf8::sanitize(prefix);
    const std::string after = utf8::sanitize(suffix);
    if (kind_ == Kind::openai)
        return {"/v1/completions", JSONValue::object({{"model", model_},
                                                      {"prompt", prompt},
                                                      {"suffix", after},
                                                      {"max_tokens", maxTokens},
                                                      {"temperature", kTemperature},
                                                      {"stop", stopArray(stop)}})};
    return {"/api/generate",
            JSONValue::object({{"model", model_},
                               {"prompt", prompt},
                               {"suffix", after},
                               {"stream", false},
                               {"options", JSONValue::object({{"num_predict", maxTokens},
                                                              {"temperature", kTemperature},
                                                              {"stop", stopArray(stop)}})}})};
}

std::string HTTPCompletionBackend::parse(std::string_view body, Kind kind) {
    JSONParseError error;
    const auto value = parseJSON(body, &error);
    if (!value)
        throw YeltoError::failed("자동완성 서버의 답을 읽을 수 없습니다: JSON이 아닙니다(" + error.message +
                                 ", " + std::to_string(error.offset) + "바이트).");
    if (!value->isObject()) serverError("알 수 없는 응답");
    if (kind == Kind::openai) {
        if (const JSONValue* choices = value->get("choices"); choices && choices->arrayValue()) {
            const JSONValue::Array& items = *choices->arrayValue();
            if (!items.empty())
                if (const JSONValue* text = items.front().get("text"); text && text->stringValue())
                    return *text->stringValue();
        }
    } else if (const JSONValue* response = value->get("response"); response && response->stringValue()) {
        return *response->stringValue();
    }
    if (const JSONValue* failure = value->get("error")) serverError(diagnostic(*failure));
    serverError("알 수 없는 응답");
}

std::string HTTPCompletionBackend::complete(std::string_view prefix, std::string_view suffix,
                                            std::int64_t maxTokens,
                                            const std::vector<std::string>& stop) const {
    // The parsed host decides, so user information ("127.0.0.1@elsewhere") cannot pass for it.
    const std::optional<std::string> host = HTTPExchange::host(baseURL_);
    if (!host || !isLoopbackHost(*host))
        throw YeltoError::usage("자동완성 서버는 이 컴퓨터(127.0.0.1)만 씁니다: " +
                                HTTPExchange::shownURL(baseURL_));

    const Request request = requestBody(prefix, suffix, maxTokens, stop);
    const std::string body = writeJSON(request.body).value_or("{}");
    HTTPExchange::Reply reply;
    try {
        const std::string url = HTTPExchange::endpointURL(baseURL_, std::string_view(request.path).substr(1));
        reply = HTTPExchange::send(
            {.url = url, .jsonBody = &body, .limit = kTimeout, .maxReplyBytes = kMaxReplyBytes});
    } catch (const HTTPExchange::TransportCancelled&) {
        throw YeltoError::failed(HTTPExchange::kCancelledText);
    } catch (const HTTPExchange::TransportFailure& failure) {
        throw YeltoError::failed("자동완성 서버에 닿지 못했습니다(" + HTTPExchange::shownURL(baseURL_) +
                                 "): " + HTTPExchange::scrubbed(failure.what(), baseURL_));
    }
    if (reply.status > 399)
        throw YeltoError::failed("자동완성 서버 " + std::to_string(reply.status) + ": " +
                                 utf8::sanitize(std::string_view(reply.body).substr(0, kErrorBodyBytes)));
    return parse(reply.body, kind_);
}

FallbackBackend::FallbackBackend(std::vector<std::shared_ptr<const CompletionBackend>> backends)
    : backends_(std::move(backends)) {}

std::string FallbackBackend::id() const {
    std::string out;
    for (std::size_t i = 0; i < backends_.size(); ++i) {
        if (i) out += '>';
        out += backends_[i]->id();
    }
    return out;
}

std::string FallbackBackend::complete(std::string_view prefix, std::string_view suffix,
                                      std::int64_t maxTokens, const std::vector<std::string>& stop) const {
    if (backends_.empty()) throw YeltoError::failed("자동완성 백엔드가 없습니다.");
    for (std::size_t i = 0; i + 1 < backends_.size(); ++i) {
        try {
            return backends_[i]->complete(prefix, suffix, maxTokens, stop);
        } catch (const std::exception&) {
            // Any failure hands over to the next backend; only the last one's error is shown.
        }
    }
    return backends_.back()->complete(prefix, suffix, maxTokens, stop);
}

LocalFIMBackend::LocalFIMBackend(std::shared_ptr<const OnDeviceModel> model) : model_(std::move(model)) {}

const std::string& LocalFIMBackend::instructions() {
    static const std::string text =
        "너는 코드 자동완성기다. <앞>과 <뒤> 사이에 들어갈 코드만 출력한다.\n"
        "설명, 마크다운, <앞>·<뒤>에 이미 있는 코드는 쓰지 않는다.";
    return text;
}

std::string LocalFIMBackend::prompt(std::string_view prefix, std::string_view suffix) {
    std::string out = "<앞>\n";
    out += CodeComplete::lastCharacters(prefix, kPromptPrefixCharacters);
    out += "\n</앞>\n<뒤>\n";
    out += CodeComplete::firstCharacters(suffix, kPromptSuffixCharacters);
    out += "\n</뒤>";
    return out;
}

std::string LocalFIMBackend::id() const { return "local-on-device"; }

std::string LocalFIMBackend::complete(std::string_view prefix, std::string_view suffix,
                                      std::int64_t maxTokens, const std::vector<std::string>&) const {
    if (!model_) throw YeltoError::failed(modelUnavailableMessage("로컬 모델이 없습니다"));
    const ModelAvailability state = model_->availability();
    if (!state.available) throw YeltoError::failed(modelUnavailableMessage(state.reason));
    return model_->respond(instructions(), prompt(prefix, suffix), {kTemperature, maxTokens});
}

}  // namespace yelto
