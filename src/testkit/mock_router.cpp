#include "testkit/mock_router.h"

#include <algorithm>

#include "core/ascii.h"

namespace yelto {

namespace {

std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::optional<JSONValue> parseBody(const std::string& body) { return parseJSON(body); }

std::optional<std::string> textOf(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::Bool: return *value.boolValue() ? "true" : "false";
    case JSONValue::Kind::Number: return MockText::number(*value.numberValue());
    case JSONValue::Kind::String: return *value.stringValue();
    case JSONValue::Kind::Null: return std::nullopt;
    default: return MockText::encode(value);
    }
}

// Length of the white space ICU's \s accepts at the start of text, or 0.
std::size_t spaceLength(std::string_view text) {
    if (text.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return 1;
    if (c < 0x80) return 0;
    static constexpr std::string_view kWide[] = {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                 "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                                 "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    for (const std::string_view space : kWide)
        if (text.starts_with(space)) return space.size();
    return 0;
}

bool isKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// One "{{ key }}" at position at, as (key, length), or nothing.
std::optional<std::pair<std::string_view, std::size_t>> placeholderAt(std::string_view text, std::size_t at) {
    if (text.substr(at, 2) != "{{") return std::nullopt;
    std::size_t i = at + 2;
    while (const std::size_t n = spaceLength(text.substr(i))) i += n;
    const std::size_t keyStart = i;
    while (i < text.size() && isKeyChar(text[i])) ++i;
    if (i == keyStart) return std::nullopt;
    const std::string_view key = text.substr(keyStart, i - keyStart);
    while (const std::size_t n = spaceLength(text.substr(i))) i += n;
    if (text.substr(i, 2) != "}}") return std::nullopt;
    return std::make_pair(key, i + 2 - at);
}

// A capture inside literal text, as documents write "{Sid}.json" or "{name}:cancel": the
// pieces of the segment, a capture taking text up to the next literal piece (to the end for the
// last piece). Nothing when the segment holds no well-formed capture.
struct SegmentPiece {
    std::string_view text;
    bool capture = false;
};

std::optional<std::vector<SegmentPiece>> segmentTemplate(std::string_view segment) {
    std::vector<SegmentPiece> pieces;
    bool captures = false;
    std::size_t at = 0;
    while (at < segment.size()) {
        const std::size_t open = segment.find('{', at);
        const std::size_t close = open == std::string_view::npos ? open : segment.find('}', open + 1);
        if (close == std::string_view::npos || close == open + 1 ||
            segment.substr(open + 1, close - open - 1).find('{') != std::string_view::npos) {
            pieces.push_back({segment.substr(at), false});
            break;
        }
        if (open > at) pieces.push_back({segment.substr(at, open - at), false});
        pieces.push_back({segment.substr(open + 1, close - open - 1), true});
        captures = true;
        at = close + 1;
    }
    if (!captures) return std::nullopt;
    return pieces;
}

bool matchTemplate(const std::vector<SegmentPiece>& pieces, std::string_view text, MockStringMap& params) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const SegmentPiece& piece = pieces[i];
        const bool last = i + 1 == pieces.size();
        if (!piece.capture) {
            if (last ? text.substr(at) != piece.text : text.substr(at, piece.text.size()) != piece.text) return false;
            at += piece.text.size();
            continue;
        }
        std::size_t end = text.size();
        if (!last) {
            const SegmentPiece& next = pieces[i + 1];
            // Two captures side by side: the first takes one character.
            end = next.capture ? at + 1
                               : (i + 2 == pieces.size() ? (text.size() >= next.text.size() && text.ends_with(next.text)
                                                                ? text.size() - next.text.size()
                                                                : std::string_view::npos)
                                                         : text.find(next.text, at + 1));
        }
        if (end == std::string_view::npos || end <= at || end > text.size()) return false;
        const std::string_view value = text.substr(at, end - at);
        const auto decoded = MockText::percentDecoded(value);
        params[std::string(piece.text)] = decoded ? *decoded : std::string(value);
        at = end;
    }
    return at == text.size();
}

}  // namespace

MockRouter::MockRouter(std::vector<MockRoute> routes, std::string base)
    : routes_(std::move(routes)), base_(std::move(base)) {
    patterns_.reserve(routes_.size());
    for (const MockRoute& route : routes_) patterns_.push_back(split(route.path));
}

