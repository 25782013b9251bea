#include "context/shared_memory.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "context/cache_rules.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/random.h"
#include "core/stable_sort.h"
#include "core/store.h"
#include "text/term_expansion.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

// 1970-01-01 to 2001-01-01 in seconds.

constexpr float kDuplicateSimilarity = 0.97f;
constexpr float kSupersedeSimilarity = 0.86f;
constexpr float kSupersedeSimilarityHashing = 0.62f;

// Reading a book of another embedder waits for an embedding outside the lock; a file that keeps
// changing meanwhile is given up on after this many tries.
constexpr int kReembedAttempts = 4;

// Each item's concepts are kept while the cache holds no more than this beyond the book's texts.
constexpr std::size_t kConceptCacheSlack = 256;

// The float as the shortest decimal that reads back as it, held in a double.
double storedFloat(float f) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, f);
    double d = 0;
    const auto read = std::from_chars(buffer, written.ptr, d);
    if (written.ec != std::errc() || read.ec != std::errc() || static_cast<float>(d) != f) return f;
    return d;
}

// An optional string member: absent or null is none; another kind fails the decode.
bool readOptional(const JSONValue::Object& object, std::string_view key, std::optional<std::string>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull()) return true;
    const std::string* s = it->second.stringValue();
    if (!s) return false;
    out = *s;
    return true;
}

bool readString(const JSONValue::Object& object, std::string_view key, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end()) return false;
    const std::string* s = it->second.stringValue();
    if (!s) return false;
    out = *s;
    return true;
}

std::optional<MemoryItem> decodeItem(const JSONValue& value) {
    const JSONValue::Object* object = value.objectValue();
    if (!object) return std::nullopt;
    MemoryItem item;
    if (!readString(*object, "id", item.id) || !readString(*object, "kind", item.kind) ||
        !readString(*object, "text", item.text))
        return std::nullopt;
    if (!readOptional(*object, "project", item.project) || !readOptional(*object, "source", item.source) ||
        !readOptional(*object, "supersededBy", item.supersededBy))
        return std::nullopt;
    const JSONValue* tags = value.get("tags");
    const JSONValue* created = value.get("created");
    const JSONValue* vector = value.get("vector");
    if (!tags || !tags->isArray() || !created || !created->isNumber() || !vector || !vector->isArray())
        return std::nullopt;
    for (const JSONValue& tag : *tags->arrayValue()) {
        if (!tag.isString()) return std::nullopt;
        item.tags.push_back(*tag.stringValue());
    }
    item.created = *created->numberValue();
    item.vector.reserve(vector->arrayValue()->size());
    for (const JSONValue& x : *vector->arrayValue()) {
        // A number a float cannot hold makes the item undecodable, as any other wrong member does.
        if (!x.isNumber() || !(std::fabs(*x.numberValue()) <= std::numeric_limits<float>::max()))
            return std::nullopt;
        item.vector.push_back(static_cast<float>(*x.numberValue()));
    }
    return item;
}

std::string newItemID() { return "m-" + Random::hexWord("난수를 얻지 못해 기억 id를 만들 수 없습니다."); }

std::string kindsMessage() {
    std::string message = "kind는 ";
    for (std::size_t i = 0; i < SharedMemory::kinds.size(); ++i) {
        if (i > 0) message += ", ";
        message += SharedMemory::kinds[i];
    }
    return message + " 중 하나입니다.";
}

// One vector per text, or a failure that leaves everything as it was.
std::vector<std::vector<float>> embedAll(const Embedder& embedder, const std::vector<std::string>& texts) {
    std::vector<std::vector<float>> vectors = embedder.embed(texts);
    if (vectors.size() < texts.size()) {
        throw YeltoError::failed("임베딩이 모자랍니다: 글 " + std::to_string(texts.size()) + "개에 벡터 " +
                                 std::to_string(vectors.size()) + "개");
    }
    vectors.resize(texts.size());
    return vectors;
}

bool firstIsHangul(std::string_view word) {
    if (word.empty()) return false;
    std::size_t pos = 0;
    return Unicode::isHangulSyllable(Unicode::decodeNext(word, pos));
}

