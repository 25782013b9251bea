#include "core/json.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/utf8.h"

namespace yelto {

// ---------------------------------------------------------------------------------------------
// Value

const JSONValue* JSONValue::get(std::string_view key) const {
    const Object* o = objectValue();
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

JSONValue& JSONValue::operator[](std::string_view key) {
    if (isNull()) storage_ = Object{};
    Object& o = std::get<Object>(storage_);
    auto it = o.find(key);
    if (it == o.end()) it = o.emplace(std::string(key), JSONValue()).first;
    return it->second;
}

std::optional<JSONValue> JSONValue::decimalNumber(std::string_view text) {
    // The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    std::size_t i = 0;
    const auto digitAt = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    const auto digitRun = [&] {
        const std::size_t start = i;
        while (digitAt(i)) ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (digitAt(i) && text[i] == '0') {
        ++i;
    } else if (!digitRun()) {
        return std::nullopt;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digitRun()) return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digitRun()) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    JSONValue out;
    out.storage_ = DecimalText{value, std::string(text)};
    return out;
}

void JSONValue::push(JSONValue v) {
    if (isNull()) storage_ = Array{};
    std::get<Array>(storage_).push_back(std::move(v));
}

namespace {

bool isASCII(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool nfcEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (isASCII(a) && isASCII(b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    icu::UnicodeString ua = icu::UnicodeString::fromUTF8(a), ub = icu::UnicodeString::fromUTF8(b);
    icu::UnicodeString na = nfc->normalize(ua, status);
    icu::UnicodeString nb = nfc->normalize(ub, status);
    return U_SUCCESS(status) && na == nb;
}

}  // namespace

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JSONValue::Kind::Bool: return *a.boolValue() == *b.boolValue();
        case JSONValue::Kind::Number: return *a.numberValue() == *b.numberValue();
        case JSONValue::Kind::String: return nfcEqual(*a.stringValue(), *b.stringValue());
        case JSONValue::Kind::Array: return *a.arrayValue() == *b.arrayValue();
        case JSONValue::Kind::Object: {
            const auto& x = *a.objectValue();
            const auto& y = *b.objectValue();
            if (x.size() != y.size()) return false;
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
                if (i->first != j->first || !(i->second == j->second)) return false;
            return true;
        }
        case JSONValue::Kind::Null: return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

class Parser {
public:
    Parser(std::string_view text, const JSONParseOptions& options)
        : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), options_(options) {}

    std::optional<JSONValue> parseDocument(JSONParseError* error) {
        skipWS();
        JSONValue v;
        if (!parseValue(v, 0)) return fail(error);
        skipWS();
        if (p_ != end_) {
            error_ = "unexpected text after the value";
            return fail(error);
        }
        return v;
    }

private:
    const char* p_;
    const char* begin_;
    const char* end_;
    const JSONParseOptions& options_;
    const char* error_ = nullptr;

    std::optional<JSONValue> fail(JSONParseError* error) {
        if (error) {
            error->message = error_ ? error_ : "invalid JSON";
            error->offset = static_cast<std::size_t>(p_ - begin_);
        }
        return std::nullopt;
    }

    bool err(const char* message) {
        if (!error_) error_ = message;
        return false;
    }

    void skipWS() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(const char* word, std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            return err("invalid literal");
        p_ += n;
        return true;
    }

    bool parseValue(JSONValue& out, std::size_t depth) {
        if (p_ >= end_) return err("unexpected end of input");
        switch (*p_) {
            case 'n': if (!literal("null", 4)) return false; out = JSONValue(); return true;
            case 't': if (!literal("true", 4)) return false; out = JSONValue(true); return true;
            case 'f': if (!literal("false", 5)) return false; out = JSONValue(false); return true;
            case '"': {
                std::string s;
                if (!parseString(s)) return false;
                out = JSONValue(std::move(s));
                return true;
            }
            case '[': return parseArray(out, depth + 1);
            case '{': return parseObject(out, depth + 1);
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parseNumber(out);
                return err("unexpected character");
        }
    }

    bool parseArray(JSONValue& out, std::size_t depth) {
        if (depth > options_.maxDepth) return err("nesting too deep");
        ++p_;
        JSONValue::Array items;
        skipWS();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            out = JSONValue(std::move(items));
            return true;
        }
        for (;;) {
            skipWS();
            items.emplace_back();
            if (!parseValue(items.back(), depth)) return false;
            skipWS();
            if (p_ >= end_) return err("unterminated array");
            if (*p_ == ',') { ++p_; continue; }
            if (*p_ == ']') { ++p_; break; }
            return err("expected , or ]");
        }
        out = JSONValue(std::move(items));
        return true;
    }

    bool parseObject(JSONValue& out, std::size_t depth) {
        if (depth > options_.maxDepth) return err("nesting too deep");
        ++p_;
        JSONValue::Object members;
        skipWS();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            out = JSONValue(std::move(members));
            return true;
        }
        for (;;) {
            skipWS();
            if (p_ >= end_ || *p_ != '"') return err("expected a member name");
            std::string key;
            if (!parseString(key)) return false;
            skipWS();
            if (p_ >= end_ || *p_ != ':') return err("expected :");
            ++p_;
            skipWS();
            JSONValue v;
            if (!parseValue(v, depth)) return false;
            members.insert_or_assign(std::move(key), std::move(v));
            skipWS();
            if (p_ >= end_) return err("unterminated object");
            if (*p_ == ',') { ++p_; continue; }
            if (*p_ == '}') { ++p_; break; }
            return err("expected , or }");
        }
        out = JSONValue(std::move(members));
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool hex4(unsigned& out) {
        if (end_ - p_ < 4) return err("bad \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            int d = hexDigit(p_[i]);
            if (d < 0) return err("bad \\u escape");
            v = v * 16 + static_cast<unsigned>(d);
        }
        p_ += 4;
        out = v;
        return true;
    }

    bool parseString(std::string& s) {
        ++p_;  // opening quote
        for (;;) {
            const char* run = p_;
            while (p_ < end_) {
                unsigned char c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            s.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ >= end_) return err("unterminated string");
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return err("control character in string");
            if (c >= 0x80) {
                p_ += utf8::appendValidatedSequence(s, p_, end_);
                continue;
            }
            // backslash
            ++p_;
            if (p_ >= end_) return err("unterminated string");
            char e = *p_++;
            switch (e) {
                case '"': s.push_back('"'); break;
                case '\\': s.push_back('\\'); break;
                case '/': s.push_back('/'); break;
                case 'b': s.push_back('\b'); break;
                case 'f': s.push_back('\f'); break;
                case 'n': s.push_back('\n'); break;
                case 'r': s.push_back('\r'); break;
                case 't': s.push_back('\t'); break;
                case 'u': {
                    unsigned cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned lo;
                        if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                            const char* save = p_;
                            p_ += 2;
                            if (!hex4(lo)) return false;
                            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                            } else {
                                p_ = save;  // the second escape is read on its own
                                cp = 0xFFFD;
                            }
                        } else {
                            cp = 0xFFFD;
                        }
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        cp = 0xFFFD;
                    }
                    utf8::append(s, cp);
                    break;
                }
                default: return err("bad escape");
            }
        }
    }

    bool parseNumber(JSONValue& out) {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ >= end_) return err("bad number");
        const char* intStart = p_;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            return err("bad number");
        }
        const std::ptrdiff_t intDigits = p_ - intStart;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') return err("bad number");
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        long long exponent = 0;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            bool negative = false;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') return err("bad number");
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
                if (exponent < 1000000000) exponent = exponent * 10 + (*p_ - '0');
                ++p_;
            }
            if (negative) exponent = -exponent;
        }
        double value = 0;
        auto [ptr, ec] = std::from_chars(start, p_, value);
        if (ec == std::errc::result_out_of_range) {
            // Too small rounds to zero; too large cannot be held and fails the read.
            bool tiny = (intDigits == 1 && *intStart == '0') ? exponent < 300 : intDigits + exponent < 0;
            if (!tiny) return err("number out of range");
            value = *start == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc() || ptr != p_) {
            return err("bad number");
        }
        if (options_.exactNumbers) {
            std::optional<JSONValue> exact = JSONValue::decimalNumber(std::string_view(start, static_cast<std::size_t>(p_ - start)));
            if (exact) {
                out = std::move(*exact);
                return true;
            }
        }
        out = JSONValue(value);
        return true;
    }
};

}  // namespace

