// Code search, symbol search and outline over a root's index.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "code/code_map.h"
#include "core/error.h"
#include "core/parallel.h"
#include "core/stable_sort.h"
#include "core/utf8.h"
#include "privacy/secret_scanner.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

// What searching an index needs of it beyond the records, made once per index value: the
// lower-cased paths and kinds of files, and the chunks of each stemmed term and of each
// lower-cased symbol name, each list found the first time a query asks for it.
struct CodeSearchView {
    using Chunks = std::shared_ptr<const std::vector<std::uint32_t>>;

    std::vector<std::uint32_t> fileOf;    // chunk -> file ordinal
    std::vector<std::string> lowerPaths;  // per file
    std::vector<std::string> lowerStems;  // per file: name without extension
    std::vector<char> tests;              // per file
    std::vector<char> documents;          // per file

    mutable std::mutex mutex;                                  // guards the two lists below
    mutable std::unordered_map<std::string, Chunks> postings;  // stemmed term -> chunks holding it
    mutable std::unordered_map<std::string, Chunks> symbols;   // lower-cased name -> chunks naming it
};

namespace {

constexpr double kFloorWeight = 1e-6;
constexpr double kSymbolBonus = 0.25;
constexpr double kPathBonus = 0.05;
constexpr double kFileNameBonus = 0.15;
constexpr double kTestFactor = 0.5;
constexpr double kDocumentFactor = 0.8;
constexpr std::size_t kPreviewCharacters = 160;
// Indexes with more chunks than this are scored on several threads.
constexpr std::size_t kParallelChunks = 20000;
// Indexes with more chunks than this are searched for a query's new terms on several threads.
constexpr std::size_t kParallelScan = 4096;

std::size_t characterCount(std::string_view text) {
    return Unicode::isASCII(text) ? text.size() : Unicode::graphemeCount(text);
}

std::string lowered(std::string_view text) {
    if (!Unicode::isASCII(text)) return Unicode::toLower(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

std::string fileStem(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return lowered(name);
}

std::shared_ptr<const CodeSearchView> buildView(const CodeMap::Index& index) {
    auto view = std::make_shared<CodeSearchView>();
    std::unordered_map<std::string_view, std::uint32_t> ordinals;
    view->fileOf.reserve(index.chunks.size());
    std::string_view lastPath;
    std::uint32_t lastFile = 0;
    for (std::uint32_t i = 0; i < index.chunks.size(); ++i) {
        const std::string_view path = index.chunks[i]->path;
        if (i == 0 || path != lastPath) {  // a file's chunks mostly follow one another
            auto [at, fresh] =
                ordinals.try_emplace(path, static_cast<std::uint32_t>(view->lowerPaths.size()));
            if (fresh) {
                view->lowerPaths.push_back(lowered(path));
                view->lowerStems.push_back(fileStem(path));
                view->tests.push_back(CodeMap::isTestPath(path) ? 1 : 0);
                const std::string language = CodeMap::language(path);
                view->documents.push_back(language == "markdown" || language == "text" ? 1 : 0);
            }
            lastPath = path;
            lastFile = at->second;
        }
        view->fileOf.push_back(lastFile);
    }
    return view;
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first bytes the keys start with.
std::array<bool, 256> firstBytes(const std::vector<std::string>& keys) {
    std::array<bool, 256> out{};
    for (const std::string& k : keys)
        if (!k.empty()) out[static_cast<unsigned char>(k[0])] = true;
    return out;
}

void add(std::vector<std::uint32_t>& list, std::uint32_t chunk) {
    if (list.empty() || list.back() != chunk) list.push_back(chunk);
}

// Per key, the chunks (ascending) whose terms stem to it. A stem starts its term, so most terms
// stop at their first byte.
void stemmedTermsIn(const CodeChunk& chunk, std::uint32_t i, const std::vector<std::string>& keys,
                    const std::array<bool, 256>& first, std::vector<std::vector<std::uint32_t>>& found) {
    for (const std::string& term : chunk.terms) {
        if (term.empty() || !first[static_cast<unsigned char>(term[0])]) continue;
        const auto [kept, y] = CodeMap::stemParts(term);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::string& key = keys[k];
            if (key.empty() || key[0] != term[0]) continue;
            if (y ? key.size() == kept.size() + 1 && key.back() == 'y' && key.starts_with(kept) : key == kept)
                add(found[k], i);
        }
    }
}

// Per key, the chunks (ascending) naming a symbol that lower-cases to it. Lower-casing keeps an
// ASCII first byte ASCII, so most names stop there.
void symbolNamesIn(const CodeChunk& chunk, std::uint32_t i, const std::vector<std::string>& keys,
                   const std::array<bool, 256>& first, std::vector<std::vector<std::uint32_t>>& found) {
    for (const std::string& name : chunk.symbols) {
        if (!name.empty() && static_cast<unsigned char>(name[0]) < 0x80 &&
            !first[static_cast<unsigned char>(lowerASCII(name[0]))])
            continue;
        if (name.empty() || !Unicode::isASCII(name)) {
            const std::string lower = lowered(name);
            for (std::size_t k = 0; k < keys.size(); ++k)
                if (keys[k] == lower) add(found[k], i);
            continue;
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::string& key = keys[k];
            if (key.size() != name.size()) continue;
            std::size_t at = 0;
            while (at < name.size() && lowerASCII(name[at]) == key[at]) ++at;
            if (at == name.size()) add(found[k], i);
        }
    }
}

// The lists of each key over all chunks, in one pass; on several threads for a large index.
template <class Scan>
std::vector<std::vector<std::uint32_t>> chunksMatching(const CodeMap::Index& index,
                                                       const std::vector<std::string>& keys, Scan scanChunk) {
    const std::size_t n = index.chunks.size();
    const std::array<bool, 256> first = firstBytes(keys);
    const auto scan = [&](std::size_t from, std::size_t to) {
        std::vector<std::vector<std::uint32_t>> found(keys.size());
        for (std::size_t i = from; i < to; ++i)
            scanChunk(*index.chunks[i], static_cast<std::uint32_t>(i), keys, first, found);
        return found;
    };
    const std::size_t workers =
        n < kParallelScan ? 1 : std::min<std::size_t>(8, usableCores());
    if (workers == 1) return scan(0, n);
    const std::size_t step = (n + workers - 1) / workers;
    std::vector<std::vector<std::vector<std::uint32_t>>> parts(workers);
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w)
        threads.emplace_back([&, w] { parts[w] = scan(std::min(n, w * step), std::min(n, (w + 1) * step)); });
    parts[0] = scan(0, std::min(n, step));
    for (std::thread& t : threads) t.join();
    std::vector<std::vector<std::uint32_t>> out(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k)
        for (const auto& part : parts) out[k].insert(out[k].end(), part[k].begin(), part[k].end());
    return out;
}

// The lists of a view for the keys, finding the ones no query asked for before.
template <class Scan>
std::vector<CodeSearchView::Chunks> lists(const CodeSearchView& view, const CodeMap::Index& index,
                                          std::unordered_map<std::string, CodeSearchView::Chunks>& known,
                                          const std::vector<std::string>& keys, Scan scan) {
    std::vector<CodeSearchView::Chunks> out(keys.size());
    std::vector<std::string> missing;
    {
        std::lock_guard lock(view.mutex);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const auto found = known.find(keys[k]);
            if (found != known.end()) {
                out[k] = found->second;
            } else if (std::find(missing.begin(), missing.end(), keys[k]) == missing.end()) {
                missing.push_back(keys[k]);
            }
        }
    }
    if (missing.empty()) return out;
    std::vector<std::vector<std::uint32_t>> found = chunksMatching(index, missing, scan);
    std::lock_guard lock(view.mutex);
    for (std::size_t m = 0; m < missing.size(); ++m)
        known.try_emplace(missing[m],
                          std::make_shared<const std::vector<std::uint32_t>>(std::move(found[m])));
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (!out[k]) out[k] = known.at(keys[k]);
    return out;
}

// Dot products of one query with four vectors of its length at once. Each sum runs in index order
// in floats, as VectorMath::dot's does, so every result has the same bits; the four chains only
// overlap in time.
void dot4(const float* q, const float* const v[4], std::size_t n, float out[4]) {
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
        s0 += q[k] * v[0][k];
        s1 += q[k] * v[1][k];
        s2 += q[k] * v[2][k];
        s3 += q[k] * v[3][k];
    }
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
    out[3] = s3;
}

