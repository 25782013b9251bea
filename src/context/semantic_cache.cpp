#include "context/semantic_cache.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <utility>

#include "context/cache_rules.h"
#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/random.h"
#include "core/store.h"
#include "text/compressor.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

const std::string* stringMember(const JSONValue& value, std::string_view key) {
    const JSONValue* member = value.get(key);
    return member ? member->stringValue() : nullptr;
}

const double* numberMember(const JSONValue& value, std::string_view key) {
    const JSONValue* member = value.get(key);
    return member ? member->numberValue() : nullptr;
}

std::optional<std::int64_t> integerMember(const JSONValue& value, std::string_view key) {
    const JSONValue* member = value.get(key);
    if (!member || !Args::isInteger(*member)) return std::nullopt;
    return static_cast<std::int64_t>(*member->numberValue());
}

// Absent and null both mean "not stored"; any other kind fails the decode.
template <class T, class Read>
bool readOptional(const JSONValue& value, std::string_view key, std::optional<T>& out, Read read) {
    const JSONValue* member = value.get(key);
    if (!member || member->isNull()) return true;
    const T* payload = read(*member);
    if (!payload) return false;
    out = *payload;
    return true;
}

double roundHalfAway(double x) { return std::round(x); }

std::uint32_t randomWord() { return Random::word("난수를 얻지 못해 캐시 항목을 만들 수 없습니다."); }

// The question's vector; one that is missing or holds a value that is not a number fails.
std::vector<float> questionVector(std::vector<std::vector<float>>&& vectors) {
    if (vectors.empty()) throw YeltoError::failed("임베딩이 질문의 벡터를 돌려주지 않았습니다.");
    for (float x : vectors.front())
        if (!std::isfinite(x)) throw YeltoError::failed("임베딩이 숫자가 아닌 값을 돌려주었습니다.");
    return std::move(vectors.front());
}

}  // namespace

bool CacheEntry::appendJSON(std::string& out) const {
    // Keys in the order a JSONValue object writes them.
    out += R"({"answer":)";
    appendJSONString(out, answer);
    out += R"(,"created":)";
    if (!appendJSONNumber(out, created - ReferenceDate::unixOffset)) return false;
    if (fingerprint) {
        out += R"(,"fingerprint":)";
        appendJSONString(out, *fingerprint);
    }
    out += R"(,"hits":)";
    appendJSONNumber(out, static_cast<double>(hits));
    out += R"(,"id":)";
    appendJSONString(out, id);
    out += R"(,"question":)";
    appendJSONString(out, question);
    out += R"(,"sources":{)";
    bool first = true;
    for (const auto& [path, time] : sources) {
        if (!first) out += ',';
        first = false;
        appendJSONString(out, path);
        out += ':';
        if (!appendJSONNumber(out, time)) return false;
    }
    out += '}';
    if (ttl) {
        out += R"(,"ttl":)";
        if (!appendJSONNumber(out, *ttl)) return false;
    }
    out += R"(,"vector":[)";
    for (std::size_t i = 0; i < vector.size(); ++i) {
        if (!std::isfinite(vector[i])) return false;
        if (i > 0) out += ',';
        // The float's own shortest form: half the bytes of its widened double, and it reads back
        // as the same float.
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, vector[i]);
        out.append(digits, written.ptr);
    }
    out += "]}";
    return true;
}

