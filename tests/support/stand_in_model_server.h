#pragma once

// Scripted stand-ins for HTTP servers that model-backed code talks to, on 127.0.0.1 with an
// ephemeral port, started by the test and stopped with the object.
//
// StandInHTTPServer is a plain HTTP/1.1 server (keep-alive, Content-Length bodies) that answers
// every request through one handler and keeps a log of what it received. StandInModelServer
// speaks the local model server's protocol on top of it: generate, see, embed, rerank, train,
// train/status and health, each with a default answer that a test replaces by rule, by a fixed
// reply or by a queue of one-off replies. A reply can be delayed, cut short, or dropped.
//
// The model server's defaults read JSON with the project's reader, so they live in this header
// and are compiled into the tests that use them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace yelto::test {

// One request as the stand-in received it.
struct StandInRequest {
    std::string method;                          // "GET", "POST", …
    std::string target;                          // the request target as sent: path and query
    std::string path;                            // without the leading "/" and the query: "train/status"
    std::string query;                           // after "?", still percent-encoded
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    // The header's value, "" when it was not sent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The percent-decoded value of a query item ("+" stays "+"); none when absent.
    std::optional<std::string> queryValue(std::string_view name) const;

    // The body as JSON; null when it is not JSON.
    JSONValue json() const {
        auto value = parseJSON(body);
        return value ? std::move(*value) : JSONValue();
    }
    // The content of the last message whose role is "user" in a chat body; "" when none.
    std::string lastUserMessage() const {
        const JSONValue value = json();
        const JSONValue* messages = value.get("messages");
        if (!messages || !messages->arrayValue()) return "";
        const auto& list = *messages->arrayValue();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const JSONValue* role = it->get("role");
            const JSONValue* content = it->get("content");
            if (role && role->stringValue() && *role->stringValue() == "user" && content &&
                content->stringValue())
                return *content->stringValue();
        }
        return "";
    }
};

// One reply of a stand-in.
struct StandInReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Sent after Content-Type, such as {"Location", "http://…"}.
    std::vector<std::pair<std::string, std::string>> headers;
    // Waited before anything is sent; a stopping server or a client that hangs up cuts the wait
    // short.
    std::chrono::milliseconds delay{0};
    // The full Content-Length is announced, then the connection closes after this many body bytes.
    std::optional<std::size_t> cutAfter;
    // The connection closes without any answer.
    bool hangUp = false;

    static StandInReply json(const JSONValue& value, int status = 200) {
        StandInReply reply;
        reply.status = status;
        reply.body = writeJSON(value).value_or("null");
        return reply;
    }
    // {"texts": [...]}
    static StandInReply texts(const std::vector<std::string>& texts) {
        JSONValue::Array items;
        for (const auto& text : texts) items.emplace_back(text);
        return json(JSONValue::object({{"texts", JSONValue(std::move(items))}}));
    }
    static StandInReply raw(int status, std::string body,
                            std::string contentType = "text/html; charset=utf-8") {
        StandInReply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.contentType = std::move(contentType);
        return reply;
    }
    StandInReply& after(std::chrono::milliseconds wait) {
        delay = wait;
        return *this;
    }
    StandInReply& cutAt(std::size_t bytes) {
        cutAfter = bytes;
        return *this;
    }
};

using StandInHandler = std::function<StandInReply(const StandInRequest&)>;

// A plain HTTP/1.1 server on 127.0.0.1 with an ephemeral port, one thread per connection.
class StandInHTTPServer {
public:
    // Starts listening at once; the handler may run on several threads at the same time.
    explicit StandInHTTPServer(StandInHandler handler);
    // Stops: closes every connection, cuts delays short and joins the threads.
    ~StandInHTTPServer();
    StandInHTTPServer(const StandInHTTPServer&) = delete;
    StandInHTTPServer& operator=(const StandInHTTPServer&) = delete;

    int port() const;
    // "http://127.0.0.1:PORT"
    std::string url() const;

