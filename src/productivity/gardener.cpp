#include "productivity/gardener.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <future>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <limits.h>

#include "core/cancellation.h"
#include "core/error.h"
#include "core/files.h"
#include "core/text_decoder.h"
#include "core/output.h"
#include "core/parallel.h"
#include "core/stable_sort.h"
#include "core/utf8.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// A note longer than this ends the scan as unreadable.
constexpr std::size_t kMaxNoteBytes = 16u << 20;
constexpr std::size_t kEmbeddedBodyCharacters = 2000;
constexpr std::size_t kBatch = 64;
constexpr std::size_t kAllPairsUpTo = 128;
constexpr std::size_t kBucketWindow = 24;
// Notes read ahead at once on worker threads.
constexpr std::size_t kReadBlock = 256;
constexpr std::int64_t kSecondsFrom1970To2001 = 978307200;

void checkCancelled() {
    if (CancellationToken::currentIsCancelled()) throw YeltoError::failed("취소되었습니다.");
}

std::string bodyKey(std::string_view body) {
    std::string key;
    std::size_t pos = 0;
    bool pending = false;
    while (pos < body.size()) {
        const std::size_t start = pos;
        const char32_t cp = Unicode::decodeNext(body, pos);
        if (Unicode::isWhitespace(cp)) {
            pending = !key.empty();
            continue;
        }
        if (pending) key += ' ';
        pending = false;
        key.append(body, start, pos - start);
    }
    return key;
}

std::string titleOf(std::string_view path) {
    std::string_view name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

bool hasTodo(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        for (const std::string_view marker : {"TODO", "진행 중", "예정", "할 일"})
            if (line.find(marker) != std::string::npos) return true;
    return false;
}

bool indexLike(const std::string& path) {
    const std::string key = Garden::lookupKey(path);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = key.find('/', start);
        parts.push_back(std::string_view(key).substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i] == "templates") return true;
    const std::string_view last = parts.back();
    const std::string_view stem = last.substr(0, last.size() >= 3 ? last.size() - 3 : 0);
    if (stem == "readme" || stem == "index" || stem == "목차") return true;
    const std::vector<std::string> words = TextFeatures::words(stem);
    if (std::find(words.begin(), words.end(), "moc") != words.end()) return true;
    return stem.find("map of content") != std::string_view::npos;
}

std::set<std::string> grams(std::string_view text) {
    const std::vector<std::string> words = TextFeatures::words(text);
    if (words.size() < 3) return {words.begin(), words.end()};
    std::set<std::string> out;
    for (std::size_t i = 0; i + 2 < words.size(); ++i) out.insert(words[i] + " " + words[i + 1] + " " + words[i + 2]);
    return out;
}

double jaccard(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::size_t common = 0;
    for (const std::string& gram : a) common += b.count(gram);
    const std::size_t all = a.size() + b.size() - common;
    return all == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(all);
}

// The four strongest signed dimensions of v as bucket keys.
std::vector<std::int64_t> bucketKeys(const std::vector<float>& v) {
    std::vector<std::size_t> dims(v.size());
    for (std::size_t d = 0; d < dims.size(); ++d) dims[d] = d;
    const auto strength = [&](std::size_t d) {
        const float a = std::fabs(v[d]);
        return std::isnan(a) ? -1.0f : a;
    };
    const std::size_t take = std::min<std::size_t>(4, dims.size());
    std::partial_sort(dims.begin(), dims.begin() + static_cast<std::ptrdiff_t>(take), dims.end(),
                      [&](std::size_t a, std::size_t b) {
                          const float sa = strength(a), sb = strength(b);
                          return sa != sb ? sa > sb : a < b;
                      });
    std::vector<std::int64_t> keys;
    for (std::size_t i = 0; i < take; ++i) {
        const auto d = static_cast<std::int64_t>(dims[i]);
        keys.push_back(v[dims[i]] < 0.0f ? -d - 1 : d);
    }
    return keys;
}