std::optional<CacheEntry> CacheEntry::fromJSON(const JSONValue& value) {
    const std::string* id = stringMember(value, "id");
    const std::string* question = stringMember(value, "question");
    const std::string* answer = stringMember(value, "answer");
    const JSONValue* vector = value.get("vector");
    const double* created = numberMember(value, "created");
    const JSONValue* sources = value.get("sources");
    const std::optional<std::int64_t> hits = integerMember(value, "hits");
    if (!id || !question || !answer || !vector || !vector->arrayValue() || !created || !sources ||
        !sources->objectValue() || !hits)
        return std::nullopt;
    CacheEntry entry;
    entry.id = *id;
    entry.question = *question;
    entry.answer = *answer;
    entry.created = *created + ReferenceDate::unixOffset;
    entry.hits = *hits;
    entry.vector.reserve(vector->arrayValue()->size());
    for (const JSONValue& x : *vector->arrayValue()) {
        if (!x.numberValue()) return std::nullopt;
        entry.vector.push_back(static_cast<float>(*x.numberValue()));
    }
    for (const auto& [path, time] : *sources->objectValue()) {
        if (!time.numberValue()) return std::nullopt;
        entry.sources.emplace(path, *time.numberValue());
    }
    if (!readOptional(value, "ttl", entry.ttl, [](const JSONValue& v) { return v.numberValue(); }) ||
        !readOptional(value, "fingerprint", entry.fingerprint, [](const JSONValue& v) { return v.stringValue(); }))
        return std::nullopt;
    return entry;
}

void CacheStats::appendJSON(std::string& out) const {
    out += R"({"entries":)";
    appendJSONNumber(out, static_cast<double>(entries));
    out += R"(,"hits":)";
    appendJSONNumber(out, static_cast<double>(hits));
    out += R"(,"misses":)";
    appendJSONNumber(out, static_cast<double>(misses));
    out += R"(,"stale":)";
    appendJSONNumber(out, static_cast<double>(stale));
    out += R"(,"tokensSaved":)";
    appendJSONNumber(out, static_cast<double>(tokensSaved));
    out += '}';
}

std::optional<CacheStats> CacheStats::fromJSON(const JSONValue& value) {
    const auto hits = integerMember(value, "hits");
    const auto misses = integerMember(value, "misses");
    const auto stale = integerMember(value, "stale");
    const auto tokensSaved = integerMember(value, "tokensSaved");
    const auto entries = integerMember(value, "entries");
    if (!hits || !misses || !stale || !tokensSaved || !entries) return std::nullopt;
    return CacheStats{*hits, *misses, *stale, *tokensSaved, *entries};
}

JSONValue CacheStats::record() const {
    return RecordBuilder()
        .field("hits", hits)
        .field("misses", misses)
        .field("stale", stale)
        .field("tokensSaved", tokensSaved)
        .field("entries", entries)
        .build();
}

JSONValue CacheLookup::record() const {
    return RecordBuilder()
        .field("status", status)
        .field("similarity", similarity)
        .optional("answer", answer)
        .optional("matchedQuestion", matchedQuestion)
        .optional("reason", reason)
        .optional("ageSeconds", ageSeconds)
        .optional("id", id)
        .build();
}

std::optional<std::string> SemanticCache::Book::jsonText() const {
    std::size_t estimate = 256;
    for (const CacheEntry& e : entries) estimate += 160 + e.question.size() + e.answer.size() + 12 * e.vector.size();
    std::string out;
    out.reserve(estimate);
    out += R"({"embedder":)";
    appendJSONString(out, embedder);
    out += R"(,"entries":[)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        if (!entries[i].appendJSON(out)) return std::nullopt;
    }
    out += R"(],"stats":)";
    stats.appendJSON(out);
    out += '}';
    return out;
}

std::optional<SemanticCache::Book> SemanticCache::Book::fromJSON(const JSONValue& value) {
    const std::string* embedder = stringMember(value, "embedder");
    const JSONValue* entries = value.get("entries");
    const JSONValue* stats = value.get("stats");
    if (!embedder || !entries || !entries->arrayValue() || !stats) return std::nullopt;
    std::optional<CacheStats> counters = CacheStats::fromJSON(*stats);
    if (!counters) return std::nullopt;
    Book book{*embedder, {}, *counters};
    book.entries.reserve(entries->arrayValue()->size());
    for (const JSONValue& e : *entries->arrayValue()) {
        std::optional<CacheEntry> entry = CacheEntry::fromJSON(e);
        if (!entry) return std::nullopt;
        book.entries.push_back(std::move(*entry));
    }
    return book;
}

