#include "retrieval/deep_search.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <future>
#include <set>
#include <system_error>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/utf8.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "retrieval/characters.h"
#include "retrieval/gpu_files.h"
#include "retrieval/tree_walk.h"
#include "text/unicode.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnreadable = "색인을 읽을 수 없습니다.";
constexpr std::int64_t kMaxFileBytes = 2'097'152;
constexpr std::size_t kEmbedBatch = 64;
constexpr std::size_t kRerankBatch = 32;
constexpr std::size_t kWindow = 800;
constexpr std::size_t kLookBack = 200;
constexpr std::size_t kOverlap = 150;

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

std::uint32_t toLittle(std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) return v;
    return __builtin_bswap32(v);
}

float floatAt(const unsigned char* p) {
    std::uint32_t bits;
    std::memcpy(&bits, p, 4);
    return std::bit_cast<float>(toLittle(bits));
}

void appendFloat(std::string& out, float value) {
    const std::uint32_t bits = toLittle(std::bit_cast<std::uint32_t>(value));
    char bytes[4];
    std::memcpy(bytes, &bits, 4);
    out.append(bytes, 4);
}

std::string systemReason(int error) { return std::system_category().message(error); }

YeltoError platformError(int error, std::string message) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return YeltoError::notFound(std::move(message));
        case EACCES:
        case EPERM:
            return YeltoError::permissionDenied(std::move(message));
        default:
            return YeltoError::failed(std::move(message));
    }
}

YeltoError folderError(const std::system_error& e) {
    return platformError(e.code().value(), "폴더를 읽을 수 없습니다: " + std::string(e.what()));
}

// A whole file mapped read-only.
class MappedFile {
public:
    explicit MappedFile(const fs::path& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) throw platformError(errno, "색인 파일을 열 수 없습니다: " + path.string() + " (" + systemReason(errno) + ")");
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) throw YeltoError::failed(std::string(kUnreadable));
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ == 0) return;
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (data == MAP_FAILED)
            throw YeltoError::failed("색인 파일을 읽을 수 없습니다: " + path.string() + " (" + systemReason(errno) + ")");
        data_ = data;
    }
    ~MappedFile() {
        if (data_) ::munmap(data_, size_);
        if (fd_ >= 0) ::close(fd_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(data_), data_ ? size_ : 0}; }

private:
    int fd_ = -1;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

bool fileExists(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw platformError(errno, "색인 파일을 열 수 없습니다: " + path.string() + " (" + systemReason(errno) + ")");
}

// Record fields.

[[noreturn]] void badRecord(std::string_view what) {
    throw YeltoError::failed("색인 기록의 형식이 맞지 않습니다: " + std::string(what));
}

const JSONValue& member(const JSONValue& object, std::string_view key) {
    const JSONValue* value = object.get(key);
    if (!value) badRecord(key);
    return *value;
}

std::int64_t wholeNumber(const JSONValue& value, std::string_view key) {
    const double* number = value.numberValue();
    if (!number || std::trunc(*number) != *number || *number < -9.007199254740992e15 || *number > 9.007199254740992e15)
        badRecord(key);
    return static_cast<std::int64_t>(*number);
}

const std::string& text(const JSONValue& value, std::string_view key) {
    const std::string* s = value.stringValue();
    if (!s) badRecord(key);
    return *s;
}

// The string member, moved out of the parsed record (which is ours, so the cast is sound).
std::string takeText(JSONValue& object, std::string_view key) {
    JSONValue::Object* members = object.objectValue();
    const auto found = members ? members->find(key) : JSONValue::Object::iterator();
    if (!members || found == members->end() || !found->second.isString()) badRecord(key);
    return std::move(*const_cast<std::string*>(found->second.stringValue()));
}

bool isWhole(double value) {
    return std::isfinite(value) && std::trunc(value) == value && value >= -9.223372036854775808e18 &&
           value < 9.223372036854775808e18;
}

