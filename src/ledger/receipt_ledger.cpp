#include "ledger/receipt_ledger.h"

#include <chrono>
#include <cstdlib>
#include <set>
#include <utility>

#include "core/strings.h"
#include "ledger/receipt_fields.h"
#include "table/table_io.h"
#include "text/unicode.h"

namespace yelto::ReceiptLedger {

namespace {

using Fields::Pattern;

struct CurrencyRow {
    std::string_view code;
    std::string_view symbol;     // anywhere
    std::string_view word = {};  // another whole word for it, as receipts print it
};
// Singapore's "S$" before the dollar; Malaysia's ringgit is printed "RM" before the amount.
constexpr CurrencyRow kCurrencies[] = {
    {"SGD", "S$"}, {"USD", "$"}, {"EUR", "€"}, {"GBP", "£"}, {"JPY", "¥"}, {"KRW", "\u20A9"}, {"MYR", "", "RM"},
};

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

bool hasLetter(std::string_view text) {
    bool found = false;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (!found && Unicode::isLetter(cp)) found = true;
    });
    return found;
}

// Whether a letter ends the text just before `at` or begins it at `at`.
bool letterBefore(std::string_view text, std::size_t at) {
    if (at == 0) return false;
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    return Unicode::isLetter(Unicode::decodeNext(text, pos));
}
bool letterAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return false;
    return Unicode::isLetter(Unicode::decodeNext(text, at));
}

// A currency code counts only as a whole word (EUROPE holds no EUR); a symbol anywhere.
bool holdsWord(std::string_view upperText, std::string_view word) {
    if (word.empty()) return false;
    for (std::size_t at = upperText.find(word); at != std::string_view::npos; at = upperText.find(word, at + 1)) {
        if (!letterBefore(upperText, at) && !letterAt(upperText, at + word.size())) return true;
    }
    return false;
}

bool holdsCurrency(std::string_view upperText, const CurrencyRow& row) {
    if (!row.symbol.empty() && upperText.find(row.symbol) != std::string_view::npos) return true;
    return holdsWord(upperText, row.code) || holdsWord(upperText, row.word);
}

std::string currencyOf(std::string_view normalized) {
    const std::string upperText = Unicode::toUpper(normalized);
    for (const CurrencyRow& row : kCurrencies)
        if (holdsCurrency(upperText, row)) return std::string(row.code);
    return "KRW";
}

// The first line that reads like a store name: a letter, and no heading, amount, card, payment,
// date or item pattern, nor a store label (one that named no store). A line on which a check was
// stopped by its limit is passed over.
std::optional<std::string> firstStoreLine(const std::vector<std::string>& lines) {
    static constexpr Pattern kExcluded[] = {Pattern::merchant,    Pattern::heading,   Pattern::amounts,
                                            Pattern::card,        Pattern::brand,     Pattern::method,
                                            Pattern::numericDate, Pattern::shortDate, Pattern::englishDate,
                                            Pattern::itemRow,     Pattern::itemPair};
    for (const std::string& line : lines) {
        if (!hasLetter(line)) continue;
        const RegexSubject subject(line);
        bool excluded = false;
        for (Pattern which : kExcluded) {
            RegexStatus status = RegexStatus::Complete;
            if (Fields::matches(which, subject, &status) || status != RegexStatus::Complete) {
                excluded = true;
                break;
            }
        }
        if (!excluded) return line;
    }
    return std::nullopt;
}

// The text without the approval codes, so they are not read as dates.
std::string withoutApprovals(const std::string& normalized, const RegexSubject& subject) {
    RegexFindOptions options;
    options.utf8Ranges = true;
    options.groups = false;
    const RegexScan scan = Fields::pattern(Pattern::approval).findAll(subject, options);
    // A scan that a limit stopped counts as no match.
    if (!scan.complete() || scan.matches.empty()) return normalized;
    std::string out;
    out.reserve(normalized.size());
    std::size_t at = 0;
    for (const RegexMatch& match : scan.matches) {
        out.append(normalized, at, match.utf8Range->start - at);
        at = match.utf8Range->end;
    }
    out.append(normalized, at, std::string::npos);
    return out;
}

