#include "logic/app_hand_matcher.h"

#include <algorithm>
#include <utility>

#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace AppHandMatcher {

namespace {

struct Concept {
    const char* word;
    std::vector<std::string> synonyms;
};

const std::vector<Concept>& aliases() {
    static const std::vector<Concept> table = {
        {"company", {"회사", "업체", "조직", "법인", "company", "organization", "organisation", "org"}},
        {"postal", {"우편번호", "우편", "zip", "zipcode", "postal", "postalcode", "postcode"}},
        {"buyer", {"주문자", "구매자", "주문인", "buyer", "orderer", "purchaser"}},
        {"recipient", {"수령인", "수령자", "수취인", "받는사람", "recipient", "receiver", "recv"}},
        {"name", {"이름", "성함", "성명", "name", "fullname"}},
        {"confirm", {"확인", "confirm", "confirmation"}},
        {"quantity", {"수량", "개수", "quantity", "qty"}},
        {"email", {"이메일", "메일주소", "email"}},
        {"phone", {"전화", "연락처", "휴대폰", "phone", "tel", "mobile"}},
        {"delete", {"삭제", "지우기", "delete", "remove"}},
        {"buy", {"구매", "buy", "purchase"}},
        {"pay", {"결제", "pay", "payment"}},
        {"send", {"전송", "보내기", "send"}},
        {"submit", {"제출", "submit"}},
    };
    return table;
}

std::vector<std::string> runs(const Regex& pattern, std::string_view text) {
    const RegexSubject subject(text);
    std::vector<std::string> out;
    for (const RegexMatch& m : pattern.findAll(subject, {.groups = false}).matches) out.push_back(subject.slice(m.range));
    return out;
}

const Regex& letterDigitRuns() {
    static const Regex r(R"([\p{L}\d]+)");
    return r;
}

std::string compact(std::string_view text) {
    std::string out;
    for (const auto& r : runs(letterDigitRuns(), Unicode::toLower(text))) out += r;
    return out;
}

std::set<std::string> wordSet(std::string_view text) {
    const auto r = runs(letterDigitRuns(), Unicode::toLower(text));
    return {r.begin(), r.end()};
}

bool isButton(const JSONValue& element) {
    static const Regex button(R"((?i)button|버튼)");
    const JSONValue* role = element.get("role");
    return role && role->isString() && button.contains(*role->stringValue()).value_or(false);
}

bool eligible(const JSONValue& element) {
    const JSONValue* id = element.get("id");
    if (!element.isObject() || !id || id->isNull()) return false;
    const JSONValue* enabled = element.get("enabled");
    return !(enabled && enabled->isBool() && !*enabled->boolValue());
}

bool hasBuyerOrRecipient(const std::set<std::string>& t) { return t.contains("buyer") || t.contains("recipient"); }

}  // namespace

const std::vector<std::string>& dangerWords() {
    static const std::vector<std::string> words = {
        "전송", "보내기", "제출", "결제", "구매", "삭제", "지우기", "탈퇴", "송금", "이체", "확인 및 결제",
        "Send", "Submit", "Pay", "Purchase", "Buy", "Delete", "Remove", "Transfer", "Confirm payment", "Place order"};
    return words;
}

std::set<std::string> terms(std::string_view text) {
    static const Regex camel("([a-z])([A-Z])");
    static const Regex words("[a-z]+|[가-힣]+");
    const RegexSubject subject(text);
    const std::string split = camel.replaceAll(subject, "$1 $2").value_or(std::string(text));
    const auto found = runs(words, Unicode::toLower(split));
    const std::set<std::string> wordSet(found.begin(), found.end());
    const std::string packed = compact(text);
    std::set<std::string> out;
    for (const Concept& c : aliases()) {
        for (const std::string& s : c.synonyms) {
            if (wordSet.contains(s) || (!Unicode::isASCII(s) && packed.find(s) != std::string::npos)) {
                out.insert(c.word);
                break;
            }
        }
    }
    return out;
}

