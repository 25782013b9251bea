#include "server/mcp_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "core/cancellation.h"
#include "core/error.h"
#include "core/reply_bound.h"
#include "core/text_decoder.h"
#include "core/utf8.h"
#include "server/worker_pool.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::string_view kNullID = "null";
constexpr std::array<std::string_view, 4> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                               "2024-11-05"};
constexpr std::string_view kSwitchedOffText =
    "Yelto가 꺼져 있습니다. 데이터 폴더의 settings.json에서 \"enabled\"를 true로 바꿔 켜세요.";
constexpr std::string_view kUnknownFailureText = "알 수 없는 오류가 발생했습니다.";
// What a call stopped by the server says instead of whatever its tool made of the stop.
constexpr std::string_view kCancelledText = "취소되었습니다.";
// How often the wait for the last calls looks at the stop descriptor.
constexpr std::chrono::milliseconds kStopPollInterval{20};

bool readable(int fd) {
    if (fd < 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
}

// Numeric ids are held as a decimal of at most 38 significant digits with an exponent of
// -128...127, so that they come back digit for digit rather than through a double.
constexpr std::size_t kMaxIDDigits = 38;
constexpr long long kMinIDExponent = -128;
constexpr long long kMaxIDExponent = 127;

// The plain decimal form of a JSON number text, or nothing when the decimal cannot hold it.
std::optional<std::string> decimalID(std::string_view number) {
    std::size_t i = 0;
    const bool negative = i < number.size() && number[i] == '-';
    if (negative) ++i;
    std::string digits;
    long long exponent = 0;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') digits.push_back(number[i++]);
    if (i < number.size() && number[i] == '.') {
        ++i;
        while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
            digits.push_back(number[i++]);
            --exponent;
        }
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            negativeExponent = number[i++] == '-';
        long long e = 0;
        while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
            if (e < 1'000'000'000) e = e * 10 + (number[i] - '0');
            ++i;
        }
        exponent += negativeExponent ? -e : e;
    }
    if (i != number.size() || digits.empty()) return std::nullopt;

    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return std::string("0");
    digits.erase(0, first);
    const std::size_t last = digits.find_last_not_of('0');
    exponent += static_cast<long long>(digits.size() - 1 - last);
    digits.resize(last + 1);

    // A large exponent may still fit by moving zeros into the mantissa.
    const long long size = static_cast<long long>(digits.size());
    if (size > static_cast<long long>(kMaxIDDigits) || exponent < kMinIDExponent ||
        exponent > kMaxIDExponent + (static_cast<long long>(kMaxIDDigits) - size))
        return std::nullopt;

    std::string out = negative ? "-" : "";
    if (exponent >= 0) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent), '0');
    } else if (size > -exponent) {
        out.append(digits, 0, static_cast<std::size_t>(size + exponent));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(size + exponent));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - size), '0');
        out += digits;
    }
    return out;
}

// The JSON text that stands for an id in replies and in the table of calls in flight: a string
// as the writer writes it, null, or a number in its plain decimal form read from raw, its source
// text. Nothing for any other kind, or a number that the decimal cannot hold.
std::optional<std::string> idText(const JSONValue& id, std::optional<std::string_view> raw) {
    std::string text;
    switch (id.kind()) {
        case JSONValue::Kind::String:
            appendJSONString(text, *id.stringValue());
            return text;
        case JSONValue::Kind::Null:
            return std::string(kNullID);
        case JSONValue::Kind::Number:
            return raw ? decimalID(*raw) : std::nullopt;
        default:
            return std::nullopt;
    }
}

std::string replyHead(std::string_view id) {
    std::string out;
    out.reserve(64);
    out += R"({"jsonrpc":"2.0","id":)";
    out += id;
    return out;
}

std::string errorReply(std::string_view id, int code, std::string_view message) {
    std::string out = replyHead(id);
    out += R"(,"error":{"code":)";
    out += std::to_string(code);
    out += R"(,"message":)";
    appendJSONString(out, message);
    out += "}}";
    return out;
}

