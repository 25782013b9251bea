#include "gpu/http_gpu_backend.h"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "core/cancellation.h"
#include "core/error.h"
#include "core/utf8.h"
#include "l10n/l10n.h"

namespace yelto {

namespace {

constexpr std::string_view kFallbackURL = "http://127.0.0.1:8765";
constexpr std::chrono::milliseconds kTrainStatusTimeout{10'000};
constexpr std::chrono::milliseconds kHealthTimeout{3'000};
// A model server has no business sending more; past it the exchange is a transport failure.
constexpr std::size_t kMaxReplyBytes = std::size_t{256} << 20;
constexpr std::size_t kErrorBodyBytes = 500;
constexpr std::string_view kLoopbackHosts = "127.0.0.1,localhost,::1";

// An exchange that did not complete; the description is the transport's.
struct TransportFailure {
    std::string description;
};

struct Reply {
    long status = 0;
    std::string body;
};

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle per thread: reset before each exchange, it keeps its connection cache, so
// calls on one thread reuse their connection to the server.
class ThreadHandle {
public:
    ThreadHandle() {
        initialiseCurl();
        handle_ = curl_easy_init();
    }
    ~ThreadHandle() {
        if (handle_) curl_easy_cleanup(handle_);
    }
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    CURL* get() const { return handle_; }

private:
    CURL* handle_ = nullptr;
};

CURL* threadHandle() {
    thread_local ThreadHandle handle;
    if (!handle.get()) throw TransportFailure{"libcurl could not make a handle"};
    return handle.get();
}

class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    void add(const char* header) {
        curl_slist* next = curl_slist_append(list_, header);
        if (!next) throw TransportFailure{"out of memory"};
        list_ = next;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

class URLHandle {
public:
    URLHandle() : url_(curl_url()) {
        if (!url_) throw TransportFailure{"out of memory"};
    }
    ~URLHandle() { curl_url_cleanup(url_); }
    URLHandle(const URLHandle&) = delete;
    URLHandle& operator=(const URLHandle&) = delete;
    CURLU* get() const { return url_; }

private:
    CURLU* url_;
};

std::string takeCurlString(char* text) {
    std::string out = text ? text : "";
    curl_free(text);
    return out;
}

// The base URL with the endpoint path appended as one path component (a trailing "/" on the
// base is not doubled) and, when given, the query replaced.
std::string endpointURL(const std::string& base, std::string_view path,
                        std::optional<std::string> query = {}) {
    URLHandle url;
    // Any scheme is parsed here so that the transfer refuses it with the usual message.
    if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME))
        throw TransportFailure{curl_url_strerror(rc)};
    char* raw = nullptr;
    std::string current;
    if (curl_url_get(url.get(), CURLUPART_PATH, &raw, 0) == CURLUE_OK) current = takeCurlString(raw);
    if (current.empty() || current.back() != '/') current += '/';
    current += path;
    if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_PATH, current.c_str(), 0))
        throw TransportFailure{curl_url_strerror(rc)};
    if (query) {
        if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_QUERY, query->c_str(), 0))
            throw TransportFailure{curl_url_strerror(rc)};
    }
    raw = nullptr;
    if (const CURLUcode rc = curl_url_get(url.get(), CURLUPART_URL, &raw, 0))
        throw TransportFailure{curl_url_strerror(rc)};
    return takeCurlString(raw);
}

// Loopback hosts are always reached directly; the user's own no_proxy list is kept beside them,
// since setting the option replaces what libcurl would read from the environment.
const std::string& noProxyList() {
    static const std::string list = [] {
        std::string out(kLoopbackHosts);
        for (const char* name : {"no_proxy", "NO_PROXY"})
            if (const char* extra = std::getenv(name); extra && *extra) {
                out += ',';
                out += extra;
                break;
            }
        return out;
    }();
    return list;
}

struct Transfer {
    std::string body;
    bool tooLarge = false;
    const std::atomic<bool>* cancelled = nullptr;  // the backend's own switch
    const CancellationToken* call = nullptr;       // the tool call this exchange works for

    bool stopped() const {
        return cancelled->load(std::memory_order_relaxed) || (call && call->isCancelled());
    }
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > kMaxReplyBytes) {
        transfer->tooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// libcurl calls this at least once a second, also while it waits for a reply.
int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const Transfer*>(user)->stopped() ? 1 : 0;
}

long clampMilliseconds(std::chrono::duration<double, std::milli> limit) {
    // Every exchange is bounded: a zero, negative or non-finite limit still ends the call.
    const double ms = limit.count();
    if (!(ms >= 1)) return 1;
    constexpr double kMax = static_cast<double>(std::numeric_limits<long>::max() / 2);
    return ms > kMax ? static_cast<long>(kMax) : static_cast<long>(std::ceil(ms));
}

// One HTTP exchange on this thread's handle. POST when a body is given (as JSON), GET otherwise.
// Ends as cancelled when the backend's switch or the current tool call's token is thrown.
Reply exchange(const std::string& url, const std::string* body,
               std::chrono::duration<double, std::milli> limit, const std::atomic<bool>& cancelled) {
    Transfer transfer;
    transfer.cancelled = &cancelled;
    transfer.call = CancellationToken::current();
    if (transfer.stopped()) throw TransportFailure{"cancelled"};
    CURL* curl = threadHandle();
    curl_easy_reset(curl);

    char errorText[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    const long timeoutMs = clampMilliseconds(limit);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxyList().c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, 30'000L));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "yelto");
    if (body) {
        headers.add("Content-Type: application/json");
        headers.add("Expect:");  // no 100-continue round trip for larger bodies
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode rc = curl_easy_perform(curl);
    // The handle must not point at this frame's buffers once the call returns.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (rc != CURLE_OK) {
        if (transfer.stopped()) throw TransportFailure{"cancelled"};
        if (transfer.tooLarge)
            throw TransportFailure{"the reply is larger than " + std::to_string(kMaxReplyBytes >> 20) +
                                   " MiB"};
        throw TransportFailure{errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc))};
    }
    Reply reply;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(transfer.body);
    return reply;
}