// The float as JSON: its shortest decimal form read as a double, null when not finite.
JSONValue floatJSON(float value) {
    if (!std::isfinite(value)) return JSONValue();
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    double wide = 0;
    std::from_chars(buffer, end, wide);
    return JSONValue(wide);
}

std::string fixed3(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (result.ec != std::errc()) return "inf";
    return std::string(buffer, result.ptr);
}

std::string trimmedQuery(std::string_view query) { return std::string(Unicode::trimWhitespace(query)); }

}  // namespace

// The index file.

namespace DeepIndexFile {

Record parse(std::string_view bytes, std::string_view& vectors) {
    const auto fail = [] { return YeltoError::failed(std::string(kUnreadable)); };
    if (bytes.size() < 8) throw fail();
    std::uint64_t length = 0;
    for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[bytes.size() - 8 + i]);
    if (length > bytes.size() - 8) throw fail();
    const std::size_t vectorBytes = bytes.size() - 8 - static_cast<std::size_t>(length);
    if (vectorBytes % 4 != 0) throw fail();

    JSONParseError error;
    auto value = parseJSON(bytes.substr(vectorBytes, static_cast<std::size_t>(length)), &error);
    if (!value) throw YeltoError::failed("색인 기록이 JSON이 아닙니다: " + error.message);
    if (!value->isObject()) badRecord("record");

    Record record;
    record.embedderID = text(member(*value, "embedderID"), "embedderID");
    record.dimensions = wholeNumber(member(*value, "dimensions"), "dimensions");
    const JSONValue::Object* files = member(*value, "files").objectValue();
    if (!files) badRecord("files");
    for (const auto& [path, stamp] : *files) {
        if (!stamp.isObject()) badRecord("files");
        const double* mtime = member(stamp, "mtime").numberValue();
        if (!mtime) badRecord("mtime");
        record.files.emplace(path, Stamp{*mtime, wholeNumber(member(stamp, "size"), "size")});
    }
    const auto passagesMember = value->objectValue()->find("passages");
    JSONValue::Array* passages =
        passagesMember != value->objectValue()->end() ? passagesMember->second.arrayValue() : nullptr;
    if (!passages) badRecord("passages");
    record.passages.reserve(passages->size());
    for (auto& p : *passages) {
        if (!p.isObject()) badRecord("passages");
        const std::int64_t startLine = wholeNumber(member(p, "startLine"), "startLine");
        const std::int64_t endLine = wholeNumber(member(p, "endLine"), "endLine");
        record.passages.push_back({takeText(p, "path"), startLine, endLine, takeText(p, "text")});
    }

    if (record.dimensions < 0) throw fail();
    const std::size_t floats = vectorBytes / 4;
    if (record.passages.empty()) {
        if (vectorBytes != 0 || record.dimensions != 0) throw fail();
    } else {
        const auto dims = static_cast<std::uint64_t>(record.dimensions);
        if (dims == 0 || floats % dims != 0 || floats / dims != record.passages.size()) throw fail();
    }
    vectors = bytes.substr(0, vectorBytes);
    return record;
}

std::string encode(const Record& record, std::string_view vectors) {
    JSONValue::Object files;
    for (const auto& [path, stamp] : record.files)
        files.emplace(path, JSONValue::object({{"mtime", stamp.mtime}, {"size", stamp.size}}));
    JSONValue::Array passages;
    passages.reserve(record.passages.size());
    for (const auto& p : record.passages)
        passages.push_back(JSONValue::object(
            {{"path", p.path}, {"startLine", p.startLine}, {"endLine", p.endLine}, {"text", p.text}}));
    const JSONValue value = JSONValue::object({{"embedderID", record.embedderID},
                                               {"dimensions", record.dimensions},
                                               {"files", JSONValue(std::move(files))},
                                               {"passages", JSONValue(std::move(passages))}});
    std::string out(vectors);
    const std::size_t start = out.size();
    if (!appendJSON(out, value)) throw YeltoError::failed(std::string(kUnreadable));
    std::uint64_t length = out.size() - start;
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>(length & 0xff);
        length >>= 8;
    }
    return out;
}

}  // namespace DeepIndexFile

