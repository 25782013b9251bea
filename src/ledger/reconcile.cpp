#include "ledger/reconcile.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/error.h"
#include "core/strings.h"
#include "table/table_io.h"
#include "text/unicode.h"

namespace yelto::Reconcile {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A row ready for matching.
struct Record {
    Entry entry;
    std::int64_t day = 0;
    std::string name;                  // the name key
    std::size_t nameLength = 0;        // in characters
    std::vector<std::uint32_t> bigrams;  // ids of the key's two-character strings, sorted, unique
};

// Gives every distinct two-character string of a run one id, so bigram sets are integer sets.
class BigramIds {
public:
    std::uint32_t id(std::string_view bigram) {
        const auto [it, added] = ids_.try_emplace(std::string(bigram), static_cast<std::uint32_t>(ids_.size()));
        return it->second;
    }
    std::size_t size() const { return ids_.size(); }

private:
    std::unordered_map<std::string, std::uint32_t> ids_;
};

// Whether every code point is ASCII or a precomposed Hangul syllable: then each code point is
// one character (no CR LF pair is meant to survive the callers' white-space handling), and
// case mapping touches only ASCII.
bool simpleText(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            ++pos;
            continue;
        }
        const char32_t cp = Unicode::decodeNext(text, pos);
        if (!Unicode::isHangulSyllable(cp)) return false;
    }
    return true;
}

// Byte offsets of the character boundaries: 0, ..., text.size().
std::vector<std::size_t> characterBoundaries(std::string_view text) {
    if (!simpleText(text)) return Unicode::graphemeBoundaries(text);
    std::vector<std::size_t> out;
    out.reserve(text.size() + 1);
    std::size_t pos = 0;
    out.push_back(0);
    while (pos < text.size()) {
        Unicode::decodeNext(text, pos);
        out.push_back(pos);
    }
    return out;
}

std::size_t characterCount(std::string_view text) {
    if (Unicode::isASCII(text) && text.find("\r\n") == std::string_view::npos) return text.size();
    return Unicode::graphemeCount(text);
}

std::string withoutWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (!Unicode::isWhitespace(cp)) out.append(text.substr(offset, length));
    });
    return out;
}

void removeAll(std::string& text, std::string_view what) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t found = text.find(what); found != std::string::npos; found = text.find(what, at)) {
        out.append(text, at, found - at);
        at = found + what.size();
    }
    if (at == 0) return;
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

std::string normalizedHeader(std::string_view cell) {
    std::string out;
    const std::string lower = withoutWhitespace(Unicode::toLower(cell));
    for (char c : lower)
        if (c != '_') out.push_back(c);
    removeAll(out, "(원)");
    return out;
}

bool realDate(std::int64_t year, std::int64_t month, std::int64_t day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Whether one of the "/"-separated parts of a header is the name: bank exports join the two
// directions of a column, as in 의뢰인/수취인 or 보낸분/받는분.
bool partIs(std::string_view header, std::string_view name) {
    if (header.find('/') == std::string_view::npos) return false;
    const std::vector<std::string_view> parts = Strings::split(header, "/");
    return std::find(parts.begin(), parts.end(), name) != parts.end();
}

// Header positions of the first column that each name of a list finds, in list order; a whole
// header is found before a part of one.
std::vector<std::size_t> columns(const std::vector<std::string>& header, std::initializer_list<std::string_view> names) {
    std::vector<std::size_t> out;
    for (std::string_view name : names) {
        auto it = std::find(header.begin(), header.end(), name);
        if (it == header.end())
            it = std::find_if(header.begin(), header.end(),
                              [&](const std::string& h) { return partIs(h, name); });
        if (it != header.end()) out.push_back(static_cast<std::size_t>(it - header.begin()));
    }
    return out;
}

std::string lookup(const TableRow& row, const std::vector<std::size_t>& positions) {
    for (std::size_t at : positions) {
        const std::string_view cell = Unicode::trimWhitespace(row[at]);
        if (!cell.empty()) return std::string(cell);
    }
    return {};
}

std::string cleanedAmount(std::string_view text) {
    std::string out;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        // U+FFE6 is the full-width won sign, the one CP949 exports carry.
        if (Unicode::isWhitespace(cp) || cp == U',' || cp == U'원' || cp == 0x20A9 || cp == 0xFFE6) return;
        out.append(text.substr(offset, length));
    });
    return out;
}

