#include "tool_kit/hunt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/error.h"
#include "core/parallel.h"
#include "core/stable_sort.h"
#include "tool_kit/text_helpers.h"
#include "retrieval/gpu_files.h"
#include "text/json_repair.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto::Hunt {

namespace {

namespace fs = std::filesystem;

std::size_t characters(std::string_view text) { return Unicode::graphemeCount(text); }

std::string prefix(std::string_view text, std::int64_t count) {
    return std::string(
        Unicode::graphemePrefix(text, static_cast<std::size_t>(std::max<std::int64_t>(count, 0))));
}

std::unordered_set<std::string> featureKeys(std::string_view text) {
    std::unordered_set<std::string> keys;
    for (auto& feature : TextFeatures::features(text)) keys.insert(std::move(feature.text));
    return keys;
}

std::size_t cap(std::int64_t n) { return static_cast<std::size_t>(std::max<std::int64_t>(n, 0)); }

// A doc number: whole, within the integer range, 0 ≤ doc < count.
std::optional<std::size_t> docIndex(const JSONValue* doc, std::size_t count) {
    if (!doc || !doc->isNumber()) return std::nullopt;
    const double d = *doc->numberValue();
    if (!std::isfinite(d) || std::trunc(d) != d || d < 0 || d >= static_cast<double>(count))
        return std::nullopt;
    return static_cast<std::size_t>(d);
}

Quotes fallback(const Ranked& ranked, std::int64_t budget) {
    Quotes out;
    std::int64_t used = 0;
    for (const auto& [passage, score] : ranked) {
        if (used >= budget) break;
        std::string excerpt = prefix(passage.text, std::min<std::int64_t>(600, budget - used));
        used += static_cast<std::int64_t>(characters(excerpt));
        out.quotes.push_back({passage.source(), std::move(excerpt), score});
    }
    return out;
}

}  // namespace

std::string Passage::source() const {
    return path + ":" + std::to_string(startLine) + "-" + std::to_string(endLine);
}

JSONValue Passage::json() const {
    return JSONValue::object(
        {{"path", path}, {"startLine", startLine}, {"endLine", endLine}, {"text", text}});
}

std::optional<Passage> Passage::fromJSON(const JSONValue& value) {
    const JSONValue* path = value.get("path");
    const JSONValue* start = value.get("startLine");
    const JSONValue* end = value.get("endLine");
    const JSONValue* text = value.get("text");
    const auto whole = [](const JSONValue* v) {
        return v && v->isNumber() && std::trunc(*v->numberValue()) == *v->numberValue() &&
               std::fabs(*v->numberValue()) < 9.2e18;
    };
    if (!path || !path->isString() || !whole(start) || !whole(end) || !text || !text->isString())
        return std::nullopt;
    return Passage{*path->stringValue(), static_cast<std::int64_t>(*start->numberValue()),
                   static_cast<std::int64_t>(*end->numberValue()), *text->stringValue()};
}

JSONValue Quote::json() const {
    return JSONValue::object({{"source", source}, {"text", text}, {"score", score}});
}

const std::set<std::string, std::less<>>& textExtensions() {
    static const std::set<std::string, std::less<>> extensions = [] {
        std::set<std::string, std::less<>> all = GPUFiles::extensions();
        for (const char* e : {"eml",  "ics", "vcf", "log", "html", "htm", "xml", "yml", "ini", "cfg",
                              "conf", "sh",  "rb",  "php", "m",    "mm",  "sql", "tsv", "rst", "org"})
            all.insert(e);
        return all;
    }();
    return extensions;
}

std::vector<Passage> passages(const std::vector<std::string>& roots, std::int64_t maxFiles,
                              std::int64_t maxBytes) {
    const std::size_t limit = cap(maxFiles);
    std::vector<std::string> files;
    for (const std::string& root : roots) {
        const fs::path location = VidazoZido::expand(root);
        std::error_code error;
        const fs::file_status status = fs::status(location, error);
        if (!fs::exists(status)) throw YeltoError::notFound("경로가 없습니다: " + root);
        if (!fs::is_directory(status)) {
            files.push_back(location.string());
            continue;
        }
        if (files.size() >= limit) continue;
        const auto& extensions = textExtensions();
        const std::vector<std::string> listed = GPUFiles::paths(location);
        const fs::path base = fs::canonical(location, error);
        if (error) continue;
        for (const std::string& relative : listed) {
            if (!extensions.contains(GPUFiles::lowerExtension(relative))) continue;
            const auto resolved = VidazoZido::childOfResolved(relative, base);
            if (!resolved) continue;
            files.push_back(resolved->string());
            if (files.size() >= limit) break;
        }
    }
    if (files.size() > limit) files.resize(limit);
    std::vector<std::vector<Passage>> perFile(files.size());
    inParallel(files.size(), workersFor(files.size(), 64), [&](std::size_t, std::size_t i) {
        if (const auto text = GPUFiles::read(fs::path(files[i]), maxBytes))
            perFile[i] = split(*text, files[i], 30);
    });
    std::vector<Passage> out;
    for (auto& windows : perFile)
        for (auto& passage : windows) out.push_back(std::move(passage));
    return out;
}