void scoreVectors(const unsigned char* vectors, std::size_t count, std::size_t dims, std::span<const float> query,
                  float* scores) {
    const float* q = query.data();
    std::size_t p = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four passages at a time: each sum still runs over its dimensions in order, but the
        // four chains overlap in the pipeline.
        const std::size_t stride = dims * 4;
        for (; p + 4 <= count; p += 4) {
            const unsigned char* base = vectors + p * stride;
            float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            for (std::size_t j = 0; j < dims; ++j) {
                const float qj = q[j];
                float v0, v1, v2, v3;
                std::memcpy(&v0, base + j * 4, 4);
                std::memcpy(&v1, base + stride + j * 4, 4);
                std::memcpy(&v2, base + 2 * stride + j * 4, 4);
                std::memcpy(&v3, base + 3 * stride + j * 4, 4);
                a0 += v0 * qj;
                a1 += v1 * qj;
                a2 += v2 * qj;
                a3 += v3 * qj;
            }
            scores[p] = a0;
            scores[p + 1] = a1;
            scores[p + 2] = a2;
            scores[p + 3] = a3;
        }
    }
    for (; p < count; ++p) {
        const unsigned char* base = vectors + p * dims * 4;
        float sum = 0;
        for (std::size_t j = 0; j < dims; ++j) sum += floatAt(base + j * 4) * q[j];
        scores[p] = sum;
    }
}

// The engine.

JSONValue DeepSearch::Hit::json() const {
    JSONValue value = JSONValue::object({{"path", path},
                                         {"start_line", startLine},
                                         {"end_line", endLine},
                                         {"snippet", snippet},
                                         {"embed_score", floatJSON(embedScore)}});
    if (rerankScore)
        value.objectValue()->emplace("rerank_score", std::isfinite(*rerankScore) ? JSONValue(*rerankScore) : JSONValue());
    return value;
}

JSONValue DeepSearch::Report::json() const {
    return JSONValue::object(
        {{"added", added}, {"updated", updated}, {"removed", removed}, {"unchanged", unchanged}, {"passages", passages}});
}

DeepSearch::DeepSearch(std::shared_ptr<const Embedder> embedder, std::shared_ptr<const GPUBackend> backend,
                       fs::path dataDirectory)
    : embedder_(std::move(embedder)), backend_(std::move(backend)), dataDirectory_(std::move(dataDirectory)) {}