[[noreturn]] void refuse(std::size_t row, std::string_view message) {
    throw YeltoError::usage(std::to_string(row) + std::string(message));
}

constexpr std::string_view kAmountMessage = "행 금액을 확인하세요.";
constexpr std::string_view kRowMessage = "행 번호·날짜·금액을 확인하세요.";

Record makeRecord(Entry entry, std::int64_t day, BigramIds& ids) {
    Record record;
    record.name = nameKey(entry.name);
    const std::vector<std::size_t> bounds = characterBoundaries(record.name);
    record.nameLength = bounds.size() - 1;
    for (std::size_t i = 0; i + 2 < bounds.size(); ++i)
        record.bigrams.push_back(ids.id(std::string_view(record.name).substr(bounds[i], bounds[i + 2] - bounds[i])));
    std::sort(record.bigrams.begin(), record.bigrams.end());
    record.bigrams.erase(std::unique(record.bigrams.begin(), record.bigrams.end()), record.bigrams.end());
    record.entry = std::move(entry);
    record.day = day;
    return record;
}

std::vector<Record> parseSide(std::string_view text, bool bank, BigramIds& ids) {
    Table table = TableIO::parse(text);
    // A title skipped above the header is no fault of the columns; rows of another width are.
    if (std::any_of(table.warnings.begin(), table.warnings.end(),
                    [](const std::string& warning) { return !TableIO::isTitleRecordsWarning(warning); }))
        throw YeltoError::usage("CSV 열 수를 확인하세요.");
    if (table.rows.size() > kMaxRows)
        throw YeltoError::usage("장부와 입금은 각각 " + std::to_string(kMaxRows) + "행 이하여야 합니다.");
    std::vector<std::string> header;
    header.reserve(table.header.size());
    for (const std::string& cell : table.header) header.push_back(normalizedHeader(cell));

    // KB's classic statement says 맡기신금액 and 찾으신금액 for deposits and withdrawals, and
    // 기재내용 for the depositor.
    const auto amountColumns =
        columns(header, {"입금액", "입금금액", "입금", "deposit", "amount", "금액", "청구금액", "거래금액", "맡기신금액"});
    const auto withdrawalColumns = columns(header, {"출금액", "출금금액", "출금", "withdrawal", "찾으신금액"});
    const auto dateColumns =
        columns(header, {"date", "거래일자", "거래일시", "거래일", "날짜", "일자", "청구일", "예정일"});
    const auto idColumns = columns(header, {"id", "invoiceid", "번호", "청구번호"});
    const auto nameColumns =
        columns(header, {"depositor", "depositorname", "의뢰인", "입금자", "입금자명", "보낸분", "counterparty",
                         "counterpartyname", "거래처", "거래처명", "상호", "name", "이름", "기재내용"});
    const auto memoColumns = columns(header, {"memo", "메모", "내용", "거래내용", "적요"});
    const auto fallbackColumns = columns(header, {"적요", "내용", "거래내용", "memo"});

    std::vector<Record> records;
    records.reserve(table.rows.size());
    for (std::size_t index = 0; index < table.rows.size(); ++index) {
        const TableRow& row = table.rows[index];
        const std::size_t n = index + 1;
        std::string amountText = lookup(row, amountColumns);
        if (bank && amountText.empty() && !lookup(row, withdrawalColumns).empty()) continue;
        const std::optional<std::int64_t> amount = Strings::parseInteger(cleanedAmount(amountText));
        if (!amount) refuse(n, kAmountMessage);
        if (bank && *amount < 1) continue;
        std::string date = lookup(row, dateColumns);
        std::string id = lookup(row, idColumns);
        if (*amount < 1 || (!bank && id.empty())) refuse(n, kRowMessage);
        const std::optional<std::int64_t> day = dayNumber(date);
        if (!day) refuse(n, kRowMessage);
        std::string name = lookup(row, nameColumns);
        std::string memo = lookup(row, memoColumns);
        if (bank && id.empty()) id = std::to_string(n);
        if (bank && name.empty()) name = lookup(row, fallbackColumns);
        Entry entry{static_cast<std::int64_t>(n), std::move(id), std::move(date), *amount, std::move(name),
                    std::move(memo)};
        records.push_back(makeRecord(std::move(entry), *day, ids));
    }
    return records;
}