    // Every request received, in arrival order.
    std::vector<StandInRequest> requests() const;
    std::size_t requestCount() const;
    void clearLog();
    // Off: requests are counted but not kept (for long benchmark runs).
    void keepLog(bool keep);
    // TCP connections accepted so far; with keep-alive fewer than requests.
    std::size_t connectionCount() const;
    // Requests whose client closed the connection while their reply was held back by a delay:
    // the client gave up or was cancelled.
    std::size_t hangUpCount() const;
    // Wait until at least n requests have arrived, or until n hang-ups; false after limit.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds limit) const;
    bool waitForHangUps(std::size_t n, std::chrono::milliseconds limit) const;

    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A TCP port on 127.0.0.1 where nothing listens: connecting is refused. The port stays
// reserved (bound, not listening) while the value lives.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The local model server's protocol, scripted.
//
// Defaults: generate answers n texts (options.n, at least 1) of "echo: " and the last user
// message; see answers {"text": "saw N: PROMPT"}; embed answers one 8-number vector per text,
// the same for the same text; rerank scores each document by how many query words it holds;
// train answers {"name", "status": "started", "iters"}; train/status answers {"name", "state":
// "done"}; health answers {"loaded": loaded(), "device": "stand-in"}; anything else is a 404.
class StandInModelServer {
public:
    StandInModelServer() : http_([this](const StandInRequest& request) { return answer(request); }) {}

    int port() const { return http_.port(); }
    std::string url() const { return http_.url(); }
    StandInHTTPServer& http() { return http_; }
    std::vector<StandInRequest> requests() const { return http_.requests(); }
    std::size_t requestCount() const { return http_.requestCount(); }
    // The requests made to one endpoint path ("generate"), in order.
    std::vector<StandInRequest> requestsTo(std::string_view path) const {
        std::vector<StandInRequest> out;
        for (auto& request : http_.requests())
            if (request.path == path) out.push_back(std::move(request));
        return out;
    }

    // generate: when the last user message contains the needle, n copies of the text. Rules are
    // tried in the order they were added; the first that matches answers.
    void whenUserSays(std::string needle, std::string text) {
        std::lock_guard lock(mutex_);
        rules_.push_back({std::move(needle), {std::move(text)}, true});
    }
    // The same with exactly these texts, whatever n asks for.
    void whenUserSays(std::string needle, std::vector<std::string> texts) {
        std::lock_guard lock(mutex_);
        rules_.push_back({std::move(needle), std::move(texts), false});
    }
    // Every later request to the path gets this reply, in place of the default.
    void reply(std::string path, StandInReply reply) {
        std::lock_guard lock(mutex_);
        standing_[std::move(path)] = std::move(reply);
    }
    // One-off replies for the path, used in order before any standing reply or rule.
    void queue(std::string path, StandInReply reply) {
        std::lock_guard lock(mutex_);
        queued_[std::move(path)].push_back(std::move(reply));
    }
    // A handler of its own for the path, in place of the default and the rules.
    void handle(std::string path, StandInHandler handler) {
        std::lock_guard lock(mutex_);
        handlers_[std::move(path)] = std::move(handler);
    }
    // Waited before every reply (on top of a reply's own delay).
    void setDelay(std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        delay_ = delay;
    }
    void setLoaded(std::vector<std::string> aliases) {
        std::lock_guard lock(mutex_);
        loaded_ = std::move(aliases);
    }

    // The default embedding of a text.
    static std::vector<float> vectorFor(std::string_view text) {
        std::uint64_t hash = 1469598103934665603ull;
        std::vector<float> out;
        for (int i = 0; i < 8; ++i) {
            for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
            hash = (hash ^ static_cast<std::uint64_t>(i)) * 1099511628211ull;
            out.push_back(static_cast<float>(static_cast<double>(hash % 2001) / 1000.0 - 1.0));
        }
        return out;
    }

private:
    struct Rule {
        std::string needle;
        std::vector<std::string> texts;
        bool repeatForN;
    };

    static std::int64_t requestedN(const JSONValue& body) {
        const JSONValue* options = body.get("options");
        const JSONValue* n = options ? options->get("n") : nullptr;
        const double* value = n ? n->numberValue() : nullptr;
        return value && *value >= 1 ? static_cast<std::int64_t>(*value) : 1;
    }

    static std::vector<std::string> stringsOf(const JSONValue& body, std::string_view key) {
        std::vector<std::string> out;
        if (const JSONValue* list = body.get(key); list && list->arrayValue())
            for (const auto& item : *list->arrayValue())
                if (item.stringValue()) out.push_back(*item.stringValue());
        return out;
    }

    static std::string stringOf(const JSONValue& body, std::string_view key) {
        const JSONValue* value = body.get(key);
        return value && value->stringValue() ? *value->stringValue() : std::string();
    }