// One batch's vectors appended to out; a batch answered with the wrong number fails.
void embedBatch(const Embedder& embedder, const std::vector<std::string>& batch, std::vector<std::vector<float>>& out) {
    checkCancelled();
    std::vector<std::vector<float>> embedded = embedder.embed(batch);
    if (embedded.size() != batch.size()) throw YeltoError::failed("임베딩 수가 맞지 않습니다.");
    for (std::vector<float>& v : embedded) out.push_back(std::move(v));
}

}  // namespace

namespace Gardener {

double shingleJaccard(std::string_view a, std::string_view b) { return jaccard(grams(a), grams(b)); }

std::vector<std::vector<float>> embedAll(const std::vector<std::string>& texts, const Embedder& embedder) {
    std::vector<std::vector<float>> vectors;
    vectors.reserve(texts.size());
    for (std::size_t from = 0; from < texts.size(); from += kBatch) {
        const std::vector<std::string> batch(texts.begin() + static_cast<std::ptrdiff_t>(from),
                                             texts.begin() + static_cast<std::ptrdiff_t>(std::min(texts.size(), from + kBatch)));
        embedBatch(embedder, batch, vectors);
    }
    return vectors;
}

std::vector<GardenFinding> duplicates(const std::vector<std::string>& texts, const std::vector<std::string>& paths,
                                      const std::map<std::size_t, std::size_t>& exact, const Embedder& embedder) {
    if (texts.empty()) return {};
    return duplicates(texts, paths, exact, embedAll(texts, embedder));
}

std::vector<GardenFinding> duplicates(const std::vector<std::string>& texts, const std::vector<std::string>& paths,
                                      const std::map<std::size_t, std::size_t>& exact,
                                      const std::vector<std::vector<float>>& vectors) {
    std::vector<GardenFinding> findings;
    const std::size_t n = texts.size();
    if (n == 0) return findings;
    if (vectors.size() != n) throw YeltoError::failed("임베딩 수가 맞지 않습니다.");
    const auto rootOf = [&](std::size_t i) {
        const auto hit = exact.find(i);
        return hit == exact.end() ? i : hit->second;
    };

    // Each note's earlier notes to compare with, each once, in index order: all of them for a
    // small vault, else the latest few of the buckets it falls in. Only the buckets' growth is
    // one pass; the keys before it and the comparisons after it run on worker threads.
    std::vector<std::vector<std::size_t>> candidates(n);
    if (n <= kAllPairsUpTo) {
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t u = 0; u < j; ++u) candidates[j].push_back(u);
    } else {
        std::vector<std::vector<std::int64_t>> keys(n);
        inParallel(n, workersFor(n, 256), [&](std::size_t, std::size_t j) { keys[j] = bucketKeys(vectors[j]); });
        std::unordered_map<std::int64_t, std::vector<std::size_t>> buckets;
        for (std::size_t j = 0; j < n; ++j) {
            for (const std::int64_t key : keys[j]) {
                std::vector<std::size_t>& list = buckets[key];
                const std::size_t skip = list.size() > kBucketWindow ? list.size() - kBucketWindow : 0;
                candidates[j].insert(candidates[j].end(), list.begin() + static_cast<std::ptrdiff_t>(skip), list.end());
                list.push_back(j);
            }
        }
    }

    // The pairs to judge, in the order their findings come: same body, or similar vectors whose
    // shingles are compared afterwards.
    struct Pair {
        std::size_t u = 0, j = 0;
        float similarity = 0;
        bool sameBody = false;
    };
    std::vector<std::vector<Pair>> found(n);
    inParallel(n, workersFor(n, 64), [&](std::size_t, std::size_t j) {
        std::vector<std::size_t>& list = candidates[j];
        if (const auto hit = exact.find(j); hit != exact.end()) list.push_back(hit->second);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        for (const std::size_t u : list) {
            if (rootOf(u) == rootOf(j)) {
                found[j].push_back({u, j, 1.0f, true});
                continue;
            }
            const float s = VectorMath::dot(vectors[u], vectors[j]);
            if (s >= 0.92f) found[j].push_back({u, j, s, false});
        }
        list = {};
    });
    std::vector<Pair> pairs;
    for (std::vector<Pair>& list : found) pairs.insert(pairs.end(), list.begin(), list.end());
    found = {};

