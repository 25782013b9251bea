#include "egress/guard_ledger.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "core/error.h"
#include "core/iso_time.h"
#include "core/output.h"
#include "core/text_size.h"
#include "egress/ledger_file.h"
#include "privacy/secret_scanner.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::string_view kOpenError = "장부를 열 수 없습니다.";
constexpr std::int64_t kMaxDays = 36500;
// Every report reads each entry back: a summary is a line about a transfer, not the transfer.
constexpr std::size_t kMaxSummaryBytes = std::size_t{4} << 10;  // and the destination
constexpr std::size_t kMaxNameBytes = std::size_t{1} << 10;     // the AI's name and each flag
constexpr std::size_t kMaxFlags = 64;

std::filesystem::path ledgerFolder(const std::filesystem::path& dataDirectory) {
    return dataDirectory / "ledger";
}

std::string dayText(std::int64_t year, unsigned month, unsigned day) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(year), month, day);
    return buffer;
}

// Days since the epoch of a date written exactly as yyyy-MM-dd.
std::optional<std::int64_t> canonicalDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const std::optional<ISOTime::Instant> midnight = ISOTime::parse(text);
    if (!midnight) return std::nullopt;
    return midnight->seconds / 86400;
}

JSONValue entryJSON(const GuardLedger::Entry& entry) {
    JSONValue::Array flags;
    for (const std::string& flag : entry.flags) flags.emplace_back(flag);
    return JSONValue::object({{"timestamp", entry.timestamp},
                              {"ai", entry.ai},
                              {"destination", entry.destination},
                              {"summary", entry.summary},
                              {"bytes", static_cast<long long>(entry.bytes)},
                              {"flags", JSONValue(std::move(flags))}});
}

JSONValue totalsJSON(const std::map<std::string, GuardLedger::Totals>& totals) {
    JSONValue::Object out;
    for (const auto& [name, t] : totals)
        out[name] = JSONValue::object({{"count", static_cast<long long>(t.count)},
                                       {"bytes", static_cast<long long>(t.bytes)},
                                       {"sensitive", static_cast<long long>(t.sensitive)}});
    return JSONValue(std::move(out));
}

void add(std::map<std::string, GuardLedger::Totals>& totals, const std::string& name,
         const GuardLedger::Entry& entry) {
    GuardLedger::Totals& t = totals[name];
    if (entry.bytes < 0 || __builtin_add_overflow(t.bytes, entry.bytes, &t.bytes))
        throw YeltoError::usage("바이트 합계 범위 초과");
    t.count += 1;
    if (!entry.flags.empty()) t.sensitive += 1;
}

const std::string* stringMember(const JSONValue& object, std::string_view key) {
    const JSONValue* value = object.get(key);
    return value ? value->stringValue() : nullptr;
}

}  // namespace

GuardLedger& GuardLedger::shared() {
    static GuardLedger ledger;
    return ledger;
}

std::string GuardLedger::localDay(std::time_t moment) {
    ::tzset();
    std::tm local{};
    ::localtime_r(&moment, &local);
    return dayText(static_cast<std::int64_t>(local.tm_year) + 1900, static_cast<unsigned>(local.tm_mon + 1),
                   static_cast<unsigned>(local.tm_mday));
}

std::string GuardLedger::line(const Entry& entry) {
    std::string out = "{\"timestamp\":";
    appendJSONString(out, entry.timestamp, true);
    out += ",\"ai\":";
    appendJSONString(out, entry.ai, true);
    out += ",\"destination\":";
    appendJSONString(out, entry.destination, true);
    out += ",\"summary\":";
    appendJSONString(out, entry.summary, true);
    out += ",\"bytes\":";
    out += std::to_string(entry.bytes);
    out += ",\"flags\":[";
    for (std::size_t i = 0; i < entry.flags.size(); ++i) {
        if (i > 0) out += ',';
        appendJSONString(out, entry.flags[i], true);
    }
    out += "]}\n";
    return out;
}

std::optional<GuardLedger::Entry> GuardLedger::decode(std::string_view line) {
    const std::optional<JSONValue> value = parseJSON(line);
    if (!value || !value->isObject()) return std::nullopt;
    Entry entry;
    const std::string* texts[4] = {stringMember(*value, "timestamp"), stringMember(*value, "ai"),
                                   stringMember(*value, "destination"), stringMember(*value, "summary")};
    for (const std::string* text : texts)
        if (!text) return std::nullopt;
    entry.timestamp = *texts[0];
    entry.ai = *texts[1];
    entry.destination = *texts[2];
    entry.summary = *texts[3];

    const JSONValue* bytes = value->get("bytes");
    if (!bytes || !bytes->isNumber()) return std::nullopt;
    // The number's own digits, so values past 2^53 stay exact.
    const std::optional<std::string_view> raw = rawTopLevelMember(line, "bytes");
    std::int64_t exact = 0;
    const auto [end, error] =
        raw ? std::from_chars(raw->data(), raw->data() + raw->size(), exact) : std::from_chars_result{};
    if (raw && error == std::errc() && end == raw->data() + raw->size()) {
        entry.bytes = exact;
    } else if (Args::isInteger(*bytes)) {
        entry.bytes = static_cast<std::int64_t>(*bytes->numberValue());
    } else {
        return std::nullopt;
    }

    const JSONValue* flags = value->get("flags");
    const JSONValue::Array* list = flags ? flags->arrayValue() : nullptr;
    if (!list) return std::nullopt;
    for (const JSONValue& flag : *list) {
        const std::string* text = flag.stringValue();
        if (!text) return std::nullopt;
        entry.flags.push_back(*text);
    }
    return entry;
}

