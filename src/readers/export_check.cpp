#include "readers/export_check.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "privacy/pii_scanner.h"
#include "text/canonical_literals.h"
#include "text/json_repair.h"
#include "text/unicode.h"

namespace yelto::ExportCheck {
namespace {

struct Finding {
    std::string text;
    std::optional<std::string> kind;
};

struct ModelReply {
    std::vector<Finding> sensitive;
    std::optional<std::string> rewritten;
};

// The reply's shape: "sensitive" a list of objects with a string "text" and an optional string
// "kind", "rewritten" a string; both may be missing (or null).
std::optional<ModelReply> decodeReply(const JSONValue& value) {
    if (!value.isObject()) return std::nullopt;
    ModelReply reply;
    if (const JSONValue* sensitive = value.get("sensitive"); sensitive != nullptr && !sensitive->isNull()) {
        if (!sensitive->isArray()) return std::nullopt;
        for (const auto& entry : *sensitive->arrayValue()) {
            const JSONValue* text = entry.get("text");
            if (text == nullptr || !text->isString()) return std::nullopt;
            Finding f{*text->stringValue(), std::nullopt};
            if (const JSONValue* kind = entry.get("kind"); kind != nullptr && !kind->isNull()) {
                if (!kind->isString()) return std::nullopt;
                f.kind = *kind->stringValue();
            }
            reply.sensitive.push_back(std::move(f));
        }
    }
    if (const JSONValue* rewritten = value.get("rewritten"); rewritten != nullptr && !rewritten->isNull()) {
        if (!rewritten->isString()) return std::nullopt;
        reply.rewritten = *rewritten->stringValue();
    }
    return reply;
}

// The placeholder's label: without its first character, cut before the first numeric one.
std::string kindOf(std::string_view placeholder) {
    std::string out;
    bool first = true;
    bool done = false;
    Unicode::forEachCodePoint(placeholder, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (done) return;
        if (first) {
            first = false;
            return;
        }
        if (Unicode::isNumber(cp)) {
            done = true;
            return;
        }
        out.append(placeholder.substr(offset, length));
    });
    return out;
}

// The value table of one run and its numbering.
class Table {
public:
    bool has(const std::string& value) const { return values_.count(value) != 0; }
    const std::string& add(const std::string& value, std::string_view kindWord) {
        const std::string l = label(kindWord);
        const std::string placeholder = "[" + l + std::to_string(++counters_[l]) + "]";
        map_[placeholder] = value;
        return values_[value] = placeholder;
    }
    const std::string& placeholderOf(const std::string& value, std::string_view kindWord) {
        auto it = values_.find(value);
        return it != values_.end() ? it->second : add(value, kindWord);
    }
    const std::map<std::string, std::string>& values() const { return values_; }
    RestoreMap& map() { return map_; }

private:
    std::map<std::string, std::string> values_;
    std::map<std::string, std::int64_t> counters_;
    RestoreMap map_;
};

}  // namespace

JSONValue Result::json() const {
    JSONValue::Array list;
    for (const auto& r : removed) list.push_back(JSONValue::object({{"placeholder", r.placeholder}, {"kind", r.kind}}));
    return JSONValue::object({{"safe_text", safeText},
                              {"removed", JSONValue(std::move(list))},
                              {"leaks_fixed", leaksFixed},
                              {"model_used", modelUsed},
                              {"restore_keys", restoreKeys}});
}

std::string label(std::string_view kind) {
    static const std::map<std::string_view, std::string_view> known = {
        {"name", "이름"}, {"phone", "전화"},      {"email", "이메일"}, {"rrn", "주민번호"},
        {"card", "카드"}, {"account", "계좌"},    {"ip", "IP"},        {"address", "주소"},
        {"api_key", "비밀"}, {"private_key", "비밀"}, {"password", "비밀"},
    };
    if (auto it = known.find(kind); it != known.end()) return std::string(it->second);
    const std::string_view trimmed = Unicode::trimSpaces(kind);
    if (trimmed.empty()) return "기밀";
    std::string out;
    for (char c : Unicode::graphemePrefix(trimmed, 6))
        if (c != ' ') out += c;
    return out;
}

std::string maskAll(std::string_view text, const std::map<std::string, std::string>& values) {
    // Placeholders already in the text stand for themselves, so no value is found inside one.
    std::vector<std::string> literals;
    std::vector<std::string> replacements;
    literals.reserve(2 * values.size());
    for (const auto& [value, placeholder] : values) {
        literals.push_back(value);
        replacements.push_back(placeholder);
    }
    for (const auto& entry : values) {
        literals.push_back(entry.second);
        replacements.push_back(entry.second);
    }
    return CanonicalLiterals(literals).replaceAll(text, replacements);
}