std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Months outside 1...12 roll into the neighbouring years.
    y += (m - 1 >= 0 ? (m - 1) / 12 : (m - 12) / 12);
    m = ((m - 1) % 12 + 12) % 12 + 1;
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Seconds since 1970 in UTC of an entry's date and time; none without both.
std::optional<std::int64_t> timestamp(const Entry& entry) {
    if (!entry.date || !entry.time) return std::nullopt;
    const std::string joinedText = *entry.date + "-" + *entry.time;
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= joinedText.size(); ++i) {
        if (i < joinedText.size() && joinedText[i] != '-' && joinedText[i] != ':') continue;
        if (i > start) {
            if (auto value = Strings::parseInteger(std::string_view(joinedText).substr(start, i - start)))
                numbers.push_back(*value);
        }
        start = i + 1;
    }
    if (numbers.size() != 6) return std::nullopt;
    for (std::int64_t n : numbers)
        if (n < -1000000 || n > 1000000) return std::nullopt;
    return daysFromCivil(numbers[0], numbers[1], numbers[2]) * 86400 + numbers[3] * 3600 + numbers[4] * 60 +
           numbers[5];
}

std::string duplicateKey(const Entry& entry) {
    std::string key;
    const std::string lower = Unicode::toLower(*entry.store);
    Unicode::forEachCodePoint(lower, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (!Unicode::isWhitespace(cp)) key.append(lower, offset, length);
    });
    key += "|";
    key += entry.currency;
    key += "|";
    entry.total->appendTo(key);
    return key;
}

// A cell of the ledger's CSV. The CSV is opened in spreadsheets and its texts come from receipts:
// a store named "=HYPERLINK(…)" would run there, so such a cell gets the "'" that keeps it text.
void appendCell(std::string& out, std::string_view written) {
    std::string guarded;
    if (TableIO::runsAsFormula(written)) guarded = "'" + std::string(written);
    const std::string_view cell = guarded.empty() ? written : std::string_view(guarded);
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += cell;
        return;
    }
    out.push_back('"');
    for (char c : cell) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string csvLine(const Entry& e) {
    const auto text = [](const std::optional<std::string>& v) { return v ? *v : std::string(); };
    const auto money = [](const std::optional<Decimal>& v) { return v ? v->toString() : std::string(); };
    const std::string cells[] = {text(e.date),        text(e.store),          text(e.businessNumber), e.category,
                                 money(e.supply),     money(e.vat),           money(e.total),         text(e.paymentMethod),
                                 text(e.approvalNumber), text(e.file)};
    std::string out;
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        if (i) out.push_back(',');
        appendCell(out, cells[i]);
    }
    return out;
}

}  // namespace

std::int64_t currentYear() {
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return static_cast<int>(std::chrono::year_month_day(today).year());
}

bool validBusinessNumber(std::string_view text) {
    int d[10];
    int count = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (count == 10) return false;
            d[count++] = c - '0';
        } else if (c != '-' && c != ' ') {
            return false;
        }
    }
    if (count != 10) return false;
    bool allZero = true;
    for (int digit : d) allZero = allZero && digit == 0;
    if (allZero) return false;
    const int sum = d[0] + 3 * d[1] + 7 * d[2] + d[3] + 3 * d[4] + 7 * d[5] + d[6] + 3 * d[7] + 5 * d[8] +
                    (5 * d[8]) / 10 + d[9];
    return sum % 10 == 0;
}