std::optional<JSONValue> parseJSON(std::string_view text, JSONParseError* error,
                                   const JSONParseOptions& options) {
    Parser parser(text, options);
    return parser.parseDocument(error);
}

// ---------------------------------------------------------------------------------------------
// Validate-only reader

namespace {

class Validator {
public:
    explicit Validator(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

    bool run(JSONParseError* error) {
        if (document()) return true;
        if (error) {
            error->message = error_;
            error->offset = static_cast<std::size_t>(p_ - begin_);
        }
        return false;
    }

private:
    const char* p_;
    const char* begin_;
    const char* end_;
    const char* error_ = "invalid JSON";
    // One entry per open container: true for an object.
    std::vector<bool> open_;

    bool err(const char* message) {
        error_ = message;
        return false;
    }

    void skipWS() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    bool string() {
        ++p_;
        while (p_ < end_) {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return err("control character in string");
            if (c != '\\') {
                ++p_;
                continue;
            }
            if (++p_ >= end_) break;
            const char e = *p_++;
            if (e == 'u') {
                if (end_ - p_ < 4 || !hex(p_[0]) || !hex(p_[1]) || !hex(p_[2]) || !hex(p_[3]))
                    return err("bad \\u escape");
                p_ += 4;
            } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
                return err("bad escape");
            }
        }
        return err("unterminated string");
    }

