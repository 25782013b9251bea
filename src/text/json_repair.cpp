#include "text/json_repair.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/unicode.h"

namespace yelto {

namespace {

enum class Fix : std::uint8_t {
    CodeFence,
    LeadingText,
    BlockComment,
    LineComment,
    QuotedKey,
    SingleQuotes,
    SmartQuotes,
    ControlEscape,
    TrailingBackslash,
    ClosingQuote,
    TrailingComma,
    ClosingBracket,
    ClosingBrace,
    LowercaseBoolean,
    NoneToNull,
    UndefinedToNull,
    NaNToNull,
    TrailingContent,
    CutMember,
};

const char* noteText(Fix fix) {
    switch (fix) {
        case Fix::CodeFence:
            return "코드 블록 제거";
        case Fix::LeadingText:
            return "앞 설명 제거";
        case Fix::BlockComment:
            return "블록 주석 제거";
        case Fix::LineComment:
            return "줄 주석 제거";
        case Fix::QuotedKey:
            return "키에 따옴표 추가";
        case Fix::SingleQuotes:
            return "작은따옴표 변환";
        case Fix::SmartQuotes:
            return "스마트 따옴표 변환";
        case Fix::ControlEscape:
            return "문자열 제어 문자 이스케이프";
        case Fix::TrailingBackslash:
            return "끝 역슬래시 복원";
        case Fix::ClosingQuote:
            return "닫는 따옴표 추가";
        case Fix::TrailingComma:
            return "끝 쉼표 제거";
        case Fix::ClosingBracket:
            return "닫는 ] 추가";
        case Fix::ClosingBrace:
            return "닫는 } 추가";
        case Fix::LowercaseBoolean:
            return "불리언 소문자 변환";
        case Fix::NoneToNull:
            return "None을 null로 변환";
        case Fix::UndefinedToNull:
            return "undefined를 null로 변환";
        case Fix::NaNToNull:
            return "NaN을 null로 변환";
        case Fix::CutMember:
            return "잘린 항목 제거";
        case Fix::TrailingContent:
            return "첫 JSON 뒤의 내용 제거";
    }
    return "";
}

enum class Failure : std::uint8_t { Invalid, TooDeep, OverBudget };

// Nesting limit: the value at depth 0 and containers down to depth 255 are read.
constexpr int kMaxDepth = 255;

// Work allowed to one repair, in scanned scalars: a fixed floor plus a multiple of the length.
// Ordinary replies, even with many failed starts, stay far below it.
constexpr std::uint64_t kBaseSteps = std::uint64_t{1} << 22;
constexpr std::uint64_t kStepsPerScalar = 16;

// The White_Space property, spelt out because it is tested for every scalar read.
constexpr bool isWhite(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr bool isQuote(char32_t c) {
    return c == '"' || c == '\'' || c == 0x201C || c == 0x201D || c == 0x2018 || c == 0x2019;
}

constexpr bool isTokenStop(char32_t c) {
    switch (c) {
        case '{':
        case '}':
        case '[':
        case ']':
        case ',':
        case ':':
        case '/':
            return true;
        default:
            return isWhite(c) || isQuote(c);
    }
}

// Sorted positions where a marker starts, so that every start finds the end of a comment by a
// binary search instead of rescanning it.
class MarkerIndex {
public:
    template <class Pred>
    void build(const char32_t* s, std::size_t n, Pred isMarker) {
        built_ = true;
        for (std::size_t i = 0; i < n; ++i)
            if (isMarker(s, n, i)) positions_.push_back(i);
    }
    bool built() const { return built_; }
    // The first marker at or after from, or none.
    std::optional<std::size_t> next(std::size_t from) const {
        auto it = std::lower_bound(positions_.begin(), positions_.end(), from);
        if (it == positions_.end()) return std::nullopt;
        return *it;
    }

private:
    bool built_ = false;
    std::vector<std::size_t> positions_;
};

// Parses that failed as invalid, by position and the deepest depth they failed at. The parse
// from a position depends only on the text and the depth, and a shallower parse fails the same
// way (it can only meet the depth limit later), so later starts skip what earlier ones learnt.
class FailureMemo {
public:
    enum Kind { Value, ArrayRest, ObjectRest, KindCount };

    explicit FailureMemo(std::size_t n) : n_(n) {}

    bool failed(Kind kind, std::size_t pos, int depth) const {
        return !slots_.empty() && slots_[index(kind, pos)] > depth;
    }
    void record(Kind kind, std::size_t pos, int depth) {
        if (slots_.empty()) slots_.assign(KindCount * (n_ + 1), 0);
        auto& slot = slots_[index(kind, pos)];
        slot = std::max<std::uint16_t>(slot, static_cast<std::uint16_t>(depth + 1));
    }

private:
    std::size_t index(Kind kind, std::size_t pos) const {
        return static_cast<std::size_t>(kind) * (n_ + 1) + pos;
    }
    std::size_t n_;
    std::vector<std::uint16_t> slots_;  // depth + 1 of the deepest failure, 0 for none
};

// A cursor over the working text. One parser serves every start position, so what it learns
// about failures and comment ends carries over from one start to the next.
class RepairParser {
public:
    RepairParser(const char32_t* s, std::size_t n)
        : s_(s), n_(n), memo_(n), budget_(kBaseSteps + kStepsPerScalar * n) {}

    std::size_t size() const { return n_; }
    char32_t at(std::size_t i) const { return s_[i]; }
    const std::vector<Fix>& fixes() const { return fixes_; }
    Failure failure() const { return failure_; }

    void reset(std::size_t pos, bool fence) {
        pos_ = pos;
        fixes_.clear();
        rests_.clear();
        if (fence) fixes_.push_back(Fix::CodeFence);
        if (pos > 0) fixes_.push_back(Fix::LeadingText);
        ++steps_;
    }

    bool overBudget() const { return steps_ > budget_; }

    // One value at depth 0, then trailing trivia. Returns the value, or nullopt with failure()
    // set; a scalar followed by more text fails as invalid.
    std::optional<JSONValue> parseDocument() {
        JSONValue value;
        if (!parse(0, value)) return std::nullopt;
        skipTrivia();
        if (pos_ < n_) {
            if (!value.isArray() && !value.isObject()) {
                failure_ = Failure::Invalid;
                return std::nullopt;
            }
            fixes_.push_back(Fix::TrailingContent);
        }
        return value;
    }

private:
    const char32_t* s_;
    std::size_t n_;
    std::size_t pos_ = 0;
    std::vector<Fix> fixes_;
    Failure failure_ = Failure::Invalid;

    FailureMemo memo_;
    MarkerIndex blockEnds_;
    MarkerIndex lineBreaks_;
    // Element and member start positions of the containers being read, innermost last.
    std::vector<std::size_t> rests_;
    std::uint64_t steps_ = 0;
    std::uint64_t budget_;

    bool fail(Failure f) {
        failure_ = f;
        return false;
    }

    bool parse(int depth, JSONValue& out) {
        if (depth > kMaxDepth) return fail(Failure::TooDeep);
        if (++steps_ > budget_) return fail(Failure::OverBudget);
        const std::size_t start = pos_;
        if (memo_.failed(FailureMemo::Value, start, depth)) return fail(Failure::Invalid);
        if (parseValue(depth, out)) return true;
        if (failure_ == Failure::Invalid) memo_.record(FailureMemo::Value, start, depth);
        return false;
    }

    bool parseValue(int depth, JSONValue& out) {
        skipTrivia();
        if (pos_ >= n_) return fail(Failure::Invalid);
        const char32_t c = s_[pos_];
        if (c == '[') return parseArray(depth, out);
        if (c == '{') return parseObject(depth, out);
        if (isQuote(c)) return string(out);
        return bareValue(out);
    }

    // A reply cut off inside its last element or member (a key, a key and its colon, or part of a
    // bare word such as tr or 1.): that piece is dropped and the container ends with the input.
    // True when that applies from start on; the fixes made since fixMark are then taken back.
    bool cutAtEnd(std::size_t start, std::size_t fixMark) {
        if (failure_ != Failure::Invalid) return false;
        pos_ = start;
        skipTrivia();
        if (pos_ < n_) {
            const char32_t c = s_[pos_];
            if (c == '[' || c == '{' || isQuote(c)) return false;
            std::size_t end = pos_;
            while (end < n_ && !isTokenStop(s_[end])) ++end;
            steps_ += end - pos_;
            if (end < n_ || !wordStart(pos_, end)) return false;
        }
        pos_ = n_;
        fixes_.resize(fixMark);
        fixes_.push_back(Fix::CutMember);
        return true;
    }

    // Whether the scalars from..to begin a word the parser reads: a literal or a number.
    bool wordStart(std::size_t from, std::size_t to) const {
        bool numeric = true;
        for (std::size_t i = from; i < to; ++i) {
            const char32_t c = s_[i];
            numeric = numeric && ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E');
        }
        if (numeric && (s_[from] < 'A')) return true;
        for (std::u32string_view word : {U"true", U"false", U"null", U"True", U"False", U"None", U"undefined", U"NaN"})
            if (to - from < word.size() && std::u32string_view(s_ + from, to - from) == word.substr(0, to - from))
                return true;
        return false;
    }

    // Fails a container: its element starts lead to the same failure from any later start.
    bool failContainer(FailureMemo::Kind kind, std::size_t restBase, int depth) {
        if (failure_ == Failure::Invalid)
            for (std::size_t i = restBase; i < rests_.size(); ++i) memo_.record(kind, rests_[i], depth);
        rests_.resize(restBase);
        return false;
    }

    // After an element or member: end of input or the closing bracket (no comma), or a comma.
    bool separator(char32_t close, int depth, bool& comma) {
        skipTrivia();
        comma = false;
        if (pos_ >= n_ || s_[pos_] == close || closesEnclosing(close, depth)) return true;
        if (s_[pos_] != ',') return fail(Failure::Invalid);
        ++pos_;
        comma = true;
        return true;
    }

    bool parseArray(int depth, JSONValue& out) {
        ++pos_;
        JSONValue::Array items;
        if (finished(']', depth, false)) {
            out = JSONValue(std::move(items));
            return true;
        }
        const std::size_t restBase = rests_.size();
        for (;;) {
            if (memo_.failed(FailureMemo::ArrayRest, pos_, depth)) {
                failure_ = Failure::Invalid;
                return failContainer(FailureMemo::ArrayRest, restBase, depth);
            }
            rests_.push_back(pos_);
            const std::size_t itemStart = pos_, fixMark = fixes_.size();
            JSONValue item;
            if (!parse(depth + 1, item)) {
                if (!cutAtEnd(itemStart, fixMark)) return failContainer(FailureMemo::ArrayRest, restBase, depth);
                finished(']', depth, false);
                break;
            }
            items.push_back(std::move(item));
            bool comma;
            if (!separator(']', depth, comma)) return failContainer(FailureMemo::ArrayRest, restBase, depth);
            if (finished(']', depth, comma)) break;
        }
        rests_.resize(restBase);
        out = JSONValue(std::move(items));
        return true;
    }

    bool parseObject(int depth, JSONValue& out) {
        ++pos_;
        JSONValue::Object members;
        if (finished('}', depth, false)) {
            out = JSONValue(std::move(members));
            return true;
        }
        const std::size_t restBase = rests_.size();
        for (;;) {
            if (memo_.failed(FailureMemo::ObjectRest, pos_, depth)) {
                failure_ = Failure::Invalid;
                return failContainer(FailureMemo::ObjectRest, restBase, depth);
            }
            rests_.push_back(pos_);
            const std::size_t fixMark = fixes_.size();
            std::string key;
            if (isQuote(s_[pos_])) {
                JSONValue k;
                if (!string(k)) return failContainer(FailureMemo::ObjectRest, restBase, depth);
                key = std::move(*k.stringValue());
            } else {
                if (!token(key)) return failContainer(FailureMemo::ObjectRest, restBase, depth);
                fixes_.push_back(Fix::QuotedKey);
            }
            skipTrivia();
            if (pos_ >= n_ || s_[pos_] != ':') {
                failure_ = Failure::Invalid;
                if (!cutAtEnd(pos_, fixMark)) return failContainer(FailureMemo::ObjectRest, restBase, depth);
                finished('}', depth, false);
                break;
            }
            ++pos_;
            const std::size_t valueStart = pos_;
            JSONValue value;
            if (!parse(depth + 1, value)) {
                if (!cutAtEnd(valueStart, fixMark)) return failContainer(FailureMemo::ObjectRest, restBase, depth);
                finished('}', depth, false);
                break;
            }
            members.insert_or_assign(std::move(key), std::move(value));
            bool comma;
            if (!separator('}', depth, comma)) return failContainer(FailureMemo::ObjectRest, restBase, depth);
            if (finished('}', depth, comma)) break;
        }
        rests_.resize(restBase);
        out = JSONValue(std::move(members));
        return true;
    }

    // Whether a nested container stands before the other kind of closing bracket, which can only
    // close one around it ({"b":[1,2,}): the nested one is closed there, as at the end of the
    // input. It depends on the depth alone, so the failure memo stays sound.
    bool closesEnclosing(char32_t close, int depth) const {
        if (depth == 0 || pos_ >= n_) return false;
        return s_[pos_] == (close == ']' ? U'}' : U']');
    }

    // Whether the container ends here: at its closing bracket, before a bracket that closes an
    // enclosing container, or at the end of the input.
    bool finished(char32_t close, int depth, bool comma) {
        skipTrivia();
        if (pos_ < n_ && !closesEnclosing(close, depth)) {
            if (s_[pos_] != close) return false;
            ++pos_;
            if (comma) fixes_.push_back(Fix::TrailingComma);
            return true;
        }
        if (comma) fixes_.push_back(Fix::TrailingComma);
        fixes_.push_back(close == ']' ? Fix::ClosingBracket : Fix::ClosingBrace);
        return true;
    }

    bool string(JSONValue& out) {
        const std::size_t start = pos_;
        const char32_t open = s_[pos_++];
        char32_t close = open;
        if (open == '\'') {
            fixes_.push_back(Fix::SingleQuotes);
        } else if (open == 0x201C || open == 0x201D) {
            close = 0x201D;
            fixes_.push_back(Fix::SmartQuotes);
        } else if (open == 0x2018 || open == 0x2019) {
            close = 0x2019;
            fixes_.push_back(Fix::SmartQuotes);
        }

        const std::size_t body = pos_;
        const std::size_t fixesAtBody = fixes_.size();
        bool ok = false;
        switch (plainString(close, out)) {
            case PlainString::Read:
                ok = true;
                break;
            case PlainString::Refused:
                ok = fail(Failure::Invalid);
                break;
            case PlainString::HasEscapes:
                pos_ = body;
                fixes_.resize(fixesAtBody);
                ok = escapedString(close, out);
                break;
        }
        steps_ += pos_ - start;
        return ok;
    }

    enum class PlainString { Read, Refused, HasEscapes };

    // The common case, read without the decoder: no backslash before the closing quote.
    PlainString plainString(char32_t close, JSONValue& out) {
        std::string text;
        while (pos_ < n_) {
            const char32_t c = s_[pos_];
            if (c == close) {
                ++pos_;
                out = JSONValue(std::move(text));
                return PlainString::Read;
            }
            if (c == '\\') return PlainString::HasEscapes;
            if (c < 0x20) {
                // Other raw control characters are refused by the decoder.
                if (c != '\t' && c != '\n' && c != '\r') return PlainString::Refused;
                fixes_.push_back(Fix::ControlEscape);
            }
            Unicode::appendUTF8(text, c);
            ++pos_;
        }
        fixes_.push_back(Fix::ClosingQuote);
        out = JSONValue(std::move(text));
        return PlainString::Read;
    }

    // Builds a standard literal from the body and has the decoder read its escapes.
    bool escapedString(char32_t close, JSONValue& out) {
        std::string literal = "\"";
        bool closed = false;
        while (pos_ < n_) {
            const char32_t c = s_[pos_];
            if (c == close) {
                ++pos_;
                closed = true;
                break;
            }
            if (c == '\t' || c == '\n' || c == '\r') {
                literal += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
                fixes_.push_back(Fix::ControlEscape);
            } else if (c == '"') {
                literal += "\\\"";
            } else if (c == '\\') {
                if (pos_ + 1 >= n_) {
                    literal += "\\\\";
                    fixes_.push_back(Fix::TrailingBackslash);
                    ++pos_;
                    break;
                }
                const char32_t next = s_[pos_ + 1];
                // An escaped closing quote of a single-quoted or typographic string is plain text.
                if (close == '"' || next != close) literal.push_back('\\');
                Unicode::appendUTF8(literal, next);
                pos_ += 2;
                continue;
            } else {
                Unicode::appendUTF8(literal, c);
            }
            ++pos_;
        }
        if (!closed) fixes_.push_back(Fix::ClosingQuote);
        literal.push_back('"');

        auto decoded = parseJSON(literal);
        if (!decoded || !decoded->isString()) return fail(Failure::Invalid);
        out = std::move(*decoded);
        return true;
    }

    // The scalars up to the next token stop, as UTF-8; false when there are none.
    bool token(std::string& out) {
        const std::size_t start = pos_;
        while (pos_ < n_ && !isTokenStop(s_[pos_])) ++pos_;
        steps_ += pos_ - start;
        if (pos_ == start) return fail(Failure::Invalid);
        out.clear();
        for (std::size_t i = start; i < pos_; ++i) Unicode::appendUTF8(out, s_[i]);
        return true;
    }

    bool bareValue(JSONValue& out) {
        std::string word;
        if (!token(word)) return false;
        if (word == "true" || word == "false") {
            out = JSONValue(word == "true");
        } else if (word == "null") {
            out = JSONValue();
        } else if (word == "True" || word == "False") {
            out = JSONValue(word == "True");
            fixes_.push_back(Fix::LowercaseBoolean);
        } else if (word == "None" || word == "undefined" || word == "NaN") {
            out = JSONValue();
            fixes_.push_back(word == "None"        ? Fix::NoneToNull
                             : word == "undefined" ? Fix::UndefinedToNull
                                                   : Fix::NaNToNull);
        } else {
            auto number = parseJSON(word);
            if (!number || !number->isNumber()) return fail(Failure::Invalid);
            // An integer past 2^53 (an ID, a timestamp in nanoseconds) keeps its digits: the
            // nearest double would change it.
            if (std::fabs(*number->numberValue()) >= 9007199254740992.0 &&
                word.find_first_of(".eE") == std::string::npos)
                if (auto exact = JSONValue::decimalNumber(word)) number = std::move(exact);
            out = std::move(*number);
        }
        return true;
    }

    void skipTrivia() {
        for (;;) {
            const std::size_t start = pos_;
            while (pos_ < n_ && isWhite(s_[pos_])) ++pos_;
            steps_ += pos_ - start;
            if (pos_ + 1 >= n_ || s_[pos_] != '/') return;
            if (s_[pos_ + 1] == '*') {
                pos_ = blockCommentEnd(pos_ + 2);
                fixes_.push_back(Fix::BlockComment);
            } else if (s_[pos_ + 1] == '/') {
                pos_ = lineCommentEnd(pos_ + 2);
                fixes_.push_back(Fix::LineComment);
            } else {
                return;
            }
            ++steps_;
        }
    }

    // Just after the first "*/" that starts at or after from, or the end of the input.
    std::size_t blockCommentEnd(std::size_t from) {
        if (!blockEnds_.built())
            blockEnds_.build(s_, n_, [](const char32_t* s, std::size_t n, std::size_t i) {
                return s[i] == '*' && i + 1 < n && s[i + 1] == '/';
            });
        auto at = blockEnds_.next(from);
        return at ? *at + 2 : n_;
    }

    // The first line feed or carriage return at or after from, or the end of the input.
    std::size_t lineCommentEnd(std::size_t from) {
        if (!lineBreaks_.built())
            lineBreaks_.build(s_, n_, [](const char32_t* s, std::size_t, std::size_t i) {
                return s[i] == '\n' || s[i] == '\r';
            });
        auto at = lineBreaks_.next(from);
        return at ? *at : n_;
    }
};

bool startsWithFence(const std::vector<char32_t>& s, std::size_t at) {
    return at + 3 <= s.size() && s[at] == '`' && s[at + 1] == '`' && s[at + 2] == '`';
}

char32_t asciiLower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

JSONValue RepairResult::toJSON() const {
    JSONValue out = JSONValue::object();
    if (value) out["value"] = *value;
    JSONValue notes = JSONValue::array();
    for (const auto& fix : fixes) notes.push(fix);
    out["fixes"] = std::move(notes);
    if (repairedText) out["repairedText"] = *repairedText;
    return out;
}

std::optional<RepairResult> RepairResult::fromJSON(const JSONValue& json) {
    const JSONValue* fixes = json.get("fixes");
    if (!fixes || !fixes->isArray()) return std::nullopt;
    RepairResult result;
    for (const JSONValue& fix : *fixes->arrayValue()) {
        if (!fix.isString()) return std::nullopt;
        result.fixes.push_back(*fix.stringValue());
    }
    if (const JSONValue* value = json.get("value")) result.value = *value;
    if (const JSONValue* text = json.get("repairedText"); text && !text->isNull()) {
        if (!text->isString()) return std::nullopt;
        result.repairedText = *text->stringValue();
    }
    return result;
}

namespace JSONRepair {

std::optional<std::string> compact(const JSONValue& value) { return writeJSON(value); }

RepairResult repair(std::string_view text) {
    const std::vector<char32_t> all = Unicode::codePoints(text);
    std::size_t begin = 0;
    std::size_t end = all.size();
    while (begin < end && isWhite(all[begin])) ++begin;

    bool fence = false;
    if (startsWithFence(all, begin)) {
        fence = true;
        begin += 3;
        static constexpr char32_t kTag[] = {'j', 's', 'o', 'n'};
        if (end - begin >= 4 && std::equal(kTag, kTag + 4, all.begin() + static_cast<std::ptrdiff_t>(begin),
                                           [](char32_t tag, char32_t c) { return tag == asciiLower(c); }))
            begin += 4;
        for (std::size_t i = end; i >= begin + 3; --i) {
            if (startsWithFence(all, i - 3)) {
                end = i - 3;
                break;
            }
        }
    }
    if (begin >= end) return RepairResult();

    RepairParser parser(all.data() + begin, end - begin);
    for (std::size_t i = 0; i < parser.size(); ++i) {
        if (i > 0 && parser.at(i) != '{' && parser.at(i) != '[') continue;
        if (parser.overBudget()) return RepairResult();
        parser.reset(i, fence);
        std::optional<JSONValue> value = parser.parseDocument();
        if (!value) {
            if (parser.failure() == Failure::Invalid) continue;
            return RepairResult();  // too deep, or too much work: nothing read
        }
        RepairResult result;
        for (Fix fix : parser.fixes()) result.fixes.emplace_back(noteText(fix));
        result.repairedText =
            result.fixes.empty() ? std::optional<std::string>(std::string(text)) : compact(*value);
        result.value = std::move(value);
        return result;
    }
    return RepairResult();
}

}  // namespace JSONRepair

}  // namespace yelto