Entry parse(std::string_view text, const std::optional<std::string>& file, const Rules& rules,
            std::optional<std::int64_t> defaultYear) {
    Entry entry;
    entry.file = file;
    // Full-width digits (U+FF10..U+FF19, EF BC 90..99) come from pasted documents and some
    // recognisers; the patterns read ASCII digits, so such a text is folded to ordinary width.
    std::string folded;
    for (std::size_t i = 0; i + 2 < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBC &&
            static_cast<unsigned char>(text[i + 2]) >= 0x90 && static_cast<unsigned char>(text[i + 2]) <= 0x99) {
            folded = Unicode::foldWidth(text);
            text = folded;
            break;
        }
    const std::vector<std::string> lines = Fields::lines(text);
    const std::string normalized = joined(lines, "\n");
    const RegexSubject subject(normalized);

    // Store: a labelled name, else the first line that reads like one; never a masked card. A
    // label followed by no letter at all ("STORE #176 - (916) 456-1853") names a branch, not a
    // store, and counts as no label.
    const auto maskedCard = [](const std::string& store) {
        RegexStatus status = RegexStatus::Complete;
        const bool found = Fields::matches(Pattern::card, RegexSubject(store), &status);
        return found || status != RegexStatus::Complete;
    };
    const auto merchant = Fields::capturesIn(Pattern::merchant, subject);
    if (merchant && (hasLetter((*merchant)[1]) || maskedCard((*merchant)[1]))) {
        entry.store = (*merchant)[1];
    } else {
        entry.store = firstStoreLine(lines);
    }
    if (entry.store && maskedCard(*entry.store)) entry.store.reset();

    if (auto business = Fields::capturesIn(Pattern::business, subject)) {
        entry.businessNumber = Fields::digits((*business)[1] + (*business)[2]);
        entry.businessNumberValid = validBusinessNumber(*entry.businessNumber);
    }

    if (auto approval = Fields::capturesIn(Pattern::approval, subject))
        entry.approvalNumber = Unicode::toUpper((*approval)[1] + (*approval)[2]);

    const std::int64_t year = defaultYear ? *defaultYear : currentYear();
    entry.date = Fields::readDate(withoutApprovals(normalized, subject), year, entry.warnings);
    entry.time = Fields::readTime(normalized);

    std::optional<std::string> method;
    if (auto brand = Fields::capturesIn(Pattern::brand, subject)) {
        method = (*brand)[0];
    } else if (auto plain = Fields::capturesIn(Pattern::method, subject)) {
        method = (*plain)[0];
    }
    if (auto card = Fields::capturesIn(Pattern::card, subject)) {
        method = method.value_or("카드") + " ****" + (*card)[1] + (*card)[2] + (*card)[3];
    }
    entry.paymentMethod = std::move(method);

    entry.currency = currencyOf(normalized);

    Fields::Amounts amounts = Fields::readAmountsIn(subject);
    entry.total = amounts.total;
    entry.supply = amounts.supply;
    entry.vat = amounts.vat;
    if (!entry.total && entry.supply && entry.vat) {
        entry.total = *entry.supply + *entry.vat;
        entry.warnings.push_back("공급가액과 부가세로 합계 추정");
    }

    if (!entry.store) entry.warnings.push_back("가맹점 누락");
    if (!entry.date) entry.warnings.push_back("날짜 누락");
    if (!entry.total) entry.warnings.push_back("합계 누락");
    if (!entry.businessNumber) entry.warnings.push_back("사업자번호 누락");
    if (entry.businessNumberValid == false) entry.warnings.push_back("사업자번호 검증 실패");
    if (!entry.paymentMethod) entry.warnings.push_back("결제수단 누락");

    int points = 0;
    if (entry.date) points += 2;
    if (entry.total) points += 2;
    if (entry.store) points += 1;
    if (entry.businessNumberValid == true) points += 1;
    if (entry.paymentMethod) points += 1;
    if (entry.time) points += 1;
    if (entry.approvalNumber) points += 1;
    if (entry.vat) points += 1;
    entry.confidence = points / 10.0;

    entry.category = Fields::category(normalized, entry.store, rules);
    entry.items = Fields::readItems(lines);
    // A row whose quantity times unit price is not its amount was misread somewhere: the amount
    // as printed stands, the unit price is derived from it, and the row is named for a check.
    for (Item& item : entry.items) {
        if (item.qty <= 0 || item.unitPrice * Decimal::fromInteger(item.qty) == item.amount) continue;
        entry.warnings.push_back("품목 금액 불일치: " + item.name + " " + std::to_string(item.qty) + " × " +
                                 item.unitPrice.toString() + " ≠ " + item.amount.toString());
        item.unitPrice = item.amount.dividedBy(Decimal::fromInteger(item.qty), 2);
    }
    return entry;
}