    bool number() {
        if (*p_ == '-') ++p_;
        if (p_ >= end_ || !digit(*p_)) return err("bad number");
        if (*p_ == '0') ++p_;
        else while (p_ < end_ && digit(*p_)) ++p_;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ >= end_ || !digit(*p_)) return err("bad number");
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || !digit(*p_)) return err("bad number");
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return err("invalid literal");
        p_ += word.size();
        return true;
    }

    // A scalar, or the opening of a container; false on a malformed value.
    bool valueStart() {
        if (p_ >= end_) return err("unexpected end of input");
        switch (*p_) {
            case '{': case '[':
                open_.push_back(*p_ == '{');
                ++p_;
                return true;
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default:
                if (*p_ == '-' || digit(*p_)) return number();
                return err("unexpected character");
        }
    }

    bool member() {
        skipWS();
        if (p_ >= end_ || *p_ != '"') return err("expected a member name");
        if (!string()) return false;
        skipWS();
        if (p_ >= end_ || *p_ != ':') return err("expected :");
        ++p_;
        skipWS();
        return true;
    }

    bool document() {
        skipWS();
        if (!valueStart()) return false;
        // After a value or an opening bracket: what may follow at the current level.
        bool justOpened = !open_.empty();
        while (!open_.empty()) {
            skipWS();
            if (p_ >= end_) return err("unexpected end of input");
            const bool object = open_.back();
            const char close = object ? '}' : ']';
            if (*p_ == close) {
                ++p_;
                open_.pop_back();
                justOpened = false;
                continue;
            }
            if (!justOpened) {
                if (*p_ != ',') return err(object ? "expected , or }" : "expected , or ]");
                ++p_;
            }
            if (object && !member()) return false;
            skipWS();
            const std::size_t depth = open_.size();
            if (!valueStart()) return false;
            justOpened = open_.size() > depth;
        }
        skipWS();
        if (p_ != end_) return err("unexpected text after the value");
        return true;
    }
};

}  // namespace

bool validateJSON(std::string_view text, JSONParseError* error) { return Validator(text).run(error); }

// ---------------------------------------------------------------------------------------------
// Writer

bool appendJSONNumber(std::string& out, double x) {
    if (!std::isfinite(x)) return false;
    char buf[32];
    if (std::fabs(x) < 1e15 && std::round(x) == x) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
        out.append(buf, r.ptr);
        return true;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    out.append(buf, r.ptr);
    return true;
}

namespace {

struct EscapeTable {
    bool needs[256] = {};
    constexpr EscapeTable() {
        for (int i = 0; i < 0x20; ++i) needs[i] = true;
        needs[static_cast<unsigned char>('"')] = true;
        needs[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapeTable kEscape;

}  // namespace

void appendJSONString(std::string& out, std::string_view s, bool escapeSlash) {
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !kEscape.needs[static_cast<unsigned char>(*p)] && !(escapeSlash && *p == '/')) ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p >= end) break;
        char c = *p++;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static const char* hex = "0123456789abcdef";
                unsigned char u = static_cast<unsigned char>(c);
                out += "\\u00";
                out.push_back(hex[u >> 4]);
                out.push_back(hex[u & 15]);
            }
        }
    }
    out.push_back('"');
}