std::size_t common(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t count = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] < b[j]) {
            ++i;
        } else if (b[j] < a[i]) {
            ++j;
        } else {
            ++count;
            ++i;
            ++j;
        }
    }
    return count;
}

bool contains(const std::string& a, const std::string& b) { return a.find(b) != std::string::npos; }

// The pair score, given the number of bigrams the two keys share.
double pairScore(const Record& l, const Record& b, std::int64_t window, std::size_t shared) {
    const std::int64_t d = l.day > b.day ? l.day - b.day : b.day - l.day;
    if (d > window || l.name.empty() || b.name.empty()) return 0;
    double base = 0;
    // Equal keys of two or more characters share every bigram, and a contained key shares all of
    // its own, so the string tests run only when the counts allow them.
    const bool single = l.nameLength < 2 || b.nameLength < 2;
    const std::size_t fewer = std::min(l.bigrams.size(), b.bigrams.size());
    if ((single || (shared == l.bigrams.size() && shared == b.bigrams.size())) && l.name == b.name) {
        base = 1.0;
    } else if (!single && shared == fewer && (contains(l.name, b.name) || contains(b.name, l.name))) {
        base = 0.95;
    } else {
        if (l.bigrams.empty()) return 0;
        const double dice = static_cast<double>(2 * shared) / static_cast<double>(l.bigrams.size() + b.bigrams.size());
        if (!(dice >= 0.5)) return 0;
        base = 0.5 + 0.5 * dice;
    }
    return base + (static_cast<double>(d) * -0.1) / static_cast<double>(std::max<std::int64_t>(window, 1));
}

struct Scored {
    std::uint32_t position;
    double score;
};

// The non-zero pair scores of every ledger record, each list in ascending bank position. Only
// pairs inside the window that share a bigram, or have one same one-character name, can score,
// so the bank side is indexed by bigram and by short name, each list in order of day.
std::vector<std::vector<Scored>> pairScores(const std::vector<Record>& ledger, const std::vector<Record>& bank,
                                            std::int64_t window, std::size_t bigramCount, std::size_t maxPairs) {
    std::size_t pairs = 0;
    struct Posting {
        std::int64_t day;
        std::uint32_t position;
    };
    std::vector<std::vector<Posting>> byBigram(bigramCount);
    std::unordered_map<std::string_view, std::vector<Posting>> byShortName;
    std::vector<std::uint32_t> order(bank.size());
    for (std::uint32_t j = 0; j < bank.size(); ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return bank[a].day < bank[b].day; });
    for (std::uint32_t j : order) {
        for (std::uint32_t g : bank[j].bigrams) byBigram[g].push_back({bank[j].day, j});
        if (bank[j].nameLength == 1) byShortName[bank[j].name].push_back({bank[j].day, j});
    }
    const auto inWindow = [&](const std::vector<Posting>& list, std::int64_t day) {
        const __int128 low = static_cast<__int128>(day) - window, high = static_cast<__int128>(day) + window;
        const auto first = std::lower_bound(list.begin(), list.end(), low,
                                            [](const Posting& p, __int128 v) { return p.day < v; });
        const auto last = std::upper_bound(first, list.end(), high,
                                           [](__int128 v, const Posting& p) { return v < p.day; });
        return std::make_pair(first, last);
    };

    std::vector<std::vector<Scored>> scores(ledger.size());
    std::vector<std::uint32_t> shared(bank.size(), 0);
    std::vector<std::uint32_t> touched;
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        const Record& l = ledger[i];
        if (l.name.empty()) continue;
        touched.clear();
        for (std::uint32_t g : l.bigrams) {
            const auto [first, last] = inWindow(byBigram[g], l.day);
            for (auto it = first; it != last; ++it)
                if (shared[it->position]++ == 0) touched.push_back(it->position);
        }
        // A one-character key has no bigrams: only the same name can score.
        if (l.nameLength == 1) {
            if (const auto found = byShortName.find(l.name); found != byShortName.end()) {
                const auto [first, last] = inWindow(found->second, l.day);
                for (auto it = first; it != last; ++it) touched.push_back(it->position);
            }
        }
        std::sort(touched.begin(), touched.end());
        for (std::uint32_t j : touched) {
            const double score = pairScore(l, bank[j], window, shared[j]);
            if (score > 0) {
                if (++pairs > maxPairs)
                    throw YeltoError::usage("상호와 날짜가 맞는 장부·입금 짝이 " + std::to_string(maxPairs) +
                                            "개를 넘습니다. date_window_days를 줄이세요.");
                scores[i].push_back({j, score});
            }
            shared[j] = 0;
        }
    }
    return scores;
}