// Removes the user information of the URL wherever the description repeats it.
std::string scrubbed(std::string text, std::string_view url) {
    const std::string shown = HTTPGPUBackend::shownURL(url);
    if (shown == url) return text;
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t at = url.find('@', start);
    if (at == std::string_view::npos) return text;
    const std::string userInfo(url.substr(start, at + 1 - start));
    for (std::size_t pos; (pos = text.find(userInfo)) != std::string::npos;) text.erase(pos, userInfo.size());
    return text;
}

void appendText(std::string& out, std::string_view text) {
    // Request bodies are always valid UTF-8, as a JSON text must be.
    if (utf8::isValid(text))
        appendJSONString(out, text);
    else
        appendJSONString(out, utf8::sanitize(text));
}

void appendTexts(std::string& out, const std::vector<std::string>& texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ',';
        appendText(out, texts[i]);
    }
    out += ']';
}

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
        URLHandle url;
        if (curl_url_set(url.get(), CURLUPART_URL, it->second.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK)
            return it->second;
    }
    return std::string(kFallbackURL);
}

std::string HTTPGPUBackend::defaultURL() { return defaultURL(processEnvironment()); }

std::string HTTPGPUBackend::shownURL(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const std::size_t start = scheme + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string_view::npos || at < start) return std::string(url);
    std::string out(url.substr(0, start));
    out += url.substr(at + 1);
    return out;
}

void HTTPGPUBackend::cancel() const { cancelled_->store(true); }
bool HTTPGPUBackend::isCancelled() const { return cancelled_->load(); }

namespace {

// The POST routine of every endpoint but the two GETs: transport failures and statuses other
// than 200 become YeltoError::failed, the body is decoded as JSON.
JSONValue post(const std::string& baseURL, double timeout, const std::atomic<bool>& cancelled,
               std::string_view path, const std::string& body) {
    Reply reply;
    try {
        reply =
            exchange(endpointURL(baseURL, path), &body, std::chrono::duration<double>(timeout), cancelled);
    } catch (const TransportFailure& failure) {
        throw YeltoError::failed("GPU 엔진에 닿지 못했습니다(" + HTTPGPUBackend::shownURL(baseURL) +
                                 "). `yelto gpu start`로 켜세요. " + scrubbed(failure.description, baseURL));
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
        throw GPUTransportError(scrubbed(failure.description, baseURL));
    }
}

}  // namespace

std::vector<std::string> HTTPGPUBackend::generate(const std::vector<ChatMessage>& messages,
                                                  const GenerateOptions& options) const {
    std::string body = "{\"messages\":[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i) body += ',';
        body += "{\"role\":";
        appendText(body, messages[i].role);
        body += ",\"content\":";
        appendText(body, messages[i].content);
        body += '}';
    }
    // Fails before anything is sent when the temperature is not a finite number.
    body += "],\"options\":" + options.jsonText() + '}';
    return stringArray("generate", post(baseURL_, timeout_, *cancelled_, "generate", body), "texts");
}

std::string HTTPGPUBackend::see(const std::vector<std::filesystem::path>& images, std::string_view prompt,
                                std::int64_t maxTokens) const {
    std::string body = "{\"images\":[";
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (i) body += ',';
        appendText(body, images[i].string());
    }
    body += "],\"prompt\":";
    appendText(body, prompt);
    body += ",\"max_tokens\":" + std::to_string(maxTokens) + '}';
    const JSONValue reply = post(baseURL_, timeout_, *cancelled_, "see", body);
    return *member("see", reply, "text", JSONValue::Kind::String, "문자열").stringValue();
}

std::vector<std::vector<float>> HTTPGPUBackend::embed(const std::vector<std::string>& texts) const {
    if (texts.empty()) return {};
    std::string body = "{\"texts\":";
    appendTexts(body, texts);
    body += '}';
    const JSONValue reply = post(baseURL_, timeout_, *cancelled_, "embed", body);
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
    std::string body = "{\"query\":";
    appendText(body, query);
    body += ",\"documents\":";
    appendTexts(body, documents);
    body += '}';
    const JSONValue reply = post(baseURL_, timeout_, *cancelled_, "rerank", body);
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
    std::string body = "{\"name\":";
    appendText(body, name);
    body += ",\"data_dir\":";
    appendText(body, dataDirectory.string());
    body += ",\"base\":";
    appendText(body, base);
    body += ",\"iters\":" + std::to_string(iterations) + '}';
    return post(baseURL_, timeout_, *cancelled_, "train", body);
}

JSONValue HTTPGPUBackend::trainStatus(std::string_view name) const {
    char* escaped = curl_easy_escape(nullptr, name.data(), static_cast<int>(name.size()));
    if (!escaped) throw GPUTransportError("out of memory");
    std::string query = "name=" + takeCurlString(escaped);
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