fs::path DeepSearch::normalizedRoot(const fs::path& root) {
    fs::path path = root.is_relative() ? fs::current_path() / root : root;
    path = path.lexically_normal();
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (!error) path = std::move(resolved);
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

fs::path DeepSearch::directory() const { return normalizedRoot(dataDirectory_ / "deepsearch"); }

fs::path DeepSearch::indexFile(const fs::path& root) const {
    return directory() / (Characters::fnv1aHex(normalizedRoot(root).string()) + ".bin");
}

std::vector<DeepSearch::Passage> DeepSearch::chunks(std::string_view text, std::string_view path) {
    std::vector<Passage> out;
    const Characters::Clusters characters(text);
    const std::size_t n = characters.size();
    if (n == 0) return out;
    std::vector<bool> isBreak(n), isSpace(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view c = characters.at(i);
        isBreak[i] = Characters::isLineBreak(c);
        isSpace[i] = isBreak[i] || Characters::isWhitespace(c);
    }
    std::size_t s = 0;
    std::int64_t line = 1;
    for (;;) {
        std::size_t e = n;
        if (s + kWindow < n) {
            const std::size_t m = s + kWindow;
            e = m;
            bool found = false;
            for (std::size_t c = m; c > m - kLookBack; --c)
                if (isBreak[c - 1] && isBreak[c - 2]) {
                    e = c;
                    found = true;
                    break;
                }
            if (!found)
                for (std::size_t c = m; c > m - kLookBack; --c)
                    if (isBreak[c - 1]) {
                        e = c;
                        break;
                    }
        }
        std::size_t first = s, last = e;
        std::int64_t leadingBreaks = 0;
        while (first < last && isSpace[first]) leadingBreaks += isBreak[first++] ? 1 : 0;
        while (last > first && isSpace[last - 1]) --last;
        if (first < last) {
            std::int64_t inner = 0;
            for (std::size_t i = first; i < last; ++i) inner += isBreak[i] ? 1 : 0;
            const std::int64_t startLine = line + leadingBreaks;
            out.push_back({std::string(path), startLine, startLine + inner, std::string(characters.span(first, last))});
        }
        if (e == n) break;
        const std::size_t next = e - kOverlap;
        for (std::size_t i = s; i < next; ++i) line += isBreak[i] ? 1 : 0;
        s = next;
    }
    return out;
}

std::string DeepSearch::stripTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    enum class State { outside, tag, quoted } state = State::outside;
    char32_t quote = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = Unicode::decodeNext(text, pos);
        const std::string_view c = text.substr(start, pos - start);
        switch (state) {
            case State::outside:
                if (cp == '<') {
                    out += ' ';
                    state = State::tag;
                } else {
                    out += c;
                }
                break;
            case State::tag:
                if (Characters::isLineBreak(c))
                    out += c;
                else if (cp == '"' || cp == '\'') {
                    quote = cp;
                    state = State::quoted;
                } else if (cp == '>') {
                    state = State::outside;
                }
                break;
            case State::quoted:
                if (Characters::isLineBreak(c))
                    out += c;
                else if (cp == quote)
                    state = State::tag;
                break;
        }
    }
    return out;
}

namespace {

using Stamps = std::map<std::string, DeepIndexFile::Stamp>;

bool isIndexed(std::string_view name) {
    static const std::set<std::string, std::less<>> extensions{
        "",     "md", "txt", "swift", "py", "js",   "ts",  "go",  "rs",  "java", "kt",
        "c",    "h",  "cpp", "json",  "yaml", "yml", "toml", "csv", "html", "htm"};
    return extensions.contains(GPUFiles::lowerExtension(name));
}

Stamps scan(const fs::path& root, const fs::path& indexFolder) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0)
        throw platformError(errno, "폴더를 읽을 수 없습니다: " + root.string() + " (" + systemReason(errno) + ")");
    if (!S_ISDIR(st.st_mode)) throw YeltoError::usage("색인할 폴더를 지정하세요.");
    {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) throw YeltoError::usage("색인할 폴더를 지정하세요.");
        ::close(fd);
    }
    const std::string prefix = root.string() == "/" ? "/" : root.string() + "/";
    const std::string skipped = indexFolder.string();
    Stamps found;
    std::string absolute;
    try {
        TreeWalk::walk(root, TreeWalk::OnError::raise, [&](const TreeWalk::Entry& entry) {
            if (entry.name.starts_with('.')) return false;
            absolute.assign(prefix).append(entry.relative);
            const auto& a = entry.attributes;
            if (S_ISDIR(a.st_mode)) return entry.name != "node_modules" && absolute != skipped;
            if (!S_ISREG(a.st_mode) || a.st_size > kMaxFileBytes || !isIndexed(entry.name)) return false;
            const double mtime = static_cast<double>(a.st_mtim.tv_sec) + static_cast<double>(a.st_mtim.tv_nsec) / 1e9;
            found.emplace(absolute, DeepIndexFile::Stamp{mtime, static_cast<std::int64_t>(a.st_size)});
            return false;
        });
    } catch (const std::system_error& e) {
        throw folderError(e);
    }
    return found;
}

