#include "media/render_session.h"

#include <utility>

#include "core/base64.h"

namespace yelto {

namespace HTMLRenderer {
std::string_view longTextScript();
std::string_view pageCheckScript();
}  // namespace HTMLRenderer

namespace {

using namespace std::chrono_literals;

const std::string* stringAt(const JSONValue& value, std::string_view key) {
    const JSONValue* member = value.get(key);
    return member ? member->stringValue() : nullptr;
}

}  // namespace

RenderSession::RenderSession(Page page) : page_(std::move(page)) {}

std::vector<std::string> RenderSession::readIssues(const JSONValue& value) {
    const std::string* text = value.stringValue();
    if (!text) return {};
    const std::optional<JSONValue> parsed = parseJSON(*text);
    const JSONValue::Array* list = parsed ? parsed->arrayValue() : nullptr;
    if (!list) return {};
    std::vector<std::string> issues;
    issues.reserve(list->size());
    for (const JSONValue& item : *list) {
        const std::string* issue = item.stringValue();
        if (!issue) return {};
        issues.push_back(*issue);
    }
    return issues;
}

std::int64_t RenderSession::command(std::string_view method, JSONValue params, std::string& send, bool onPage) {
    const std::int64_t id = nextId_++;
    JSONValue message = JSONValue::object({{"id", id}, {"method", std::string(method)}, {"params", std::move(params)}});
    if (onPage) message["sessionId"] = session_;
    appendJSON(send, message);
    send.push_back('\0');
    return id;
}

bool RenderSession::step(std::string_view received, Clock::time_point now, std::string& send) {
    if (phase_ == Phase::done || phase_ == Phase::failed) return false;
    if (phase_ == Phase::start) {
        waitingFor_ = command("Target.createTarget", JSONValue::object({{"url", "about:blank"}}), send, false);
        phase_ = Phase::target;
    }
    std::size_t scanned = buffer_.size();
    buffer_.append(received);
    for (;;) {
        const std::size_t end = buffer_.find('\0', scanned);
        if (end == std::string::npos) break;
        const std::optional<JSONValue> message = parseJSON(std::string_view(buffer_).substr(0, end));
        buffer_.erase(0, end + 1);
        scanned = 0;
        if (!message || !message->isObject()) {
            phase_ = Phase::failed;
            return false;
        }
        handle(*message, now, send);
        if (phase_ == Phase::done || phase_ == Phase::failed) return false;
    }
    if (buffer_.size() > kMaxFrame) {
        phase_ = Phase::failed;
        return false;
    }
    advance(now, send);
    return phase_ != Phase::done && phase_ != Phase::failed;
}

void RenderSession::handle(const JSONValue& message, Clock::time_point now, std::string& send) {
    if (const std::string* method = stringAt(message, "method")) {
        const JSONValue* params = message.get("params");
        if (!params) return;
        if (*method == "Fetch.requestPaused") {
            const std::string* requestId = stringAt(*params, "requestId");
            const JSONValue* request = params->get("request");
            const std::string* url = request ? stringAt(*request, "url") : nullptr;
            if (!requestId) return;
            if (url && *url == kPageURL) {
                command("Fetch.fulfillRequest",
                        JSONValue::object(
                            {{"requestId", *requestId},
                             {"responseCode", 200},
                             {"responseHeaders",
                              JSONValue::array({JSONValue::object(
                                  {{"name", "Content-Type"}, {"value", "text/html; charset=utf-8"}})})},
                             {"body", Base64::encode(page_.html)}}),
                        send);
            } else {
                command("Fetch.failRequest",
                        JSONValue::object({{"requestId", *requestId}, {"errorReason", "BlockedByClient"}}), send);
            }
        } else if (*method == "Page.loadEventFired") {
            loaded_ = true;
        }
        return;
    }

    const JSONValue* id = message.get("id");
    const double* number = id ? id->numberValue() : nullptr;
    if (!number || *number != static_cast<double>(waitingFor_)) return;
    const JSONValue* result = message.get("result");
    const bool error = message.get("error") != nullptr || !result;
    switch (phase_) {
        case Phase::target: {
            const std::string* targetId = error ? nullptr : stringAt(*result, "targetId");
            if (!targetId) {
                phase_ = Phase::failed;
                return;
            }
            waitingFor_ = command("Target.attachToTarget",
                                  JSONValue::object({{"targetId", *targetId}, {"flatten", true}}), send, false);
            phase_ = Phase::attach;
            return;
        }
        case Phase::attach: {
            const std::string* session = error ? nullptr : stringAt(*result, "sessionId");
            if (!session) {
                phase_ = Phase::failed;
                return;
            }
            session_ = *session;
            command("Emulation.setDeviceMetricsOverride",
                    JSONValue::object({{"width", page_.width},
                                       {"height", page_.height},
                                       {"deviceScaleFactor", 1},
                                       {"mobile", false}}),
                    send);
            command("Emulation.setEmulatedMedia",
                    JSONValue::object({{"features", JSONValue::array({JSONValue::object(
                                                        {{"name", "prefers-color-scheme"},
                                                         {"value", page_.dark ? "dark" : "light"}})})}}),
                    send);
            command("Fetch.enable", JSONValue::object({{"patterns", JSONValue::array({JSONValue::object(
                                                                         {{"urlPattern", "*"}})})}}),
                    send);
            command("Page.enable", JSONValue::object(), send);
            waitingFor_ = command("Page.navigate", JSONValue::object({{"url", std::string(kPageURL)}}), send);
            phase_ = Phase::navigate;
            return;
        }
        case Phase::navigate:
            // A page that fails to load is still examined.
            loadStart_ = now;
            until_ = now + 100ms;
            phase_ = Phase::loading;
            return;
        case Phase::longText:
            until_ = now + 200ms;
            phase_ = Phase::afterLongText;
            return;
        case Phase::check: {
            const JSONValue* value = nullptr;
            if (!error && !result->get("exceptionDetails"))
                if (const JSONValue* remote = result->get("result")) value = remote->get("value");
            issues_ = value ? readIssues(*value) : std::vector<std::string>{};
            const double w = static_cast<double>(page_.width), h = static_cast<double>(page_.height);
            waitingFor_ = command(
                "Page.captureScreenshot",
                JSONValue::object({{"format", "png"},
                                   {"clip", JSONValue::object(
                                                {{"x", 0}, {"y", 0}, {"width", w}, {"height", h}, {"scale", 1}})}}),
                send);
            phase_ = Phase::shot;
            return;
        }
        case Phase::shot: {
            const std::string* data = error ? nullptr : stringAt(*result, "data");
            std::optional<std::string> png = data ? Base64::decode(*data) : std::nullopt;
            if (!png || !png->starts_with("\x89PNG\r\n\x1a\n")) {
                phase_ = Phase::failed;
                return;
            }
            png_ = std::move(*png);
            phase_ = Phase::done;
            return;
        }
        default:
            return;
    }
}

void RenderSession::advance(Clock::time_point now, std::string& send) {
    if (phase_ == Phase::loading && now >= until_ && (loaded_ || now >= loadStart_ + page_.loadWait)) {
        until_ = now + 400ms;
        phase_ = Phase::settling;
    }
    if (phase_ == Phase::settling && now >= until_) {
        if (page_.longText) {
            waitingFor_ = command("Runtime.evaluate", JSONValue::object({{"expression",
                                                                          std::string(HTMLRenderer::longTextScript())}}),
                                  send);
            phase_ = Phase::longText;
            return;
        }
        phase_ = Phase::afterLongText;
    }
    if (phase_ == Phase::afterLongText && now >= until_) {
        waitingFor_ = command("Runtime.evaluate",
                              JSONValue::object({{"expression", std::string(HTMLRenderer::pageCheckScript())},
                                                 {"returnByValue", true}}),
                              send);
        phase_ = Phase::check;
    }
}

}  // namespace yelto