namespace {

bool writeValue(std::string& out, const JSONValue& v, const JSONWriteOptions& o, int depth) {
    auto newline = [&](int d) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(d) * 2, ' ');
    };
    switch (v.kind()) {
        case JSONValue::Kind::Null: out += "null"; return true;
        case JSONValue::Kind::Bool: out += *v.boolValue() ? "true" : "false"; return true;
        case JSONValue::Kind::Number:
            if (const std::string* exact = v.numberText()) {
                out += *exact;
                return true;
            }
            return appendJSONNumber(out, *v.numberValue());
        case JSONValue::Kind::String: appendJSONString(out, *v.stringValue(), o.escapeSlash); return true;
        case JSONValue::Kind::Array: {
            const auto& a = *v.arrayValue();
            out.push_back('[');
            bool first = true;
            for (const auto& item : a) {
                if (!first) out.push_back(',');
                first = false;
                if (o.pretty) newline(depth + 1);
                if (!writeValue(out, item, o, depth + 1)) return false;
            }
            if (o.pretty && !a.empty()) newline(depth);
            out.push_back(']');
            return true;
        }
        case JSONValue::Kind::Object: {
            const auto& m = *v.objectValue();
            out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : m) {
                if (!first) out.push_back(',');
                first = false;
                if (o.pretty) newline(depth + 1);
                appendJSONString(out, key, o.escapeSlash);
                out += !o.pretty ? ":" : o.spacedColon ? " : " : ": ";
                if (!writeValue(out, item, o, depth + 1)) return false;
            }
            if (o.pretty && !m.empty()) newline(depth);
            out.push_back('}');
            return true;
        }
    }
    return false;
}

}  // namespace

bool appendJSON(std::string& out, const JSONValue& value, const JSONWriteOptions& options) {
    return writeValue(out, value, options, 0);
}

std::optional<std::string> writeJSON(const JSONValue& value, const JSONWriteOptions& options) {
    std::string out;
    if (!writeValue(out, value, options, 0)) return std::nullopt;
    return out;
}

std::string encoded(const JSONValue& value) {
    std::optional<std::string> text = writeJSON(value, {.pretty = false, .escapeSlash = true});
    if (!text) throw YeltoError::usage("JSON 숫자 오류");
    return std::move(*text);
}

// ---------------------------------------------------------------------------------------------
// Raw member lookup over text that has already been read successfully.

namespace {

struct RawScanner {
    const char* p;
    const char* end;

    void ws() {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    }
    void skipString() {
        ++p;
        while (p < end && *p != '"') p += (*p == '\\') ? 2 : 1;
        if (p < end) ++p;
    }
    void skipValue() {
        if (p >= end) return;
        if (*p == '"') return skipString();
        if (*p == '[' || *p == '{') {
            int depth = 0;
            while (p < end) {
                char c = *p;
                if (c == '"') { skipString(); continue; }
                if (c == '[' || c == '{') ++depth;
                if (c == ']' || c == '}') {
                    ++p;
                    if (--depth == 0) return;
                    continue;
                }
                ++p;
            }
            return;
        }
        while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\n' && *p != '\r' &&
               *p != '\t')
            ++p;
    }
};

}  // namespace

std::optional<std::string_view> rawTopLevelMember(std::string_view text, std::string_view key) {
    RawScanner s{text.data(), text.data() + text.size()};
    s.ws();
    if (s.p >= s.end || *s.p != '{') return std::nullopt;
    ++s.p;
    std::optional<std::string_view> found;
    for (;;) {
        s.ws();
        if (s.p >= s.end || *s.p != '"') break;
        const char* keyStart = s.p;
        s.skipString();
        std::string_view rawKey(keyStart, static_cast<std::size_t>(s.p - keyStart));
        bool match;
        if (rawKey.find('\\') == std::string_view::npos) {
            match = rawKey.size() == key.size() + 2 && rawKey.substr(1, key.size()) == key;
        } else {
            auto decoded = parseJSON(rawKey);
            match = decoded && decoded->stringValue() && *decoded->stringValue() == key;
        }
        s.ws();
        if (s.p >= s.end || *s.p != ':') break;
        ++s.p;
        s.ws();
        const char* valueStart = s.p;
        s.skipValue();
        if (match) found = std::string_view(valueStart, static_cast<std::size_t>(s.p - valueStart));
        s.ws();
        if (s.p >= s.end || *s.p != ',') break;
        ++s.p;
    }
    return found;
}

}  // namespace yelto