// The text of a file the walk took; none when it holds a NUL byte or is not UTF-8.
std::optional<std::string> readText(const std::string& path) {
    std::string bytes;
    try {
        bytes = readWalkedFileSafely(path, static_cast<std::size_t>(kMaxFileBytes));
    } catch (const FileReadError& e) {
        switch (e.reason()) {
            case FileReadError::Reason::NotFound:
                throw YeltoError::notFound(e.what());
            case FileReadError::Reason::PermissionDenied:
                throw YeltoError::permissionDenied(e.what());
            default:
                throw YeltoError::failed(e.what());
        }
    }
    if (std::memchr(bytes.data(), 0, bytes.size()) || !utf8::isValid(bytes)) return std::nullopt;
    const std::string extension = GPUFiles::lowerExtension(path);
    if (extension == "html" || extension == "htm") return DeepSearch::stripTags(bytes);
    return bytes;
}

}  // namespace

DeepSearch::Report DeepSearch::index(const fs::path& rootPath) const {
    const fs::path root = normalizedRoot(rootPath);
    const fs::path folder = directory();
    const fs::path file = folder / (Characters::fnv1aHex(root.string()) + ".bin");
    const std::string embedderID = embedder_->id();

    // The walk only stats the folder and the load only reads the index file, so they overlap;
    // a failure of the load still comes first, as if they ran one after the other.
    std::future<Stamps> walk = std::async(std::launch::async, [&] { return scan(root, folder); });
    const bool existed = fileExists(file);
    std::unique_ptr<MappedFile> mapped;
    DeepIndexFile::Record previous;
    std::string_view previousVectors;
    try {
        if (existed) {
            mapped = std::make_unique<MappedFile>(file);
            previous = DeepIndexFile::parse(mapped->bytes(), previousVectors);
        } else {
            previous.embedderID = embedderID;
        }
    } catch (...) {
        walk.wait();
        throw;
    }
    const Stamps found = walk.get();

    const bool sameEmbedder = previous.embedderID == embedderID;
    const auto isUnchanged = [&](const std::string& path, const DeepIndexFile::Stamp& stamp) {
        const auto old = previous.files.find(path);
        return sameEmbedder && old != previous.files.end() && old->second == stamp;
    };
    std::size_t unchangedCount = 0;
    for (const auto& [path, stamp] : found) unchangedCount += isUnchanged(path, stamp) ? 1 : 0;
    if (existed && sameEmbedder && unchangedCount == found.size() && unchangedCount == previous.files.size())
        return {0, 0, 0, static_cast<std::int64_t>(unchangedCount), static_cast<std::int64_t>(previous.passages.size())};
    std::set<std::string_view> unchanged;
    for (const auto& [path, stamp] : found)
        if (isUnchanged(path, stamp)) unchanged.insert(path);

    DeepIndexFile::Record next;
    next.embedderID = embedderID;
    std::string vectors;
    const auto previousDims = static_cast<std::size_t>(previous.dimensions);
    for (std::size_t i = 0; i < previous.passages.size(); ++i) {
        const auto& passage = previous.passages[i];
        if (!unchanged.contains(passage.path)) continue;
        next.passages.push_back(passage);
        vectors.append(previousVectors.substr(4 * previousDims * i, 4 * previousDims));
        next.dimensions = previous.dimensions;
    }
    for (const auto& path : unchanged) next.files.emplace(std::string(path), found.at(std::string(path)));

    std::size_t embedded = next.passages.size();
    auto appendBatch = [&](std::size_t count) {
        std::vector<std::string> texts;
        texts.reserve(count);
        for (std::size_t i = embedded; i < embedded + count; ++i) texts.push_back(next.passages[i].text);
        const auto answer = embedder_->embed(texts);
        const auto mismatch = [] { return YeltoError::failed("임베딩 개수나 차원이 맞지 않습니다."); };
        if (answer.size() != texts.size()) throw mismatch();
        if (next.dimensions == 0 && !answer.empty()) next.dimensions = static_cast<std::int64_t>(answer[0].size());
        for (const auto& vector : answer) {
            if (vector.empty() || vector.size() != static_cast<std::size_t>(next.dimensions)) throw mismatch();
            for (const float x : vector) appendFloat(vectors, x);
        }
        embedded += count;
    };

    for (const auto& [path, stamp] : found) {
        if (unchanged.contains(path)) continue;
        const auto text = readText(path);
        if (!text) continue;
        next.files.emplace(path, stamp);
        for (auto& passage : chunks(*text, path)) next.passages.push_back(std::move(passage));
        while (next.passages.size() - embedded >= kEmbedBatch) appendBatch(kEmbedBatch);
    }
    if (next.passages.size() > embedded) appendBatch(next.passages.size() - embedded);

    const std::string bytes = DeepIndexFile::encode(next, vectors);
    mapped.reset();
    createPrivateDirectories(folder);
    writeFileAtomically(file, bytes, {.mode = 0600, .followSymlink = false});

    Report report;
    for (const auto& [path, stamp] : next.files)
        if (!previous.files.contains(path)) ++report.added;
    for (const auto& [path, stamp] : previous.files)
        if (!next.files.contains(path)) ++report.removed;
    report.unchanged = static_cast<std::int64_t>(unchanged.size());
    report.updated = static_cast<std::int64_t>(next.files.size()) - report.unchanged - report.added;
    report.passages = static_cast<std::int64_t>(next.passages.size());
    return report;
}

