#include "code/code_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <unordered_set>

#include "code/code_map_file.h"
#include "core/error.h"
#include "core/files.h"
#include "core/parallel.h"
#include "core/store.h"
#include "core/utf8.h"
#include "model/neural_embedder.h"
#include "text/term_expansion.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

// The records of an index by path, for the change check of every update, built once per index.
struct CodeFileTable {
    std::unordered_map<std::string_view, const CodeFile*> byPath;
    std::int64_t symbols = 0;

    explicit CodeFileTable(const CodeMap::Index& index) {
        byPath.reserve(index.files.size());
        for (const auto& [path, file] : index.files) {
            byPath.emplace(path, &file);
            symbols += static_cast<std::int64_t>(file.symbols.size());
        }
    }
};

namespace {

namespace fs = std::filesystem;

// An index of 20,000 files with vectors is a few hundred megabytes; this bounds a damaged one.
constexpr std::size_t kMaxIndexFileBytes = std::size_t{8} << 30;
constexpr std::size_t kBinaryProbeBytes = 4096;
constexpr std::size_t kEmbedCharacters = 1500;
// Below this many changed files the reading and chunking stays on the calling thread.
constexpr std::size_t kParallelFiles = 16;

// What reading, symbol finding and chunking made of one changed file.
struct FileWork {
    bool indexed = false;
    CodeFile record;
    std::vector<CodeChunk> chunks;
    std::vector<std::string> texts;  // embedding texts, one per chunk
};

// Calls use with the bytes of a regular file mapped read-only: an index of hundreds of megabytes
// is then neither copied nor zeroed before it is decoded. Index files are only ever replaced
// whole (written beside, then renamed), so the mapped bytes stay put. False when the file cannot
// be mapped; readFileSafely then says why.
template <class F>
bool withMappedFile(const fs::path& path, std::size_t maxBytes, F&& use) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return false;
    struct Unmap {
        void* at;
        std::size_t size;
        ~Unmap() { ::munmap(at, size); }
    } unmap{mapped, size};
    use(std::string_view(static_cast<const char*>(mapped), size));
    return true;
}

std::string_view prefixCharacters(std::string_view text, std::size_t n) {
    if (Unicode::isASCII(text)) return text.substr(0, std::min(n, text.size()));
    return Unicode::graphemePrefix(text, n);
}

FileWork indexFile(const fs::path& root, const ListedFile& listed) {
    FileWork work;
    const std::optional<std::string> text = CodeMap::readListed(root, listed.path);
    if (!text) return work;
    const std::string_view probe = std::string_view(*text).substr(0, kBinaryProbeBytes);
    if (probe.find('\0') != std::string_view::npos) return work;
    if (!utf8::isValid(*text)) return work;

    std::vector<std::string_view> lines;
    std::vector<std::size_t> starts;  // byte offset of each line
    for (std::size_t start = 0;;) {
        const std::size_t end = text->find('\n', start);
        starts.push_back(start);
        if (end == std::string::npos) {
            lines.push_back(std::string_view(*text).substr(start));
            break;
        }
        lines.push_back(std::string_view(*text).substr(start, end - start));
        start = end + 1;
    }
    work.record = {listed.path,
                   listed.modified,
                   listed.size,
                   static_cast<std::int64_t>(lines.size()),
                   CodeMap::language(listed.path),
                   {}};
    work.record.symbols = CodeMap::symbols(lines, work.record.language);

    for (const auto& [first, last] : CodeMap::chunkRanges(work.record.lines)) {
        const std::size_t from = starts[static_cast<std::size_t>(first - 1)];
        const std::string_view lastLine = lines[static_cast<std::size_t>(last - 1)];
        const std::size_t to = static_cast<std::size_t>(lastLine.data() - text->data()) + lastLine.size();
        const std::string_view body = std::string_view(*text).substr(from, to - from);

        CodeChunk chunk;
        chunk.path = listed.path;
        chunk.startLine = first;
        chunk.endLine = last;
        std::string header = listed.path + " ";
        for (const CodeSymbol& s : work.record.symbols) {
            if (s.line < first || s.line > last) continue;
            if (!chunk.symbols.empty()) header += ' ';
            header += s.name;
            chunk.symbols.push_back(s.name);
        }
        header += '\n';
        std::unordered_set<std::string> seen;
        for (std::string& term : CodeMap::terms(header + std::string(body)))
            if (seen.insert(term).second) chunk.terms.push_back(std::move(term));
        work.texts.push_back(header + std::string(prefixCharacters(body, kEmbedCharacters)));
        work.chunks.push_back(std::move(chunk));
    }
    work.indexed = true;
    return work;
}

std::vector<FileWork> indexFiles(const fs::path& root, const std::vector<const ListedFile*>& changed) {
    std::vector<FileWork> out(changed.size());
    const unsigned cores = static_cast<unsigned>(std::min<std::size_t>(8, usableCores()));
    if (changed.size() < kParallelFiles || cores == 1) {
        for (std::size_t i = 0; i < changed.size(); ++i) out[i] = indexFile(root, *changed[i]);
        return out;
    }
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < changed.size();) out[i] = indexFile(root, *changed[i]);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < cores; ++t) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();
    return out;
}