    // Shingles of the notes in similar pairs, each a sorted list of word-number triples, so a
    // pair's overlap is one merge. Words never hold a space, so a shingle (three words joined, or
    // one word of a shorter text) is its word numbers; a lone word has no second and third.
    // The three numbers of a shingle in one value, ordered as the triples are.
    using Shingle = unsigned __int128;
    const auto shingle = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        return static_cast<Shingle>(a) << 64 | static_cast<Shingle>(b) << 32 | c;
    };
    std::vector<char> wanted(n, 0);
    for (const Pair& pair : pairs)
        if (!pair.sameBody) wanted[pair.u] = wanted[pair.j] = 1;
    std::vector<std::size_t> notes;
    for (std::size_t i = 0; i < n; ++i)
        if (wanted[i]) notes.push_back(i);
    // Word numbers: equal words get equal numbers, from shards of the words by hash, a worker
    // each. Words are the normalised text split at its spaces, as TextFeatures::words gives
    // them, kept as views of one string a note.
    std::vector<std::string> normal(n);
    std::vector<std::vector<std::string_view>> words(n);
    std::vector<std::vector<std::uint64_t>> hashes(n);
    std::vector<std::vector<std::uint32_t>> numbers(n);
    inParallel(notes.size(), workersFor(notes.size(), 32), [&](std::size_t, std::size_t k) {
        const std::size_t i = notes[k];
        normal[i] = TextFeatures::normalize(texts[i]);
        const std::string_view text = normal[i];
        words[i].reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1);
        TextFeatures::forEachWord(text, [&](std::string_view word) { words[i].push_back(word); });
        hashes[i].reserve(words[i].size());
        for (const std::string_view word : words[i]) hashes[i].push_back(std::hash<std::string_view>{}(word));
        numbers[i].resize(words[i].size());
    });
    const std::size_t shards = std::max<std::size_t>(1, workersFor(notes.size(), 32));
    inParallel(shards, shards, [&](std::size_t, std::size_t shard) {
        // Keyed by the word with the hash worked out above, so no word is hashed twice.
        struct Word {
            std::uint64_t hash;
            std::string_view text;
            bool operator==(const Word& other) const { return text == other.text; }
        };
        struct ByHash {
            std::size_t operator()(const Word& word) const { return static_cast<std::size_t>(word.hash); }
        };
        std::unordered_map<Word, std::uint32_t, ByHash> ids;
        for (const std::size_t i : notes) {
            for (std::size_t x = 0; x < words[i].size(); ++x) {
                if ((hashes[i][x] >> 32) * shards >> 32 != shard) continue;
                const auto id = static_cast<std::uint32_t>(ids.size() * shards + shard);
                numbers[i][x] = ids.try_emplace(Word{hashes[i][x], words[i][x]}, id).first->second;
            }
        }
    });
    words = {};
    hashes = {};
    normal = {};
    std::vector<std::vector<Shingle>> shingles(n);
    inParallel(notes.size(), workersFor(notes.size(), 32), [&](std::size_t, std::size_t k) {
        const std::vector<std::uint32_t>& w = numbers[notes[k]];
        std::vector<Shingle>& out = shingles[notes[k]];
        constexpr std::uint32_t kNone = UINT32_MAX;
        if (w.size() < 3) {
            for (const std::uint32_t word : w) out.push_back(shingle(word, kNone, kNone));
        } else {
            out.reserve(w.size() - 2);
            for (std::size_t x = 0; x + 2 < w.size(); ++x) out.push_back(shingle(w[x], w[x + 1], w[x + 2]));
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    });
    std::vector<char> kept(pairs.size(), 0);
    const auto judge = [&](std::size_t k) {
        const Pair& pair = pairs[k];
        if (pair.sameBody) {
            kept[k] = 1;
            return;
        }
        const std::vector<Shingle>& a = shingles[pair.u];
        const std::vector<Shingle>& b = shingles[pair.j];
        // common / (|a| + |b| - common) ≥ 0.5 needs 3·common ≥ |a| + |b|: the merge stops once
        // the shingles left cannot reach that.
        const std::size_t needed = a.size() + b.size();
        std::size_t common = 0;
        std::size_t x = 0, y = 0;
        while (x < a.size() && y < b.size()) {
            if ((x & 31) == 0 && 3 * (common + std::min(a.size() - x, b.size() - y)) < needed) break;
            const Shingle p = a[x], q = b[y];
            common += p == q;
            x += p <= q;
            y += q <= p;
        }
        const bool finished = x == a.size() || y == b.size();
        const std::size_t all = a.size() + b.size() - common;
        kept[k] = finished && (all == 0 || static_cast<double>(common) / static_cast<double>(all) >= 0.5);
    };
    // Pairs are many and quick: workers take them a run at a time.
    inParallelRuns(pairs.size(), 256, workersFor(pairs.size(), 256), [&](std::size_t, std::size_t k) { judge(k); });

    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (!kept[k]) continue;
        const Pair& pair = pairs[k];
        if (pair.sameBody) {
            findings.push_back({"duplicate", {paths[pair.u], paths[pair.j]}, "공백을 제외한 본문이 같음", 1.0});
            continue;
        }
        const double similarity = std::min(static_cast<double>(pair.similarity), 1.0);
        const auto percent = static_cast<long long>(std::round(similarity * 100));
        findings.push_back(
            {"duplicate", {paths[pair.u], paths[pair.j]}, "내용 유사도 " + std::to_string(percent) + "%", similarity});
    }
    return findings;
}