std::string restore(std::string_view text, const RestoreMap& map) {
    if (map.empty()) return std::string(text);
    std::vector<std::string> literals;
    std::vector<std::string> replacements;
    for (const auto& [placeholder, value] : map) {
        literals.push_back(placeholder);
        replacements.push_back(value);
    }
    return CanonicalLiterals(literals).replaceAll(text, replacements);
}

std::string systemPrompt() {
    return "너는 회사 보안 검문관이다. 직원이 외부 AI에 아래 문서를 보내려 한다. 목적을 이루는 데 꼭 필요한 정보만 남긴다.\n"
           "1) 문서에서 밖으로 나가면 안 되는 값을 원문 글자 그대로 모두 찾는다: 사람 이름, 연락처, 이메일, 주민·계좌·카드 번호, "
           "내부 서버 주소·IP·URL, 고객사·협력사 이름, 미공개 금액·단가·계약 조건, 내부 프로젝트 코드명, 비밀번호·키.\n"
           "2) 목적에 필요 없는 문단은 빼고, 필요한 사실은 남겨 다시 쓴다. 찾은 값은 [고객사1], [금액1], [이름1]처럼 종류와 번호로 "
           "바꾼다. 이미 [이름1]처럼 바뀐 자리표시는 그대로 둔다.\n"
           "JSON 하나만 출력한다: {\"sensitive\":[{\"text\":\"원문 값\",\"kind\":\"종류\"}],\"rewritten\":\"다시 쓴 글\"}";
}

Checked run(std::string_view text, std::string_view purpose, const std::vector<std::string>& extraNames,
            const NameDetector* names, const GPUBackend* backend) {
    std::vector<std::string> hidden = extraNames;
    if (names != nullptr)
        for (const TextRange& r : names->personNames(text))
            if (r.start <= r.end && r.end <= text.size()) hidden.emplace_back(text.substr(r.start, r.end - r.start));

    Table table;
    for (const PIIMatch& m : PIIScanner::scan(text, hidden))
        if (!table.has(m.value)) table.add(m.value, rawValue(m.kind));

    Result result;
    std::string current = maskAll(text, table.values());

    if (backend != nullptr) {
        std::string user = "목적: ";
        user += purpose;
        user += "\n\n문서:\n";
        user += current;
        const std::string reply = backend->complete({ChatMessage::system(systemPrompt()), ChatMessage::user(std::move(user))},
                                                    GenerateOptions("big", 2048, 0, 1, false));
        const RepairResult repaired = JSONRepair::repair(reply);
        const std::optional<ModelReply> decoded = repaired.value ? decodeReply(*repaired.value) : std::nullopt;
        if (decoded) {
            result.modelUsed = true;
            for (const Finding& f : decoded->sensitive) {
                const std::string value(Unicode::trimWhitespace(f.text));
                if (Unicode::graphemeCount(value) < 2 || value.front() == '[' || !canonicallyContains(text, value)) continue;
                if (table.has(value)) continue;
                table.add(value, f.kind ? std::string_view(*f.kind) : std::string_view("기밀"));
            }
            if (decoded->rewritten && !Unicode::trimWhitespace(*decoded->rewritten).empty()) current = *decoded->rewritten;
        }
    }

    {
        std::vector<std::string> literals;
        for (const auto& entry : table.values()) literals.push_back(entry.first);
        const std::size_t valueCount = literals.size();
        for (const auto& entry : table.values()) literals.push_back(entry.second);
        std::vector<bool> opaque(literals.size(), false);
        std::fill(opaque.begin() + static_cast<std::ptrdiff_t>(valueCount), opaque.end(), true);
        const std::vector<bool> found = CanonicalLiterals(literals).occurring(current, opaque);
        result.leaksFixed = std::count(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(valueCount), true);
    }
    std::string safe = maskAll(current, table.values());

    for (const PIIMatch& m : PIIScanner::scan(safe)) {
        if (!m.value.empty() && m.value.front() == '[') continue;
        const std::string placeholder = table.placeholderOf(m.value, rawValue(m.kind));
        std::vector<std::string> literals{m.value};
        std::vector<std::string> replacements{placeholder};
        for (const auto& entry : table.map()) {
            literals.push_back(entry.first);
            replacements.push_back(entry.first);
        }
        safe = CanonicalLiterals(literals).replaceAll(safe, replacements);
        ++result.leaksFixed;
    }

    result.safeText = std::move(safe);
    for (const auto& [placeholder, value] : table.map()) result.removed.push_back({placeholder, kindOf(placeholder)});
    result.restoreKeys = static_cast<std::int64_t>(table.map().size());
    return {std::move(result), std::move(table.map())};
}

}  // namespace yelto::ExportCheck
