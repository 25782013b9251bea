#include "code/claim_corpus.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/files.h"
#include "core/parallel.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace fs = std::filesystem;

namespace ClaimLines {

namespace {

bool mayStartNewline(unsigned char c) { return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0xC2 || c == 0xE2; }

}  // namespace

std::vector<std::string_view> split(std::string_view text) {
    return Strings::lines(text, {Strings::LineBreaks::unicode, Strings::LinePieces::all});
}

std::size_t count(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    std::size_t newlines = 0;
    bool endsWithNewline = false;
    for (const char* p = begin; p < end;) {
        const std::size_t n = mayStartNewline(static_cast<unsigned char>(*p))
                                  ? Strings::lineBreakAt(text, static_cast<std::size_t>(p - begin),
                                                         Strings::LineBreaks::unicode)
                                  : 0;
        if (n) {
            ++newlines;
            p += n;
            endsWithNewline = p == end;
        } else {
            ++p;
        }
    }
    return newlines + (!text.empty() && !endsWithNewline ? 1 : 0);
}

}  // namespace ClaimLines

namespace {

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : out;
}

bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isInside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

bool isASCIIWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The identifiers of an ASCII text as "\b[A-Za-z_]\w*\b" finds them: every maximal word run that
// starts with a letter or "_".
void asciiIdentifiers(std::string_view text, std::vector<std::string>& out) {
    std::unordered_set<std::string_view> seen;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (!isASCIIWordByte(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < n && isASCIIWordByte(static_cast<unsigned char>(text[i]))) ++i;
        const char first = text[start];
        if ((first >= '0' && first <= '9') || i - start > Corpus::kMaxIdentifierUnits) continue;
        const std::string_view word = text.substr(start, i - start);
        if (seen.insert(word).second) out.emplace_back(word);
        if (out.size() >= Corpus::kMaxIdentifiers) return;
    }
}

}  // namespace

std::vector<std::string> Corpus::identifiersOf(std::string_view text) {
    std::vector<std::string> out;
    if (Unicode::isASCII(text)) {
        asciiIdentifiers(text, out);
        return out;
    }
    static const Regex pattern(R"re(\b[A-Za-z_]\w*\b)re");
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    RegexFindOptions options;
    options.groups = false;
    std::unordered_set<std::string> seen;
    for (const RegexMatch& m : pattern.findAll(subject, options).matches) {
        const RegexRange r = m.range;
        if (r.end - r.start > Corpus::kMaxIdentifierUnits) continue;
        std::string word = Unicode::toUTF8(std::u16string_view(subject.units()).substr(r.start, r.end - r.start));
        if (seen.insert(word).second) out.push_back(std::move(word));
        if (out.size() >= kMaxIdentifiers) break;
    }
    return out;
}

bool Corpus::mergeIdentifiers(const std::vector<std::string>& words, IdentifierSet& into) {
    for (const std::string& word : words) {
        if (into.size() >= kMaxIdentifiers) return false;
        into.insert(word);
    }
    return into.size() < kMaxIdentifiers;
}

bool Corpus::collectIdentifiers(std::string_view text, IdentifierSet& into) {
    return mergeIdentifiers(identifiersOf(text), into);
}

namespace {

// Threads that run one batch of jobs at a time for the whole of a scan, so a scan of many
// windows starts its threads once.
class ReaderPool {
public:
    explicit ReaderPool(std::size_t workers) {
        for (std::size_t t = 0; t < workers; ++t) threads_.emplace_back([this] { work(); });
    }
    ~ReaderPool() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;

    // Runs job(i) for every i below size on the threads; returns at once.
    void start(std::size_t size, std::function<void(std::size_t)> job) {
        {
            const std::lock_guard lock(mutex_);
            job_ = std::move(job);
            size_ = size;
            next_.store(0);
            busy_ = threads_.size();
            ++batch_;
        }
        wake_.notify_all();
    }
    // Waits until the batch is done.
    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    void work() {
        std::size_t seen = 0;
        for (;;) {
            std::function<void(std::size_t)> job;
            std::size_t size = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || batch_ != seen; });
                if (quit_) return;
                seen = batch_;
                job = job_;
                size = size_;
            }
            for (std::size_t i = next_.fetch_add(1); i < size; i = next_.fetch_add(1)) job(i);
            const std::lock_guard lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::function<void(std::size_t)> job_;
    std::size_t size_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t busy_ = 0;
    std::size_t batch_ = 0;
    bool quit_ = false;
};

}  // namespace