MockRouter::Pattern MockRouter::split(std::string_view path) {
    Pattern pattern;
    for (const std::string_view segment : segments(path)) pattern.segments.emplace_back(segment);
    pattern.rest = !pattern.segments.empty() && pattern.segments.back() == "**";
    return pattern;
}

std::optional<MockStringMap> MockRouter::match(std::string_view pattern, std::string_view path) {
    return match(split(pattern), segments(path));
}

std::optional<MockStringMap> MockRouter::match(const Pattern& pattern, const std::vector<std::string_view>& have) {
    const auto& want = pattern.segments;
    if (pattern.rest ? have.size() + 1 < want.size() : have.size() != want.size()) return std::nullopt;
    MockStringMap params;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string_view segment = want[i];
        if (segment == "**") return params;
        if (segment == "*") continue;
        if (segment.size() >= 2 && segment.front() == '{' && segment.back() == '}' &&
            segment.find_first_of("{}", 1) == segment.size() - 1) {
            std::string name(segment.substr(1, segment.size() - 2));
            const auto decoded = MockText::percentDecoded(have[i]);
            params[std::move(name)] = decoded ? *decoded : std::string(have[i]);
            continue;
        }
        if (segment == have[i]) continue;
        const auto pieces = segment.find('{') == std::string_view::npos ? std::nullopt : segmentTemplate(segment);
        if (!pieces || !matchTemplate(*pieces, have[i], params)) return std::nullopt;
    }
    return params;
}

std::optional<std::string> MockRouter::lookup(std::string_view keyPath, const MockRequest& request,
                                              const MockStringMap& params, const std::optional<JSONValue>& body) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        const std::size_t dot = std::min(keyPath.find('.', start), keyPath.size());
        if (dot > start) parts.push_back(keyPath.substr(start, dot - start));
        start = dot + 1;
    }
    if (parts.empty()) return std::nullopt;
    const std::string_view head = parts.front();
    std::string rest;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (i > 1) rest += '.';
        rest += parts[i];
    }
    const auto from = [&](const MockStringMap& map, const std::string& key) -> std::optional<std::string> {
        const auto it = map.find(key);
        if (it == map.end()) return std::nullopt;
        return it->second;
    };
    if (head == "query") return from(request.query, rest);
    if (head == "params" || head == "path") return from(params, rest);
    if (head == "header" || head == "headers") return from(request.headers, MockText::lower(rest));
    if (head == "method") return request.method;
    if (head != "body" || !body) return std::nullopt;
    const JSONValue* at = &*body;
    for (std::size_t i = 1; i < parts.size() && at; ++i) {
        const std::string_view part = parts[i];
        bool numeric = !part.empty() && part.size() < 18;
        for (const char c : part) numeric = numeric && c >= '0' && c <= '9';
        if (const JSONValue::Array* array = at->arrayValue()) {
            if (!numeric) return std::nullopt;
            const std::size_t index = std::stoull(std::string(part));
            at = index < array->size() ? &(*array)[index] : nullptr;
        } else if (at->isObject()) {
            at = at->get(part);
        } else {
            at = nullptr;
        }
    }
    if (!at) return std::nullopt;
    return textOf(*at);
}

bool MockRouter::conditions(const std::optional<MockStringMap>& when, const MockRequest& request,
                            const MockStringMap& params) {
    if (!when || when->empty()) return true;
    const std::optional<JSONValue> body = parseBody(request.body);
    for (const auto& [key, expected] : *when) {
        const auto found = lookup(key, request, params, body);
        if (!found || *found != expected) return false;
    }
    return true;
}

std::string MockRouter::fillText(const std::string& text, const MockRequest& request, const MockStringMap& params,
                                 std::optional<std::optional<JSONValue>>& body) {
    if (text.find("{{") == std::string::npos) return text;
    if (!body) body = parseBody(request.body);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find("{{", i);
        if (open == std::string::npos) break;
        if (const auto found = placeholderAt(text, open)) {
            out.append(text, i, open - i);
            if (const auto value = lookup(found->first, request, params, *body)) out += *value;
            i = open + found->second;
        } else {
            out.append(text, i, open + 1 - i);
            i = open + 1;
        }
    }
    out.append(text, i, std::string::npos);
    return out;
}