std::string SemanticCache::freshID(const std::vector<CacheEntry>& entries, const std::function<std::uint32_t()>& draw) {
    while (true) {
        char text[16];
        std::snprintf(text, sizeof text, "c-%08x", static_cast<unsigned>(draw()));
        std::string id = text;
        // Ids name entries in answers; two alike in one book would be one too many.
        if (std::none_of(entries.begin(), entries.end(), [&](const CacheEntry& e) { return e.id == id; }))
            return id;
    }
}

SemanticCache::SemanticCache(std::shared_ptr<const Embedder> embedder, fs::path directory, std::size_t maxEntries,
                             std::shared_ptr<const CacheVerifier> verifier)
    : embedder_(std::move(embedder)),
      directory_(std::move(directory)),
      maxEntries_(maxEntries),
      verifier_(std::move(verifier)) {}

double SemanticCache::defaultThreshold() const { return embedder_->id().starts_with("hash") ? 0.8 : 0.9; }

std::string SemanticCache::safeName(std::string_view ns) {
    std::string safe;
    safe.reserve(ns.size());
    Unicode::forEachCodePoint(ns, [&](char32_t cp, std::size_t offset, std::size_t length) {
        const bool kept = (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        if (kept || cp == '-' || cp == '_') {
            safe.append(ns.substr(offset, length));
        } else {
            safe.push_back('_');
        }
    });
    return safe;
}

fs::path SemanticCache::file(std::string_view ns) const { return pathOf(safeName(ns)); }

fs::path SemanticCache::pathOf(const std::string& safe) const { return directory_ / "cache" / (safe + ".json"); }

SemanticCache::Book SemanticCache::freshBook() const { return Book{embedder_->id(), {}, {}}; }

SemanticCache::Book SemanticCache::load(std::string_view ns) const {
    std::optional<Book> book = JSONStore::load<Book>(file(ns), [](const JSONValue& v) { return Book::fromJSON(v); });
    if (!book || book->embedder != embedder_->id()) return freshBook();
    return std::move(*book);
}

SemanticCache::Held& SemanticCache::current(const std::string& safe) {
    Held& held = books_[safe];
    const fs::path path = pathOf(safe);
    // Stamped before reading: a write that slips in between makes the next call read again.
    const FileStamp stamp = fileStamp(path);
    if (!held.read || stamp != held.stamp) {
        held.book = load(safe);
        held.stamp = stamp;
        held.read = true;
        held.normalized.clear();
    }
    return held;
}

const std::string& SemanticCache::Held::normalizedQuestion(const CacheEntry& entry) {
    auto found = normalized.find(entry.question);
    if (found == normalized.end())
        found = normalized.emplace(entry.question, CacheRules::comparisonKey(entry.question)).first;
    return found->second;
}

void SemanticCache::write(const std::string& safe, Held& held) {
    const fs::path path = pathOf(safe);
    try {
        const std::optional<std::string> text = held.book.jsonText();
        if (!text) return;  // not reached: vectors are checked when they arrive
        writeFileAtomically(path, *text);
        held.stamp = fileStamp(path);
    } catch (const std::exception&) {
        // File problems never fail a call; the book stays as updated in memory.
    }
}

template <class Change>
auto SemanticCache::change(const std::string& safe, Change&& changeBook) {
    const fs::path path = pathOf(safe);
    std::optional<FileLock> lock;
    try {
        createPrivateDirectories(path.parent_path());
        lock.emplace(fs::path(path.string() + ".lock"));
    } catch (const YeltoError&) {
        // Where no lock can be made no file can be written either; the change holds in memory.
    }
    const std::lock_guard guard(mutex_);
    Held& held = current(safe);
    auto result = changeBook(held);
    if (lock) write(safe, held);
    return result;
}

namespace {

CacheLookup settle(SemanticCache::Book& book, std::size_t index, double similarity,
                   const std::optional<std::string>& fingerprint, double now) {
    CacheEntry& entry = book.entries[index];
    CacheLookup result;
    result.similarity = roundHalfAway(similarity * 1000) / 1000;
    result.matchedQuestion = entry.question;
    result.ageSeconds = roundHalfAway(now - entry.created);
    result.id = entry.id;
    if (std::optional<std::string> reason = CacheRules::staleReason(entry, fingerprint, now)) {
        book.stats.stale += 1;
        result.status = "stale";
        result.reason = std::move(reason);
        return result;
    }
    entry.hits += 1;
    book.stats.hits += 1;
    book.stats.tokensSaved += Compressor::estimateTokens(entry.answer);
    result.status = "hit";
    result.answer = entry.answer;
    return result;
}

CacheLookup miss(SemanticCache::Book& book) {
    book.stats.misses += 1;
    CacheLookup result;
    result.status = "miss";
    return result;
}

}  // namespace

CacheLookup SemanticCache::lookup(std::string_view question, std::string_view ns,
                                  const std::optional<std::string>& fingerprint, std::optional<double> threshold,
                                  double now) {
    const std::string safe = safeName(ns);
    const double t = threshold.value_or(defaultThreshold());
    const std::string normalized = CacheRules::comparisonKey(question);
    const auto unchanged = [](Held&) { return 0; };

    std::vector<std::vector<float>> vectors;
    try {
        vectors = embedder_->embed({std::string(question)});
    } catch (...) {
        change(safe, unchanged);
        throw;
    }
    const std::vector<float> vector = questionVector(std::move(vectors));

    const auto similarity = [&](Held& held, const CacheEntry& entry) -> double {
        if (held.normalizedQuestion(entry) == normalized) return 1.0;
        return static_cast<double>(VectorMath::dot(vector, entry.vector));
    };
    const auto byScore = [](const auto& a, const auto& b) { return a.first > b.first; };

    if (!verifier_) {
        return change(safe, [&](Held& held) {
            std::vector<std::pair<double, std::size_t>> ranked;
            for (std::size_t i = 0; i < held.book.entries.size(); ++i) {
                const double s = similarity(held, held.book.entries[i]);
                if (s >= t) ranked.emplace_back(s, i);
            }
            std::stable_sort(ranked.begin(), ranked.end(), byScore);
            if (!ranked.empty()) {
                const CacheRules::QuestionFacts asked = CacheRules::facts(question);
                for (const auto& [s, i] : ranked) {
                    if (CacheRules::compatible(asked, CacheRules::facts(held.book.entries[i].question)))
                        return settle(held.book, i, s, fingerprint, now);
                }
            }
            return miss(held.book);
        });
    }

    // The candidates are chosen on the book as it is now; the verifier is asked outside every
    // lock, and the outcome is applied to the book as it is then.
    struct Candidate {
        std::string id;
        std::string question;
        std::string normalized;
        double similarity = 0;
        bool exact = false;  // the same words and the same operators: served without asking
    };
    constexpr std::size_t kMaxTried = 5;
    std::vector<Candidate> candidates;
    {
        const std::lock_guard guard(mutex_);
        Held& held = current(safe);
        const double floor = std::min(t, 0.5);
        std::vector<std::pair<double, std::size_t>> ranked;
        for (std::size_t i = 0; i < held.book.entries.size(); ++i) {
            const double s = similarity(held, held.book.entries[i]);
            if (s >= floor) ranked.emplace_back(s, i);
        }
        std::stable_sort(ranked.begin(), ranked.end(), byScore);
        if (ranked.size() > kMaxTried) ranked.resize(kMaxTried);
        // Only the same words in the same order skip the verifier: a bag-of-words vector also
        // reaches 1 for "miles to km" against "km to miles", and normalising drops operators, so
        // "x < 5" and "x > 5" read alike.
        const std::string askedSymbols = CacheRules::symbols(question);
        for (const auto& [s, i] : ranked) {
            const CacheEntry& e = held.book.entries[i];
            const bool exact = s >= 1 && held.normalizedQuestion(e) == normalized &&
                               CacheRules::symbols(e.question) == askedSymbols;
            candidates.push_back({e.id, e.question, held.normalizedQuestion(e), s, exact});
        }
    }

    const Candidate* accepted = nullptr;
    try {
        for (const Candidate& c : candidates) {
            if (c.exact || verifier_->same(c.question, question)) {
                accepted = &c;
                break;
            }
        }
    } catch (...) {
        change(safe, unchanged);
        throw;
    }

    return change(safe, [&](Held& held) {
        if (!accepted) return miss(held.book);
        auto& entries = held.book.entries;
        auto found = std::find_if(entries.begin(), entries.end(), [&](const CacheEntry& e) { return e.id == accepted->id; });
        // Replaced meanwhile by a store of the same question: the newer answer serves.
        if (found == entries.end()) {
            found = std::find_if(entries.begin(), entries.end(), [&](const CacheEntry& e) {
                return held.normalizedQuestion(e) == accepted->normalized;
            });
        }
        if (found == entries.end()) return miss(held.book);
        return settle(held.book, static_cast<std::size_t>(found - entries.begin()), accepted->similarity, fingerprint,
                      now);
    });
}

std::string SemanticCache::store(std::string_view question, std::string_view answer, std::string_view ns,
                                 const std::optional<std::string>& fingerprint,
                                 const std::vector<std::string>& sources, std::optional<double> ttl, double now) {
    const std::string safe = safeName(ns);
    std::vector<float> vector = questionVector(embedder_->embed({std::string(question)}));
    std::map<std::string, double> times;
    for (const std::string& path : sources) times[path] = CacheRules::mtime(path).value_or(-1);
    const std::string normalized = CacheRules::comparisonKey(question);

    return change(safe, [&](Held& held) {
        auto& entries = held.book.entries;
        std::erase_if(entries, [&](const CacheEntry& e) { return held.normalizedQuestion(e) == normalized; });
        CacheEntry entry{.id = freshID(entries, randomWord),
                         .question = std::string(question),
                         .answer = std::string(answer),
                         .vector = std::move(vector),
                         .created = now,
                         .ttl = ttl,
                         .fingerprint = fingerprint,
                         .sources = std::move(times),
                         .hits = 0};
        std::string id = entry.id;
        const bool full = entries.size() >= maxEntries_;
        entries.push_back(std::move(entry));
        if (full) {
            std::stable_sort(entries.begin(), entries.end(), [](const CacheEntry& a, const CacheEntry& b) {
                if (a.hits != b.hits) return a.hits > b.hits;
                return a.created > b.created;
            });
            entries.resize(maxEntries_);
        }
        held.book.stats.entries = static_cast<std::int64_t>(entries.size());
        if (held.normalized.size() > 2 * entries.size() + 64) held.normalized.clear();
        return id;
    });
}

CacheStats SemanticCache::stats(std::string_view ns) {
    const std::lock_guard guard(mutex_);
    const Held& held = current(safeName(ns));
    CacheStats stats = held.book.stats;
    stats.entries = static_cast<std::int64_t>(held.book.entries.size());
    return stats;
}

void SemanticCache::clear(std::string_view ns) {
    const std::string safe = safeName(ns);
    const fs::path path = pathOf(safe);
    std::optional<FileLock> lock;
    try {
        if (fs::exists(path.parent_path())) lock.emplace(fs::path(path.string() + ".lock"));
    } catch (const std::exception&) {
        // Clearing never fails; the file is removed all the same.
    }
    const std::lock_guard guard(mutex_);
    Held& held = books_[safe];
    held.book = freshBook();
    held.normalized.clear();
    std::error_code ignored;
    fs::remove(path, ignored);
    held.stamp = fileStamp(path);
    held.read = true;
}

}  // namespace yelto
