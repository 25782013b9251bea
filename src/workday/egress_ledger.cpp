#include "workday/egress_ledger.h"

#include <ctime>
#include <exception>
#include <map>
#include <unordered_set>

#include "core/error.h"
#include "core/iso_time.h"
#include "core/output.h"
#include "core/sha256.h"
#include "egress/ledger_file.h"
#include "engine/mask.h"
#include "power/power_support.h"
#include "privacy/pii_scanner.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::string_view kDateError = "ISO 날짜 필요";

ISOTime::Instant egressDate(std::string_view text) {
    std::optional<ISOTime::Instant> instant = ISOTime::parse(text);
    if (!instant) throw YeltoError::usage(std::string(kDateError));
    return *instant;
}

std::string masked(std::string_view text) { return powerSafe(Mask::secrets(text).text); }

const std::string* stringMember(const JSONValue& object, std::string_view key) {
    const JSONValue* value = object.get(key);
    return value ? value->stringValue() : nullptr;
}

std::optional<std::int64_t> wholeMember(const JSONValue& value) {
    if (!Args::isInteger(value)) return std::nullopt;
    return static_cast<std::int64_t>(*value.numberValue());
}

JSONValue kindsJSON(const std::vector<std::pair<std::string, std::int64_t>>& kinds) {
    JSONValue::Object out;
    for (const auto& [kind, count] : kinds) out[kind] = static_cast<long long>(count);
    return JSONValue(std::move(out));
}

void addChecked(std::int64_t& sum, std::int64_t value) {
    if (__builtin_add_overflow(sum, value, &sum)) throw YeltoError::usage("합계 범위 초과");
}

bool isHexHash(std::string_view hash) {
    if (hash.size() != 16) return false;
    for (char c : hash)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Seen hashes; the usual 16-digit ones are kept as numbers, so a big ledger stays small.
class HashSet {
public:
    // True when the hash was already there.
    bool insert(const std::string& hash) {
        if (isHexHash(hash)) return !numbers_.insert(std::stoull(hash, nullptr, 16)).second;
        return !others_.insert(hash).second;
    }
    std::size_t size() const { return numbers_.size() + others_.size(); }

private:
    std::unordered_set<std::uint64_t> numbers_;
    std::unordered_set<std::string> others_;
};

struct DestinationTotals {
    std::int64_t count = 0;
    std::int64_t chars = 0;
    std::int64_t secrets = 0;
    std::int64_t pii = 0;
};

}  // namespace

EgressLedger& EgressLedger::shared() {
    static EgressLedger ledger;
    return ledger;
}

std::filesystem::path EgressLedger::file(const std::filesystem::path& dataDirectory) {
    return dataDirectory / "egress" / "ledger.jsonl";
}

std::string EgressLedger::line(const Entry& entry) {
    std::string out = "{\"at\":";
    appendJSONString(out, entry.at);
    out += ",\"dest\":";
    appendJSONString(out, entry.dest);
    out += ",\"hash\":";
    appendJSONString(out, entry.hash);
    out += ",\"chars\":";
    out += std::to_string(entry.chars);
    out += ",\"kinds\":{";
    for (std::size_t i = 0; i < entry.kinds.size(); ++i) {
        if (i > 0) out += ',';
        appendJSONString(out, entry.kinds[i].first);
        out += ':';
        out += std::to_string(entry.kinds[i].second);
    }
    out += '}';
    if (entry.path) {
        out += ",\"path\":";
        appendJSONString(out, *entry.path);
    }
    if (entry.purpose) {
        out += ",\"purpose\":";
        appendJSONString(out, *entry.purpose);
    }
    out += "}\n";
    return out;
}

std::optional<EgressLedger::Entry> EgressLedger::decode(std::string_view line) {
    const std::optional<JSONValue> value = parseJSON(line);
    if (!value || !value->isObject()) return std::nullopt;
    const std::string* at = stringMember(*value, "at");
    const std::string* dest = stringMember(*value, "dest");
    const std::string* hash = stringMember(*value, "hash");
    const JSONValue* chars = value->get("chars");
    const JSONValue* kinds = value->get("kinds");
    if (!at || !dest || !hash || !chars || !kinds || !kinds->objectValue()) return std::nullopt;
    Entry entry{*at, *dest, *hash, 0, {}, std::nullopt, std::nullopt};
    const std::optional<std::int64_t> count = wholeMember(*chars);
    if (!count) return std::nullopt;
    entry.chars = *count;
    for (const auto& [kind, n] : *kinds->objectValue()) {
        const std::optional<std::int64_t> c = wholeMember(n);
        if (!c) return std::nullopt;
        entry.kinds.emplace_back(kind, *c);
    }
    for (auto [key, slot] : {std::pair{"path", &entry.path}, std::pair{"purpose", &entry.purpose}}) {
        const JSONValue* member = value->get(key);
        if (!member || member->isNull()) continue;
        if (!member->stringValue()) return std::nullopt;
        *slot = *member->stringValue();
    }
    return entry;
}

void EgressLedger::append(const Entry& entry, const std::filesystem::path& path) {
    const std::string text = line(entry);
    const std::lock_guard lock(mutex_);
    LedgerFile::append(path, text, "장부 열기 실패");
}

void EgressLedger::entries(const std::filesystem::path& path, const std::function<void(const Entry&)>& each) {
    const std::lock_guard lock(mutex_);
    LedgerFile::readLines(path, [&](std::string_view text, std::size_t number) {
        const std::optional<Entry> entry = decode(text);
        if (!entry)
            throw YeltoError::failed("반출 기록 " + std::to_string(number) + "번째 줄을 읽을 수 없습니다.");
        each(*entry);
    });
}