namespace {

Claim verdict(const Extraction::Candidate& candidate, std::string status, std::optional<std::string> reason = {},
              std::optional<std::string> hint = {}) {
    return {Extraction::kindOf(candidate), candidate.text, std::move(status), std::move(reason), std::move(hint)};
}

std::size_t indentOf(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    return n;
}

bool blankLine(std::string_view line) { return indentOf(line) == line.size(); }

// The last line (0-based) of the body a definition on line `at` opens: to the brace that closes
// its first "{" when one comes before a ";", else while lines are indented deeper (Python).
std::size_t bodyEnd(const std::vector<std::string_view>& lines, std::size_t at) {
    int depth = 0;
    bool opened = false;
    std::string_view head = lines[at];
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t' || head.back() == '\r')) head.remove_suffix(1);
    const bool colonBlock = head.ends_with(":");
    for (std::size_t i = at; i < lines.size() && !colonBlock; ++i) {
        for (char c : lines[i]) {
            if (!opened && c == ';') return at;
            if (c == '{') {
                ++depth;
                opened = true;
            } else if (c == '}' && opened && --depth == 0) {
                return i;
            }
        }
        if (!opened && i > at + 2) break;  // no brace near the definition: an indented body
    }
    if (opened) return lines.size() - 1;
    const std::size_t indent = indentOf(lines[at]);
    std::size_t last = at;
    for (std::size_t i = at + 1; i < lines.size(); ++i) {
        if (blankLine(lines[i])) continue;
        if (indentOf(lines[i]) <= indent) break;
        last = i;
    }
    return last;
}

}  // namespace

bool Corpus::isSkipped(std::string_view name) {
    static constexpr std::array<std::string_view, 6> skipped = {".git", ".build", "node_modules", "dist", "build",
                                                                 "DerivedData"};
    return std::find(skipped.begin(), skipped.end(), name) != skipped.end();
}

Corpus::Corpus(std::optional<fs::path> root, const std::vector<fs::path>& sourceFiles,
               std::vector<std::string> sourceTexts)
    : texts_(std::move(sourceTexts)) {
    if (root) root_ = resolved(*root);
    for (const fs::path& file : sourceFiles)
        if (pathExists(file)) files_.push_back(file);
    walkedFrom_ = files_.size();
    if (!root_) return;
    std::error_code ec;
    fs::recursive_directory_iterator it(*root_, fs::directory_options::skip_permission_denied, ec);
    std::size_t taken = 0;
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        // The entry's own type from the directory listing, so the walk makes no stat per file.
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        const bool link = entry.is_symlink(typeError);
        if (typeError) continue;
        if (isSkipped(entry.path().filename().native())) {
            if (!link && entry.is_directory(typeError)) it.disable_recursion_pending();
            continue;
        }
        if (link || !entry.is_regular_file(typeError) || typeError) continue;
        files_.push_back(entry.path());
        if (++taken == kMaxFiles) break;
    }
}

std::optional<std::string> Corpus::readable(const fs::path& path, bool walked) {
    std::string text;
    try {
        text = walked ? readWalkedFileSafely(path, kMaxFileBytes) : readFileSafely(path, kMaxFileBytes);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
    if (std::memchr(text.data(), 0, text.size()) || !utf8::isValid(text)) return std::nullopt;
    return text;
}

std::vector<fs::path> Corpus::resolve(std::string_view claimed) const {
    std::string path(claimed);
    if (path.starts_with("./")) path.erase(0, 2);
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (std::string_view(path).substr(at, slash - at) == "..") return {};
        at = slash + 1;
    }
    if (root_) {
        const fs::path location = resolved(path.starts_with("/") ? fs::path(path) : *root_ / path);
        if (isInside(location, *root_) && pathExists(location)) return {location};
    }
    std::vector<fs::path> out;
    for (const fs::path& file : files_) {
        const std::string& name = file.native();
        if (name == path || (name.size() > path.size() && name.ends_with(path) &&
                             name[name.size() - path.size() - 1] == '/'))
            out.push_back(file);
    }
    return out;
}

Claim Corpus::checkFile(const Extraction::Candidate& candidate, const Extraction::FileEvidence& file) const {
    const std::vector<fs::path> found = resolve(file.path);
    if (found.empty()) {
        Claim missing = verdict(candidate, "wrong", "없는 파일");
        missing.certain = true;
        return missing;
    }
    if (!file.line) return verdict(candidate, "ok");
    const std::optional<std::int64_t> start = Strings::parseInteger(*file.line);
    const std::optional<std::int64_t> last = file.endLine ? Strings::parseInteger(*file.endLine) : start;
    if (!start || !last || *start <= 0 || *last < *start) return verdict(candidate, "wrong", "잘못된 줄 범위");

    std::optional<Regex> exact, definition, body;
    if (file.identifier) {
        const std::string& id = *file.identifier;
        exact.emplace("\\b" + id + "\\b");
        definition.emplace("\\b(?:(?:class|struct|enum|def|func|fn|function|let|var|const)\\h+" + id + "\\b|" + id +
                           "\\h*(?::[^=]+)?=(?!=))");
        // A definition that opens a body: a claimed line inside it is the function's own line.
        body.emplace("\\b(?:class|struct|enum|def|func|fn|function)\\h+" + id + "\\b|\\bfunc\\h*\\([^)]*\\)\\h*" + id +
                     "\\b|(?:^|[\\h*&:])" + id + "\\h*\\([^;]*$");
    }
    std::int64_t largest = 0;
    bool unreadable = false;
    std::vector<std::string> places;
    for (const fs::path& path : found) {
        const std::optional<std::string> text = readable(path);
        if (!text) {
            unreadable = true;
            continue;
        }
        const auto lines = static_cast<std::int64_t>(ClaimLines::count(*text));
        if (!file.identifier) {
            if (lines >= *last) return verdict(candidate, "ok");
        } else {
            std::int64_t number = 0;
            const std::vector<std::string_view> split = ClaimLines::split(*text);
            for (std::string_view line : split) {
                ++number;
                if (line.find(*file.identifier) == std::string_view::npos) continue;
                if (lines >= *last && number >= *start - 2 && number <= *last + 2 &&
                    exact->contains(line).value_or(false))
                    return verdict(candidate, "ok");
                if (lines >= *last && number < *start && body->contains(line).value_or(false) &&
                    static_cast<std::int64_t>(bodyEnd(split, static_cast<std::size_t>(number - 1))) + 1 >= *last)
                    return verdict(candidate, "ok");
                if (definition->contains(line).value_or(false)) places.push_back(file.path + ":" + std::to_string(number));
            }
        }
        largest = std::max(largest, lines);
    }
    if (unreadable) return verdict(candidate, "unverifiable", "줄 수를 읽을 수 없음");
    if (!file.identifier || (largest < *last && places.empty()))
        return verdict(candidate, "wrong", "파일 줄 수 초과", "총 " + std::to_string(largest) + "줄");
    std::optional<std::string> hint;
    if (!places.empty()) {
        hint = places[0];
        for (std::size_t i = 1; i < places.size(); ++i) *hint += ", " + places[i];
    }
    return verdict(candidate, "wrong", "해당 줄 근처에 없는 이름: " + *file.identifier, std::move(hint));
}