char32_t firstCodePoint(std::string_view cluster) {
    std::size_t pos = 0;
    return cluster.empty() ? U'\0' : Unicode::decodeNext(cluster, pos);
}

bool isLetterOrNumber(std::string_view cluster) {
    const char32_t cp = firstCodePoint(cluster);
    return Unicode::isLetter(cp) || Unicode::isNumber(cp);
}

// The camelCase parts of the runs of letters and numbers of a text, lower-cased.
void addCamelCaseParts(std::string_view text, SharedMemory::Concepts& out) {
    const std::vector<std::string_view> clusters = Unicode::graphemes(text);
    std::size_t i = 0;
    while (i < clusters.size()) {
        if (!isLetterOrNumber(clusters[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < clusters.size() && isLetterOrNumber(clusters[i])) ++i;
        if (i - start <= 3) continue;

        std::string part;
        std::size_t partLength = 0;
        bool lastLower = false;
        for (std::size_t k = start; k < i; ++k) {
            const char32_t cp = firstCodePoint(clusters[k]);
            if (u_isUUppercase(static_cast<UChar32>(cp)) && partLength > 0 && lastLower) {
                if (partLength > 2) out.insert(Unicode::toLower(part));
                part.clear();
                partLength = 0;
            }
            part += clusters[k];
            ++partLength;
            lastLower = u_isULowercase(static_cast<UChar32>(cp));
        }
        const std::string_view run(clusters[start].data(),
                                   static_cast<std::size_t>(clusters[i - 1].data() + clusters[i - 1].size() -
                                                            clusters[start].data()));
        if (partLength >= 3 && part != run) out.insert(Unicode::toLower(part));
    }
}

// Words of 2 characters or more, cut to their first 3.
std::set<std::string, std::less<>> subjectWords(std::string_view text) {
    std::set<std::string, std::less<>> cut;
    for (const std::string& word : TextFeatures::words(text)) {
        if (Unicode::graphemeCount(word) >= 2) cut.emplace(Unicode::graphemePrefix(word, 3));
    }
    return cut;
}

}  // namespace

JSONValue RememberResult::toJSON() const {
    JSONValue list = JSONValue::array();
    for (const std::string& s : superseded) list.push(s);
    return RecordBuilder()
        .field("id", id)
        .field("superseded", std::move(list))
        .optional("duplicateOf", duplicateOf)
        .build();
}

JSONValue RecallHit::toJSON() const {
    return RecordBuilder()
        .field("id", id)
        .field("kind", kind)
        .field("text", text)
        .optional("project", project)
        .optional("source", source)
        .field("score", score)
        .field("created", created)
        .build();
}

JSONValue SharedMemory::encode(const Book& book) {
    JSONValue items = JSONValue::array();
    for (const MemoryItem& item : book.items) {
        JSONValue object = JSONValue::object();
        object["id"] = item.id;
        object["kind"] = item.kind;
        object["text"] = item.text;
        if (item.project) object["project"] = *item.project;
        if (item.source) object["source"] = *item.source;
        JSONValue tags = JSONValue::array();
        for (const std::string& tag : item.tags) tags.push(tag);
        object["tags"] = std::move(tags);
        object["created"] = item.created;
        JSONValue::Array vector;
        vector.reserve(item.vector.size());
        for (float x : item.vector) vector.emplace_back(storedFloat(x));
        object["vector"] = JSONValue(std::move(vector));
        if (item.supersededBy) object["supersededBy"] = *item.supersededBy;
        items.push(std::move(object));
    }
    return JSONValue::object({{"embedder", book.embedder}, {"items", std::move(items)}});
}

std::optional<SharedMemory::Book> SharedMemory::decode(const JSONValue& value) {
    const JSONValue::Object* object = value.objectValue();
    if (!object) return std::nullopt;
    Book book;
    if (!readString(*object, "embedder", book.embedder)) return std::nullopt;
    const JSONValue* items = value.get("items");
    if (!items || !items->isArray()) return std::nullopt;
    book.items.reserve(items->arrayValue()->size());
    for (const JSONValue& entry : *items->arrayValue()) {
        std::optional<MemoryItem> item = decodeItem(entry);
        if (!item) return std::nullopt;
        book.items.push_back(std::move(*item));
    }
    return book;
}

SharedMemory::SharedMemory(std::shared_ptr<const Embedder> embedder, const fs::path& dataDirectory,
                           IDSource newID)
    : embedder_(std::move(embedder)),
      newID_(newID ? std::move(newID) : IDSource(newItemID)),
      directory_(dataDirectory / "memory"),
      file_(directory_ / "shared.json"),
      lockFile_(directory_ / "shared.json.lock") {}

SharedMemory::BookPtr SharedMemory::refreshLocked(ForeignBook& foreign) {
    const FileStamp before = fileStamp(file_);
    if (book_ && before == stamp_) return book_;
    // An undecodable file is moved aside here, before any write could replace it.
    std::optional<Book> loaded = JSONStore::load<Book>(file_, &SharedMemory::decode);
    const FileStamp after = fileStamp(file_);
    const std::string id = embedder_->id();
    if (loaded && loaded->embedder == id) {
        book_ = std::make_shared<const Book>(std::move(*loaded));
    } else if (loaded && !loaded->items.empty()) {
        foreign = {std::move(*loaded), after};
        return nullptr;
    } else {
        book_ = std::make_shared<const Book>(Book{id, {}});
    }
    stamp_ = after;
    return book_;
}

void SharedMemory::reembed(ForeignBook foreign) {
    std::vector<std::string> texts;
    texts.reserve(foreign.book.items.size());
    for (const MemoryItem& item : foreign.book.items) texts.push_back(item.text);
    const std::string id = embedder_->id();
    std::vector<std::vector<float>> vectors = embedAll(*embedder_, texts);

    const std::lock_guard lock(mutex_);
    const FileLock fileLock(lockFile_, "공유 기억 파일을 잠글 수 없습니다: ");
    // Changed meanwhile: the next read takes the file as it is now.
    if (fileStamp(file_) != foreign.stamp) return;
    for (std::size_t i = 0; i < vectors.size(); ++i) foreign.book.items[i].vector = std::move(vectors[i]);
    foreign.book.embedder = id;
    JSONStore::save(encode(foreign.book), file_);
    book_ = std::make_shared<const Book>(std::move(foreign.book));
    stamp_ = fileStamp(file_);
}

void SharedMemory::storeLocked(Book book) {
    // Set first, so this process keeps the change even when the write fails; the next
    // successful write stores it.
    book_ = std::make_shared<const Book>(std::move(book));
    JSONStore::save(encode(*book_), file_);
    stamp_ = fileStamp(file_);
}

template <class F>
auto SharedMemory::withCurrentBook(F&& f) {
    for (int attempt = 1;; ++attempt) {
        ForeignBook foreign;
        {
            const std::lock_guard lock(mutex_);
            createPrivateDirectories(directory_);
            const FileLock fileLock(lockFile_, "공유 기억 파일을 잠글 수 없습니다: ");
            if (BookPtr book = refreshLocked(foreign)) return f(book);
        }
        if (attempt == kReembedAttempts)
            throw YeltoError::failed("공유 기억 파일이 계속 바뀌어 다시 임베딩하지 못했습니다: " +
                                     file_.string());
        reembed(std::move(foreign));
    }
}

SharedMemory::BookPtr SharedMemory::current() {
    {
        // Nothing to read and nowhere to lock before the first change: no folder is made for it.
        const std::lock_guard lock(mutex_);
        std::error_code error;
        if (!fs::exists(directory_, error) && !error) {
            ForeignBook unused;
            if (BookPtr book = refreshLocked(unused)) return book;
        }
    }
    return withCurrentBook([](BookPtr book) { return book; });
}

SharedMemory::Book SharedMemory::book() { return *current(); }

RememberResult SharedMemory::remember(std::string_view text, std::string_view kind,
                                      const std::optional<std::string>& project,
                                      const std::optional<std::string>& source,
                                      const std::vector<std::string>& tags, double now) {
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) throw YeltoError::usage(kindsMessage());
    const std::string trimmed(Unicode::trimWhitespace(text));
    if (trimmed.empty()) throw YeltoError::usage("text가 비었습니다.");

    // Embedded before any lock; the change goes into the book as it is once locked.
    std::vector<float> v = std::move(embedAll(*embedder_, {trimmed}).front());
    const float threshold =
        embedder_->id().starts_with("hash") ? kSupersedeSimilarityHashing : kSupersedeSimilarity;
    const std::string key = CacheRules::comparisonKey(trimmed);
    const bool supersedes = kind == "decision" || kind == "preference";
    // Close vectors alone do not make a duplicate: "port 8080" and "port 8081", or a sentence and
    // its negation, sit above the duplicate similarity and are different statements.
    std::optional<CacheRules::QuestionFacts> facts;
    const auto sameStatement = [&](const MemoryItem& item) {
        if (!facts) facts = CacheRules::facts(trimmed);
        return CacheRules::compatible(*facts, CacheRules::facts(item.text));
    };

    return withCurrentBook([&](const BookPtr& book) {
        std::unordered_set<std::string_view> ids;
        for (const MemoryItem& item : book->items) ids.insert(item.id);
        // forget removes every item of an id, so a drawn id already in the book is drawn again.
        std::string id = newID_();
        while (ids.contains(id)) id = newID_();

        RememberResult result{id, {}, std::nullopt};
        std::vector<std::size_t> replaced;
        for (std::size_t i = 0; i < book->items.size(); ++i) {
            const MemoryItem& item = book->items[i];
            if (item.supersededBy || item.project != project || item.kind != kind) continue;
            const float sim = VectorMath::dot(v, item.vector);
            if ((sim >= kDuplicateSimilarity && sameStatement(item)) ||
                CacheRules::comparisonKey(item.text) == key) {
                return RememberResult{item.id, {}, item.id};
            }
            if (supersedes && sim >= threshold && sameSubject(item.text, trimmed)) {
                replaced.push_back(i);
                result.superseded.push_back(item.id);
            }
        }

        Book changed = *book;
        for (std::size_t i : replaced) changed.items[i].supersededBy = id;
        changed.items.push_back(MemoryItem{id, std::string(kind), trimmed, project, source, tags, now,
                                           std::move(v), std::nullopt});
        storeLocked(std::move(changed));
        return result;
    });
}