std::string resultReply(std::string_view id, std::string_view result) {
    std::string out = replyHead(id);
    // Room for the line break the writer adds, so a large answer is not copied again for it.
    out.reserve(out.size() + result.size() + 16);
    out += R"(,"result":)";
    out += result;
    out += '}';
    return out;
}

std::string internalError(std::string_view id) { return errorReply(id, -32603, "Internal error"); }
std::string invalidRequest() { return errorReply(kNullID, -32600, "Invalid Request"); }
std::string parseError() { return errorReply(kNullID, -32700, "Parse error"); }

// Text that did not come from the input may hold bytes that are not UTF-8; the wire must not.
std::string validUTF8(std::string text) {
    if (utf8::isValid(text)) return text;
    return utf8::sanitize(text);
}

std::string textResult(std::string_view text, bool isError, const JSONValue* structured, bool* written,
                       std::string_view note = {}) {
    std::string out = R"({"content":[{"type":"text","text":)";
    // Escapes add about an eighth to a JSON or table text; a large answer then grows once at most.
    out.reserve(text.size() + text.size() / 8 + note.size() + 256);
    appendJSONString(out, text);
    if (!note.empty()) {
        out += R"(},{"type":"text","text":)";
        appendJSONString(out, note);
    }
    out += R"(}],"isError":)";
    out += isError ? "true" : "false";
    *written = true;
    if (structured) {
        out += R"(,"structuredContent":)";
        *written = appendJSON(out, *structured);
    }
    out += '}';
    return out;
}

// Past this many bytes a quoted argument is cut to what a message echoes of a user's text.
constexpr std::size_t kEchoBytes = Unicode::kEchoCharacters * 4;
// The longest string arguments looked for in an error text.
constexpr std::size_t kMaxEchoedArguments = 16;
// The stretch of an argument searched for, so an echo that kept only part of it is found too.
constexpr std::size_t kEchoProbeBytes = 64;

void longStrings(const JSONValue& value, std::vector<std::string_view>& out) {
    if (const auto* text = value.stringValue()) {
        if (text->size() > kEchoBytes) out.push_back(*text);
    } else if (const auto* array = value.arrayValue()) {
        for (const JSONValue& item : *array) longStrings(item, out);
    } else if (const auto* object = value.objectValue()) {
        for (const auto& [key, item] : *object) {
            if (key.size() > kEchoBytes) out.push_back(key);
            longStrings(item, out);
        }
    }
}

// Each stretch of text longer than kEchoBytes that is also a stretch of value, found through the
// part of value that starts at offset, becomes Unicode::echoed of itself.
void cutEchoes(std::string& text, std::string_view value, std::size_t offset) {
    while (offset > 0 && (static_cast<unsigned char>(value[offset]) & 0xC0) == 0x80) --offset;
    const std::string_view probe = value.substr(offset, kEchoProbeBytes);
    std::size_t from = 0;
    while (true) {
        const std::size_t hit = std::string_view(text).find(probe, from);
        if (hit == std::string_view::npos) return;
        std::size_t begin = hit;
        for (std::size_t at = offset; begin > 0 && at > 0 && text[begin - 1] == value[at - 1]; --at) --begin;
        std::size_t end = hit + probe.size();
        for (std::size_t at = offset + probe.size(); end < text.size() && at < value.size() && text[end] == value[at];
             ++at)
            ++end;
        if (end - begin <= kEchoBytes) {
            from = hit + 1;
            continue;
        }
        const std::string shown = Unicode::echoed(std::string_view(text).substr(begin, end - begin));
        text.replace(begin, end - begin, shown);
        from = begin + shown.size();
    }
}