void Corpus::scan(const std::function<bool(std::string_view, std::string_view)>& visit) const {
    walk([&](std::string_view text, std::string_view label, const std::vector<std::string>*) { return visit(text, label); },
         nullptr);
}

void Corpus::scanWithIdentifiers(const IdentifierVisitor& visit, std::atomic<bool>& wanted) const {
    walk(visit, &wanted);
}

void Corpus::walk(const IdentifierVisitor& visit, std::atomic<bool>* identifiersWanted) const {
    const auto prepared = [&](std::string_view text) {
        std::vector<std::string> words;
        if (identifiersWanted && identifiersWanted->load()) words = identifiersOf(text);
        return words;
    };
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        const std::vector<std::string> words = prepared(texts_[i]);
        if (!visit(texts_[i], "sourceTexts[" + std::to_string(i) + "]", identifiersWanted ? &words : nullptr)) return;
    }
    const std::size_t count = files_.size();
    const std::size_t workers =
        std::min<std::size_t>({kReaders, usableCores(), count / 16});
    if (workers < 2) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::optional<std::string> text = readable(files_[i], i >= walkedFrom_);
            if (!text) continue;
            const std::vector<std::string> words = prepared(*text);
            if (!visit(*text, files_[i].filename().native(), identifiersWanted ? &words : nullptr)) return;
        }
        return;
    }

    // Files are read a window at a time by several threads while the visitor goes through the
    // window before; a visitor that stops early wastes at most one window of reads. Windows
    // grow from a few files to kReadAhead, so a claim found at once reads little.

    // A file as a reader left it: its text, and its identifiers when they are wanted.
    struct Read {
        std::optional<std::string> text;
        std::vector<std::string> words;
    };
    // Declared before the pool, so they outlive its threads even when the visitor throws.
    std::vector<Read> current(kReadAhead), following(kReadAhead);
    std::atomic<bool> stop{false};
    ReaderPool pool(workers);
    const auto startReading = [&](std::size_t base, std::size_t size, std::vector<Read>& into) {
        pool.start(size, [&, base, slots = &into](std::size_t i) {
            if (stop.load()) return;
            Read& slot = (*slots)[i];
            try {
                slot.text = readable(files_[base + i], base + i >= walkedFrom_);
                if (slot.text) slot.words = prepared(*slot.text);
            } catch (...) {
                slot = Read{};  // treated as unreadable
            }
        });
    };
    std::size_t base = 0, step = std::min(2 * workers, kReadAhead);
    std::size_t size = std::min(step, count);
    startReading(base, size, current);
    pool.wait();
    while (size > 0) {
        const std::size_t nextBase = base + size;
        const std::size_t nextStep = std::min(2 * step, kReadAhead);
        const std::size_t nextSize = std::min(nextStep, count - nextBase);
        startReading(nextBase, nextSize, following);
        for (std::size_t i = 0; i < size; ++i) {
            Read read = std::move(current[i]);
            current[i] = Read{};
            if (read.text && !visit(*read.text, files_[base + i].filename().native(),
                                    identifiersWanted ? &read.words : nullptr)) {
                stop.store(true);
                pool.wait();
                return;
            }
        }
        pool.wait();
        std::swap(current, following);
        base = nextBase;
        step = nextStep;
        size = nextSize;
    }
}

IdentifierSet Corpus::identifiers() const {
    IdentifierSet out;
    scan([&](std::string_view text, std::string_view) { return collectIdentifiers(text, out); });
    return out;
}

}  // namespace yelto