bool SharedMemory::forget(std::string_view id) {
    return withCurrentBook([&](const BookPtr& book) {
        Book changed{book->embedder, {}};
        changed.items.reserve(book->items.size());
        for (const MemoryItem& item : book->items) {
            if (item.id == id) continue;
            changed.items.push_back(item);
            if (changed.items.back().supersededBy == id) changed.items.back().supersededBy.reset();
        }
        const bool removed = changed.items.size() < book->items.size();
        storeLocked(std::move(changed));
        return removed;
    });
}

std::shared_ptr<const SharedMemory::Concepts> SharedMemory::conceptsOf(const std::string& text) {
    {
        const std::lock_guard lock(conceptsMutex_);
        if (auto it = conceptCache_.find(text); it != conceptCache_.end()) return it->second;
    }
    auto computed = std::make_shared<const Concepts>(concepts(text));
    const std::lock_guard lock(conceptsMutex_);
    return conceptCache_.try_emplace(text, std::move(computed)).first->second;
}

std::vector<RecallHit> SharedMemory::recall(std::string_view query, const std::optional<std::string>& project,
                                            const std::optional<std::vector<std::string>>& kindsWanted,
                                            std::size_t limit, bool includeSuperseded, double now) {
    const BookPtr book = current();
    const std::vector<float> q = std::move(embedAll(*embedder_, {std::string(query)}).front());
    const Concepts wanted = concepts(query);

    std::vector<RecallHit> hits;
    for (const MemoryItem& item : book->items) {
        if (item.supersededBy && !includeSuperseded) continue;
        if (kindsWanted &&
            std::find(kindsWanted->begin(), kindsWanted->end(), item.kind) == kindsWanted->end())
            continue;
        if (project && item.project && *item.project != *project) continue;

        double score = std::min(0.09 * static_cast<double>(overlap(wanted, *conceptsOf(item.text))), 0.36);
        score += static_cast<double>(VectorMath::dot(q, item.vector));
        if (project && item.project == project) score += 0.05;
        const double freshness = 0.05 - 0.001 * ((now - item.created) / 86400.0);
        if (freshness > 0) score += freshness;
        hits.push_back({item.id, item.kind, item.text, item.project, item.source,
                        std::round(score * 1000) / 1000, item.created});
    }
    stableSort(hits, [](const RecallHit& a, const RecallHit& b) { return a.score > b.score; });
    if (hits.size() > limit) hits.resize(limit);

    // Texts that left the book leave the cache once it has grown well past the book.
    const std::lock_guard lock(conceptsMutex_);
    if (conceptCache_.size() > book->items.size() + kConceptCacheSlack) {
        std::unordered_set<std::string_view> texts;
        for (const MemoryItem& item : book->items) texts.insert(item.text);
        std::erase_if(conceptCache_, [&](const auto& entry) { return !texts.contains(entry.first); });
    }
    return hits;
}