struct Candidate {
    std::array<std::uint32_t, 4> ledger{};
    std::array<std::uint32_t, 4> bank{};
    std::uint8_t ledgerCount = 0;
    std::uint8_t bankCount = 0;
    double score = 0;
    std::int64_t fee = 0;
};

std::string reasonOf(const Candidate& c) {
    std::vector<std::string_view> parts;
    if (c.ledgerCount > 1) parts.push_back("합산 입금");
    if (c.bankCount > 1) parts.push_back("분할 입금");
    if (c.fee >= 1) parts.push_back("수수료 차감");
    if (parts.empty()) return "금액·날짜·상호 일치";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += "·";
        out += parts[i];
    }
    return out;
}

class Matcher {
public:
    Matcher(std::vector<Record> ledger, std::vector<Record> bank, std::int64_t window, std::int64_t tolerance,
            std::size_t bigramCount, const Limits& limits)
        : ledger_(std::move(ledger)),
          bank_(std::move(bank)),
          window_(window),
          tolerance_(tolerance),
          limits_(limits),
          usedLedger_(ledger_.size(), false),
          usedBank_(bank_.size(), false),
          bankMatch_(bank_.size(), kNoMatch) {
        scores_ = pairScores(ledger_, bank_, window_, bigramCount, limits_.maxPairs);
    }