std::vector<Passage> split(std::string_view text, std::string_view path, std::int64_t window) {
    std::vector<Passage> out;
    if (window < 1) return out;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    const auto blank = [](std::string_view line) { return Unicode::trimSpaces(line).empty(); };
    const auto emit = [&](std::size_t first, std::size_t last) {  // 0-based, inclusive
        std::string joined;
        for (std::size_t i = first; i <= last; ++i) {
            if (i > first) joined += '\n';
            joined += lines[i];
        }
        if (Unicode::trimWhitespace(joined).empty()) return;
        out.push_back({std::string(path), static_cast<std::int64_t>(first + 1),
                       static_cast<std::int64_t>(last + 1), std::move(joined)});
    };
    const auto size = static_cast<std::size_t>(window);
    std::size_t i = 0;
    while (i < lines.size()) {
        if (blank(lines[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < lines.size() && !blank(lines[end])) ++end;
        for (std::size_t chunk = i; chunk < end; chunk += size) emit(chunk, std::min(end, chunk + size) - 1);
        i = end;
    }
    return out;
}

std::vector<Passage> lexical(std::string_view question, const std::vector<Passage>& passages,
                             std::int64_t top) {
    return lexical(question, LexicalIndex(passages, {std::string(question)}), top);
}

namespace {

Ranked rerank(std::string_view question, const std::vector<Passage>& candidates, std::int64_t k,
              const GPUBackend& backend) {
    if (candidates.empty()) return {};
    std::vector<std::string> documents;
    for (const auto& c : candidates) documents.push_back(prefix(c.text, 2000));
    std::vector<double> scores;
    try {
        scores = backend.rerank(question, documents);
    } catch (const std::exception&) {
        scores.clear();
    }
    Ranked out;
    if (scores.size() != candidates.size()) {
        for (std::size_t i = 0; i < candidates.size() && i < cap(k); ++i)
            out.emplace_back(candidates[i], 0.0);
        return out;
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) out.emplace_back(candidates[i], scores[i]);
    // Highest first; NaN last.
    stableSort(out, [](const auto& a, const auto& b) {
        if (std::isnan(a.second)) return false;
        return std::isnan(b.second) || a.second > b.second;
    });
    if (out.size() > cap(k)) out.resize(cap(k));
    return out;
}

}  // namespace

Ranked rank(std::string_view question, const std::vector<Passage>& passages, std::int64_t k,
            const GPUBackend& backend) {
    return rerank(question, lexical(question, passages, 60), k, backend);
}

LexicalIndex::LexicalIndex(const std::vector<Passage>& passages, const std::vector<std::string>& questions)
    : passages_(&passages) {
    for (const std::string& question : questions)
        for (auto& feature : TextFeatures::features(question))
            keys_.try_emplace(std::move(feature.text), static_cast<std::uint32_t>(keys_.size()));
    holders_.resize(keys_.size());
    if (keys_.empty() || passages.empty()) return;

    // Each worker takes a contiguous run of passages. A passage's keys are the keys of its words,
    // so a worker remembers which wanted keys each word holds and a passage costs its word split
    // and one look-up per word. The runs are joined in order, so every list stays ascending.
    const std::size_t workers = std::max<std::size_t>(1, workersFor(passages.size(), 256));
    const std::size_t run = (passages.size() + workers - 1) / workers;
    std::vector<std::vector<std::vector<std::uint32_t>>> parts(workers);
    inParallel(workers, workers, [&](std::size_t, std::size_t w) {
        auto& holders = parts[w];
        holders.resize(keys_.size());
        std::unordered_map<std::string, std::vector<std::uint32_t>> hits;
        std::vector<Feature> features;
        std::vector<std::uint32_t> stamp(keys_.size(), 0);
        const std::size_t last = std::min(passages.size(), (w + 1) * run);
        for (std::size_t i = w * run; i < last; ++i) {
            const auto position = static_cast<std::uint32_t>(i);
            for (std::string& word : TextFeatures::words(passages[i].text)) {
                auto it = hits.find(word);
                if (it == hits.end()) {
                    features.clear();
                    TextFeatures::appendWordFeatures(word, features);
                    std::vector<std::uint32_t> found;
                    for (const Feature& f : features)
                        if (auto k = keys_.find(f.text); k != keys_.end()) found.push_back(k->second);
                    it = hits.emplace(std::move(word), std::move(found)).first;
                }
                // stamp holds the last passage (plus one) each key was listed for.
                for (const std::uint32_t k : it->second)
                    if (stamp[k] != position + 1) {
                        stamp[k] = position + 1;
                        holders[k].push_back(position);
                    }
            }
        }
    });
    for (auto& holders : parts)
        for (std::size_t k = 0; k < holders.size(); ++k)
            holders_[k].insert(holders_[k].end(), holders[k].begin(), holders[k].end());
}

std::vector<std::size_t> LexicalIndex::pick(std::string_view question, std::int64_t top) const {
    const std::size_t count = cap(top);
    const std::size_t total = passages_->size();
    const std::unordered_set<std::string> keys = featureKeys(question);
    std::vector<std::size_t> out;
    if (keys.empty()) {
        for (std::size_t i = 0; i < total && i < count; ++i) out.push_back(i);
        return out;
    }
    for (const std::string& key : keys)
        if (!keys_.contains(key)) return LexicalIndex(*passages_, {std::string(question)}).pick(question, top);
    std::vector<std::uint32_t> shared(total, 0);
    for (const std::string& key : keys)
        for (const std::uint32_t i : holders_[keys_.find(key)->second]) ++shared[i];
    std::vector<std::pair<std::size_t, double>> scored;
    const auto size = static_cast<double>(keys.size());
    for (std::size_t i = 0; i < total; ++i)
        if (shared[i] > 0) scored.emplace_back(i, static_cast<double>(shared[i]) / size);
    stableSort(scored, [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t i = 0; i < scored.size() && i < count; ++i) out.push_back(scored[i].first);
    return out;
}

std::vector<Passage> lexical(std::string_view question, const LexicalIndex& index, std::int64_t top) {
    std::vector<Passage> out;
    for (const std::size_t i : index.pick(question, top)) out.push_back(index.passages()[i]);
    return out;
}

Ranked rank(std::string_view question, const LexicalIndex& index, std::int64_t k, const GPUBackend& backend) {
    return rerank(question, lexical(question, index, 60), k, backend);
}

Quotes quotes(std::string_view question, const Ranked& ranked, std::int64_t budget,
              const GPUBackend& backend) {
    if (ranked.empty()) return {};
    std::string blocks;
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        if (i > 0) blocks += "\n\n";
        blocks += "[" + std::to_string(i) + "] (" + ranked[i].first.source() + ")\n" +
                  prefix(ranked[i].first.text, 1500);
    }
    std::string reply;
    try {
        reply = backend.complete(
            {ChatMessage::system(
                 "질문에 답하는 데 필요한 문장만 원문 그대로 고른다. 고칠 말을 만들지 않는다. JSON만 쓴다. "
                 "견본: {\"quotes\":[{\"doc\":0,\"text\":\"원문 문장\"}]}. 관련 문장이 없으면 "
                 "{\"quotes\":[]}."),
             ChatMessage::user("질문: " + std::string(question) + "\n\n문단:\n" + blocks)},
            GenerateOptions("big", 700, 0, 1, false));
    } catch (const std::exception&) {
        return fallback(ranked, budget);
    }
    const auto value = JSONRepair::repair(reply).value;
    const JSONValue* items = value ? value->get("quotes") : nullptr;
    if (!items || !items->isArray()) return fallback(ranked, budget);

    Quotes out;
    out.modelUsed = true;
    std::int64_t used = 0;
    std::unordered_set<std::string> seen;
    for (const JSONValue& item : *items->arrayValue()) {
        if (!item.isObject()) continue;
        const auto doc = docIndex(item.get("doc"), ranked.size());
        const JSONValue* text = item.get("text");
        if (!doc || !text || !text->isString()) continue;
        const std::string& quoted = *text->stringValue();
        if (Unicode::trimWhitespace(quoted).empty()) continue;
        const auto& [passage, score] = ranked[*doc];
        if (passage.text.find(quoted) == std::string::npos || seen.contains(quoted)) continue;
        const auto length = static_cast<std::int64_t>(characters(quoted));
        if (used + length > budget) break;
        seen.insert(quoted);
        out.quotes.push_back({passage.source(), quoted, score});
        used += length;
    }
    if (!out.quotes.empty() || items->arrayValue()->empty()) return out;
    return fallback(ranked, budget);
}

std::string squash(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t start, std::size_t length) {
        if (Unicode::isWhitespace(cp)) return;
        if (cp == '"' || cp == '\'' || cp == U'\u201C' || cp == U'\u201D' || cp == U'\u2018' ||
            cp == U'\u2019' || cp == '`')
            return;
        kept.append(text.substr(start, length));
    });
    return Unicode::toLower(kept);
}

bool contains(std::string_view haystack, std::string_view needle) {
    const std::string n = squash(needle);
    if (characters(n) < 4) return false;
    return squash(haystack).find(n) != std::string::npos;
}

}  // namespace yelto::Hunt