// An error text quotes at most the start of an argument, however the tool quoted it.
std::string withEchoesCut(std::string text, const JSONValue::Object& arguments) {
    if (text.size() <= kEchoBytes) return text;
    std::vector<std::string_view> values;
    for (const auto& [key, value] : arguments) {
        if (key.size() > kEchoBytes) values.push_back(key);
        longStrings(value, values);
    }
    std::ranges::sort(values, [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    if (values.size() > kMaxEchoedArguments) values.resize(kMaxEchoedArguments);
    for (std::string_view value : values) {
        if (text.size() <= kEchoBytes) break;
        cutEchoes(text, value, 0);
        cutEchoes(text, value, value.size() / 2);
    }
    return text;
}

// How the call's files were read ("CP949로 읽음"), said once: a content item of its own after the
// answer, so a converted file in the answer's text stays as it is, and a "reading" member of an
// object structured value. Returns the item's text, or empty.
std::string addReadingNotes(MCPToolResult& result, const std::vector<std::string>& notes) {
    std::string said;
    for (const std::string& note : notes) said += (said.empty() ? "" : " · ") + note;
    if (!said.empty() && result.structured && result.structured->isObject()) (*result.structured)["reading"] = said;
    return said;
}

// Writes whole lines to one descriptor; a line is never interleaved with another.
class ReplyWriter {
public:
    explicit ReplyWriter(int fd) : fd_(fd) {}

    // Every later line is dropped. Does not wait for a write in progress, which may be stuck on
    // a reader that stopped reading.
    void close() { closed_ = true; }

    void write(std::string line) {
        if (closed_) return;
        line.push_back('\n');
        std::lock_guard lock(mutex_);
        if (closed_) return;
        const char* p = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, p, left);
            if (n > 0) {
                p += n;
                left -= static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd pfd{fd_, POLLOUT, 0};
                ::poll(&pfd, 1, -1);
            } else {
                return;  // the reader has gone (EPIPE) or the output failed: the reply is dropped
            }
        }
    }

private:
    int fd_;
    std::mutex mutex_;
    std::atomic<bool> closed_{false};
};

// The tool calls that have started and not yet been answered, by request id, so that a
// cancellation finds them. Ids are the client's to keep apart; a cancellation stops every call
// in flight under its id.
class CallsInFlight {
public:
    struct Entry {
        CancellationToken token;
        std::atomic<bool> cancelledByClient{false};
    };

    std::shared_ptr<Entry> add(const std::string& id) {
        auto entry = std::make_shared<Entry>();
        std::lock_guard lock(mutex_);
        calls_.emplace(id, entry);
        return entry;
    }

    void remove(const std::string& id, const std::shared_ptr<Entry>& entry) {
        std::lock_guard lock(mutex_);
        auto [first, last] = calls_.equal_range(id);
        for (auto it = first; it != last; ++it)
            if (it->second == entry) {
                calls_.erase(it);
                return;
            }
    }

    // The client's cancellation: the calls stop where they can and are not answered. An id with
    // nothing in flight is ignored.
    void cancelByClient(const std::string& id) {
        std::vector<std::shared_ptr<Entry>> found;
        {
            std::lock_guard lock(mutex_);
            auto [first, last] = calls_.equal_range(id);
            for (auto it = first; it != last; ++it) {
                it->second->cancelledByClient = true;
                found.push_back(it->second);
            }
        }
        for (const auto& entry : found) entry->token.cancel();
    }

    // A stop: the calls stop where they can, and those that still finish in time are answered.
    void cancelAll() {
        std::vector<std::shared_ptr<Entry>> found;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, entry] : calls_) found.push_back(entry);
        }
        for (const auto& entry : found) entry->token.cancel();
    }

private:
    std::mutex mutex_;
    std::unordered_multimap<std::string, std::shared_ptr<Entry>> calls_;
};

// What the tasks of one run share; held by each task, so that a task left running after run
// returns still finds it.
struct RunState {
    explicit RunState(int outputFd) : writer(outputFd) {}
    ReplyWriter writer;
    CallsInFlight calls;
};

}  // namespace

MCPServer::MCPServer(std::string name, std::string version, std::optional<std::string> instructions,
                     ToolList tools, EnabledCheck isEnabled)
    : name_(std::move(name)),
      version_(std::move(version)),
      instructions_(std::move(instructions)),
      tools_(std::move(tools)),
      isEnabled_(std::move(isEnabled)) {
    JSONValue::Array definitions;
    definitions.reserve(tools_.size());
    for (const auto& tool : tools_) {
        const MCPToolDefinition& d = tool->definition();
        byName_.emplace(d.name, tool);
        definitions.push_back(JSONValue::object(
            {{"name", d.name}, {"description", d.description}, {"inputSchema", d.inputSchema}}));
    }
    JSONValue result = JSONValue::object({{"tools", JSONValue(std::move(definitions))}});
    if (auto text = writeJSON(result)) listResult_ = validUTF8(std::move(*text));
}

