#include "gpu/http_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

#include "core/cancellation.h"

namespace yelto::HTTPExchange {

namespace {

constexpr std::string_view kLoopbackHosts = "127.0.0.1,localhost,::1";
constexpr long kConnectLimitMs = 30'000;

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle per thread: reset before each exchange, it keeps its connection cache.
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
    if (!handle.get()) throw TransportFailure("libcurl could not make a handle");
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
        if (!next) throw TransportFailure("out of memory");
        list_ = next;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

class URLHandle {
public:
    URLHandle() : url_(curl_url()) {
        if (!url_) throw TransportFailure("out of memory");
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
    std::size_t maxBytes = 0;
    const std::atomic<bool>* cancelled = nullptr;  // the caller's own switch
    const CancellationToken* call = nullptr;       // the tool call this exchange works for

    bool stopped() const {
        return (cancelled && cancelled->load(std::memory_order_relaxed)) || (call && call->isCancelled());
    }
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->maxBytes) {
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

std::string sizeText(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The settings every exchange shares: http and https only, redirects never followed, loopback
// never through a proxy, no signals, no .netrc, bounded in time, libcurl's own error text.
void applySharedOptions(CURL* curl, long timeoutMs, char* errorText) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxyList().c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, kConnectLimitMs));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
}

}  // namespace

Reply send(const Request& request) {
    Transfer transfer;
    transfer.cancelled = request.cancelled;
    transfer.call = CancellationToken::current();
    transfer.maxBytes = request.maxReplyBytes;
    if (transfer.stopped()) throw TransportCancelled();
    CURL* curl = threadHandle();
    curl_easy_reset(curl);

    char errorText[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    const long timeoutMs = clampMilliseconds(request.limit);

    if (request.parsed) curl_easy_setopt(curl, CURLOPT_CURLU, static_cast<CURLU*>(request.parsed->handle()));
    else curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    applySharedOptions(curl, timeoutMs, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "yelto");
    if (request.idleLimit.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idleLimit.count()));
    }
    std::string cookieHeader;
    if (!request.cookie.empty()) {
        if (request.cookie.find_first_of("\r\n", 0) != std::string::npos || request.cookie.find('\0') != std::string::npos)
            throw TransportFailure("a cookie header holds a line break");
        cookieHeader = "Cookie: " + request.cookie;
        headers.add(cookieHeader.c_str());
    }
    if (request.jsonBody) {
        headers.add("Content-Type: application/json");
        headers.add("Expect:");  // no 100-continue round trip for larger bodies
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.jsonBody->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.jsonBody->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode rc = curl_easy_perform(curl);
    // The handle must not point at this frame's buffers once the call returns.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (request.parsed) curl_easy_setopt(curl, CURLOPT_CURLU, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    if (rc != CURLE_OK) {
        if (transfer.stopped()) throw TransportCancelled();
        if (transfer.tooLarge)
            throw ReplyTooLarge("the reply is larger than " + sizeText(request.maxReplyBytes));
        throw TransportFailure(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc)));
    }
    Reply reply;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(transfer.body);
    return reply;
}

std::optional<ParsedURL> ParsedURL::parse(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    CURLU* url = curl_url();
    if (!url) return std::nullopt;
    const std::string copy(text);
    if (curl_url_set(url, CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        curl_url_cleanup(url);
        return std::nullopt;
    }
    return ParsedURL(url);
}

ParsedURL::~ParsedURL() {
    if (url_) curl_url_cleanup(static_cast<CURLU*>(url_));
}

ParsedURL::ParsedURL(ParsedURL&& other) noexcept : url_(other.url_) { other.url_ = nullptr; }

ParsedURL& ParsedURL::operator=(ParsedURL&& other) noexcept {
    if (this != &other) {
        if (url_) curl_url_cleanup(static_cast<CURLU*>(url_));
        url_ = other.url_;
        other.url_ = nullptr;
    }
    return *this;
}

namespace {

std::optional<std::string> urlPart(void* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(static_cast<CURLU*>(url), part, &raw, 0) != CURLUE_OK) return std::nullopt;
    return takeCurlString(raw);
}

}  // namespace