std::vector<MemoryItem> SharedMemory::brief(const std::optional<std::string>& project, std::size_t maxItems) {
    const BookPtr book = current();
    std::vector<MemoryItem> settled;
    std::vector<MemoryItem> others;
    for (const MemoryItem& item : book->items) {
        if (item.supersededBy) continue;
        if (item.project && item.project != project) continue;
        (item.kind == "decision" || item.kind == "preference" ? settled : others).push_back(item);
    }
    stableSort(settled, [](const MemoryItem& a, const MemoryItem& b) { return a.created < b.created; });
    stableSort(others, [](const MemoryItem& a, const MemoryItem& b) { return a.created > b.created; });
    settled.insert(settled.end(), std::make_move_iterator(others.begin()),
                   std::make_move_iterator(others.end()));
    if (settled.size() > maxItems) settled.resize(maxItems);
    return settled;
}

const std::set<std::string, std::less<>>& SharedMemory::conceptStop() {
    static const std::set<std::string, std::less<>> words = {
        "the",  "and",    "for",    "with", "use",  "used", "using", "is",     "to",   "of",    "in",
        "on",   "a",      "an",     "뭐야", "뭐",   "어떤", "어디",  "어떻게", "할까", "해야",  "있지",
        "했지", "정했지", "쓰기로", "했다", "한다", "있다", "하는",  "것을",   "걸",   "좋아해"};
    return words;
}