bool overlaps(const std::vector<std::pair<std::int64_t, std::int64_t>>& taken, const CodeChunk& c) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const auto& r) { return r.first <= c.endLine && c.startLine <= r.second; });
}

}  // namespace

bool CodeMap::isTestPath(std::string_view path) {
    const std::string p = lowered(path);
    if (p.starts_with("tests/") || p.starts_with("test/")) return true;
    if (containsAny(p, {"/tests/", "/test/", "__tests__", ".test.", ".spec."})) return true;
    if (p.ends_with("tests.swift") || p.ends_with("test.swift")) return true;
    const std::size_t slash = p.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
    return name.starts_with("test_");
}

std::string CodeMap::preview(std::string_view line) {
    // The line end of a CRLF file and a byte-order mark are no text of the line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    const std::string masked = SecretScanner::mask(Unicode::trimSpaces(line));
    if (characterCount(masked) <= kPreviewCharacters) return masked;
    return std::string(Unicode::graphemePrefix(masked, kPreviewCharacters - 1)) + "…";
}

std::pair<std::int64_t, std::string> CodeMap::bestLine(const std::filesystem::path& root,
                                                       const CodeChunk& chunk,
                                                       const std::set<std::string, std::less<>>& terms,
                                                       const std::vector<CodeSymbol>& symbols) {
    const std::optional<std::string> text = readListed(root, chunk.path);
    if (!text || !utf8::isValid(*text)) return {chunk.startLine, ""};
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text->find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(std::string_view(*text).substr(start));
            break;
        }
        lines.push_back(std::string_view(*text).substr(start, end - start));
        start = end + 1;
    }
    // The file may have shrunk since it was indexed: stay within its lines.
    if (chunk.startLine < 1 || chunk.startLine > static_cast<std::int64_t>(lines.size()))
        return {chunk.startLine, ""};
    const std::int64_t last = std::min<std::int64_t>(chunk.endLine, static_cast<std::int64_t>(lines.size()));
    std::int64_t best = chunk.startLine, bestScore = 0;
    for (std::int64_t n = chunk.startLine; n <= last; ++n) {
        std::int64_t score = 0;
        if (!terms.empty()) {
            std::vector<std::string> lineTerms = CodeMap::terms(lines[static_cast<std::size_t>(n - 1)]);
            std::sort(lineTerms.begin(), lineTerms.end());
            lineTerms.erase(std::unique(lineTerms.begin(), lineTerms.end()), lineTerms.end());
            for (const std::string& t : lineTerms)
                if (terms.contains(t)) score += 2;
        }
        if (std::any_of(symbols.begin(), symbols.end(), [&](const CodeSymbol& s) { return s.line == n; }))
            ++score;
        if (score > bestScore) {
            bestScore = score;
            best = n;
        }
    }
    return {best, preview(lines[static_cast<std::size_t>(best - 1)])};
}