    StandInReply generate(const StandInRequest& request, const std::vector<Rule>& rules) const {
        const JSONValue body = request.json();
        const std::string user = request.lastUserMessage();
        const std::int64_t n = requestedN(body);
        for (const Rule& rule : rules) {
            if (user.find(rule.needle) == std::string::npos) continue;
            if (!rule.repeatForN) return StandInReply::texts(rule.texts);
            return StandInReply::texts(
                std::vector<std::string>(static_cast<std::size_t>(n), rule.texts.front()));
        }
        return StandInReply::texts(std::vector<std::string>(static_cast<std::size_t>(n), "echo: " + user));
    }

    StandInReply byDefault(const StandInRequest& request, const std::vector<Rule>& rules,
                           const std::vector<std::string>& loaded) const {
        const std::string& path = request.path;
        if (path == "generate" && request.method == "POST") return generate(request, rules);
        const JSONValue body = request.json();
        if (path == "see" && request.method == "POST") {
            const auto images = stringsOf(body, "images");
            return StandInReply::json(JSONValue::object(
                {{"text", "saw " + std::to_string(images.size()) + ": " + stringOf(body, "prompt")}}));
        }
        if (path == "embed" && request.method == "POST") {
            JSONValue::Array vectors;
            for (const auto& text : stringsOf(body, "texts")) {
                JSONValue::Array numbers;
                for (const float x : vectorFor(text)) numbers.emplace_back(static_cast<double>(x));
                vectors.emplace_back(std::move(numbers));
            }
            return StandInReply::json(JSONValue::object({{"vectors", JSONValue(std::move(vectors))}}));
        }
        if (path == "rerank" && request.method == "POST") {
            const std::string query = stringOf(body, "query");
            JSONValue::Array scores;
            for (const auto& document : stringsOf(body, "documents")) {
                double score = 0;
                std::size_t start = 0;
                while (start < query.size()) {
                    std::size_t end = query.find(' ', start);
                    if (end == std::string::npos) end = query.size();
                    if (end > start && document.find(query.substr(start, end - start)) != std::string::npos)
                        ++score;
                    start = end + 1;
                }
                scores.emplace_back(score);
            }
            return StandInReply::json(JSONValue::object({{"scores", JSONValue(std::move(scores))}}));
        }
        if (path == "train" && request.method == "POST") {
            const JSONValue* iters = body.get("iters");
            return StandInReply::json(JSONValue::object({{"name", stringOf(body, "name")},
                                                         {"status", "started"},
                                                         {"iters", iters ? *iters : JSONValue()}}));
        }
        if (path == "train/status" && request.method == "GET")
            return StandInReply::json(
                JSONValue::object({{"name", request.queryValue("name").value_or("")}, {"state", "done"}}));
        if (path == "health" && request.method == "GET") {
            JSONValue::Array names;
            for (const auto& alias : loaded) names.emplace_back(alias);
            return StandInReply::json(
                JSONValue::object({{"loaded", JSONValue(std::move(names))}, {"device", "stand-in"}}));
        }
        return StandInReply::json(JSONValue::object({{"error", "no such endpoint: " + request.target}}), 404);
    }

    StandInReply answer(const StandInRequest& request) {
        std::unique_lock lock(mutex_);
        const std::chrono::milliseconds delay = delay_;
        StandInReply reply;
        if (auto queued = queued_.find(request.path); queued != queued_.end() && !queued->second.empty()) {
            reply = std::move(queued->second.front());
            queued->second.pop_front();
        } else if (auto handler = handlers_.find(request.path); handler != handlers_.end()) {
            const StandInHandler copy = handler->second;
            lock.unlock();
            reply = copy(request);
        } else if (auto standing = standing_.find(request.path); standing != standing_.end()) {
            reply = standing->second;
        } else {
            const auto rules = rules_;
            const auto loaded = loaded_;
            lock.unlock();
            reply = byDefault(request, rules, loaded);
        }
        reply.delay += delay;
        return reply;
    }

    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::map<std::string, StandInReply, std::less<>> standing_;
    std::map<std::string, std::deque<StandInReply>, std::less<>> queued_;
    std::map<std::string, StandInHandler, std::less<>> handlers_;
    std::chrono::milliseconds delay_{0};
    std::vector<std::string> loaded_;
    // Last, so that it starts after the scripts above exist and stops before they go.
    StandInHTTPServer http_;
};

}  // namespace yelto::test
