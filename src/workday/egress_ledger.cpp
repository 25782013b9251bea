#include "workday/egress_ledger.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <unordered_set>

#include "core/error.h"
#include "core/iso_time.h"
#include "core/output.h"
#include "core/sha256.h"
#include "egress/ledger_file.h"
#include "tool_kit/mask.h"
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

// Seen hashes, counted once the ledger has been read: the usual 16-digit ones as numbers in one
// flat list (8 bytes each), any other text in a set.
class HashTally {
public:
    void add(const std::string& hash) {
        if (isHexHash(hash)) {
            numbers_.push_back(std::stoull(hash, nullptr, 16));
        } else if (!others_.insert(hash).second) {
            ++otherRepeats_;
        }
    }
    // Distinct hashes and repeats (additions of a hash already there); the list is freed.
    std::pair<std::int64_t, std::int64_t> count() {
        std::sort(numbers_.begin(), numbers_.end());
        const auto distinct = static_cast<std::int64_t>(std::unique(numbers_.begin(), numbers_.end()) - numbers_.begin());
        const auto repeats = static_cast<std::int64_t>(numbers_.size()) - distinct + otherRepeats_;
        std::vector<std::uint64_t>().swap(numbers_);
        return {distinct + static_cast<std::int64_t>(others_.size()), repeats};
    }

private:
    std::vector<std::uint64_t> numbers_;
    std::unordered_set<std::string> others_;
    std::int64_t otherRepeats_ = 0;
};

// Entries that carry a secret, packed into one byte string while the ledger streams: at, dest,
// hash, the number of kinds, then each kind and its count.
class RiskyList {
public:
    void add(const EgressLedger::Entry& e) {
        put(e.at);
        put(e.dest);
        put(e.hash);
        putNumber(static_cast<std::int64_t>(e.kinds.size()));
        for (const auto& [kind, count] : e.kinds) {
            put(kind);
            putNumber(count);
        }
        ++size_;
        // Room for the entry's pretty text in the answer when nothing needs escaping.
        textSize_ += 110 + e.at.size() + e.dest.size() + e.hash.size();
        for (const auto& kind : e.kinds) textSize_ += 32 + kind.first.size();
    }
    std::size_t size() const { return size_; }
    std::size_t textSize() const { return textSize_; }

    // The answer's objects in order; the packed bytes are freed.
    JSONValue::Array take() {
        JSONValue::Array out;
        out.reserve(size_);
        std::size_t at = 0;
        while (at < bytes_.size()) {
            std::string when = get(at);
            std::string dest = get(at);
            std::string hash = get(at);
            JSONValue::Object kinds;
            for (std::int64_t n = getNumber(at); n > 0; --n) {
                std::string kind = get(at);
                kinds.emplace_hint(kinds.end(), std::move(kind), static_cast<long long>(getNumber(at)));
            }
            JSONValue::Object entry;
            entry.emplace("at", std::move(when));
            entry.emplace("dest", std::move(dest));
            entry.emplace("hash", std::move(hash));
            entry.emplace("kinds", std::move(kinds));
            out.emplace_back(std::move(entry));
        }
        std::string().swap(bytes_);
        return out;
    }

private:
    void putNumber(std::int64_t n) { bytes_.append(reinterpret_cast<const char*>(&n), sizeof n); }
    void put(std::string_view text) {
        putNumber(static_cast<std::int64_t>(text.size()));
        bytes_.append(text);
    }
    std::int64_t getNumber(std::size_t& at) const {
        std::int64_t n = 0;
        std::memcpy(&n, bytes_.data() + at, sizeof n);
        at += sizeof n;
        return n;
    }
    std::string get(std::size_t& at) const {
        const auto n = static_cast<std::size_t>(getNumber(at));
        std::string text = bytes_.substr(at, n);
        at += n;
        return text;
    }

    std::string bytes_;
    std::size_t size_ = 0;
    std::size_t textSize_ = 0;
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
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    std::vector<PIIMatch> found = PIIScanner::scan(subject);
    // A cut key block or a bare token prefix counts as the secret it is.
    PIIScanner::addSecretFragments(subject, std::nullopt, found);
    for (const PIIMatch& match : found) counts[std::string(rawValue(match.kind))] += 1;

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
    HashTally seen;
    RiskyList risky;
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
            seen.add(e.hash);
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
                risky.add(e);
            }
            if (pii) t.pii += 1;
        });

    const auto [distinct, repeats] = seen.count();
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
    // The table alone: the model's material, and the base of the answer text's size.
    const std::string material = Output::json(result);

    const std::string question(Unicode::trimWhitespace(args.string("question").value_or("")));
    std::optional<std::string> summary;
    if (!question.empty()) {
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
        const std::int64_t total = distinct + repeats;
        summary = "총 " + std::to_string(total) + "건 중 비밀 포함 " + std::to_string(risky.size()) +
                  "건, 동일 글 반복 " + std::to_string(repeats) + "건입니다.";
    }
    result["summary"] = *summary;
    result["fallback"] = fallback;
    const std::size_t textSize = material.size() + 64 + summary->size() * 2 + risky.textSize();
    result["risky"] = JSONValue(risky.take());
    std::string text = Output::json(result, textSize);
    return MCPToolResult::json(std::move(text), std::move(result));
}

}  // namespace EgressTools

}  // namespace yelto