bool MCPServer::enabled() const { return !isEnabled_ || isEnabled_(); }

MCPServer::RunEnd MCPServer::run(int inputFd, int outputFd, const MCPRunOptions& options) const {
    // A client that closes its end must not kill the process; the failed write is ignored.
    ::signal(SIGPIPE, SIG_IGN);
    const auto state = std::make_shared<RunState>(outputFd);
    WorkerPool pool;
    LineReader reader(inputFd, options.maxLineBytes);
    if (options.stopFd >= 0) reader.stopWhenReadable(options.stopFd);
    while (auto line = reader.next()) {
        if (line->tooLong) {
            state->writer.write(parseError());
            continue;
        }
        Step step;
        try {
            step = dispatch(line->text);
        } catch (...) {
            step = Step::answer(internalError(kNullID));
        }
        if (step.reply) {
            state->writer.write(std::move(*step.reply));
        } else if (step.call) {
            auto entry = state->calls.add(step.call->id);
            pool.submit([state, entry, call = std::move(*step.call)] {
                std::optional<std::string> reply;
                if (!entry->cancelledByClient) {
                    const CancellationScope scope(&entry->token);
                    reply = callTool(call);
                }
                state->calls.remove(call.id, entry);
                if (reply && !entry->cancelledByClient) state->writer.write(std::move(*reply));
            });
        } else if (step.cancelID) {
            state->calls.cancelByClient(*step.cancelID);
        }
    }
    // The input has ended: every started call still finishes and is answered, unless a stop
    // comes first.
    bool stopped = reader.stopped();
    while (!stopped && !pool.waitFor(kStopPollInterval)) stopped = readable(options.stopFd);
    if (!stopped) {
        state->writer.close();
        return RunEnd::InputEnded;
    }
    state->calls.cancelAll();
    if (options.onStop) options.onStop();
    if (!pool.waitFor(options.stopGrace)) pool.abandon();
    state->writer.close();
    return RunEnd::Stopped;
}

std::optional<std::string> MCPServer::handle(std::string_view line) const {
    Step step;
    try {
        step = dispatch(line);
    } catch (...) {
        return internalError(kNullID);
    }
    if (step.call) return callTool(*step.call);
    return std::move(step.reply);
}

MCPServer::Step MCPServer::dispatch(std::string_view line) const {
    std::string sanitized;
    std::string_view text = line;
    if (!utf8::isValid(line)) {
        sanitized = utf8::sanitize(line);
        text = sanitized;
    }
    std::optional<JSONValue> message = parseJSON(text);
    if (!message) return Step::answer(parseError());

    const JSONValue* version = message->get("jsonrpc");
    if (!version || !version->stringValue() || *version->stringValue() != "2.0")
        return Step::answer(invalidRequest());

    const JSONValue* method = message->get("method");
    const JSONValue* id = message->get("id");
    if (!method && id && (message->get("result") || message->get("error"))) return {};  // a client's reply
    if (!method || !method->stringValue()) return Step::answer(invalidRequest());
    if (!id) return notification(text, *message, *method->stringValue());

    const std::optional<std::string> replyID =
        idText(*id, id->kind() == JSONValue::Kind::Number ? rawTopLevelMember(text, "id") : std::nullopt);
    if (!replyID) return Step::answer(invalidRequest());

    auto& members = *message->objectValue();
    auto params = members.find("params");
    try {
        return dispatchMethod(*method->stringValue(), *replyID,
                              params == members.end() ? nullptr : &params->second);
    } catch (...) {
        return Step::answer(internalError(*replyID));
    }
}

MCPServer::Step MCPServer::notification(std::string_view text, const JSONValue& message,
                                        const std::string& method) {
    // Notifications are not answered; the only one acted on is a cancellation of a request.
    if (method != "notifications/cancelled") return {};
    const JSONValue* params = message.get("params");
    const JSONValue* requestID = params ? params->get("requestId") : nullptr;
    if (!requestID) return {};
    std::optional<std::string_view> raw;
    if (requestID->kind() == JSONValue::Kind::Number) {
        if (auto rawParams = rawTopLevelMember(text, "params")) raw = rawTopLevelMember(*rawParams, "requestId");
    }
    Step step;
    step.cancelID = idText(*requestID, raw);
    return step;
}