    Report run() {
        oneToOne();
        assign();
        std::vector<std::uint32_t> leftLedger, leftBank;
        for (std::uint32_t i = 0; i < ledger_.size(); ++i)
            if (!usedLedger_[i]) leftLedger.push_back(i);
        for (std::uint32_t j = 0; j < bank_.size(); ++j)
            if (!usedBank_[j]) leftBank.push_back(j);

        // Combined deposits: for each leftover deposit, the leftover entries that pair with it.
        std::vector<std::vector<Scored>> byBank(bank_.size());
        for (std::uint32_t i : leftLedger)
            for (const Scored& s : scores_[i])
                if (!usedBank_[s.position]) byBank[s.position].push_back({i, s.score});
        for (std::uint32_t j : leftBank)
            if (!byBank[j].empty()) subsets(j, bank_[j].entry.amount, ledger_, std::move(byBank[j]), true);
        // Split deposits: for each leftover entry, the leftover deposits that pair with it.
        for (std::uint32_t i : leftLedger) {
            std::vector<Scored> indices;
            for (const Scored& s : scores_[i])
                if (!usedBank_[s.position]) indices.push_back(s);
            if (!indices.empty()) subsets(i, ledger_[i].entry.amount, bank_, std::move(indices), false);
        }
        assign();

        Report report;
        report.matched = std::move(matched_);
        for (std::uint32_t i : leftLedger)
            if (!usedLedger_[i]) report.unmatchedLedger.push_back(ledger_[i].entry);
        for (std::uint32_t j : leftBank)
            if (!usedBank_[j]) report.unmatchedBank.push_back(bank_[j].entry);
        report.suspicious = suspicious();
        return report;
    }

private:
    void oneToOne() {
        std::unordered_map<std::string, std::size_t> groups;
        std::vector<std::string> keys(ledger_.size());
        for (std::size_t i = 0; i < ledger_.size(); ++i) {
            keys[i] = std::to_string(ledger_[i].day) + "/" + ledger_[i].name;
            ++groups[keys[i]];
        }
        std::vector<std::uint32_t> order(ledger_.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::vector<std::size_t> sizes(ledger_.size());
        for (std::size_t i = 0; i < ledger_.size(); ++i) sizes[i] = groups[keys[i]];
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return sizes[a] < sizes[b]; });
        for (std::uint32_t i : order) {
            for (const Scored& s : scores_[i]) {
                if (bank_[s.position].entry.amount != ledger_[i].entry.amount) continue;
                Candidate c;
                c.ledger[0] = i;
                c.ledgerCount = 1;
                c.bank[0] = s.position;
                c.bankCount = 1;
                c.score = s.score;
                propose(c);
            }
        }
    }

    void propose(const Candidate& c) {
        if (candidates_.size() >= limits_.maxCandidates)
            throw YeltoError::usage("대조 후보가 " + std::to_string(limits_.maxCandidates) +
                                    "개를 넘습니다. date_window_days나 fee_tolerance를 줄이세요.");
        candidates_.push_back(c);
    }

    void assign() {
        std::stable_sort(candidates_.begin(), candidates_.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
        for (const Candidate& c : candidates_) {
            bool clash = false;
            for (std::uint8_t k = 0; k < c.ledgerCount; ++k) clash = clash || usedLedger_[c.ledger[k]];
            for (std::uint8_t k = 0; k < c.bankCount; ++k) clash = clash || usedBank_[c.bank[k]];
            if (clash) continue;
            Match match;
            for (std::uint8_t k = 0; k < c.ledgerCount; ++k) {
                usedLedger_[c.ledger[k]] = true;
                match.ledger.push_back(ledger_[c.ledger[k]].entry);
            }
            for (std::uint8_t k = 0; k < c.bankCount; ++k) {
                usedBank_[c.bank[k]] = true;
                bankMatch_[c.bank[k]] = matched_.size();
                match.bank.push_back(bank_[c.bank[k]].entry);
            }
            match.confidence = c.score;
            match.fee = c.fee;
            match.reason = reasonOf(c);
            matched_.push_back(std::move(match));
        }
        candidates_.clear();
    }

    struct Search {
        std::uint32_t anchor;
        std::int64_t target;
        std::int64_t limit;
        const std::vector<Record>* parts;
        std::vector<Scored> indices;
        bool combined;
        std::int64_t visits = 0;
        std::array<std::uint32_t, 4> chosen{};
    };

    void subsets(std::uint32_t anchor, std::int64_t target, const std::vector<Record>& parts,
                 std::vector<Scored> indices, bool combined) {
        std::stable_sort(indices.begin(), indices.end(), [&](const Scored& a, const Scored& b) {
            return parts[a.position].entry.amount < parts[b.position].entry.amount;
        });
        Search search{anchor, target, 0, &parts, std::move(indices), combined};
        search.limit = combined ? target + std::min(tolerance_, kInt64Max - target) : target;
        visit(search, 0, 0, 0, 0.0);
    }

    // Depth first over subsets of at most four parts in ascending amount; false once the
    // anchor's budget is spent.
    bool visit(Search& s, std::size_t start, std::uint8_t count, std::int64_t sum, double scoreSum) {
        for (std::size_t k = start; k < s.indices.size(); ++k) {
            if (++s.visits > kVisitBudget) return false;
            const std::int64_t a = (*s.parts)[s.indices[k].position].entry.amount;
            if (s.limit - sum < a) return true;
            const std::int64_t newSum = sum + a;
            s.chosen[count] = s.indices[k].position;
            const std::uint8_t newCount = count + 1;
            const double newScoreSum = scoreSum + s.indices[k].score;
            const std::int64_t fee = s.combined ? newSum - s.target : s.target - newSum;
            if (fee >= 0 && fee <= tolerance_ && (newCount >= 2 || !s.combined)) {
                Candidate c;
                if (s.combined) {
                    std::copy_n(s.chosen.begin(), newCount, c.ledger.begin());
                    c.ledgerCount = newCount;
                    c.bank[0] = s.anchor;
                    c.bankCount = 1;
                } else {
                    c.ledger[0] = s.anchor;
                    c.ledgerCount = 1;
                    std::copy_n(s.chosen.begin(), newCount, c.bank.begin());
                    c.bankCount = newCount;
                }
                c.score = newScoreSum / static_cast<double>(newCount);
                if (fee != 0) c.score -= 0.1;
                c.fee = fee;
                propose(c);
            }
            if (newCount <= 3 && newSum < s.limit) {
                if (!visit(s, k + 1, newCount, newSum, newScoreSum)) return false;
            }
        }
        return true;
    }

    bool lookAlike(const Record& later, const Record& earlier) const {
        if (later.name.empty() || earlier.name.empty()) return false;
        if (later.name == earlier.name) return true;
        if (later.nameLength >= 2 && earlier.nameLength >= 2 &&
            (contains(later.name, earlier.name) || contains(earlier.name, later.name)))
            return true;
        if (later.bigrams.empty()) return false;
        const double dice = static_cast<double>(2 * common(later.bigrams, earlier.bigrams)) /
                            static_cast<double>(later.bigrams.size() + earlier.bigrams.size());
        return dice >= 0.9;
    }

    // Each deposit with the first earlier one of the same amount, inside the window, alike in name.
    // Alike keys share a bigram (or are the same one-character key), so the earlier deposits are
    // indexed by amount and bigram; within one list the first that qualifies is the list's
    // answer, and the earliest over the lists is the pair.
    std::vector<std::vector<Entry>> suspicious() const {
        struct KeyHash {
            std::size_t operator()(const std::pair<std::int64_t, std::uint64_t>& k) const {
                return std::hash<std::int64_t>()(k.first) * 31 + std::hash<std::uint64_t>()(k.second);
            }
        };
        std::unordered_map<std::pair<std::int64_t, std::uint64_t>, std::vector<std::uint32_t>, KeyHash> earlier;
        std::unordered_map<std::string, std::uint64_t> shortNames;  // one-character keys, after the bigram ids
        const auto keysOf = [&](const Record& r) {
            std::vector<std::uint64_t> keys(r.bigrams.begin(), r.bigrams.end());
            if (r.nameLength == 1) {
                const auto [it, added] = shortNames.try_emplace(r.name, (std::uint64_t{1} << 32) + shortNames.size());
                keys.push_back(it->second);
            }
            return keys;
        };
        std::vector<std::vector<Entry>> out;
        for (std::uint32_t i = 0; i < bank_.size(); ++i) {
            const Record& later = bank_[i];
            if (later.name.empty()) continue;
            const std::vector<std::uint64_t> keys = keysOf(later);
            std::optional<std::uint32_t> first;
            for (std::uint64_t key : keys) {
                const auto found = earlier.find({later.entry.amount, key});
                if (found == earlier.end()) continue;
                for (std::uint32_t k : found->second) {
                    if (first && k >= *first) break;
                    const std::int64_t d = later.day > bank_[k].day ? later.day - bank_[k].day : bank_[k].day - later.day;
                    if (d > window_ || !lookAlike(later, bank_[k])) continue;
                    // The parts of one split payment are alike by design, not duplicates.
                    if (bankMatch_[i] != kNoMatch && bankMatch_[i] == bankMatch_[k]) continue;
                    first = k;
                    break;
                }
            }
            if (first) out.push_back({bank_[*first].entry, later.entry});
            for (std::uint64_t key : keys) earlier[{later.entry.amount, key}].push_back(i);
        }
        return out;
    }

    std::vector<Record> ledger_;
    std::vector<Record> bank_;
    std::int64_t window_;
    std::int64_t tolerance_;
    Limits limits_;
    std::vector<bool> usedLedger_;
    std::vector<bool> usedBank_;
    static constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);
    std::vector<std::size_t> bankMatch_;  // index in matched_ of each deposit's match
    std::vector<std::vector<Scored>> scores_;
    std::vector<Candidate> candidates_;
    std::vector<Match> matched_;
};

}  // namespace