Report ledger(const std::vector<Entry>& entries) {
    Report report;
    std::set<std::string, std::less<>> approvals;
    std::map<std::string, std::vector<std::int64_t>, std::less<>> kept;
    std::string& csv = report.csv;
    csv = kCSVHeader;
    for (const Entry& entry : entries) {
        if (entry.approvalNumber && !approvals.insert(*entry.approvalNumber).second) continue;
        if (entry.store && entry.total) {
            if (const auto moment = timestamp(entry)) {
                std::vector<std::int64_t>& times = kept[duplicateKey(entry)];
                bool duplicate = false;
                for (std::int64_t t : times) duplicate = duplicate || std::llabs(t - *moment) <= 120;
                if (duplicate) continue;
                times.push_back(*moment);
            }
        }
        report.entries.push_back(entry);
        if (entry.total) {
            const std::string month = entry.date ? std::string(Unicode::graphemePrefix(*entry.date, 7)) : "미상";
            Decimal& sum = report.summary.monthly[month][entry.currency][entry.category];
            sum += *entry.total;
        }
        if (entry.vat && entry.businessNumberValid != false) report.summary.deductibleVAT[entry.currency] += *entry.vat;
        csv.push_back('\n');
        csv += csvLine(entry);
    }
    report.summary.duplicates = static_cast<std::int64_t>(entries.size() - report.entries.size());
    return report;
}

JSONValue moneyJSON(const Decimal& amount) {
    // Every valid Decimal's plain text is a JSON number; the fallback only guards an invalid one.
    if (auto number = JSONValue::decimalNumber(amount.toString())) return std::move(*number);
    return JSONValue(nullptr);
}

JSONValue toJSON(const Item& item) {
    JSONValue out = JSONValue::object();
    out["name"] = item.name;
    out["qty"] = static_cast<long long>(item.qty);
    out["unit_price"] = moneyJSON(item.unitPrice);
    out["amount"] = moneyJSON(item.amount);
    return out;
}

JSONValue toJSON(const Entry& e) {
    JSONValue out = JSONValue::object();
    const auto text = [&](std::string_view key, const std::optional<std::string>& v) {
        if (v) out[key] = *v;
    };
    const auto money = [&](std::string_view key, const std::optional<Decimal>& v) {
        if (v) out[key] = moneyJSON(*v);
    };
    text("file", e.file);
    text("store", e.store);
    text("business_number", e.businessNumber);
    if (e.businessNumberValid) out["business_number_valid"] = *e.businessNumberValid;
    text("date", e.date);
    text("time", e.time);
    money("total", e.total);
    money("vat", e.vat);
    money("supply", e.supply);
    out["currency"] = e.currency;
    out["category"] = e.category;
    text("payment_method", e.paymentMethod);
    text("approval_number", e.approvalNumber);
    JSONValue items = JSONValue::array();
    for (const Item& item : e.items) items.push(toJSON(item));
    out["items"] = std::move(items);
    out["confidence"] = e.confidence;
    JSONValue warnings = JSONValue::array();
    for (const std::string& w : e.warnings) warnings.push(w);
    out["warnings"] = std::move(warnings);
    return out;
}

JSONValue toJSON(const Summary& s) {
    JSONValue out = JSONValue::object();
    out["duplicates"] = static_cast<long long>(s.duplicates);
    JSONValue monthly = JSONValue::object();
    for (const auto& [month, currencies] : s.monthly) {
        JSONValue& byCurrency = monthly[month];
        byCurrency = JSONValue::object();
        for (const auto& [currency, categories] : currencies) {
            JSONValue& byCategory = byCurrency[currency];
            byCategory = JSONValue::object();
            for (const auto& [name, sum] : categories) byCategory[name] = moneyJSON(sum);
        }
    }
    out["monthly"] = std::move(monthly);
    JSONValue vat = JSONValue::object();
    for (const auto& [currency, sum] : s.deductibleVAT) vat[currency] = moneyJSON(sum);
    out["deductible_vat"] = std::move(vat);
    return out;
}

JSONValue toJSON(const Report& r) {
    JSONValue out = JSONValue::object();
    JSONValue entries = JSONValue::array();
    for (const Entry& e : r.entries) entries.push(toJSON(e));
    out["entries"] = std::move(entries);
    out["summary"] = toJSON(r.summary);
    out["csv"] = r.csv;
    return out;
}

}  // namespace yelto::ReceiptLedger