MCPServer::Step MCPServer::dispatchMethod(const std::string& method, const std::string& id,
                                          JSONValue* params) const {
    if (method == "initialize") return Step::answer(resultReply(id, initializeResult(params)));
    if (method == "ping") return Step::answer(resultReply(id, "{}"));
    if (method == "tools/list") {
        if (!enabled()) return Step::answer(resultReply(id, R"({"tools":[]})"));
        if (!listResult_) return Step::answer(internalError(id));
        return Step::answer(resultReply(id, *listResult_));
    }
    if (method == "tools/call") {
        const JSONValue* toolName = params ? params->get("name") : nullptr;
        if (!toolName || !toolName->stringValue()) return Step::answer(errorReply(id, -32602, "Missing tool name"));
        if (!enabled()) {
            bool written;
            return Step::answer(resultReply(id, textResult(kSwitchedOffText, true, nullptr, &written)));
        }
        auto tool = byName_.find(*toolName->stringValue());
        if (tool == byName_.end())
            return Step::answer(errorReply(id, -32602, "Unknown tool: " + Unicode::echoed(*toolName->stringValue())));
        Call call{tool->second, {}, id};
        auto& members = *params->objectValue();
        if (auto arguments = members.find("arguments"); arguments != members.end()) {
            JSONValue::Object* object = arguments->second.objectValue();
            if (!object) return Step::answer(errorReply(id, -32602, "Tool arguments must be an object"));
            call.arguments = std::move(*object);
        }
        return Step::start(std::move(call));
    }
    return Step::answer(errorReply(id, -32601, "Method not found: " + Unicode::echoed(method)));
}

std::string MCPServer::initializeResult(const JSONValue* params) const {
    std::string_view answer = kProtocolVersions.front();
    const JSONValue* requested = params ? params->get("protocolVersion") : nullptr;
    if (requested && requested->stringValue()) {
        for (std::string_view known : kProtocolVersions)
            if (*requested->stringValue() == known) answer = known;
    }
    JSONValue result = JSONValue::object({
        {"protocolVersion", std::string(answer)},
        {"capabilities", JSONValue::object({{"tools", JSONValue::object({{"listChanged", false}})}})},
        {"serverInfo", JSONValue::object({{"name", name_}, {"version", version_}})},
    });
    if (instructions_) result["instructions"] = *instructions_;
    return validUTF8(*writeJSON(result));
}

std::string MCPServer::callTool(const Call& call) {
    MCPToolResult result;
    ReadingNotes notes;
    std::string noteItem;
    try {
        if (call.tool->checksArguments())
            SchemaCheck::check(call.tool->definition().inputSchema, call.arguments, call.tool->ownChecks());
        const ReadingNotes::Scope scope(&notes);
        result = call.tool->call(call.arguments);
        noteItem = addReadingNotes(result, notes.notes());
    } catch (const YeltoError& e) {
        result = MCPToolResult::error(e.message());
    } catch (const std::exception& e) {
        result = MCPToolResult::error(e.what());
    } catch (...) {
        result = MCPToolResult::error(std::string(kUnknownFailureText));
    }
    // A stopped call's result is whatever was left when its work was cut off (a killed child's
    // status, a failed exchange): it is not an answer.
    if (CancellationToken::currentIsCancelled()) result = MCPToolResult::error(std::string(kCancelledText));
    // Clients take structured content only as an object.
    if (result.structured && !result.structured->isObject())
        result.structured = JSONValue::object({{"result", std::move(*result.structured)}});
    try {
        if (result.isError) result.content = withEchoesCut(std::move(result.content), call.arguments);
        boundWholeResult(result);
        bool written = false;
        std::string text = textResult(result.content, result.isError,
                                      result.structured ? &*result.structured : nullptr, &written, noteItem);
        if (!written) return internalError(call.id);
        return validUTF8(resultReply(call.id, text));
    } catch (...) {
        return internalError(call.id);
    }
}

}  // namespace yelto