std::optional<std::string> ParsedURL::query() const { return urlPart(url_, CURLUPART_QUERY); }

std::optional<std::string> ParsedURL::fragment() const { return urlPart(url_, CURLUPART_FRAGMENT); }

std::string ParsedURL::scheme() const {
    std::string out = urlPart(url_, CURLUPART_SCHEME).value_or("");
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> ParsedURL::host() const {
    std::optional<std::string> out = urlPart(url_, CURLUPART_HOST);
    if (out && out->empty()) return std::nullopt;
    return out;
}

bool ParsedURL::hasUserInfo() const {
    return urlPart(url_, CURLUPART_USER).has_value() || urlPart(url_, CURLUPART_PASSWORD).has_value();
}

struct MultiExchange::State {
    struct Slot {
        CURL* easy = nullptr;
        std::size_t index = 0;
        SlotRequest request;
        HeaderList* headers = nullptr;
        std::string body;
        bool truncated = false;
        char errorText[CURL_ERROR_SIZE] = {};
        std::chrono::steady_clock::time_point started{};
        bool busy = false;
        CURLcode refused = CURLE_OK;  // an exchange libcurl would not start
    };

    CURLM* multi = nullptr;
    std::map<std::size_t, std::unique_ptr<Slot>> slots;
    std::vector<std::size_t> refused;

    static std::size_t keep(char* data, std::size_t size, std::size_t count, void* user) {
        auto* slot = static_cast<Slot*>(user);
        const std::size_t bytes = size * count;
        const std::size_t room = slot->request.keepBytes - std::min(slot->request.keepBytes, slot->body.size());
        if (bytes > room) slot->truncated = true;
        slot->body.append(data, std::min(bytes, room));
        return bytes;  // the rest is read and dropped
    }

    void release(Slot& slot) {
        if (slot.busy) curl_multi_remove_handle(multi, slot.easy);
        slot.busy = false;
        delete slot.headers;
        slot.headers = nullptr;
    }
};

MultiExchange::MultiExchange(std::size_t slots) : state_(std::make_unique<State>()) {
    initialiseCurl();
    state_->multi = curl_multi_init();
    if (!state_->multi) throw TransportFailure("libcurl could not make a handle");
    curl_multi_setopt(state_->multi, CURLMOPT_MAXCONNECTS, static_cast<long>(std::max<std::size_t>(slots, 1)));
}

MultiExchange::~MultiExchange() {
    for (auto& entry : state_->slots) {
        state_->release(*entry.second);
        curl_easy_cleanup(entry.second->easy);
    }
    curl_multi_cleanup(state_->multi);
}

void MultiExchange::start(std::size_t index, SlotRequest request) {
    std::unique_ptr<State::Slot>& owned = state_->slots[index];
    if (!owned) {
        owned = std::make_unique<State::Slot>();
        owned->index = index;
        owned->easy = curl_easy_init();
        if (!owned->easy) {
            state_->slots.erase(index);
            throw TransportFailure("libcurl could not make a handle");
        }
    }
    State::Slot& slot = *owned;
    state_->release(slot);
    CURL* curl = slot.easy;
    curl_easy_reset(curl);  // keeps the connection it holds
    slot.request = std::move(request);
    slot.body.clear();
    slot.truncated = false;
    slot.errorText[0] = '\0';
    slot.refused = CURLE_OK;

    applySharedOptions(curl, clampMilliseconds(slot.request.limit), slot.errorText);
    curl_easy_setopt(curl, CURLOPT_URL, slot.request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, State::keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &slot);
    curl_easy_setopt(curl, CURLOPT_PRIVATE, &slot);
    // A custom HEAD would wait for a body that never comes; a HEAD carries no body either, so
    // it gets neither the body nor its Content-Type.
    const bool head = slot.request.method == "HEAD";
    if (head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, slot.request.method.c_str());
    slot.headers = new HeaderList;
    if (slot.request.jsonBody && !head) {
        slot.headers->add("Content-Type: application/json");
        slot.headers->add("Expect:");  // libcurl would wait for 100-continue above 1 MiB
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, slot.request.jsonBody->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(slot.request.jsonBody->size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, slot.headers->get());
    }
    slot.started = std::chrono::steady_clock::now();
    if (curl_multi_add_handle(state_->multi, curl) != CURLM_OK) {
        slot.refused = CURLE_FAILED_INIT;
        state_->refused.push_back(index);
        return;
    }
    slot.busy = true;
}

void MultiExchange::wait(std::chrono::milliseconds limit, std::vector<SlotReply>& done) {
    const auto collect = [&]() {
        for (const std::size_t index : state_->refused) {
            SlotReply reply;
            reply.slot = index;
            reply.failure = curl_easy_strerror(state_->slots.at(index)->refused);
            reply.started = reply.ended = std::chrono::steady_clock::now();
            done.push_back(std::move(reply));
        }
        const bool any = !state_->refused.empty();
        state_->refused.clear();
        int running = 0;
        curl_multi_perform(state_->multi, &running);
        int queued = 0;
        bool finished = any;
        while (CURLMsg* message = curl_multi_info_read(state_->multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            const auto ended = std::chrono::steady_clock::now();
            State::Slot* slot = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
            if (!slot) continue;
            const CURLcode rc = message->data.result;
            SlotReply reply;
            reply.slot = slot->index;
            reply.started = slot->started;
            reply.ended = ended;
            if (rc == CURLE_OK) {
                reply.completed = true;
                curl_easy_getinfo(slot->easy, CURLINFO_RESPONSE_CODE, &reply.status);
                reply.body = std::move(slot->body);
                reply.truncated = slot->truncated;
            } else {
                reply.failure = slot->errorText[0] ? std::string(slot->errorText) : std::string(curl_easy_strerror(rc));
            }
            state_->release(*slot);
            done.push_back(std::move(reply));
            finished = true;
        }
        return finished;
    };
    if (collect()) return;
    int events = 0;
    curl_multi_poll(state_->multi, nullptr, 0, static_cast<int>(std::max<std::int64_t>(limit.count(), 0)), &events);
    collect();
}

std::string endpointURL(const std::string& base, std::string_view path,
                        const std::optional<std::string>& query) {
    URLHandle url;
    // Any scheme is parsed here so that the transfer refuses it with the usual message.
    if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME))
        throw TransportFailure(curl_url_strerror(rc));
    char* raw = nullptr;
    std::string current;
    if (curl_url_get(url.get(), CURLUPART_PATH, &raw, 0) == CURLUE_OK) current = takeCurlString(raw);
    if (current.empty() || current.back() != '/') current += '/';
    current += path;
    if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_PATH, current.c_str(), 0))
        throw TransportFailure(curl_url_strerror(rc));
    if (query) {
        if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_QUERY, query->c_str(), 0))
            throw TransportFailure(curl_url_strerror(rc));
    }
    raw = nullptr;
    if (const CURLUcode rc = curl_url_get(url.get(), CURLUPART_URL, &raw, 0))
        throw TransportFailure(curl_url_strerror(rc));
    return takeCurlString(raw);
}

bool parses(std::string_view url) {
    URLHandle handle;
    const std::string text(url);
    return curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

std::optional<std::string> host(std::string_view url) {
    URLHandle handle;
    const std::string text(url);
    if (text.find('\0') != std::string::npos) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* raw = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return std::nullopt;
    std::string out = takeCurlString(raw);
    if (out.size() >= 2 && out.front() == '[' && out.back() == ']') out = out.substr(1, out.size() - 2);
    if (out.empty()) return std::nullopt;
    return out;
}

std::string shownURL(std::string_view url) {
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

std::string scrubbed(std::string text, std::string_view url) {
    const std::string shown = shownURL(url);
    if (shown == url) return text;
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string_view::npos || at < start) return text;
    const std::string userInfo(url.substr(start, at + 1 - start));
    for (std::size_t pos; (pos = text.find(userInfo)) != std::string::npos;) text.erase(pos, userInfo.size());
    return text;
}

std::string escaped(std::string_view value) {
    initialiseCurl();
    char* raw = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
    if (!raw) throw TransportFailure("out of memory");
    return takeCurlString(raw);
}

}  // namespace yelto::HTTPExchange