// Fills each chunk's vector from the embedder, in batches of CodeMap::embedBatch, no lock held:
// a failure leaves cache and file as they were. The hashing embedders are local and safe to call
// at once (a model behind the neural one takes turns inside it), so their batches run on several
// threads; any other embedder gets one batch at a time, in order.
bool spreadsBatches(const Embedder& embedder) {
    return dynamic_cast<const HashEmbedder*>(&embedder) != nullptr ||
           dynamic_cast<const NeuralEmbedder*>(&embedder) != nullptr;
}

void embedInBatches(const Embedder& embedder, std::vector<std::string>& texts,
                    std::vector<CodeChunk>& chunks) {
    const std::size_t batches = (texts.size() + CodeMap::embedBatch - 1) / CodeMap::embedBatch;
    const auto run = [&](std::size_t b) {
        const std::size_t from = b * CodeMap::embedBatch;
        const std::size_t to = std::min(texts.size(), from + CodeMap::embedBatch);
        const std::vector<std::string> batch(
            std::make_move_iterator(texts.begin() + static_cast<std::ptrdiff_t>(from)),
            std::make_move_iterator(texts.begin() + static_cast<std::ptrdiff_t>(to)));
        std::vector<std::vector<float>> vectors = embedder.embed(batch);
        if (vectors.size() != batch.size())
            throw YeltoError::failed("임베딩 수가 조각 수와 다릅니다: 조각 " + std::to_string(batch.size()) +
                                     "개, 벡터 " + std::to_string(vectors.size()) + "개");
        for (std::size_t i = 0; i < vectors.size(); ++i) chunks[from + i].vector = std::move(vectors[i]);
    };
    const unsigned cores = static_cast<unsigned>(std::min<std::size_t>(8, usableCores()));
    if (batches < 2 || cores == 1 || !spreadsBatches(embedder)) {
        for (std::size_t b = 0; b < batches; ++b) run(b);
        return;
    }
    // The first failing batch in order decides the error, as it would one batch at a time.
    std::vector<std::exception_ptr> failures(batches);
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t b; (b = next.fetch_add(1)) < batches;) {
            try {
                run(b);
            } catch (...) {
                failures[b] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < std::min<std::size_t>(cores, batches); ++t) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

std::int64_t symbolCount(const CodeMap::Index& index) {
    std::int64_t n = 0;
    for (const auto& [path, file] : index.files) n += static_cast<std::int64_t>(file.symbols.size());
    return n;
}

IndexStats statsOf(const CodeMap::Index& index, std::int64_t symbols, std::int64_t updated,
                   std::int64_t removed, const std::string& embedder,
                   std::chrono::steady_clock::time_point start) {
    IndexStats stats;
    stats.root = index.root;
    stats.files = static_cast<std::int64_t>(index.files.size());
    stats.chunks = static_cast<std::int64_t>(index.chunks.size());
    stats.symbols = symbols;
    stats.updatedFiles = updated;
    stats.removedFiles = removed;
    stats.embedder = embedder;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stats.seconds = std::round(seconds * 100) / 100;
    return stats;
}

}  // namespace

CodeMap::CodeMap(std::shared_ptr<const Embedder> embedder, std::filesystem::path directory)
    : embedder_(std::move(embedder)), directory_(std::move(directory)) {}

std::string CodeMap::standardizedPath(const std::filesystem::path& root) {
    fs::path absolute = root;
    if (absolute.is_relative()) {
        std::error_code ec;
        absolute = fs::current_path(ec) / absolute;
    }
    std::string out = absolute.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string CodeMap::indexFileName(std::string_view rootPath) {
    char buffer[17];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, TextFeatures::fnv1a(rootPath), 16);
    std::string name(buffer, r.ptr);
    for (char& c : name)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return name + ".json";
}

std::filesystem::path CodeMap::indexFile(std::string_view rootPath) const {
    return directory_ / "codemap" / indexFileName(rootPath);
}

