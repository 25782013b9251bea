#include "gpu/http_gpu_backend.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "core/cancellation.h"
#include "core/error.h"
#include "core/utf8.h"
#include "gpu/http_exchange.h"
#include "l10n/l10n.h"

namespace yelto {

namespace {

constexpr std::string_view kFallbackURL = "http://127.0.0.1:8765";
constexpr std::chrono::milliseconds kTrainStatusTimeout{10'000};
constexpr std::chrono::milliseconds kHealthTimeout{3'000};
// A model server has no business sending more in one reply: texts (generate, see, train, rerank)
// stay far below the first, vectors of a batch below the second. Past it the exchange ends there,
// so a runaway server costs at most this much memory per call.
constexpr std::size_t kMaxTextReplyBytes = std::size_t{8} << 20;
constexpr std::size_t kMaxVectorReplyBytes = std::size_t{64} << 20;
constexpr std::size_t kErrorBodyBytes = 500;
constexpr std::size_t kMaxModelRequestsPerCall = 512;

using HTTPExchange::Reply;
using HTTPExchange::TransportFailure;

Reply exchange(const std::string& url, const std::string* body,
               std::chrono::duration<double, std::milli> limit, const std::atomic<bool>& cancelled,
               std::size_t maxReplyBytes = kMaxTextReplyBytes) {
    return HTTPExchange::send({.url = url,
                               .jsonBody = body,
                               .limit = limit,
                               .cancelled = &cancelled,
                               .maxReplyBytes = maxReplyBytes});
}

std::string endpointURL(const std::string& base, std::string_view path,
                        std::optional<std::string> query = {}) {
    return HTTPExchange::endpointURL(base, path, query);
}

std::string scrubbed(std::string text, std::string_view url) {
    return HTTPExchange::scrubbed(std::move(text), url);
}

// Request bodies are always valid UTF-8, as a JSON text must be.
JSONValue textValue(std::string_view text) {
    return utf8::isValid(text) ? JSONValue(text) : JSONValue(utf8::sanitize(text));
}

JSONValue textArray(const std::vector<std::string>& texts) {
    JSONValue::Array items;
    items.reserve(texts.size());
    for (const std::string& t : texts) items.push_back(textValue(t));
    return JSONValue(std::move(items));
}

// An integer digit for digit, past the 2^53 a double holds exactly.
JSONValue integer(std::int64_t n) { return *JSONValue::decimalNumber(std::to_string(n)); }

// A request body in the house JSON form; its numbers are all finite, so writing cannot fail.
std::string requestBody(const JSONValue& value) { return *writeJSON(value); }

[[noreturn]] void replyError(std::string_view endpoint, std::string_view detail) {
    throw GPUReplyError("GPU 엔진의 " + std::string(endpoint) +
                        " 답을 읽을 수 없습니다: " + std::string(detail));
}

JSONValue decode(std::string_view endpoint, const std::string& body) {
    JSONParseError error;
    auto value = parseJSON(body, &error);
    if (!value)
        replyError(endpoint,
                   "JSON이 아닙니다(" + error.message + ", " + std::to_string(error.offset) + "바이트).");
    return std::move(*value);
}

const JSONValue& member(std::string_view endpoint, const JSONValue& reply, std::string_view key,
                        JSONValue::Kind kind, std::string_view kindName) {
    const JSONValue* value = reply.get(key);
    if (!value) replyError(endpoint, "\"" + std::string(key) + "\"가 없습니다.");
    if (value->kind() != kind)
        replyError(endpoint, "\"" + std::string(key) + "\"는 " + std::string(kindName) + "여야 합니다.");
    return *value;
}

std::vector<std::string> stringArray(std::string_view endpoint, const JSONValue& reply,
                                     std::string_view key) {
    const JSONValue::Array& items =
        *member(endpoint, reply, key, JSONValue::Kind::Array, "배열").arrayValue();
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const JSONValue& item : items) {
        const std::string* text = item.stringValue();
        if (!text) replyError(endpoint, "\"" + std::string(key) + "\"의 항목은 문자열이어야 합니다.");
        out.push_back(*text);
    }
    return out;
}

double number(std::string_view endpoint, std::string_view key, const JSONValue& value) {
    const double* d = value.numberValue();
    if (!d) replyError(endpoint, "\"" + std::string(key) + "\"의 항목은 숫자여야 합니다.");
    return *d;
}

}  // namespace

HTTPGPUBackend::HTTPGPUBackend(std::string baseURL, double timeout)
    : baseURL_(std::move(baseURL)),
      timeout_(timeout),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

std::string HTTPGPUBackend::defaultURL(const Environment& environment) {
    if (const auto it = environment.find("YELTO_GPU_URL"); it != environment.end() && !it->second.empty()) {
        if (HTTPExchange::parses(it->second)) return it->second;
    }
    return std::string(kFallbackURL);
}

std::string HTTPGPUBackend::defaultURL() { return defaultURL(processEnvironment()); }

std::string HTTPGPUBackend::shownURL(std::string_view url) { return HTTPExchange::shownURL(url); }

void HTTPGPUBackend::cancel() const { cancelled_->store(true); }
bool HTTPGPUBackend::isCancelled() const { return cancelled_->load(); }

namespace {

// The POST routine of every endpoint but the two GETs: transport failures and statuses other
// than 200 become YeltoError::failed, the body is decoded as JSON.
JSONValue post(const std::string& baseURL, double timeout, const std::atomic<bool>& cancelled,
               std::string_view path, const std::string& body) {
    // A backstop for every tool: the ones that loop over the model keep budgets of their own
    // far below it and answer with what they did. Embeddings and ranking are cheap batches that
    // an index makes by the thousand, so only generations count.
    const bool generation = path == "generate" || path == "see";
    if (const CancellationToken* call = CancellationToken::current();
        generation && call && call->countModelRequest() > kMaxModelRequestsPerCall)
        throw YeltoError::failed("한 번의 호출이 모델 요청 한도(" + std::to_string(kMaxModelRequestsPerCall) +
                                 "회)를 넘었습니다.");
    const std::size_t maxReplyBytes = path == "embed" ? kMaxVectorReplyBytes : kMaxTextReplyBytes;
    Reply reply;
    try {
        reply = exchange(endpointURL(baseURL, path), &body, std::chrono::duration<double>(timeout), cancelled,
                         maxReplyBytes);
    } catch (const HTTPExchange::ReplyTooLarge&) {
        // The server was reached and answered: saying it could not be reached would mislead.
        replyError(path, "최대 " + std::to_string(maxReplyBytes >> 20) + "MiB를 넘습니다.");
    } catch (const HTTPExchange::TransportCancelled&) {
        throw YeltoError::failed(HTTPExchange::kCancelledText);
    } catch (const TransportFailure& failure) {
        throw YeltoError::failed("GPU 엔진에 닿지 못했습니다(" + HTTPGPUBackend::shownURL(baseURL) +
                                 "). `yelto gpu start`로 켜세요. " + scrubbed(failure.what(), baseURL));
    }
    if (reply.status != 200)
        throw YeltoError::failed("GPU 엔진 오류 " + std::to_string(reply.status) + ": " +
                                 utf8::sanitize(std::string_view(reply.body).substr(0, kErrorBodyBytes)));
    return decode(path, reply.body);
}

JSONValue get(const std::string& baseURL, const std::atomic<bool>& cancelled, std::string_view path,
              std::optional<std::string> query, std::chrono::milliseconds limit) {
    try {
        const Reply reply = exchange(endpointURL(baseURL, path, std::move(query)), nullptr, limit, cancelled);
        return decode(path, reply.body);
    } catch (const TransportFailure& failure) {
        throw GPUTransportError(scrubbed(failure.what(), baseURL));
    }
}

}  // namespace

std::vector<std::string> HTTPGPUBackend::generate(const std::vector<ChatMessage>& messages,
                                                  const GenerateOptions& options) const {
    JSONValue::Array turns;
    turns.reserve(messages.size());
    for (const ChatMessage& message : messages)
        turns.push_back(
            JSONValue::object({{"role", textValue(message.role)}, {"content", textValue(message.content)}}));
    // Fails before anything is sent when the temperature is not a finite number.
    const JSONValue settings = *parseJSON(options.jsonText(), nullptr, {.exactNumbers = true});
    const std::string request =
        requestBody(JSONValue::object({{"messages", JSONValue(std::move(turns))}, {"options", settings}}));
    return stringArray("generate", post(baseURL_, timeout_, *cancelled_, "generate", request), "texts");
}

std::string HTTPGPUBackend::see(const std::vector<std::filesystem::path>& images, std::string_view prompt,
                                std::int64_t maxTokens) const {
    JSONValue::Array paths;
    paths.reserve(images.size());
    for (const std::filesystem::path& image : images) paths.push_back(textValue(image.string()));
    const std::string request = requestBody(JSONValue::object({{"images", JSONValue(std::move(paths))},
                                                               {"prompt", textValue(prompt)},
                                                               {"max_tokens", integer(maxTokens)}}));
    const JSONValue reply = post(baseURL_, timeout_, *cancelled_, "see", request);
    return *member("see", reply, "text", JSONValue::Kind::String, "문자열").stringValue();
}

std::vector<std::vector<float>> HTTPGPUBackend::embed(const std::vector<std::string>& texts) const {
    if (texts.empty()) return {};
    const std::string request = requestBody(JSONValue::object({{"texts", textArray(texts)}}));
    const JSONValue reply = post(baseURL_, timeout_, *cancelled_, "embed", request);
    const JSONValue::Array& rows =
        *member("embed", reply, "vectors", JSONValue::Kind::Array, "배열").arrayValue();
    std::vector<std::vector<float>> vectors;
    vectors.reserve(rows.size());
    for (const JSONValue& row : rows) {
        const JSONValue::Array* items = row.arrayValue();
        if (!items) replyError("embed", "\"vectors\"의 항목은 숫자 배열이어야 합니다.");
        std::vector<float> vector;
        vector.reserve(items->size());
        for (const JSONValue& item : *items) {
            const double d = number("embed", "vectors", item);
            if (std::fabs(d) > std::numeric_limits<float>::max())
                replyError("embed", "\"vectors\"의 숫자가 32비트 실수의 범위를 넘습니다.");
            vector.push_back(static_cast<float>(d));
        }
        vectors.push_back(std::move(vector));
    }
    return vectors;
}

std::vector<double> HTTPGPUBackend::rerank(std::string_view query,
                                           const std::vector<std::string>& documents) const {
    if (documents.empty()) return {};
    const std::string request =
        requestBody(JSONValue::object({{"query", textValue(query)}, {"documents", textArray(documents)}}));
    const JSONValue reply = post(baseURL_, timeout_, *cancelled_, "rerank", request);
    const JSONValue::Array& items =
        *member("rerank", reply, "scores", JSONValue::Kind::Array, "배열").arrayValue();
    std::vector<double> scores;
    scores.reserve(items.size());
    for (const JSONValue& item : items) scores.push_back(number("rerank", "scores", item));
    return scores;
}

JSONValue HTTPGPUBackend::train(std::string_view name, const std::filesystem::path& dataDirectory,
                                std::string_view base, std::int64_t iterations) const {
    if (iterations < 1) throw YeltoError::usage("iters는 1 이상이어야 합니다.");
    const std::string request =
        requestBody(JSONValue::object({{"name", textValue(name)},
                                       {"data_dir", textValue(dataDirectory.string())},
                                       {"base", textValue(base)},
                                       {"iters", integer(iterations)}}));
    return post(baseURL_, timeout_, *cancelled_, "train", request);
}

JSONValue HTTPGPUBackend::trainStatus(std::string_view name) const {
    std::string query;
    try {
        query = "name=" + HTTPExchange::escaped(name);
    } catch (const TransportFailure& failure) {
        throw GPUTransportError(failure.what());
    }
    return get(baseURL_, *cancelled_, "train/status", std::move(query), kTrainStatusTimeout);
}

std::string HTTPGPUBackend::health() const {
    const JSONValue reply = get(baseURL_, *cancelled_, "health", std::nullopt, kHealthTimeout);
    const std::vector<std::string> loaded = stringArray("health", reply, "loaded");
    std::string models;
    for (const std::string& alias : loaded) {
        if (!models.empty()) models += ", ";
        models += alias;
    }
    if (loaded.empty()) models = L10n::t("gpu.health.none", "none");
    return L10n::t("gpu.health", {shownURL(baseURL_), models});
}

std::optional<std::string> HTTPGPUBackend::probeHealth(const std::string& baseURL, std::chrono::milliseconds limit,
                                                       std::size_t maxBytes) {
    const std::atomic<bool> never{false};
    try {
        const Reply reply = exchange(endpointURL(baseURL, "health", std::nullopt), nullptr, limit, never);
        return utf8::sanitize(std::string_view(reply.body).substr(0, maxBytes));
    } catch (const TransportFailure&) {
        return std::nullopt;
    }
}

std::vector<std::vector<float>> GPUEmbedder::embed(const std::vector<std::string>& texts) const {
    std::vector<std::vector<float>> vectors = backend_->embed(texts);
    for (std::vector<float>& v : vectors) {
        float sum = 0;
        for (const float x : v) sum += x * x;
        if (sum > 0) {
            const float length = std::sqrt(sum);
            for (float& x : v) x /= length;
        }
    }
    return vectors;
}

}  // namespace yelto