void orderFindings(std::vector<GardenFinding>& findings) {
    stableSort(findings, [](const GardenFinding& a, const GardenFinding& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.kind < b.kind;
    });
}

GardenReport scan(const std::filesystem::path& root, const Embedder& embedder, ISOTime::Instant now,
                  std::int64_t staleDays, std::int64_t maxNotes) {
    namespace fs = std::filesystem;
    fs::path base = root.lexically_normal();
    if (base.native().size() > 1 && base.native().back() == '/') base = base.parent_path();
    if (char* real = ::realpath(base.c_str(), nullptr)) {
        base = real;
        std::free(real);
    }
    const Vault vault(base);

    const std::size_t count = maxNotes < 0 ? 0 : std::min<std::size_t>(vault.notes().size(), static_cast<std::size_t>(maxNotes));
    ISOTime::Instant staleLimit = now;
    staleLimit.seconds -= std::max<std::int64_t>(staleDays, 0) * 86400;

    GardenReport report;
    report.root = base.string();
    report.generatedAt = now;
    std::vector<GardenFinding> findings;
    std::vector<std::string> texts;
    std::vector<std::string> paths;
    std::unordered_map<std::string, std::size_t> bodies;
    std::map<std::size_t, std::size_t> exact;
    FactIndex facts;

    std::vector<char> linked(vault.notes().size(), 0);

    // Notes are read, parsed, their links resolved and their facts found on worker threads a
    // block at a time; the findings, facts and errors are then taken in note order, as one pass
    // would.
    struct ReadNote {
        std::exception_ptr failure;
        std::string title;
        std::string text;
        std::string bodyKey;
        bool frontMatter = false;
        bool empty = false;
        bool stale = false;
        std::size_t links = 0;
        std::vector<std::size_t> reached;  // the notes its links reach
        std::vector<GardenFinding> broken;
        std::vector<FactIndex::Statement> facts;
    };
    // Notes are read on worker threads: their readings are said in this call's answer.
    ReadingNotes* const callNotes = ReadingNotes::current();
    const auto readNote = [&](std::size_t i, ReadNote& r) {
        try {
            const std::string& p = vault.notes()[i];
            const fs::path file = base / p;
            std::string content;
            try {
                content = readWalkedFileSafely(file, kMaxNoteBytes);
            } catch (const FileReadError& e) {
                throw YeltoError::failed(e.what());
            }
            // Legacy encodings are read; bytes that none reads end the scan rather than being
            // replaced in a note the gardener may quote or rewrite.
            DecodedText decoded = TextDecoder::decode(std::move(content));
            if (decoded.replaced > 0)
                throw YeltoError::failed("파일을 읽을 수 없습니다: " + file.string() + " (문자 인코딩을 알 수 없습니다)");
            if (callNotes) callNotes->add(decoded.note());
            content = std::move(decoded.text);
            const Note note(content);
            r.title = titleOf(p);
            r.text = r.title + "\n" + std::string(Unicode::graphemePrefix(note.body(), kEmbeddedBodyCharacters));
            r.bodyKey = bodyKey(note.body());
            r.frontMatter = note.frontMatter().has_value();
            // At most 19 characters: the first 19 are the whole body.
            r.empty = Unicode::graphemePrefix(note.body(), 19).size() == note.body().size();
            std::vector<std::string> targets = note.targets();
            const std::vector<std::string> folders = targets.empty() ? std::vector<std::string>() : Vault::folderKeys(p);
            r.links = targets.size();
            for (std::string& target : targets) {
                if (const Vault::Reach hit = vault.reach(target, folders); hit.found) {
                    if (hit.note) r.reached.push_back(*hit.note);
                } else {
                    r.broken.push_back({"broken_link", {p}, "‘" + target + "’ 대상을 찾을 수 없음", 1.0});
                }
            }
            r.facts = FactIndex::statements(note, p);
            if (hasTodo(note.lines())) {
                std::optional<ISOTime::Instant> date = note.date();
                if (!date) {
                    const FileStamp stamp = fileStamp(file);
                    if (!stamp.exists)
                        throw YeltoError::failed("파일의 수정 시각을 읽을 수 없습니다: " + file.string());
                    const std::int64_t seconds = stamp.modified / 1'000'000'000;
                    const std::int64_t nanos = stamp.modified % 1'000'000'000;
                    date = nanos < 0 ? ISOTime::Instant{seconds - 1, static_cast<std::uint32_t>(nanos + 1'000'000'000)}
                                     : ISOTime::Instant{seconds, static_cast<std::uint32_t>(nanos)};
                }
                r.stale = *date < staleLimit;
            }
        } catch (...) {
            r.failure = std::current_exception();
        }
    };
    // A block's vectors are made, in batches of kBatch in note order, while the next block is
    // read; a failure there is kept and thrown after the reading, so a note's failure comes first.
    static_assert(kReadBlock % kBatch == 0);
    texts.reserve(count);  // the job reads texts that later push_backs must not move
    std::vector<std::vector<float>> vectors;
    vectors.reserve(count);
    std::exception_ptr embedFailure;
    std::future<void> embedding;
    const CancellationToken* token = CancellationToken::current();
    std::vector<ReadNote> block;
    for (std::size_t first = 0; first < count; first += kReadBlock) {
        checkCancelled();
        const std::size_t size = std::min(kReadBlock, count - first);
        block.clear();
        block.resize(size);
        inParallel(size, workersFor(size, 16), [&](std::size_t, std::size_t k) { readNote(first + k, block[k]); });
        for (std::size_t k = 0; k < size; ++k) {
            checkCancelled();
            const std::size_t i = first + k;
            ReadNote& r = block[k];
            if (r.failure) std::rethrow_exception(r.failure);
            const std::string& p = vault.notes()[i];
            texts.push_back(std::move(r.text));
            paths.push_back(p);

            if (!r.bodyKey.empty()) {
                const auto [slot, inserted] = bodies.try_emplace(std::move(r.bodyKey), i);
                if (!inserted) exact[i] = slot->second;
            }
            report.links += static_cast<std::int64_t>(r.links);
            if (r.links > 0) linked[i] = 1;
            for (const std::size_t n : r.reached) linked[n] = 1;
            for (GardenFinding& finding : r.broken) findings.push_back(std::move(finding));
            if (!r.frontMatter) findings.push_back({"missing_frontmatter", {p}, "YAML 머리말 없음", 0.3});
            if (r.empty) findings.push_back({"empty", {p}, "본문이 20자 미만", 0.95});
            if (r.stale) findings.push_back({"stale", {p}, std::to_string(staleDays) + "일 넘게 남은 할 일", 0.8});
            for (GardenFinding& finding : facts.record(std::move(r.facts), p, r.title)) findings.push_back(std::move(finding));
            r = ReadNote();
        }
        if (embedding.valid()) embedding.get();
        if (embedFailure) continue;
        const std::string* const from = texts.data() + first;
        embedding = std::async(std::launch::async, [&embedder, &vectors, &embedFailure, token, from, size] {
            const CancellationScope scope(token);
            try {
                for (std::size_t at = 0; at < size; at += kBatch) {
                    const std::size_t end = std::min(size, at + kBatch);
                    embedBatch(embedder, std::vector<std::string>(from + at, from + end), vectors);
                }
            } catch (...) {
                embedFailure = std::current_exception();
            }
        });
    }
    report.notes = static_cast<std::int64_t>(count);

    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!linked[i] && !indexLike(paths[i])) findings.push_back({"orphan", {paths[i]}, "오가는 링크 없음", 0.7});

    if (embedding.valid()) embedding.get();
    if (embedFailure) std::rethrow_exception(embedFailure);
    for (GardenFinding& finding : duplicates(texts, paths, exact, vectors)) findings.push_back(std::move(finding));

    std::unordered_set<std::string> seen;
    for (GardenFinding& finding : findings) {
        std::string key = finding.kind;
        for (const std::string& f : finding.files) key += "|" + f;
        key += "|" + finding.detail;
        if (seen.insert(std::move(key)).second) report.findings.push_back(std::move(finding));
    }
    orderFindings(report.findings);
    return report;
}

std::string morningNote(const GardenReport& report, std::int64_t limit) {
    static const std::map<std::string, std::string, std::less<>> labels{
        {"broken_link", "끊긴 링크"}, {"orphan", "고아 노트"},   {"duplicate", "중복 노트"},
        {"contradiction", "모순"},    {"stale", "오래된 할 일"}, {"empty", "짧거나 빈 노트"},
        {"missing_frontmatter", "머리말 누락"}};
    const std::size_t total = report.findings.size();
    const std::size_t shown = limit <= 0 ? 0 : std::min<std::size_t>(total, static_cast<std::size_t>(limit));
    std::string out = "# 아침 볼트 점검\n\n노트 " + std::to_string(report.notes) + "개 · 링크 " +
                      std::to_string(report.links) + "개 · 발견 " + std::to_string(total) + "건";
    std::vector<std::string> kinds;
    std::map<std::string, std::size_t> counts;
    for (const GardenFinding& f : report.findings)
        if (counts[f.kind]++ == 0) kinds.push_back(f.kind);
    for (const std::string& kind : kinds) {
        const auto label = labels.find(kind);
        out += "\n\n## " + (label == labels.end() ? kind : label->second) + " (" + std::to_string(counts[kind]) + "건)";
        for (std::size_t i = 0; i < shown; ++i) {
            const GardenFinding& f = report.findings[i];
            if (f.kind != kind) continue;
            out += "\n- ";
            for (std::size_t k = 0; k < f.files.size(); ++k) out += (k ? " · [[" : "[[") + f.files[k] + "]]";
            out += " — " + f.detail;
        }
    }
    if (shown < total) out += "\n\n외 " + std::to_string(total - shown) + "건 생략";
    return out;
}

JSONValue toJSON(const GardenReport& report) {
    JSONValue::Array findings;
    for (const GardenFinding& f : report.findings) {
        JSONValue::Array files;
        for (const std::string& file : f.files) files.emplace_back(file);
        findings.push_back(RecordBuilder()
                               .field("kind", JSONValue(f.kind))
                               .field("files", JSONValue(std::move(files)))
                               .field("detail", JSONValue(f.detail))
                               .field("score", JSONValue(f.score))
                               .build());
    }
    const double since2001 = static_cast<double>(report.generatedAt.seconds - kSecondsFrom1970To2001) +
                             static_cast<double>(report.generatedAt.nanos) / 1e9;
    return RecordBuilder()
        .field("root", JSONValue(report.root))
        .field("notes", JSONValue(report.notes))
        .field("links", JSONValue(report.links))
        .field("findings", JSONValue(std::move(findings)))
        .field("generatedAt", JSONValue(since2001))
        .build();
}

}  // namespace Gardener

}  // namespace yelto