std::pair<std::shared_ptr<const CodeMap::Index>, std::shared_ptr<const CodeSearchView>> CodeMap::searchable(
    const std::string& rootPath) {
    std::shared_ptr<const Index> index;
    {
        std::lock_guard lock(mutex_);
        index = loadLocked(rootPath);
        const auto found = indexes_.find(rootPath);
        if (found != indexes_.end() && found->second.index == index && found->second.view)
            return {index, found->second.view};
    }
    std::shared_ptr<const CodeSearchView> view = buildView(*index);
    std::lock_guard lock(mutex_);
    const auto found = indexes_.find(rootPath);
    if (found != indexes_.end() && found->second.index == index) found->second.view = view;
    return {index, view};
}

std::vector<CodeHit> CodeMap::find(std::string_view query, const std::filesystem::path& root,
                                   std::int64_t limit) {
    limit = std::max<std::int64_t>(limit, 1);
    update(root);
    // Named, not bound: clang 14 lets no lambda capture a structured binding.
    const auto searched = searchable(standardizedPath(root));
    const auto& index = searched.first;
    const auto& view = searched.second;
    if (index->chunks.empty()) return {};

    const std::string expanded = expand(query);
    const std::vector<std::vector<float>> vectors = embedder_->embed({expanded});
    if (vectors.empty()) throw YeltoError::failed("임베딩 수가 조각 수와 다릅니다: 조각 1개, 벡터 0개");
    const std::vector<float>& queryVector = vectors.front();

    std::set<std::string, std::less<>> queryTerms;
    for (const std::string& t : terms(expanded)) queryTerms.insert(stem(t));
    const std::vector<std::string> termKeys(queryTerms.begin(), queryTerms.end());
    const std::vector<CodeSearchView::Chunks> postings =
        lists(*view, *index, view->postings, termKeys, stemmedTermsIn);

    const std::size_t n = index->chunks.size();
    std::vector<double> overlap(n, 0.0);
    double total = 0;
    for (const CodeSearchView::Chunks& list : postings) {  // in term order
        if (list->empty()) continue;
        const double weight = std::log(static_cast<double>(n) / static_cast<double>(list->size()) + 1);
        total += weight;
        for (const std::uint32_t i : *list) overlap[i] += weight;
    }
    if (total <= kFloorWeight) total = kFloorWeight;

    std::string compact = TextFeatures::normalize(query);
    std::erase(compact, ' ');
    const std::string lowerQuery = lowered(query);
    const bool asksTests = containsAny(lowerQuery, {"test", "spec", "시험", "테스트"});
    const bool asksDocuments = containsAny(lowerQuery, {"readme", "문서", "doc", "설명서", "가이드"});
    const double w = lowered(embedder_->id()).find("hash") != std::string::npos ? 0.35 : 0.55;

    std::vector<std::string_view> longTerms;
    for (const std::string& q : queryTerms)
        if (characterCount(q) > 3) longTerms.push_back(q);
    const std::size_t fileCount = view->lowerPaths.size();
    std::vector<double> fileBonus(fileCount, 0.0);
    for (std::size_t f = 0; f < fileCount; ++f) {
        if (std::any_of(longTerms.begin(), longTerms.end(),
                        [&](std::string_view q) { return view->lowerPaths[f].find(q) != std::string::npos; }))
            fileBonus[f] += kPathBonus;
        const std::string& stem = view->lowerStems[f];
        if (characterCount(stem) >= 3 && queryTerms.contains(stem)) fileBonus[f] += kFileNameBonus;
    }

    // A chunk earns the symbol bonus when one of its names is the compact query or a query term.
    std::vector<char> symbolHit(n, 0);
    std::vector<std::string> names = {compact};
    names.insert(names.end(), queryTerms.begin(), queryTerms.end());
    for (const CodeSearchView::Chunks& list : lists(*view, *index, view->symbols, names, symbolNamesIn))
        for (const std::uint32_t i : *list) symbolHit[i] = 1;

    std::vector<double> scores(n);
    const auto scoreRange = [&](std::size_t from, std::size_t to) {
        const std::size_t dims = queryVector.size();
        float similarities[4];
        std::size_t block = from;  // chunks from here up to block + 4 have their similarities ready
        for (std::size_t i = from; i < to; ++i) {
            if (i == block + 4 || i == from) {
                block = i;
                const float* v[4] = {};
                bool same = i + 4 <= to;
                for (std::size_t k = 0; same && k < 4; ++k) {
                    same = index->chunks[i + k]->vector.size() == dims;
                    v[k] = index->chunks[i + k]->vector.data();
                }
                if (same) {
                    dot4(queryVector.data(), v, dims, similarities);
                } else {
                    for (std::size_t k = 0; k < 4 && i + k < to; ++k)
                        similarities[k] = VectorMath::dot(queryVector, index->chunks[i + k]->vector);
                }
            }
            const double similarity = static_cast<double>(similarities[i - block]);
            double score = w * similarity + (1 - w) * overlap[i] / total;
            if (symbolHit[i]) score += kSymbolBonus;
            const std::uint32_t f = view->fileOf[i];
            score += fileBonus[f];  // bonuses first, then the factors
            if (!asksTests && view->tests[f]) score *= kTestFactor;
            if (!asksDocuments && view->documents[f]) score *= kDocumentFactor;
            scores[i] = score;
        }
    };
    const std::size_t workers =
        n < kParallelChunks ? 1 : std::min<std::size_t>(8, usableCores());
    if (workers == 1) {
        scoreRange(0, n);
    } else {
        std::vector<std::thread> threads;
        const std::size_t step = (n + workers - 1) / workers;
        for (std::size_t from = step; from < n; from += step)
            threads.emplace_back(scoreRange, from, std::min(n, from + step));
        scoreRange(0, std::min(n, step));
        for (std::thread& t : threads) t.join();
    }
    // Higher score first; equal scores keep index order. A score that is not a number (from an
    // embedder's broken vector) sorts last instead of breaking the order.
    const auto key = [&](std::uint32_t i) {
        return std::isnan(scores[i]) ? -std::numeric_limits<double>::infinity() : scores[i];
    };
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        const double ka = key(a), kb = key(b);
        return ka > kb || (ka == kb && a < b);
    };

    // Each file's lead is its best chunk. With enough files the answer is the best `limit` leads;
    // only with fewer files do later chunks (followers) fill up the list.
    std::vector<std::int64_t> leadOf(fileCount, -1);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::int64_t& lead = leadOf[view->fileOf[i]];
        if (lead < 0 || key(i) > key(static_cast<std::uint32_t>(lead))) lead = i;
    }
    std::vector<std::uint32_t> leads;
    for (const std::int64_t lead : leadOf)
        if (lead >= 0) leads.push_back(static_cast<std::uint32_t>(lead));
    std::vector<std::uint32_t> candidates;
    if (static_cast<std::int64_t>(leads.size()) >= limit) {
        const auto middle = leads.begin() + static_cast<std::ptrdiff_t>(limit);
        std::partial_sort(leads.begin(), middle, leads.end(), before);
        candidates.assign(leads.begin(), middle);
    } else {
        std::vector<std::uint32_t> order(n);
        for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
        stableSort(order, [&](std::uint32_t a, std::uint32_t b) { return key(a) > key(b); });
        std::vector<char> led(fileCount, 0);
        std::vector<std::uint32_t> followers;
        for (const std::uint32_t i : order) {
            char& seen = led[view->fileOf[i]];
            (seen ? followers : candidates).push_back(i);
            seen = 1;
        }
        candidates.insert(candidates.end(), followers.begin(), followers.end());
    }

    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> taken(fileCount);
    std::vector<CodeHit> hits;
    for (const std::uint32_t i : candidates) {
        const CodeChunk& chunk = *index->chunks[i];
        auto& ranges = taken[view->fileOf[i]];
        if (overlaps(ranges, chunk)) continue;
        ranges.emplace_back(chunk.startLine, chunk.endLine);
        const auto file = index->files.find(chunk.path);
        static const std::vector<CodeSymbol> none;
        const auto [line, text] =
            bestLine(root, chunk, queryTerms, file != index->files.end() ? file->second.symbols : none);
        hits.push_back({chunk.path, chunk.startLine, chunk.endLine, std::round(scores[i] * 1000) / 1000,
                        chunk.symbols, line, text});
        if (static_cast<std::int64_t>(hits.size()) >= limit) break;
    }
    return hits;
}