std::vector<DeepSearch::Hit> DeepSearch::search(const fs::path& root, std::string_view query, std::int64_t k,
                                                std::int64_t candidates) const {
    if (k <= 0 || candidates <= 0 || trimmedQuery(query).empty())
        throw YeltoError::usage("검색어와 양의 정수 k, candidates를 지정하세요.");
    const fs::path file = indexFile(root);
    if (!fileExists(file)) throw YeltoError::notFound("먼저 deep_index를 실행하세요.");
    const MappedFile mapped(file);
    std::string_view vectors;
    const DeepIndexFile::Record record = DeepIndexFile::parse(mapped.bytes(), vectors);
    if (record.embedderID != embedder_->id())
        throw YeltoError::failed("모델이 바뀌었습니다. deep_index를 다시 실행하세요.");
    if (record.passages.empty()) return {};

    const auto dims = static_cast<std::size_t>(record.dimensions);
    const auto answer = embedder_->embed({std::string(query)});
    if (answer.empty() || answer[0].size() != dims) throw YeltoError::failed("검색어 임베딩 차원이 맞지 않습니다.");

    const std::size_t count = record.passages.size();
    std::vector<float> scores(count);
    scoreVectors(reinterpret_cast<const unsigned char*>(vectors.data()), count, dims, answer[0], scores.data());

    // Highest first, NaN last, ties in index order: a total order, so a partial sort keeps
    // exactly what a stable sort would.
    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        const bool nanA = std::isnan(scores[a]), nanB = std::isnan(scores[b]);
        if (nanA != nanB) return nanB;
        if (!nanA && scores[a] != scores[b]) return scores[a] > scores[b];
        return a < b;
    };
    const std::size_t kept = std::min<std::size_t>(count, static_cast<std::uint64_t>(candidates));
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(), before);

    std::vector<Hit> hits;
    hits.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const auto& p = record.passages[order[i]];
        hits.push_back({p.path, p.startLine, p.endLine, p.text, scores[order[i]], std::nullopt});
    }

    if (backend_) {
        for (std::size_t first = 0; first < hits.size(); first += kRerankBatch) {
            const std::size_t last = std::min(hits.size(), first + kRerankBatch);
            std::vector<std::string> documents;
            for (std::size_t i = first; i < last; ++i) documents.push_back(hits[i].snippet);
            const auto rerank = backend_->rerank(query, documents);
            if (rerank.size() != documents.size()) throw YeltoError::failed("리랭크 점수 개수가 맞지 않습니다.");
            for (std::size_t i = first; i < last; ++i) hits[i].rerankScore = rerank[i - first];
        }
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
            const double x = *a.rerankScore, y = *b.rerankScore;
            if (std::isnan(x) != std::isnan(y)) return std::isnan(y);
            return x > y;
        });
    }
    if (hits.size() > static_cast<std::uint64_t>(k)) hits.resize(static_cast<std::size_t>(k));
    return hits;
}