double score(std::string_view a, std::string_view b) {
    const std::string ca = compact(a), cb = compact(b);
    if (ca.empty() || cb.empty()) return 0;
    if (ca == cb) return 1.0;
    const auto ta = terms(a), tb = terms(b);
    std::set<std::string> shared;
    std::set_intersection(ta.begin(), ta.end(), tb.begin(), tb.end(), std::inserter(shared, shared.end()));
    // The concept rows need a concept in common; without one, the words decide.
    if (!shared.empty()) {
        if (shared == std::set<std::string>{"name"} && ta.size() >= 2) return 0.3;
        if (shared == ta) return 0.98;
        return 0.85;
    }
    if (ca.find(cb) != std::string::npos || cb.find(ca) != std::string::npos) return 0.99;
    const auto wa = wordSet(a), wb = wordSet(b);
    if (std::includes(wb.begin(), wb.end(), wa.begin(), wa.end())) return 0.95;
    std::size_t common = 0;
    for (const auto& w : wa) common += wb.count(w);
    const std::size_t all = wa.size() + wb.size() - common;
    return std::min(0.98, all == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(all));
}

std::vector<std::string> labels(const JSONValue& element) {
    std::vector<std::string> out;
    if (!element.isObject()) return out;
    for (const char* key : {"title", "label", "placeholder", "identifier", "id", "value"})
        if (const JSONValue* v = element.get(key); v && v->isString()) out.push_back(*v->stringValue());
    return out;
}

double rank(std::string_view fieldLabel, const JSONValue& element) {
    std::vector<std::string> named;
    for (auto& l : labels(element))
        if (!l.empty()) named.push_back(std::move(l));
    std::string joined;
    for (const auto& l : named) joined += (joined.empty() ? "" : " ") + l;
    const auto tf = terms(fieldLabel), te = terms(joined);
    if (hasBuyerOrRecipient(tf) && hasBuyerOrRecipient(te)) {
        const bool common = (tf.contains("buyer") && te.contains("buyer")) ||
                            (tf.contains("recipient") && te.contains("recipient"));
        if (!common) return 0;
    }
    const std::string field = compact(fieldLabel);
    if (!field.empty())
        for (const auto& l : named)
            if (compact(l) == field) return 1.0;
    return score(fieldLabel, joined);
}

bool risky(std::string_view text) {
    const std::string packed = compact(text);
    for (const auto& word : dangerWords())
        if (packed.find(compact(word)) != std::string::npos) return true;
    return false;
}

JSONValue plan(const JSONValue::Array& tree, const JSONValue::Array& fields) {
    JSONValue::Array steps, blocked, missing;
    std::vector<JSONValue> used;
    for (const JSONValue& field : fields) {
        const JSONValue* labelValue = field.get("label");
        const std::string label = labelValue && labelValue->isString() ? *labelValue->stringValue() : "";
        const JSONValue* best = nullptr;
        double bestScore = 0;
        for (const JSONValue& element : tree) {
            if (!eligible(element)) continue;
            const JSONValue& id = *element.get("id");
            if (std::find(used.begin(), used.end(), id) != used.end()) continue;
            const double s = rank(label, element);
            if (s > bestScore) {
                bestScore = s;
                best = &element;
            }
        }
        if (!best || bestScore < kThreshold) {
            missing.emplace_back(label);
            continue;
        }
        const JSONValue& id = *best->get("id");
        used.push_back(id);
        std::string action = "setValue";
        if (isButton(*best)) {
            bool danger = risky(label);
            for (const auto& l : labels(*best)) danger = danger || risky(l);
            if (danger) {
                blocked.push_back(id);
                continue;
            }
            action = "press";
        }
        const JSONValue* value = field.get("value");
        steps.push_back(JSONValue::object({{"action", action}, {"element", id}, {"value", value ? *value : JSONValue()}}));
    }
    return JSONValue::object({{"plan", JSONValue(std::move(steps))},
                              {"blocked", JSONValue(std::move(blocked))},
                              {"missing", JSONValue(std::move(missing))}});
}

JSONValue verify(const JSONValue::Array& tree, const JSONValue::Array& planSteps) {
    JSONValue::Array results;
    bool ok = true;
    for (const JSONValue& step : planSteps) {
        const JSONValue* element = step.get("element");
        const JSONValue* found = nullptr;
        for (const JSONValue& entry : tree) {
            const JSONValue* id = entry.get("id");
            if ((!id && !element) || (id && element && *id == *element)) {
                found = &entry;
                break;
            }
        }
        const JSONValue* planned = step.get("value");
        const JSONValue* current = found ? found->get("value") : nullptr;
        const bool match = found && element && planned && current && *planned == *current;
        ok = ok && match;
        results.push_back(JSONValue::object({{"element", element ? *element : JSONValue()}, {"match", match}}));
    }
    return JSONValue::object({{"results", JSONValue(std::move(results))}, {"ok", ok}});
}

}  // namespace AppHandMatcher

}  // namespace yelto