SharedMemory::Concepts SharedMemory::concepts(std::string_view text) {
    Concepts out;
    const auto& stop = conceptStop();
    for (const std::string& word : TextFeatures::words(text)) {
        const std::size_t length = Unicode::graphemeCount(word);
        if (length < 2 || stop.contains(word)) continue;
        out.insert(word);
        if (length >= 3 && firstIsHangul(word)) out.emplace(Unicode::graphemePrefix(word, 2));
    }
    addCamelCaseParts(text, out);
    const TermMatcher& matcher = KoreanCodeTerms::matcher();
    const auto rows = matcher.rows();
    for (std::size_t row : matcher.matchingRows(text)) {
        std::string_view words = rows[row].expansion;
        while (!words.empty()) {
            const std::size_t space = words.find(' ');
            const std::string_view word = words.substr(0, space);
            if (!word.empty()) out.emplace(word);
            if (space == std::string_view::npos) break;
            words.remove_prefix(space + 1);
        }
    }
    return out;
}

std::size_t SharedMemory::overlap(const Concepts& a, const Concepts& b) {
    std::size_t count = 0;
    for (const std::string& x : a) {
        if (b.contains(x)) {
            ++count;
            continue;
        }
        if (x.size() < 3 || !Unicode::isASCII(x)) continue;
        bool linked = false;
        // A concept of b that x begins with.
        for (std::size_t n = 3; n < x.size() && !linked; ++n)
            linked = b.contains(std::string_view(x).substr(0, n));
        // A longer ASCII concept of b that begins with x: they sort right after x.
        for (auto it = b.lower_bound(x); !linked && it != b.end() && it->starts_with(x); ++it)
            linked = Unicode::isASCII(*it);
        if (linked) ++count;
    }
    return count;
}

bool SharedMemory::sameSubject(std::string_view a, std::string_view b) {
    const auto left = subjectWords(a);
    const auto right = subjectWords(b);
    return std::any_of(left.begin(), left.end(), [&](const std::string& w) { return right.contains(w); });
}

}  // namespace yelto