void GuardLedger::append(const Entry& entry, std::time_t now, const std::filesystem::path& dataDirectory) {
    const std::filesystem::path file = ledgerFolder(dataDirectory) / (localDay(now) + ".jsonl");
    const std::string text = line(entry);
    const std::lock_guard lock(mutex_);
    LedgerFile::append(file, text, kOpenError);
}

MCPToolResult GuardLedger::record(const Args& args, const std::filesystem::path& dataDirectory) {
    const std::time_t now = std::time(nullptr);
    std::optional<std::vector<std::string>> flags = args.strings("flags");
    if (!flags) throw YeltoError::usage("flags 필요");
    if (flags->size() > kMaxFlags) throw YeltoError::usage("flags는 64개 이하여야 합니다.");
    for (const std::string& flag : *flags) checkTextSize(flag, "flags의 항목", kMaxNameBytes, "1KiB");
    if (const auto ai = args.string("ai")) checkTextSize(*ai, "ai", kMaxNameBytes, "1KiB");
    if (const auto to = args.string("destination")) checkTextSize(*to, "destination", kMaxSummaryBytes, "4KiB");
    if (const auto summary = args.string("summary")) checkTextSize(*summary, "summary", kMaxSummaryBytes, "4KiB");
    Entry entry;
    entry.timestamp = ISOTime::utcSeconds(now);
    // The ledger is kept for reports; a secret or a personal number in any text of the entry is
    // masked, never kept.
    entry.ai = SecretScanner::maskGuarded(args.needed("ai"));
    entry.destination = SecretScanner::maskGuarded(args.needed("destination"));
    entry.summary = SecretScanner::maskGuarded(args.needed("summary"));
    entry.bytes = args.integer("bytes", -1, 0);
    for (const std::string& flag : *flags) entry.flags.push_back(SecretScanner::maskGuarded(flag));
    append(entry, now, dataDirectory);

    JSONValue structured = entryJSON(entry);
    std::string text =
        args.wantsJSON() ? Output::json(structured) : "기록 완료 · " + std::to_string(entry.bytes) + "바이트";
    return MCPToolResult::json(std::move(text), std::move(structured));
}

MCPToolResult GuardLedger::report(const Args& args, const std::filesystem::path& dataDirectory) {
    const std::string date = args.string("date").value_or(localDay(std::time(nullptr)));
    const std::int64_t days = args.integer("days", 1, 1);
    const std::optional<std::int64_t> last = canonicalDay(date);
    if (!last || days > kMaxDays) throw YeltoError::usage("날짜·기간 오류");

    std::map<std::string, Totals> byAI;
    std::map<std::string, Totals> byDestination;
    const std::filesystem::path folder = ledgerFolder(dataDirectory);
    {
        const std::lock_guard lock(mutex_);
        for (std::int64_t i = 0; i < days; ++i) {
            std::int64_t year = 0;
            unsigned month = 0, day = 0;
            ISOTime::civilFromDays(*last - i, year, month, day);
            if (year < 1) continue;
            const std::string name = dayText(year, month, day) + ".jsonl";
            LedgerFile::readLines(folder / name, [&](std::string_view text, std::size_t number) {
                const std::optional<Entry> entry = decode(text);
                if (!entry)
                    throw YeltoError::failed("장부 줄을 읽을 수 없습니다: " + name + " " +
                                             std::to_string(number) + "번째 줄");
                add(byAI, entry->ai, *entry);
                add(byDestination, entry->destination, *entry);
            });
        }
    }

    JSONValue structured =
        JSONValue::object({{"by_ai", totalsJSON(byAI)}, {"by_destination", totalsJSON(byDestination)}});
    std::string text;
    if (args.wantsJSON()) {
        text = Output::json(structured);
    } else {
        text = "구분 | 대상 | 건수 | 바이트 | 민감 건수";
        const auto rows = [&](std::string_view label, const std::map<std::string, Totals>& totals) {
            for (const auto& [name, t] : totals) {
                text += '\n';
                text += label;
                // A name is the caller's text: a line break in it would read as a row of its own.
                text += " | " + Unicode::oneLine(name) + " | " + std::to_string(t.count) + " | " +
                        std::to_string(t.bytes) + " | " + std::to_string(t.sensitive);
            }
        };
        rows("AI", byAI);
        rows("목적지", byDestination);
    }
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