std::optional<std::int64_t> dayNumber(std::string_view input) {
    // Korean spreadsheets write "2024. 3. 5.": spaces after a full stop and before a digit
    // belong to the date, not to the time after it.
    std::string joined;
    if (input.find(". ") != std::string_view::npos) {
        joined.reserve(input.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
            joined.push_back(input[i]);
            if (input[i] != '.') continue;
            std::size_t j = i + 1;
            while (j < input.size() && input[j] == ' ') ++j;
            if (j > i + 1 && j < input.size() && input[j] >= '0' && input[j] <= '9') i = j - 1;
        }
    }
    const std::string_view text = joined.empty() ? input : std::string_view(joined);
    std::size_t end = text.size();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = Unicode::decodeNext(text, pos);
        if (cp == U'T' || cp == U'(' || Unicode::isWhitespace(cp)) {
            end = start;
            break;
        }
    }
    const std::string_view prefix = text.substr(0, end);
    std::vector<std::string_view> pieces;
    bool compact = characterCount(prefix) == 8;
    Unicode::forEachCodePoint(prefix, [&](char32_t cp, std::size_t, std::size_t) {
        if (!Unicode::isNumber(cp)) compact = false;
    });
    if (compact && prefix.size() == 8) {
        pieces = {prefix.substr(0, 4), prefix.substr(4, 2), prefix.substr(6, 2)};
    } else if (compact) {
        return std::nullopt;  // eight numeric characters beyond ASCII read as no integers
    } else {
        std::size_t start = 0;
        for (std::size_t i = 0; i <= prefix.size(); ++i) {
            if (i < prefix.size() && prefix[i] != '-' && prefix[i] != '.' && prefix[i] != '/') continue;
            if (i > start) pieces.push_back(prefix.substr(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.size() != 3 || characterCount(pieces[0]) != 4) return std::nullopt;
    const auto year = Strings::parseInteger(pieces[0]), month = Strings::parseInteger(pieces[1]),
               day = Strings::parseInteger(pieces[2]);
    if (!year || !month || !day || !realDate(*year, *month, *day)) return std::nullopt;
    return daysFromCivil(*year, *month, *day);
}

std::string nameKey(std::string_view name) {
    if (simpleText(name)) {
        std::string key;
        key.reserve(name.size());
        for (char c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != ' ' && (c < '\t' || c > '\r')) key.push_back(c);
        }
        removeAll(key, "주식회사");
        removeAll(key, "(주)");
        std::string out;
        out.reserve(key.size());
        for (char c : key) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
        }
        return out;
    }
    std::string key = withoutWhitespace(Unicode::toLower(name));
    removeAll(key, "주식회사");
    removeAll(key, "(주)");
    removeAll(key, "㈜");
    std::string out;
    out.reserve(key.size());
    for (std::string_view character : Unicode::graphemes(key)) {
        std::size_t pos = 0;
        const char32_t first = Unicode::decodeNext(character, pos);
        if (Unicode::isLetter(first) || Unicode::isNumber(first)) out += character;
    }
    return out;
}