// The tools.

namespace {

fs::path deepRoot(const Args& args) {
    const auto path = args.path("path");
    if (!path || path->empty()) throw YeltoError::usage("path가 필요합니다.");
    fs::path folder(expandTilde(*path));
    if (folder.is_relative()) folder = fs::current_path() / folder;
    return folder;
}

std::int64_t wholeArgument(const Args& args, std::string_view name, std::int64_t fallback) {
    const auto value = args.number(name);
    if (!value) return fallback;
    if (!isWhole(*value)) throw YeltoError::usage("k와 candidates는 정수여야 합니다.");
    return static_cast<std::int64_t>(*value);
}

}  // namespace

DeepIndexTool::DeepIndexTool(std::shared_ptr<const Embedder> embedder, std::shared_ptr<const GPUBackend> backend,
                             fs::path dataDirectory)
    : definition_(ToolManifest::definition("deep_index")),
      engine_(std::move(embedder), std::move(backend), std::move(dataDirectory)) {}

MCPToolResult DeepIndexTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const DeepSearch::Report report = engine_.index(deepRoot(args));
    JSONValue structured = report.json();
    std::string text = args.wantsJSON()
                           ? Output::json(structured)
                           : "파일 추가 " + std::to_string(report.added) + " · 갱신 " + std::to_string(report.updated) +
                                 " · 삭제 " + std::to_string(report.removed) + " · 유지 " +
                                 std::to_string(report.unchanged) + " · 총 " + std::to_string(report.passages) + "구간";
    return MCPToolResult::json(std::move(text), std::move(structured));
}

DeepSearchTool::DeepSearchTool(std::shared_ptr<const Embedder> embedder, std::shared_ptr<const GPUBackend> backend,
                               fs::path dataDirectory)
    : definition_(ToolManifest::definition("deep_search")),
      engine_(std::move(embedder), std::move(backend), std::move(dataDirectory)) {}

MCPToolResult DeepSearchTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto query = args.string("query");
    if (!query) throw YeltoError::usage("query가 필요합니다.");
    const std::int64_t k = wholeArgument(args, "k", ToolDefaults::deepSearch::kK);
    const std::int64_t candidates = wholeArgument(args, "candidates", ToolDefaults::deepSearch::kCandidates);
    const auto hits = engine_.search(deepRoot(args), *query, k, candidates);

    JSONValue::Array items;
    for (const auto& hit : hits) items.push_back(hit.json());
    JSONValue structured(std::move(items));
    std::string text;
    if (args.wantsJSON()) {
        text = Output::json(structured);
    } else {
        for (const auto& hit : hits) {
            if (!text.empty()) text += "\n\n";
            text += hit.path + ":" + std::to_string(hit.startLine) + "-" + std::to_string(hit.endLine) + " · 유사도 " +
                    fixed3(hit.embedScore);
            if (hit.rerankScore) text += " · 리랭크 " + fixed3(*hit.rerankScore);
            text += "\n" + hit.snippet;
        }
        if (text.empty()) text = "검색 결과가 없습니다.";
    }
    // Structured content is an object; the list goes under a name of its own.
    return MCPToolResult::json(std::move(text), JSONValue::object({{"hits", std::move(structured)}}));
}

}  // namespace yelto