std::vector<SymbolMatch> CodeMap::symbols(const std::filesystem::path& root, std::string_view matching,
                                          std::int64_t limit) {
    const std::string needle = lowered(matching);
    update(root);
    std::shared_ptr<const Index> index;
    {
        std::lock_guard lock(mutex_);
        index = loadLocked(standardizedPath(root));
    }
    std::vector<SymbolMatch> matches;
    for (const auto& [path, file] : index->files)  // sorted by path
        for (const CodeSymbol& s : file.symbols)
            if (lowered(s.name).find(needle) != std::string::npos) matches.push_back({file.path, s});
    std::stable_sort(matches.begin(), matches.end(), [&](const SymbolMatch& a, const SymbolMatch& b) {
        const bool ea = lowered(a.symbol.name) == needle, eb = lowered(b.symbol.name) == needle;
        if (ea != eb) return ea;
        return a.path < b.path;
    });
    if (limit < 0) limit = 0;
    if (static_cast<std::int64_t>(matches.size()) > limit) matches.resize(static_cast<std::size_t>(limit));
    return matches;
}

std::optional<CodeFile> CodeMap::outline(const std::filesystem::path& root, std::string_view path) {
    update(root);
    const std::string rootPath = standardizedPath(root);
    std::shared_ptr<const Index> index;
    {
        std::lock_guard lock(mutex_);
        index = loadLocked(rootPath);
    }
    // A path as the caller may write it: below the root written out whole, or from "./".
    if (path.size() > rootPath.size() && path.starts_with(rootPath) && path[rootPath.size()] == '/')
        path.remove_prefix(rootPath.size() + 1);
    while (path.starts_with("./")) path.remove_prefix(2);
    // An empty text ends every path: it names no file.
    if (path.empty()) return std::nullopt;
    if (const auto found = index->files.find(path); found != index->files.end()) return found->second;
    for (const auto& [key, file] : index->files)
        if (file.path.ends_with(path)) return file;
    return std::nullopt;
}

}  // namespace yelto
