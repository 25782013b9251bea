#include "guard/error_book.h"

#include <chrono>
#include <map>
#include <optional>

#include "core/args.h"
#include "core/files.h"
#include "core/json.h"
#include "core/store.h"

namespace yelto {

namespace {

constexpr std::size_t kMaxBookBytes = std::size_t{64} << 20;

struct Entry {
    std::int64_t count = 0;
    double firstSeen = 0;
    double lastSeen = 0;
};

using Book = std::map<std::string, Entry, std::less<>>;

// The book, or nothing when any entry lacks one of its three keys or holds the wrong kind.
std::optional<Book> decode(const JSONValue& value) {
    const JSONValue::Object* object = value.objectValue();
    if (!object) return std::nullopt;
    Book book;
    for (const auto& [id, raw] : *object) {
        const JSONValue* count = raw.get("count");
        const JSONValue* first = raw.get("firstSeen");
        const JSONValue* last = raw.get("lastSeen");
        if (!count || !Args::isInteger(*count) || !first || !first->numberValue() || !last ||
            !last->numberValue())
            return std::nullopt;
        book.emplace(id, Entry{static_cast<std::int64_t>(*count->numberValue()), *first->numberValue(),
                               *last->numberValue()});
    }
    return book;
}

JSONValue encode(const Book& book) {
    JSONValue out = JSONValue::object();
    for (const auto& [id, entry] : book) {
        out[id] = JSONValue::object(
            {{"count", entry.count}, {"firstSeen", entry.firstSeen}, {"lastSeen", entry.lastSeen}});
    }
    return out;
}

}  // namespace

ErrorBook::ErrorBook(const std::filesystem::path& dataDirectory)
    : file_(dataDirectory / "logs" / "errors.json") {}

double ErrorBook::now() { return ReferenceDate::now(); }

std::set<std::string, std::less<>> ErrorBook::seen(const std::vector<std::string>& ids) const {
    const std::lock_guard lock(mutex_);
    std::set<std::string, std::less<>> found;
    std::optional<Book> book;
    try {
        if (auto value = parseJSON(readFileSafely(file_, kMaxBookBytes))) book = decode(*value);
    } catch (const FileReadError&) {
    }
    if (!book) return found;
    for (const std::string& id : ids)
        if (book->contains(id)) found.insert(id);
    return found;
}

std::set<std::string, std::less<>> ErrorBook::remember(const std::vector<ErrorFingerprint>& errors,
                                                       double now) {
    std::set<std::string, std::less<>> known;
    if (errors.empty()) return known;
    const std::lock_guard lock(mutex_);
    createPrivateDirectories(file_.parent_path());
    // Other processes (servers, hook runs, the daemon) change the same book: read, merge and
    // write back under one lock, or one of them would drop the other's counts.
    const FileLock fileLock(std::filesystem::path(file_.string() + ".lock"),
                            "오류 기록을 잠글 수 없습니다: ");
    Book book = JSONStore::load<Book>(file_, decode).value_or(Book{});
    for (const ErrorFingerprint& e : errors)
        if (book.contains(e.id)) known.insert(e.id);
    for (const ErrorFingerprint& e : errors) {
        auto [it, added] = book.try_emplace(e.id, Entry{0, now, now});
        Entry& entry = it->second;
        entry.count += e.count;
        if (now < entry.firstSeen) entry.firstSeen = now;
        if (now >= entry.lastSeen) entry.lastSeen = now;
    }
    JSONStore::save(encode(book), file_);
    return known;
}

void ErrorBook::record(const std::vector<ErrorFingerprint>& errors, double now) noexcept {
    try {
        remember(errors, now);
    } catch (...) {
        // Recording is best effort by contract.
    }
}

}  // namespace yelto
