#include "server/mcp_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <mutex>
#include <utility>

#include "core/error.h"
#include "core/utf8.h"
#include "server/worker_pool.h"

namespace yelto {

namespace {

constexpr std::string_view kNullID = "null";
constexpr std::array<std::string_view, 4> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                               "2024-11-05"};
constexpr std::string_view kSwitchedOffText =
    "Yelto가 꺼져 있습니다. 데이터 폴더의 settings.json에서 \"enabled\"를 true로 바꿔 켜세요.";
constexpr std::string_view kUnknownFailureText = "알 수 없는 오류가 발생했습니다.";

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

std::string textResult(std::string_view text, bool isError, const JSONValue* structured, bool* written) {
    std::string out = R"({"content":[{"type":"text","text":)";
    appendJSONString(out, text);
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

// Writes whole lines to one descriptor; a line is never interleaved with another.
class ReplyWriter {
public:
    explicit ReplyWriter(int fd) : fd_(fd) {}

    void write(std::string line) {
        line.push_back('\n');
        std::lock_guard lock(mutex_);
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
        byName_.emplace(d.name, tool.get());
        definitions.push_back(JSONValue::object(
            {{"name", d.name}, {"description", d.description}, {"inputSchema", d.inputSchema}}));
    }
    JSONValue result = JSONValue::object({{"tools", JSONValue(std::move(definitions))}});
    if (auto text = writeJSON(result)) listResult_ = validUTF8(std::move(*text));
}

bool MCPServer::enabled() const { return !isEnabled_ || isEnabled_(); }

void MCPServer::run(int inputFd, int outputFd, std::size_t maxLineBytes) const {
    // A client that closes its end must not kill the process; the failed write is ignored.
    ::signal(SIGPIPE, SIG_IGN);
    ReplyWriter writer(outputFd);
    WorkerPool pool;
    LineReader reader(inputFd, maxLineBytes);
    while (auto line = reader.next()) {
        if (line->tooLong) {
            writer.write(parseError());
            continue;
        }
        Step step;
        try {
            step = dispatch(line->text);
        } catch (...) {
            step.reply = internalError(kNullID);
        }
        if (step.reply) {
            writer.write(std::move(*step.reply));
        } else if (step.call) {
            pool.submit([&writer, call = std::move(*step.call)] { writer.write(callTool(call)); });
        }
    }
    pool.wait();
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
    if (!message) return {parseError(), {}};

    const JSONValue* version = message->get("jsonrpc");
    if (!version || !version->stringValue() || *version->stringValue() != "2.0")
        return {invalidRequest(), {}};

    const JSONValue* method = message->get("method");
    const JSONValue* id = message->get("id");
    if (!method && id && (message->get("result") || message->get("error"))) return {};  // a client's reply
    if (!method || !method->stringValue()) return {invalidRequest(), {}};
    if (!id) return {};  // a notification is not carried out

    std::string idText;
    switch (id->kind()) {
        case JSONValue::Kind::String:
            appendJSONString(idText, *id->stringValue());
            break;
        case JSONValue::Kind::Null:
            idText = kNullID;
            break;
        case JSONValue::Kind::Number: {
            auto raw = rawTopLevelMember(text, "id");
            auto decimal = raw ? decimalID(*raw) : std::nullopt;
            if (!decimal) return {invalidRequest(), {}};
            idText = std::move(*decimal);
            break;
        }
        default:
            return {invalidRequest(), {}};
    }

    auto& members = *message->objectValue();
    auto params = members.find("params");
    try {
        return dispatchMethod(*method->stringValue(), idText,
                              params == members.end() ? nullptr : &params->second);
    } catch (...) {
        return {internalError(idText), {}};
    }
}

MCPServer::Step MCPServer::dispatchMethod(const std::string& method, const std::string& id,
                                          JSONValue* params) const {
    if (method == "initialize") return {resultReply(id, initializeResult(params)), {}};
    if (method == "ping") return {resultReply(id, "{}"), {}};
    if (method == "tools/list") {
        if (!enabled()) return {resultReply(id, R"({"tools":[]})"), {}};
        if (!listResult_) return {internalError(id), {}};
        return {resultReply(id, *listResult_), {}};
    }
    if (method == "tools/call") {
        const JSONValue* toolName = params ? params->get("name") : nullptr;
        if (!toolName || !toolName->stringValue()) return {errorReply(id, -32602, "Missing tool name"), {}};
        if (!enabled()) {
            bool written;
            return {resultReply(id, textResult(kSwitchedOffText, true, nullptr, &written)), {}};
        }
        auto tool = byName_.find(*toolName->stringValue());
        if (tool == byName_.end())
            return {errorReply(id, -32602, "Unknown tool: " + *toolName->stringValue()), {}};
        Call call{tool->second, {}, id};
        auto& members = *params->objectValue();
        if (auto arguments = members.find("arguments"); arguments != members.end()) {
            JSONValue::Object* object = arguments->second.objectValue();
            if (!object) return {errorReply(id, -32602, "Tool arguments must be an object"), {}};
            call.arguments = std::move(*object);
        }
        return {{}, std::move(call)};
    }
    return {errorReply(id, -32601, "Method not found: " + method), {}};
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
    try {
        SchemaCheck::check(call.tool->definition().inputSchema, call.arguments, call.tool->ownChecks());
        result = call.tool->call(call.arguments);
    } catch (const YeltoError& e) {
        result = MCPToolResult(e.message(), true);
    } catch (const std::exception& e) {
        result = MCPToolResult(e.what(), true);
    } catch (...) {
        result = MCPToolResult(std::string(kUnknownFailureText), true);
    }
    try {
        bool written = false;
        std::string text = textResult(result.text, result.isError,
                                      result.structured ? &*result.structured : nullptr, &written);
        if (!written) return internalError(call.id);
        return validUTF8(resultReply(call.id, text));
    } catch (...) {
        return internalError(call.id);
    }
}

}  // namespace yelto