JSONValue MockRouter::fillValue(const JSONValue& value, const MockRequest& request, const MockStringMap& params,
                                std::optional<std::optional<JSONValue>>& body) {
    if (const auto* text = value.stringValue()) return fillText(*text, request, params, body);
    if (const auto* array = value.arrayValue()) {
        JSONValue::Array out;
        out.reserve(array->size());
        for (const JSONValue& item : *array) out.push_back(fillValue(item, request, params, body));
        return out;
    }
    if (const auto* object = value.objectValue()) {
        JSONValue::Object out;
        for (const auto& [key, item] : *object) out.emplace(key, fillValue(item, request, params, body));
        return out;
    }
    return value;
}

JSONValue MockRouter::fill(const JSONValue& value, const MockRequest& request, const MockStringMap& params) {
    std::optional<std::optional<JSONValue>> body;
    return fillValue(value, request, params, body);
}

std::string MockRouter::fill(const std::string& text, const MockRequest& request, const MockStringMap& params) {
    std::optional<std::optional<JSONValue>> body;
    return fillText(text, request, params, body);
}

MockResponse MockRouter::respond(const MockRequest& request) const {
    bool otherMethod = false;
    if (auto found = respondAt(request, segments(request.path), otherMethod)) return std::move(*found);
    // The document's own URLs: the same routes under the server's base path.
    const std::string_view full = request.path;
    if (!otherMethod && !base_.empty() && full.starts_with(base_) &&
        (full.size() == base_.size() || full[base_.size()] == '/')) {
        const std::string_view rest = full.substr(base_.size());
        if (auto found = respondAt(request, segments(rest.empty() ? std::string_view("/") : rest), otherMethod))
            return std::move(*found);
    }
    MockResponse response;
    response.status = otherMethod ? 405 : 404;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = MockText::encode(JSONValue::object({
        {"error", otherMethod ? "모의 경로의 메서드가 다릅니다" : "모의 경로가 없습니다"},
        {"method", request.method},
        {"path", request.path},
    }));
    return response;
}

namespace {

bool sentAsJSON(const MockRequest& request) {
    const auto it = request.headers.find("content-type");
    if (it == request.headers.end()) return false;
    return MockText::isJSONMediaType(it->second);
}

// A 400 for a body the operation cannot take, or nothing when it can.
std::optional<MockResponse> refusedBody(const MockRoute& route, const MockRequest& request) {
    if (route.bodyRule == MockBodyRule::Any) return std::nullopt;
    std::string_view error;
    if (ASCII::trim(request.body, " \t\r\n").empty()) {
        if (route.bodyRequired) error = "요청 본문이 필요합니다";
    } else if ((route.bodyRule == MockBodyRule::JSONOnly || sentAsJSON(request)) && !parseJSON(request.body)) {
        error = "요청 본문이 JSON이 아닙니다";
    }
    if (error.empty()) return std::nullopt;
    MockResponse response;
    response.status = 400;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = MockText::encode(
        JSONValue::object({{"error", std::string(error)}, {"method", request.method}, {"path", request.path}}));
    return response;
}

}  // namespace

std::optional<MockResponse> MockRouter::respondAt(const MockRequest& request, const std::vector<std::string_view>& path,
                                                  bool& otherMethod) const {
    for (std::size_t i = 0; i < routes_.size(); ++i) {
        const MockRoute& route = routes_[i];
        const auto params = match(patterns_[i], path);
        if (!params) continue;
        if (route.method != "*" && route.method != request.method &&
            !(route.method == "GET" && request.method == "HEAD")) {
            otherMethod = true;
            continue;
        }
        if (!conditions(route.when, request, *params)) continue;
        if (auto refused = refusedBody(route, request)) return refused;
        {
            const std::lock_guard guard(lock_);
            ++counts_[i];
        }
        MockResponse response;
        response.headers = route.headers.value_or(MockStringMap{});
        std::optional<std::optional<JSONValue>> body;
        if (route.text) {
            response.body = fillText(*route.text, request, *params, body);
            response.headers.try_emplace("Content-Type", "text/plain; charset=utf-8");
        } else if (route.body) {
            response.body = MockText::encode(fillValue(*route.body, request, *params, body));
            response.headers.try_emplace("Content-Type", "application/json");
        }
        response.delayMs = static_cast<int>(std::clamp<std::int64_t>(route.delayMs.value_or(0), 0, 30000));
        response.status = route.status;
        response.route = i;
        return response;
    }
    return std::nullopt;
}

std::map<std::size_t, std::size_t> MockRouter::hits() const {
    const std::lock_guard guard(lock_);
    return counts_;
}

}  // namespace yelto