std::optional<std::string> CodeMap::readListed(const std::filesystem::path& root, std::string_view relative) {
    const fs::path path = fs::path(standardizedPath(root)) / fs::path(relative);
    struct stat st {};
    // The file was listed as a regular file; a link put in its place since is not followed.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    try {
        return readFileSafely(path, static_cast<std::size_t>(maxFileBytes));
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

std::string CodeMap::expand(std::string_view query) { return KoreanCodeTerms::expand(query); }

std::shared_ptr<const CodeMap::Index> CodeMap::loadLocked(const std::string& rootPath) {
    if (const auto found = indexes_.find(rootPath); found != indexes_.end()) return found->second.index;
    const std::string id = embedder_->id();
    const fs::path file = indexFile(rootPath);
    std::optional<Index> decoded;
    bool readable = false;
    readable = withMappedFile(file, kMaxIndexFileBytes,
                              [&](std::string_view text) { decoded = CodeIndexFile::decode(text); });
    if (!readable) {
        try {
            const std::string text = readFileSafely(file, kMaxIndexFileBytes);
            readable = true;
            decoded = CodeIndexFile::decode(text);
        } catch (const FileReadError&) {
        }
    }
    // A damaged index is kept aside rather than overwritten by the next update.
    if (readable && !decoded) JSONStore::moveUndecodable(file);
    if (decoded && decoded->embedder == id && decoded->root == rootPath &&
        decoded->symbolRules == symbolRulesVersion) {
        auto index = std::make_shared<const Index>(std::move(*decoded));
        indexes_[rootPath] = {index, nullptr, nullptr};
        return index;
    }
    auto fresh = std::make_shared<Index>();
    fresh->root = rootPath;
    fresh->embedder = id;
    fresh->symbolRules = symbolRulesVersion;
    return fresh;
}

void CodeMap::persist(const Index& index) const {
    const std::optional<std::string> bytes = CodeIndexFile::encode(index);
    if (!bytes) return;  // a vector that JSON cannot hold: the index stays in memory only
    try {
        const fs::path file = indexFile(index.root);
        createPrivateDirectories(file.parent_path());
        const FileLock lock(fs::path(file).concat(".lock"));
        writeFileAtomically(file, *bytes);
    } catch (const YeltoError&) {
    } catch (const std::exception&) {
    }
}

std::pair<std::shared_ptr<const CodeMap::Index>, std::shared_ptr<const CodeFileTable>> CodeMap::baseOf(
    const std::string& rootPath) {
    std::shared_ptr<const Index> index;
    {
        std::lock_guard lock(mutex_);
        index = loadLocked(rootPath);
        const auto found = indexes_.find(rootPath);
        if (found != indexes_.end() && found->second.index == index && found->second.table)
            return {index, found->second.table};
    }
    auto table = std::make_shared<const CodeFileTable>(*index);
    std::lock_guard lock(mutex_);
    const auto found = indexes_.find(rootPath);
    if (found != indexes_.end() && found->second.index == index) found->second.table = table;
    return {index, table};
}

IndexStats CodeMap::update(const std::filesystem::path& root) {
    const auto start = std::chrono::steady_clock::now();
    const std::string rootPath = standardizedPath(root);
    const std::string id = embedder_->id();
    const auto [base, table] = baseOf(rootPath);

    const std::vector<ListedFile> listed = listFiles(rootPath);
    std::vector<const ListedFile*> changed;
    std::size_t kept = 0;  // listed files the index holds
    for (const ListedFile& f : listed) {
        const auto found = table->byPath.find(f.path);
        if (found == table->byPath.end()) {
            changed.push_back(&f);
            continue;
        }
        ++kept;
        if (found->second->modified != f.modified || found->second->size != f.size) changed.push_back(&f);
    }
    // Listed paths are distinct: when every record was met, none is gone.
    std::unordered_set<std::string_view> listedPaths;
    std::vector<std::string> removed;
    if (kept != base->files.size()) {
        listedPaths.reserve(listed.size());
        for (const ListedFile& f : listed) listedPaths.insert(f.path);
        for (const auto& [path, file] : base->files)
            if (!listedPaths.contains(path)) removed.push_back(path);
    }

    if (removed.empty() && changed.empty()) {
        std::lock_guard lock(mutex_);
        auto& entry = indexes_[rootPath];
        if (entry.index != base) entry = {base, nullptr, table};
        return statsOf(*base, table->symbols, 0, 0, id, start);
    }

    // Every update works on its own copy and publishes it only at the end.
    auto next = std::make_shared<Index>(*base);
    for (const std::string& path : removed) next->files.erase(path);
    std::unordered_set<std::string_view> touched(changed.size() + removed.size());
    for (const ListedFile* f : changed) touched.insert(f->path);
    for (const std::string& path : removed) touched.insert(path);
    std::erase_if(next->chunks,
                  [&](const std::shared_ptr<const CodeChunk>& c) { return touched.contains(c->path); });

    std::vector<FileWork> work = indexFiles(rootPath, changed);
    std::vector<CodeChunk> chunks;
    std::vector<std::string> texts;
    std::int64_t updated = 0;
    for (FileWork& w : work) {
        if (!w.indexed) continue;
        next->files.insert_or_assign(w.record.path, std::move(w.record));
        for (CodeChunk& c : w.chunks) chunks.push_back(std::move(c));
        for (std::string& t : w.texts) texts.push_back(std::move(t));
        ++updated;
    }
    work.clear();

    embedInBatches(*embedder_, texts, chunks);
    next->chunks.reserve(next->chunks.size() + chunks.size());
    for (CodeChunk& c : chunks) next->chunks.push_back(std::make_shared<const CodeChunk>(std::move(c)));

    // The update that publishes last also writes last.
    std::lock_guard writing(writeMutex_);
    {
        std::lock_guard lock(mutex_);
        indexes_[rootPath] = {next, nullptr, nullptr};
    }
    if (updated > 0 || !removed.empty()) persist(*next);
    return statsOf(*next, symbolCount(*next), updated, static_cast<std::int64_t>(removed.size()), id, start);
}

}  // namespace yelto