Report run(std::string_view ledgerText, std::string_view bankText, std::int64_t dateWindowDays,
           std::int64_t feeTolerance, const Limits& limits) {
    if (dateWindowDays < 0 || feeTolerance < 0) throw YeltoError::usage("기간·수수료는 0 이상이어야 합니다.");
    BigramIds ids;
    std::vector<Record> ledger = parseSide(ledgerText, false, ids);
    std::vector<Record> bank = parseSide(bankText, true, ids);
    Matcher matcher(std::move(ledger), std::move(bank), dateWindowDays, feeTolerance, ids.size(), limits);
    return matcher.run();
}

namespace {
// Every digit of a 64-bit amount, which a double would round past 2^53.
// Below 1e15 a double holds the value and is written without a fraction.
JSONValue integerJSON(std::int64_t value) {
    if (value > -1000000000000000 && value < 1000000000000000) return JSONValue(static_cast<double>(value));
    return *JSONValue::decimalNumber(std::to_string(value));
}
}  // namespace

JSONValue toJSON(const Entry& e) {
    // Members in key order, each placed at the end: no search per key.
    JSONValue::Object out;
    out.emplace_hint(out.end(), "amount", integerJSON(e.amount));
    out.emplace_hint(out.end(), "date", e.date);
    out.emplace_hint(out.end(), "id", e.id);
    out.emplace_hint(out.end(), "memo", e.memo);
    out.emplace_hint(out.end(), "name", e.name);
    out.emplace_hint(out.end(), "row", integerJSON(e.row));
    return JSONValue(std::move(out));
}

namespace {
JSONValue entries(const std::vector<Entry>& list) {
    JSONValue::Array out;
    out.reserve(list.size());
    for (const Entry& e : list) out.push_back(toJSON(e));
    return JSONValue(std::move(out));
}
}  // namespace

JSONValue toJSON(const Report& r) {
    JSONValue out = JSONValue::object();
    JSONValue matched = JSONValue::array();
    for (const Match& m : r.matched) {
        JSONValue::Object match;
        match.emplace_hint(match.end(), "bank", entries(m.bank));
        match.emplace_hint(match.end(), "confidence", m.confidence);
        match.emplace_hint(match.end(), "fee", integerJSON(m.fee));
        match.emplace_hint(match.end(), "ledger", entries(m.ledger));
        match.emplace_hint(match.end(), "reason", m.reason);
        matched.push(JSONValue(std::move(match)));
    }
    out["matched"] = std::move(matched);
    out["unmatched_ledger"] = entries(r.unmatchedLedger);
    out["unmatched_bank"] = entries(r.unmatchedBank);
    JSONValue suspicious = JSONValue::array();
    for (const auto& pair : r.suspicious) suspicious.push(entries(pair));
    out["suspicious"] = std::move(suspicious);
    return out;
}

}  // namespace yelto::Reconcile