namespace EgressTools {

std::string egressHash(std::string_view text) {
    try {
        return SHA256::hexPrefix(text, 16);
    } catch (const std::exception&) {
        throw YeltoError::usage("SHA256 계산 실패");
    }
}

MCPToolResult log(const Args& args, const std::filesystem::path& dataDirectory) {
    const std::string text = args.textOrFile();
    std::string at = args.string("at").value_or("");
    if (!args.string("at")) at = ISOTime::utcSeconds(std::time(nullptr));
    egressDate(at);

    std::map<std::string, std::int64_t> counts;
    for (const PIIMatch& match : PIIScanner::scan(text)) counts[std::string(rawValue(match.kind))] += 1;

    EgressLedger::Entry entry;
    entry.at = std::move(at);
    entry.dest = masked(powerString(args, "destination"));
    entry.hash = egressHash(text);
    entry.chars = static_cast<std::int64_t>(Unicode::graphemeCount(text));
    entry.kinds.assign(counts.begin(), counts.end());
    if (std::optional<std::string> path = args.string("path")) entry.path = masked(*path);
    if (std::optional<std::string> purpose = args.string("purpose")) entry.purpose = masked(*purpose);
    EgressLedger::shared().append(entry, EgressLedger::file(dataDirectory));

    JSONValue answer = JSONValue::object({{"hash", entry.hash},
                                          {"chars", static_cast<long long>(entry.chars)},
                                          {"kinds", kindsJSON(entry.kinds)}});
    return MCPToolResult::json(Output::json(answer), answer);
}

MCPToolResult report(const GuardKit& kit, const Args& args) {
    const ISOTime::Instant since = egressDate(powerString(args, "since"));
    const std::optional<std::string> untilText = args.string("until");
    std::optional<ISOTime::Instant> until;
    if (untilText) {
        until = egressDate(*untilText);
        // A bare date includes its whole day (UTC).
        if (untilText->size() == 10) until->seconds += 86400;
    }
    const bool untilExclusive = untilText && untilText->size() == 10;

    std::map<std::string, DestinationTotals> totals;
    std::map<std::string, std::int64_t> kindTotals;
    HashSet seen;
    std::int64_t repeats = 0;
    JSONValue::Array risky;
    const PIIKindSet secretKinds = Mask::secretKinds();

    EgressLedger::shared().entries(
        EgressLedger::file(kit.engines.dataDirectory), [&](const EgressLedger::Entry& e) {
            const ISOTime::Instant at = egressDate(e.at);
            if (at < since) return;
            if (until && (untilExclusive ? !(at < *until) : *until < at)) return;
            DestinationTotals& t = totals[e.dest];
            t.count += 1;
            addChecked(t.chars, e.chars);
            for (const auto& [kind, count] : e.kinds) addChecked(kindTotals[kind], count);
            if (seen.insert(e.hash)) repeats += 1;
            bool secret = false;
            bool pii = false;
            for (const auto& [raw, count] : e.kinds) {
                const std::optional<PIIKind> kind = piiKindFromRawValue(raw);
                if (!kind) continue;
                if (secretKinds.contains(*kind)) secret = true;
                if (*kind != PIIKind::privateKey && *kind != PIIKind::apiKey && *kind != PIIKind::password)
                    pii = true;
            }
            if (secret) {
                t.secrets += 1;
                risky.push_back(JSONValue::object(
                    {{"at", e.at}, {"dest", e.dest}, {"hash", e.hash}, {"kinds", kindsJSON(e.kinds)}}));
            }
            if (pii) t.pii += 1;
        });

    JSONValue::Object totalsObject;
    for (const auto& [dest, t] : totals)
        totalsObject[dest] = JSONValue::object({{"count", static_cast<long long>(t.count)},
                                                {"chars", static_cast<long long>(t.chars)},
                                                {"secrets", static_cast<long long>(t.secrets)},
                                                {"pii", static_cast<long long>(t.pii)}});
    JSONValue::Object kindsObject;
    for (const auto& [kind, count] : kindTotals) kindsObject[kind] = static_cast<long long>(count);
    JSONValue result = JSONValue::object({{"totals", JSONValue(std::move(totalsObject))},
                                          {"kinds", JSONValue(std::move(kindsObject))},
                                          {"repeats", static_cast<long long>(repeats)}});

    const std::string question(Unicode::trimWhitespace(args.string("question").value_or("")));
    std::optional<std::string> summary;
    if (!question.empty()) {
        const std::string material = Output::json(result);
        const std::optional<JSONValue> reply = kit.extraJSON(
            "집계 표의 수치만 써서 한두 문장으로 답한다. {\"summary\":\"요약\"}", masked(question), material);
        const JSONValue* said = reply ? reply->get("summary") : nullptr;
        if (said && said->stringValue()) {
            const std::optional<std::string> checked =
                checkedNumbers(Unicode::trimWhitespace(*said->stringValue()), material);
            if (checked && !checked->empty()) summary = powerSafe(*checked);
        }
    }
    const bool fallback = !question.empty() && !summary;
    if (!summary) {
        const std::int64_t total = static_cast<std::int64_t>(seen.size()) + repeats;
        summary = "총 " + std::to_string(total) + "건 중 비밀 포함 " + std::to_string(risky.size()) +
                  "건, 동일 글 반복 " + std::to_string(repeats) + "건입니다.";
    }
    result["summary"] = *summary;
    result["fallback"] = fallback;
    result["risky"] = JSONValue(std::move(risky));
    return MCPToolResult::json(Output::json(result), result);
}

}  // namespace EgressTools

}  // namespace yelto
