#include "eval/bulk_labeler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/error.h"
#include "core/parallel.h"
#include "core/output.h"
#include "table/table_io.h"
#include "text/korean_words.h"
#include "text/unicode.h"

namespace yelto {

namespace BulkFeatureExtractor {

namespace {

const std::unordered_set<std::string_view>& englishStopWords() {
    static const std::unordered_set<std::string_view> kWords = {
        "the",  "a",     "an",   "and",   "or",   "of",    "to",     "in",     "on",   "for",  "with", "at",
        "by",   "from",  "is",   "are",   "was",  "were",  "be",     "been",   "being", "it",  "its",  "this",
        "that", "these", "my",   "your",  "our",  "me",    "you",    "we",     "they", "their", "he",  "she",
        "his",  "her",   "do",   "does",  "did",  "has",   "have",   "had",    "will", "can",  "would", "could",
        "not",  "when",  "where", "what", "how",  "why",   "but",    "so",     "if",   "after", "before", "like",
        "those", "as",   "about", "into", "related", "item", "items", "text",  "etc"};
    return kWords;
}

const std::unordered_set<std::string_view>& koreanStopWords() {
    static const std::unordered_set<std::string_view> kWords = {"관련", "대한", "문의", "내용", "항목", "텍스트", "문장",
                                                               "및",   "또는", "등",   "있는", "하는", "되는"};
    return kWords;
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool allASCIILetters(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), isASCIILetter);
}

std::size_t characters(std::string_view text) {
    return Unicode::isASCII(text) ? text.size() : Unicode::graphemeCount(text);
}

}  // namespace

std::vector<std::string> tokenize(std::string_view text) {
    const std::string lower = Unicode::toLower(text);
    std::vector<std::string> out;
    std::string current;
    for (const std::string_view cluster : Unicode::graphemes(lower)) {
        std::size_t pos = 0;
        const char32_t cp = Unicode::decodeNext(cluster, pos);
        if (Unicode::isLetter(cp) || Unicode::isNumber(cp)) {
            current += cluster;
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::optional<std::string> lightEnglishStem(std::string_view word) {
    if (word.size() <= 4 || !allASCIILetters(word)) return std::nullopt;
    for (const std::string_view suffix : {"ing", "ied", "ies", "ed", "es", "s"}) {
        if (!word.ends_with(suffix) || word.size() - suffix.size() < 3) continue;
        std::string stem(word.substr(0, word.size() - suffix.size()));
        if (suffix == "ies" || suffix == "ied") stem += 'y';
        if ((suffix == "ing" || suffix == "ed") && stem.size() >= 4) {
            const char last = stem.back();
            if (std::string_view("bdgmnprt").find(last) != std::string_view::npos && stem[stem.size() - 2] == last)
                stem.pop_back();
        }
        return stem;
    }
    return std::nullopt;
}

std::map<std::string, double> extractFeatures(std::string_view text) {
    std::map<std::string, double> features;
    std::vector<std::string> englishWords;
    for (const std::string& token : tokenize(text)) {
        if (KoreanWords::holdsHangul(token)) {
            features["w:" + token] += 1.0;
            const std::vector<std::string_view> chars = Unicode::graphemes(token);
            for (std::size_t i = 0; i + 2 <= chars.size(); ++i)
                features["c2:" + std::string(chars[i]) + std::string(chars[i + 1])] += 1.0;
            for (std::size_t i = 0; i + 3 <= chars.size(); ++i)
                features["c3:" + std::string(chars[i]) + std::string(chars[i + 1]) + std::string(chars[i + 2])] += 1.0;
            continue;
        }
        if (characters(token) < 2 || englishStopWords().contains(token)) continue;
        features["w:" + token] += 1.0;
        if (const auto stem = lightEnglishStem(token); stem && *stem != token) features["w:" + *stem] += 0.5;
        if (allASCIILetters(token)) englishWords.push_back(token);
    }
    for (std::size_t i = 0; i + 1 < englishWords.size(); ++i)
        features["wb:" + englishWords[i] + "_" + englishWords[i + 1]] += 1.0;
    return features;
}

RuleLists buildKeywordRules(const std::vector<BulkLabelSpec>& labels) {
    std::vector<std::set<std::string>> sets;
    for (const BulkLabelSpec& label : labels) {
        std::set<std::string> keywords;
        for (const std::string& token : tokenize(label.name)) {
            if (characters(token) < 2) continue;
            if (KoreanWords::holdsHangul(token)) {
                std::string stripped = KoreanWords::stripParticle(token);
                if (characters(stripped) >= 2) keywords.insert(std::move(stripped));
            } else {
                keywords.insert(token);
            }
            if (auto stem = lightEnglishStem(token)) keywords.insert(std::move(*stem));
        }
        if (label.description && !label.description->empty()) {
            for (const std::string& token : tokenize(*label.description)) {
                if (characters(token) < 2) continue;
                if (KoreanWords::holdsHangul(token)) {
                    std::string stripped = KoreanWords::stripParticle(token);
                    if (characters(stripped) >= 2 && !koreanStopWords().contains(stripped))
                        keywords.insert(std::move(stripped));
                } else if (!englishStopWords().contains(token)) {
                    keywords.insert(token);
                    if (auto stem = lightEnglishStem(token)) keywords.insert(std::move(*stem));
                }
            }
        }
        sets.push_back(std::move(keywords));
    }
    RuleLists out;
    for (const auto& keywords : sets) {
        std::vector<KeywordRule> rules;
        for (const std::string& keyword : keywords) {
            const auto df = std::count_if(sets.begin(), sets.end(), [&](const auto& s) { return s.contains(keyword); });
            rules.push_back({keyword, KoreanWords::holdsHangul(keyword), 1.0 / static_cast<double>(df)});
        }
        out.push_back(std::move(rules));
    }
    return out;
}

std::vector<double> keywordScores(std::string_view text, const RuleLists& rules) {
    if (rules.empty()) return {};
    const std::string lower = Unicode::toLower(text);
    std::unordered_set<std::string> tokens;
    for (std::string& token : tokenize(lower)) {
        if (auto stem = lightEnglishStem(token)) tokens.insert(std::move(*stem));
        tokens.insert(std::move(token));
    }
    std::vector<double> out;
    for (const auto& list : rules) {
        double sum = 0;
        for (const KeywordRule& rule : list) {
            const bool match = rule.isHangul ? lower.find(rule.keyword) != std::string::npos : tokens.contains(rule.keyword);
            if (match) sum += rule.weight;
        }
        out.push_back(sum > 0 ? 1 - std::exp(-0.7 * sum) : 0);
    }
    return out;
}

}  // namespace BulkFeatureExtractor

namespace SparseMath {

double dot(const SparseVector& a, const SparseVector& b) {
    double sum = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].first == b[j].first) {
            sum += a[i].second * b[j].second;
            ++i;
            ++j;
        } else if (a[i].first < b[j].first) {
            ++i;
        } else {
            ++j;
        }
    }
    return sum;
}

SparseVector normalize(const std::map<std::size_t, double>& values) {
    double s = 0;
    for (const auto& [index, value] : values) s += value * value;
    if (!(s > 0)) return {};
    const double scale = 1 / std::sqrt(s);
    SparseVector out;
    out.reserve(values.size());
    for (const auto& [index, value] : values) out.emplace_back(index, value * scale);
    return out;
}

SparseVector centroid(const std::vector<std::pair<const SparseVector*, double>>& vectors) {
    std::map<std::size_t, double> sum;
    for (const auto& [vector, weight] : vectors) {
        if (!(weight > 0)) continue;
        for (const auto& [index, value] : *vector) sum[index] += weight * value;
    }
    return normalize(sum);
}

}  // namespace SparseMath

namespace DenseMath {

std::vector<float> centroid(const std::vector<std::pair<const std::vector<float>*, double>>& vectors) {
    if (vectors.empty() || vectors.front().first->empty()) return {};
    const std::size_t dimension = vectors.front().first->size();
    std::vector<double> sum(dimension, 0.0);
    for (const auto& [vector, weight] : vectors) {
        if (vector->size() != dimension || !(weight > 0)) continue;
        for (std::size_t i = 0; i < dimension; ++i) sum[i] += weight * static_cast<double>((*vector)[i]);
    }
    double s = 0;
    for (const double v : sum) s += v * v;
    std::vector<float> out(dimension, 0.0f);
    if (s > 0) {
        const double scale = 1 / std::sqrt(s);
        for (std::size_t i = 0; i < dimension; ++i) out[i] = static_cast<float>(sum[i] * scale);
    }
    return out;
}

}  // namespace DenseMath

namespace BulkLabeler {

namespace {

struct ExampleRecord {
    SparseVector vec;
    std::optional<std::vector<float>> embedVec;
    std::size_t labelIndex = 0;
    double weight = 1;
    std::vector<double> kwScores;
};

struct BlendWeights {
    double centroid = 0;
    double knn = 0;
    double keyword = 0;
    double embed = 0;
};

struct CalibrationParams {
    BlendWeights weights;
    double temperature = 10;
    double sigmoidSlope = 12;
    double sigmoidCenter = 0.2;
    double looAccuracy = 0;
    double looLow = 0;
    double looHigh = 0;
    // Each held-out example's label probabilities (single-label mode) and its own label, kept to
    // estimate the labels' shares among the items and the accuracy at those shares.
    std::vector<std::vector<double>> heldProbabilities;
    std::vector<std::size_t> heldLabels;
    // Per label, its estimated share among the items over its share among the examples: the
    // probabilities are multiplied by it, so a label the items rarely hold needs a clearer lead.
    std::vector<double> priorRatio;
};

struct Components {
    std::vector<double> centroid;
    std::vector<double> knn;
    std::vector<double> keyword;
    std::vector<double> embed;
};

struct Centroids {
    std::vector<SparseVector> tfidf;
    std::vector<std::vector<float>> embed;
};

double rounded(double x) { return std::round(x * 10000) / 10000; }

double sigmoid(double u) {
    if (u < 0) {
        const double e = std::exp(u);
        return e / (1 + e);
    }
    return 1 / (1 + std::exp(-u));
}

double denseSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(a[i]) * static_cast<double>(b[i]);
    return sum;
}

double blend(const BlendWeights& w, const Components& c, std::size_t j) {
    return w.centroid * c.centroid[j] + w.knn * c.knn[j] + w.keyword * c.keyword[j] + w.embed * c.embed[j];
}

std::vector<double> blendAll(const BlendWeights& w, const Components& c) {
    std::vector<double> out(c.centroid.size());
    for (std::size_t j = 0; j < out.size(); ++j) out[j] = blend(w, c, j);
    return out;
}

// A nearest-example vote per label from similarities to pool entries (nullopt: the entry takes no part).
std::vector<double> neighbourVote(const std::vector<std::optional<double>>& similarity,
                                  const std::vector<ExampleRecord>& pool, std::size_t labelCount, bool multiLabel,
                                  std::size_t k) {
    std::vector<double> out(labelCount, 0.0);
    if (multiLabel) {
        std::vector<std::vector<double>> collected(labelCount);
        for (std::size_t i = 0; i < pool.size(); ++i)
            if (similarity[i]) collected[pool[i].labelIndex].push_back(pool[i].weight * std::max(0.0, *similarity[i]));
        for (std::size_t j = 0; j < labelCount; ++j) {
            auto& values = collected[j];
            if (values.empty()) continue;
            if (values.size() == 1) {
                out[j] = values[0];
                continue;
            }
            std::partial_sort(values.begin(), values.begin() + 2, values.end(), std::greater<>());
            out[j] = (values[0] + values[1]) / 2;
        }
        return out;
    }
    std::vector<std::pair<double, std::size_t>> kept;
    for (std::size_t i = 0; i < pool.size(); ++i)
        if (similarity[i] && *similarity[i] > 0) kept.emplace_back(*similarity[i], i);
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (kept.size() > k) kept.resize(k);
    double total = 0;
    for (const auto& [s, i] : kept) {
        out[pool[i].labelIndex] += s * pool[i].weight;
        total += s * pool[i].weight;
    }
    if (total > 0)
        for (double& v : out) v /= std::max(total, 1.0);
    return out;
}

Components componentScores(const SparseVector& vec, const std::vector<float>* embedVec, const std::vector<double>& kwScores,
                           const Centroids& centroids, const std::vector<ExampleRecord>& pool, std::size_t labelCount,
                           bool multiLabel, std::optional<std::size_t> excluding) {
    Components c;
    c.centroid.resize(labelCount);
    for (std::size_t j = 0; j < labelCount; ++j) c.centroid[j] = std::max(0.0, SparseMath::dot(vec, centroids.tfidf[j]));

    const std::size_t n = pool.size() - (excluding ? 1 : 0);
    const std::size_t p = n / labelCount;
    std::size_t k = p < 3 ? std::min<std::size_t>(n, 3) : p;
    k = std::clamp<std::size_t>(k, 1, 7);

    std::vector<std::optional<double>> similarity(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i)
        if (!excluding || *excluding != i) similarity[i] = SparseMath::dot(vec, pool[i].vec);
    c.knn = neighbourVote(similarity, pool, labelCount, multiLabel, k);
    c.keyword = kwScores;
    c.keyword.resize(labelCount, 0.0);

    c.embed.assign(labelCount, 0.0);
    if (embedVec && !embedVec->empty()) {
        std::vector<std::optional<double>> dense(pool.size());
        for (std::size_t i = 0; i < pool.size(); ++i)
            if ((!excluding || *excluding != i) && pool[i].embedVec) dense[i] = denseSimilarity(*embedVec, *pool[i].embedVec);
        const std::vector<double> vote = neighbourVote(dense, pool, labelCount, multiLabel, k);
        for (std::size_t j = 0; j < labelCount; ++j) {
            const double toCentroid = centroids.embed[j].empty() ? 0.0 : denseSimilarity(*embedVec, centroids.embed[j]);
            c.embed[j] = 0.5 * std::max(0.0, toCentroid) + 0.5 * vote[j];
        }
    }
    return c;
}

Centroids centroidsOf(const std::vector<ExampleRecord>& pool, std::size_t labelCount, std::optional<std::size_t> excluding) {
    Centroids out;
    for (std::size_t j = 0; j < labelCount; ++j) {
        std::vector<std::pair<const SparseVector*, double>> sparse;
        std::vector<std::pair<const std::vector<float>*, double>> dense;
        for (std::size_t i = 0; i < pool.size(); ++i) {
            if ((excluding && *excluding == i) || pool[i].labelIndex != j) continue;
            sparse.emplace_back(&pool[i].vec, pool[i].weight);
            if (pool[i].embedVec) dense.emplace_back(&*pool[i].embedVec, pool[i].weight);
        }
        out.tfidf.push_back(SparseMath::centroid(sparse));
        out.embed.push_back(DenseMath::centroid(dense));
    }
    return out;
}

std::size_t firstArgmax(const std::vector<double>& values) {
    std::size_t best = 0;
    for (std::size_t j = 1; j < values.size(); ++j)
        if (values[j] > values[best]) best = j;
    return best;
}

// The 95 % Wilson range of an accuracy measured on n held-out examples.
std::pair<double, double> wilsonRange(double accuracy, double n) {
    if (!(n > 0)) return {0.0, 1.0};
    constexpr double z = 1.96;
    const double z2n = z * z / n;
    const double centre = (accuracy + z2n / 2) / (1 + z2n);
    const double half = z * std::sqrt(accuracy * (1 - accuracy) / n + z2n / (4 * n)) / (1 + z2n);
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

CalibrationParams calibrateLOO(const std::vector<ExampleRecord>& examples, std::size_t labelCount, bool hasKeywords,
                               bool useEmbedder, bool multiLabel) {
    const std::size_t n = examples.size();
    bool someLabelMissing = false;
    if (hasKeywords) {
        std::set<std::size_t> present;
        for (const auto& e : examples) present.insert(e.labelIndex);
        someLabelMissing = present.size() < labelCount;
    }
    if (n < 2 || labelCount < 2) {
        const double kw0 = !hasKeywords ? 0 : someLabelMissing ? 0.5 : 0.2;
        CalibrationParams defaults;
        defaults.weights = {0.55 * (1 - kw0), 0.45 * (1 - kw0), kw0, 0};
        defaults.looAccuracy = n < 2 ? 0 : 1;
        if (n >= 2) std::tie(defaults.looLow, defaults.looHigh) = wilsonRange(defaults.looAccuracy, static_cast<double>(n));
        return defaults;
    }

    std::vector<Components> held;
    held.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Centroids centroids = centroidsOf(examples, labelCount, i);
        held.push_back(componentScores(examples[i].vec, examples[i].embedVec ? &*examples[i].embedVec : nullptr,
                                       examples[i].kwScores, centroids, examples, labelCount, multiLabel, i));
    }

    std::vector<double> keywordWeights;
    if (hasKeywords && someLabelMissing) keywordWeights = {0.5};
    else if (hasKeywords) keywordWeights = {0, 0.15, 0.3, 0.5};
    else keywordWeights = {0};
    const std::vector<double> embedWeights = useEmbedder ? std::vector<double>{0, 0.2, 0.4} : std::vector<double>{0};
    std::vector<BlendWeights> candidates;
    for (const double kw : keywordWeights)
        for (const double e : embedWeights) {
            const double rest = 1 - kw - e;
            if (!(rest > 0.05)) continue;
            for (const double s : {0.35, 0.55, 0.75}) candidates.push_back({s * rest, (1 - s) * rest, kw, e});
        }

    double bestAccuracy = -1;
    double bestMargin = -std::numeric_limits<double>::infinity();
    BlendWeights chosen = candidates.empty() ? BlendWeights{} : candidates.front();
    for (const BlendWeights& w : candidates) {
        std::size_t correct = 0;
        double margins = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::vector<double> b = blendAll(w, held[i]);
            const std::size_t own = examples[i].labelIndex;
            if (firstArgmax(b) == own) ++correct;
            double other = -std::numeric_limits<double>::infinity();
            for (std::size_t j = 0; j < labelCount; ++j)
                if (j != own) other = std::max(other, b[j]);
            margins += b[own] - other;
        }
        const double accuracy = static_cast<double>(correct) / static_cast<double>(n);
        const double meanMargin = margins / static_cast<double>(n);
        if (accuracy > bestAccuracy + 1e-9 || (std::abs(accuracy - bestAccuracy) <= 1e-9 && meanMargin > bestMargin)) {
            bestAccuracy = accuracy;
            bestMargin = meanMargin;
            chosen = w;
        }
    }

    std::vector<std::vector<double>> blended;
    for (std::size_t i = 0; i < n; ++i) blended.push_back(blendAll(chosen, held[i]));

    CalibrationParams out;
    out.weights = chosen;
    double bestLoss = std::numeric_limits<double>::infinity();
    for (const double t : {4.0, 6.0, 8.0, 10.0, 14.0, 18.0}) {
        double loss = 0;
        for (std::size_t i = 0; i < n; ++i)
            loss += -std::log(std::max(softmax(blended[i], t)[examples[i].labelIndex], 1e-9));
        if (loss < bestLoss) {
            bestLoss = loss;
            out.temperature = t;
        }
    }

    std::vector<double> positives;
    std::vector<double> negatives;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < labelCount; ++j)
            (j == examples[i].labelIndex ? positives : negatives).push_back(blended[i][j]);
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (const double x : v) sum += x;
        return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
    };
    const double P = mean(positives);
    const double Q = mean(negatives);
    out.sigmoidCenter = Q + 0.02 < P ? std::max(Q + 0.38 * (P - Q), 0.05) : 0.2;

    bestLoss = std::numeric_limits<double>::infinity();
    for (const double s : {6.0, 10.0, 14.0, 20.0, 28.0}) {
        double loss = 0;
        for (const double x : positives) loss += -std::log(std::max(sigmoid(s * (x - out.sigmoidCenter)), 1e-9));
        for (const double y : negatives) loss += -std::log(std::max(1 - sigmoid(s * (y - out.sigmoidCenter)), 1e-9));
        if (loss < bestLoss) {
            bestLoss = loss;
            out.sigmoidSlope = s;
        }
    }
    out.looAccuracy = std::max(bestAccuracy, 0.0);
    std::tie(out.looLow, out.looHigh) = wilsonRange(out.looAccuracy, static_cast<double>(n));
    if (!multiLabel) {
        for (std::size_t i = 0; i < n; ++i) out.heldProbabilities.push_back(softmax(blended[i], out.temperature));
        for (const ExampleRecord& e : examples) out.heldLabels.push_back(e.labelIndex);
    }
    return out;
}

// Probabilities weighted by each label's prior ratio and summed to one again.
std::vector<double> withPriors(std::vector<double> probabilities, const std::vector<double>& ratio) {
    if (ratio.size() != probabilities.size()) return probabilities;
    double sum = 0;
    for (std::size_t j = 0; j < probabilities.size(); ++j) sum += probabilities[j] *= ratio[j];
    if (sum > 0)
        for (double& v : probabilities) v /= sum;
    return probabilities;
}

// The labels' shares among the items, from the share of answers each got and how often the
// held-out examples of each label were answered as each other label: solves
// answered = confusion × shares (least squares by Gaussian elimination, then clipped), or keeps
// the answered shares when the system is singular.
std::vector<double> estimateShares(const CalibrationParams& c, const std::vector<double>& answered, std::size_t labelCount) {
    // confusion[a][t]: the share of label t's examples answered a, with half an answer added per cell.
    std::vector<std::vector<double>> confusion(labelCount, std::vector<double>(labelCount, 0.0));
    std::vector<double> perLabel(labelCount, 0.0);
    for (std::size_t i = 0; i < c.heldLabels.size(); ++i) {
        const std::vector<double>& p = c.heldProbabilities[i];
        std::size_t a = 0;
        for (std::size_t j = 1; j < p.size(); ++j)
            if (p[j] > p[a]) a = j;
        confusion[a][c.heldLabels[i]] += 1;
        perLabel[c.heldLabels[i]] += 1;
    }
    for (std::size_t a = 0; a < labelCount; ++a)
        for (std::size_t t = 0; t < labelCount; ++t)
            confusion[a][t] = (confusion[a][t] + 0.5) / (perLabel[t] + 0.5 * static_cast<double>(labelCount));
    std::vector<std::vector<double>> m = confusion;
    std::vector<double> x = answered;
    for (std::size_t col = 0; col < labelCount; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < labelCount; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        if (std::fabs(m[pivot][col]) < 1e-9) return answered;
        std::swap(m[pivot], m[col]);
        std::swap(x[pivot], x[col]);
        for (std::size_t r = 0; r < labelCount; ++r) {
            if (r == col) continue;
            const double f = m[r][col] / m[col][col];
            for (std::size_t k = col; k < labelCount; ++k) m[r][k] -= f * m[col][k];
            x[r] -= f * x[col];
        }
    }
    double sum = 0;
    for (std::size_t j = 0; j < labelCount; ++j) sum += x[j] = std::max(x[j] / m[j][j], 0.01);
    for (double& v : x) v /= sum;
    return x;
}

// The held-out accuracy with the prior ratios applied, weighted by the labels' shares among the
// items: what the run should score on them, not on a set as balanced as the examples. Also sets
// its 95 % range: each label's accuracy rests on that label's examples only, so a label that is
// common among the items but has few examples widens it.
double accuracyAtShares(CalibrationParams& c, const std::vector<double>& shares, std::size_t labelCount) {
    std::vector<double> right(labelCount, 0.0), total(labelCount, 0.0);
    for (std::size_t i = 0; i < c.heldLabels.size(); ++i) {
        const std::vector<double> p = withPriors(c.heldProbabilities[i], c.priorRatio);
        total[c.heldLabels[i]] += 1;
        if (firstArgmax(p) == c.heldLabels[i]) right[c.heldLabels[i]] += 1;
    }
    double out = 0;
    double variance = 0;
    for (std::size_t j = 0; j < labelCount; ++j) {
        if (!(total[j] > 0)) continue;
        out += shares[j] * right[j] / total[j];
        // Shrunk by one right and one wrong answer so a label all right still has a spread.
        const double shrunk = (right[j] + 1) / (total[j] + 2);
        variance += shares[j] * shares[j] * shrunk * (1 - shrunk) / total[j];
    }
    const double half = 1.96 * std::sqrt(variance);
    c.looLow = std::max(0.0, out - half);
    c.looHigh = std::min(1.0, out + half);
    return out;
}

using WordCounts = std::vector<std::pair<std::size_t, double>>;

// A multinomial naive Bayes model over plain words.
struct WordModel {
    std::vector<std::vector<double>> posteriors;  // per item, per label
    // The examples' held-out accuracy at the items' label shares, with its 95 % range.
    double held = 0;
    double heldLow = 0;
    double heldHigh = 0;
    // The mean probability of each item's answer: what the model expects to get right.
    double expected = 0;
    std::size_t pseudoLabeled = 0;
};

// One fit of the word model: its word counts per label and the labels' shares among the items.
struct WordFit {
    std::vector<std::vector<double>> counts;
    std::vector<double> totals;
    // ln P(word | label), Laplace-smoothed: the few examples leave most words unseen under most labels.
    std::vector<std::vector<double>> logLikelihood;
    std::vector<double> logPrior;
    std::vector<std::vector<double>> posteriors;
    // What each item lent to the counts in the last round (empty: nothing).
    std::vector<std::vector<double>> lent;
    std::size_t pseudoLabeled = 0;
};

void normalizeLogScores(std::vector<double>& scores) {
    const double top = *std::max_element(scores.begin(), scores.end());
    double sum = 0;
    for (double& v : scores) sum += v = std::exp(v - top);
    for (double& v : scores) v /= sum;
}

// Label probabilities of a text under a fit, less `own` when given (per label, the share of the
// text's words already inside that label's counts).
std::vector<double> wordPosterior(const WordFit& fit, const WordCounts& words, const std::vector<double>* own,
                                  double vocabulary) {
    std::vector<double> p = fit.logPrior;
    if (!own) {
        for (std::size_t l = 0; l < p.size(); ++l)
            for (const auto& [w, c] : words) p[l] += c * fit.logLikelihood[l][w];
    } else {
        double length = 0;
        for (const auto& [w, c] : words) length += c;
        for (std::size_t l = 0; l < p.size(); ++l) {
            const double share = (*own)[l];
            const double denominator = std::log(std::max(0.0, fit.totals[l] - share * length) + vocabulary);
            for (const auto& [w, c] : words)
                p[l] += c * (std::log(std::max(0.0, fit.counts[l][w] - share * c) + 1) - denominator);
        }
    }
    normalizeLogScores(p);
    return p;
}

// Fits the word model on the examples `use` keeps, then refines its word counts and label shares
// by EM over the items: they outnumber the examples many times, so they show how common each label
// is and which words go with it. An item lends its words to the labels only while its answer
// leads by more than the threshold, as self-training does; every item counts towards the shares.
WordFit fitWords(const std::vector<WordCounts>& examples, const std::vector<std::size_t>& exampleLabels,
                 const std::vector<bool>& use, const std::vector<WordCounts>& items, std::size_t vocabulary,
                 std::size_t labelCount, double threshold) {
    constexpr int kRounds = 12;
    const double words = static_cast<double>(vocabulary);
    const double labelsCount = static_cast<double>(labelCount);
    const auto lead = [](const std::vector<double>& p) {
        double first = 0, second = 0;
        for (const double v : p) {
            if (v > first) {
                second = first;
                first = v;
            } else if (v > second) {
                second = v;
            }
        }
        return first - second;
    };
    WordFit fit;
    fit.counts.assign(labelCount, std::vector<double>(vocabulary, 0.0));
    fit.logLikelihood.assign(labelCount, std::vector<double>(vocabulary, 0.0));
    fit.logPrior.assign(labelCount, -std::log(labelsCount));
    const auto countExamples = [&] {
        for (auto& row : fit.counts) std::fill(row.begin(), row.end(), 0.0);
        fit.totals.assign(labelCount, 0.0);
        for (std::size_t i = 0; i < examples.size(); ++i) {
            if (!use[i]) continue;
            for (const auto& [w, c] : examples[i]) {
                fit.counts[exampleLabels[i]][w] += c;
                fit.totals[exampleLabels[i]] += c;
            }
        }
    };
    countExamples();
    fit.posteriors.assign(items.size(), std::vector<double>(labelCount, 1.0 / labelsCount));
    fit.lent.assign(items.size(), {});
    std::vector<double> change(items.size(), 0.0);
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0) {
            countExamples();
            std::vector<double> shares(labelCount, 0.0);
            fit.pseudoLabeled = 0;
            for (std::size_t x = 0; x < items.size(); ++x) {
                const std::vector<double>& p = fit.posteriors[x];
                for (std::size_t l = 0; l < labelCount; ++l) shares[l] += p[l];
                fit.lent[x].clear();
                if (!(lead(p) > threshold)) continue;
                fit.lent[x] = p;
                ++fit.pseudoLabeled;
                for (std::size_t l = 0; l < labelCount; ++l)
                    for (const auto& [w, c] : items[x]) {
                        fit.counts[l][w] += p[l] * c;
                        fit.totals[l] += p[l] * c;
                    }
            }
            for (std::size_t l = 0; l < labelCount; ++l)
                fit.logPrior[l] = std::log((shares[l] + 1) / (static_cast<double>(items.size()) + labelsCount));
        }
        for (std::size_t l = 0; l < labelCount; ++l) {
            const double denominator = std::log(fit.totals[l] + words);
            for (std::size_t w = 0; w < vocabulary; ++w)
                fit.logLikelihood[l][w] = std::log(fit.counts[l][w] + 1) - denominator;
        }
        inParallelRuns(items.size(), 512, workersFor(items.size(), 1000), [&](std::size_t, std::size_t x) {
            std::vector<double> p = wordPosterior(fit, items[x], nullptr, words);
            double moved = 0;
            for (std::size_t l = 0; l < labelCount; ++l) moved = std::max(moved, std::fabs(p[l] - fit.posteriors[x][l]));
            change[x] = moved;
            fit.posteriors[x] = std::move(p);
        });
        if (items.empty() || (round > 0 && *std::max_element(change.begin(), change.end()) < 1e-4)) break;
    }
    return fit;
}

// The word model over all examples, its held-out accuracy from folds of the examples, each fold
// fitted again without it, EM included: the items an example pulled to its label would otherwise
// vouch for it. Nothing when the count table would be too large.
std::optional<WordModel> wordModel(const std::vector<WordCounts>& examples, const std::vector<std::size_t>& exampleLabels,
                                   const std::vector<WordCounts>& items, std::size_t vocabulary, std::size_t labelCount,
                                   double threshold) {
    constexpr std::size_t kMaxCells = 2'000'000;
    constexpr std::size_t kFolds = 5;
    if (vocabulary == 0 || labelCount < 2 || labelCount > kMaxCells / vocabulary) return std::nullopt;
    const double words = static_cast<double>(vocabulary);
    WordModel out;
    WordFit fit = fitWords(examples, exampleLabels, std::vector<bool>(examples.size(), true), items, vocabulary,
                           labelCount, threshold);
    // An item's own words in the counts would vouch for its own answer: each lending item is
    // answered again without them, so neither its answer nor the expected accuracy leans on itself.
    inParallelRuns(items.size(), 512, workersFor(items.size(), 1000), [&](std::size_t, std::size_t x) {
        if (!fit.lent[x].empty()) fit.posteriors[x] = wordPosterior(fit, items[x], &fit.lent[x], words);
    });
    out.pseudoLabeled = fit.pseudoLabeled;
    double expected = 0;
    for (const auto& p : fit.posteriors) expected += *std::max_element(p.begin(), p.end());
    out.expected = items.empty() ? 0 : expected / static_cast<double>(items.size());

    // Folds taken in turn within each label, so every fold holds each label's examples alike.
    std::vector<std::size_t> fold(examples.size());
    std::vector<std::size_t> seen(labelCount, 0);
    for (std::size_t i = 0; i < examples.size(); ++i) fold[i] = seen[exampleLabels[i]]++ % kFolds;
    CalibrationParams held;
    held.heldProbabilities.resize(examples.size());
    held.heldLabels = exampleLabels;
    for (std::size_t f = 0; f < kFolds; ++f) {
        std::vector<bool> use(examples.size());
        for (std::size_t i = 0; i < examples.size(); ++i) use[i] = fold[i] != f;
        if (std::all_of(use.begin(), use.end(), [](bool u) { return u; })) continue;
        const WordFit without = fitWords(examples, exampleLabels, use, items, vocabulary, labelCount, threshold);
        for (std::size_t i = 0; i < examples.size(); ++i)
            if (!use[i]) held.heldProbabilities[i] = wordPosterior(without, examples[i], nullptr, words);
    }
    std::vector<double> shares(labelCount);
    for (std::size_t l = 0; l < labelCount; ++l) shares[l] = std::exp(fit.logPrior[l]);
    const double shareSum = std::accumulate(shares.begin(), shares.end(), 0.0);
    for (double& v : shares) v /= shareSum;
    out.held = accuracyAtShares(held, shares, labelCount);
    out.heldLow = held.looLow;
    out.heldHigh = held.looHigh;
    out.posteriors = std::move(fit.posteriors);
    return out;
}

// One item's answer from its label probabilities: the labels over the threshold (multi-label) or
// the most likely one, how sure it is and by how much it leads.
BulkLabeledItem answerOf(const BulkLabelItem& input, const std::vector<double>& probabilities,
                         const std::vector<BulkLabelSpec>& labels, const BulkLabelOptions& options) {
    const std::size_t labelCount = labels.size();
    std::vector<std::size_t> order(labelCount);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t z) { return probabilities[a] > probabilities[z]; });
    BulkLabeledItem item;
    item.id = input.id;
    item.text = input.text;
    if (options.multiLabel) {
        for (const std::size_t j : order)
            if (probabilities[j] >= options.threshold) item.labels.push_back(labels[j].name);
        item.confidence = probabilities[order[0]];
        double nearest = std::numeric_limits<double>::infinity();
        for (const double p : probabilities) nearest = std::min(nearest, std::abs(p - options.threshold));
        item.margin = std::min(1.0, 2 * nearest);
    } else {
        item.labels.push_back(labels[order[0]].name);
        item.confidence = probabilities[order[0]];
        item.margin = labelCount == 1 ? probabilities[order[0]]
                                      : std::max(0.0, probabilities[order[0]] - probabilities[order[1]]);
    }
    item.confidence = rounded(item.confidence);
    item.margin = rounded(item.margin);
    for (std::size_t j = 0; j < labelCount; ++j) item.scores[labels[j].name] = rounded(probabilities[j]);
    return item;
}

struct ItemInputs {
    const std::vector<BulkLabelItem>* items;
    const std::vector<SparseVector>* vecs;
    const std::vector<std::vector<float>>* embeds;  // null: no embeddings
    const std::vector<std::vector<double>>* kwScores;
};

std::vector<BulkLabeledItem> classifyAll(const ItemInputs& in, const std::vector<ExampleRecord>& pool,
                                         const std::map<std::size_t, BulkLabeledItem>& seeds,
                                         const std::vector<BulkLabelSpec>& labels, const CalibrationParams& calibration,
                                         const BulkLabelOptions& options) {
    const std::size_t labelCount = labels.size();
    const Centroids centroids = centroidsOf(pool, labelCount, std::nullopt);
    // Items are classified independently, so they are shared out among threads; each answer
    // lands at its item's index and is the same as in one thread.
    std::vector<BulkLabeledItem> out(in.items->size());
    inParallel(in.items->size(), workersFor(in.items->size(), 1000), [&](std::size_t, std::size_t x) {
        if (const auto fixed = seeds.find(x); fixed != seeds.end()) {
            out[x] = fixed->second;
            return;
        }
        const Components c = componentScores((*in.vecs)[x], in.embeds ? &(*in.embeds)[x] : nullptr, (*in.kwScores)[x],
                                             centroids, pool, labelCount, options.multiLabel, std::nullopt);
        const std::vector<double> b = blendAll(calibration.weights, c);
        std::vector<double> probabilities;
        if (options.multiLabel) {
            for (const double v : b) probabilities.push_back(sigmoid(calibration.sigmoidSlope * (v - calibration.sigmoidCenter)));
        } else {
            probabilities = withPriors(softmax(b, calibration.temperature), calibration.priorRatio);
        }
        out[x] = answerOf((*in.items)[x], probabilities, labels, options);
    });
    return out;
}

std::string trimmedText(std::string_view text) { return std::string(Unicode::trimWhitespace(text)); }

std::string fixed(double value, int places) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", places, value);
    return buffer;
}

void validate(const std::vector<BulkLabelSpec>& labels, const std::vector<BulkLabelItem>& items,
              const BulkLabelOptions& options) {
    if (labels.empty()) throw YeltoError::usage("라벨이 하나 이상 필요합니다.");
    std::set<std::string> seen;
    std::size_t examples = 0;
    for (const BulkLabelSpec& label : labels) {
        const std::string name = trimmedText(label.name);
        if (name.empty()) throw YeltoError::usage("라벨 이름은 비어 있을 수 없습니다.");
        if (!seen.insert(name).second) throw YeltoError::usage("중복된 라벨 이름이 있습니다: " + label.name);
        bool usable = label.description && !trimmedText(*label.description).empty();
        for (const std::string& e : label.examples)
            if (!trimmedText(e).empty()) {
                usable = true;
                ++examples;
            }
        if (!usable) throw YeltoError::usage("라벨 '" + label.name + "'에 예시 또는 설명이 필요합니다.");
    }
    if (!(options.threshold >= 0 && options.threshold <= 1)) throw YeltoError::usage("threshold는 0과 1 사이여야 합니다.");
    if (examples > kMaxExamples)
        throw YeltoError::usage("예시가 너무 많습니다: 모두 합쳐 " + std::to_string(kMaxExamples) + "개까지 받습니다.");
    if (items.size() > kMaxItems)
        throw YeltoError::usage("항목이 너무 많습니다: 한 번에 " + std::to_string(kMaxItems) + "건까지 분류합니다.");
}

// The word model over the examples' and items' plain words (every token, as they stand).
std::optional<WordModel> wordModelOf(const std::vector<BulkLabelSpec>& labels, const std::vector<BulkLabelItem>& items,
                                     double threshold) {
    std::unordered_map<std::string, std::size_t> vocabulary;
    const auto countsOf = [&](std::string_view text) {
        std::map<std::size_t, double> counts;
        for (std::string& token : BulkFeatureExtractor::tokenize(text))
            counts[vocabulary.try_emplace(std::move(token), vocabulary.size()).first->second] += 1;
        return WordCounts(counts.begin(), counts.end());
    };
    std::vector<WordCounts> examples;
    std::vector<std::size_t> exampleLabels;
    for (std::size_t j = 0; j < labels.size(); ++j)
        for (const std::string& e : labels[j].examples)
            if (!trimmedText(e).empty()) {
                examples.push_back(countsOf(e));
                exampleLabels.push_back(j);
            }
    std::vector<WordCounts> itemWords;
    itemWords.reserve(items.size());
    for (const BulkLabelItem& item : items) itemWords.push_back(countsOf(item.text));
    return wordModel(examples, exampleLabels, itemWords, vocabulary.size(), labels.size(), threshold);
}

// Each label's share of the single-label answers.
std::vector<double> answerShares(const std::vector<BulkLabeledItem>& answers, const std::vector<BulkLabelSpec>& labels) {
    std::vector<double> shares(labels.size(), 0.0);
    for (const BulkLabeledItem& a : answers)
        for (std::size_t j = 0; j < labels.size(); ++j)
            if (!a.labels.empty() && labels[j].name == a.labels[0]) shares[j] += 1.0 / static_cast<double>(answers.size());
    return shares;
}

// Whether refined answers drifted towards one label against the examples' own evidence (the
// TF-IDF answers): a label those give a tenth of the items or more keeps under 40 % of its share.
// Refinement over items unlike the examples can run away this way (1,984 of 2,000 reviews one
// label), where a skewed set's minority only shrinks towards its true share.
bool drifted(const std::vector<double>& refined, const std::vector<double>& baseline) {
    for (std::size_t j = 0; j < baseline.size(); ++j)
        if (baseline[j] >= 0.1 && refined[j] < 0.4 * baseline[j]) return true;
    return false;
}

// The accuracy two classifiers' agreement implies when their errors are independent and spread
// evenly over the other labels: a² + (1 − a)²/(L − 1) = agreement, solved for a ≥ 1/L. Items
// unlike the examples show up here, where the examples' held-out accuracy cannot see them.
double accuracyFromAgreement(double agreement, std::size_t labelCount) {
    if (labelCount < 2) return 1;
    const double k = 1.0 / static_cast<double>(labelCount - 1);
    const double a = 1 + k, b = -2 * k, c = k - agreement;
    const double discriminant = b * b - 4 * a * c;
    if (discriminant <= 0) return -b / (2 * a);
    return (-b + std::sqrt(discriminant)) / (2 * a);
}

double agreement(const std::vector<BulkLabeledItem>& x, const std::vector<BulkLabeledItem>& y) {
    if (x.empty() || x.size() != y.size()) return 1;
    std::size_t same = 0;
    for (std::size_t i = 0; i < x.size(); ++i) same += x[i].labels == y[i].labels ? 1 : 0;
    return static_cast<double>(same) / static_cast<double>(x.size());
}

// Character 2-4-grams of each whitespace-separated word padded with a space either side, as the
// common character-n-gram vectorisers take them: a stem shared by words with different endings
// (재밌다, 재밌어요) is one feature here where whole words differ. A word shorter than n counts once.
std::vector<std::string> charGrams(std::string_view text) {
    std::vector<std::string> out;
    std::vector<char32_t> padded;
    const auto flush = [&] {
        if (padded.size() <= 1) return;
        padded.push_back(U' ');
        const std::size_t length = padded.size();
        for (std::size_t n = 2; n <= 4; ++n) {
            std::size_t offset = 0;
            const auto gram = [&] {
                std::string g;
                for (std::size_t i = offset; i < std::min(length, offset + n); ++i) Unicode::appendUTF8(g, padded[i]);
                out.push_back(std::move(g));
            };
            gram();
            while (offset + n < length) {
                ++offset;
                gram();
            }
            if (offset == 0) break;
        }
    };
    padded.push_back(U' ');
    for (const char32_t cp : Unicode::codePoints(Unicode::toLower(text))) {
        if (Unicode::isWhitespace(cp)) {
            flush();
            padded.assign(1, U' ');
        } else {
            padded.push_back(cp);
        }
    }
    flush();
    return out;
}

// TF-IDF over character n-grams with the vocabulary and document frequencies of the examples
// alone: sublinear counts, smoothed idf, unit length.
struct CharVectorizer {
    std::unordered_map<std::string, std::size_t> index;
    std::vector<double> idf;

    explicit CharVectorizer(const std::vector<std::vector<std::string>>& documents) {
        std::vector<std::size_t> df;
        for (const auto& grams : documents) {
            std::unordered_set<std::size_t> seen;
            for (const std::string& g : grams) {
                const std::size_t i = index.try_emplace(g, index.size()).first->second;
                if (i == df.size()) df.push_back(0);
                if (seen.insert(i).second) ++df[i];
            }
        }
        const double n = static_cast<double>(documents.size());
        for (const std::size_t f : df) idf.push_back(std::log((1 + n) / (1 + static_cast<double>(f))) + 1);
    }

    SparseVector vector(const std::vector<std::string>& grams) const {
        std::map<std::size_t, double> counts;
        for (const std::string& g : grams)
            if (const auto it = index.find(g); it != index.end()) counts[it->second] += 1;
        for (auto& [i, tf] : counts) tf = (1 + std::log(tf)) * idf[i];
        return SparseMath::normalize(counts);
    }
};

// An L2-regularised logistic regression (summed log loss plus half the squared weights, the
// intercepts free): one binary model for two labels, a multinomial one for more. Fitted by
// Nesterov's accelerated gradient with restarts, its step from the largest eigenvalue of the
// examples' Gram matrix; a fixed order of sums, so the same examples give the same bits.
class LogisticModel {
public:
    LogisticModel(const std::vector<SparseVector>& x, const std::vector<std::size_t>& y, std::size_t dimension,
                  std::size_t labelCount)
        : rows_(labelCount == 2 ? 1 : labelCount), width_(dimension + 1) {
        std::vector<double> theta(rows_ * width_, 0.0), previous = theta, ahead = theta, gradient(theta.size());
        const double lipschitz = (rows_ == 1 ? 0.25 : 0.5) * largestEigenvalue(x) * 1.05 + 1;
        const double step = 1 / lipschitz;
        double momentum = 1;
        for (int iteration = 0; iteration < 500; ++iteration) {
            gradientAt(ahead, x, y, gradient);
            double norm = 0;
            for (const double g : gradient) norm += g * g;
            previous.swap(theta);
            for (std::size_t i = 0; i < theta.size(); ++i) theta[i] = ahead[i] - step * gradient[i];
            if (norm < 1e-12) break;
            // Restart the momentum once it points uphill.
            double uphill = 0;
            for (std::size_t i = 0; i < theta.size(); ++i) uphill += gradient[i] * (theta[i] - previous[i]);
            const double next = uphill > 0 ? 1 : (1 + std::sqrt(1 + 4 * momentum * momentum)) / 2;
            const double beta = uphill > 0 ? 0 : (momentum - 1) / next;
            momentum = next;
            for (std::size_t i = 0; i < theta.size(); ++i) ahead[i] = theta[i] + beta * (theta[i] - previous[i]);
        }
        theta_ = std::move(theta);
    }

    std::vector<double> probabilities(const SparseVector& v) const {
        std::vector<double> scores(rows_);
        for (std::size_t k = 0; k < rows_; ++k) {
            const double* w = &theta_[k * width_];
            double s = w[width_ - 1];
            for (const auto& [i, value] : v) s += w[i] * value;
            scores[k] = s;
        }
        if (rows_ == 1) {
            const double p = sigmoid(scores[0]);
            return {1 - p, p};
        }
        normalizeLogScores(scores);
        return scores;
    }

private:
    void gradientAt(const std::vector<double>& theta, const std::vector<SparseVector>& x, const std::vector<std::size_t>& y,
                    std::vector<double>& gradient) const {
        for (std::size_t k = 0; k < rows_; ++k)
            for (std::size_t i = 0; i + 1 < width_; ++i) gradient[k * width_ + i] = theta[k * width_ + i];
        for (std::size_t k = 0; k < rows_; ++k) gradient[k * width_ + width_ - 1] = 0;
        std::vector<double> scores(rows_);
        for (std::size_t n = 0; n < x.size(); ++n) {
            for (std::size_t k = 0; k < rows_; ++k) {
                const double* w = &theta[k * width_];
                double s = w[width_ - 1];
                for (const auto& [i, value] : x[n]) s += w[i] * value;
                scores[k] = s;
            }
            if (rows_ == 1) {
                scores[0] = sigmoid(scores[0]) - (y[n] == 1 ? 1 : 0);
            } else {
                normalizeLogScores(scores);
                scores[y[n]] -= 1;
            }
            for (std::size_t k = 0; k < rows_; ++k) {
                double* g = &gradient[k * width_];
                for (const auto& [i, value] : x[n]) g[i] += scores[k] * value;
                g[width_ - 1] += scores[k];
            }
        }
    }

    // Of X·Xᵀ with a column of ones for the intercept, by power iteration from all ones.
    double largestEigenvalue(const std::vector<SparseVector>& x) const {
        std::vector<double> v(x.size(), 1.0), column(width_), next(x.size());
        double value = 0;
        for (int round = 0; round < 30 && !x.empty(); ++round) {
            std::fill(column.begin(), column.end(), 0.0);
            for (std::size_t n = 0; n < x.size(); ++n) {
                for (const auto& [i, a] : x[n]) column[i] += a * v[n];
                column[width_ - 1] += v[n];
            }
            double norm = 0;
            for (std::size_t n = 0; n < x.size(); ++n) {
                double s = column[width_ - 1];
                for (const auto& [i, a] : x[n]) s += a * column[i];
                next[n] = s;
                norm += s * s;
            }
            norm = std::sqrt(norm);
            if (!(norm > 0)) break;
            double length = 0;
            for (const double e : v) length += e * e;
            value = norm / std::sqrt(length);
            for (std::size_t n = 0; n < x.size(); ++n) v[n] = next[n] / norm;
        }
        return value;
    }

    std::size_t rows_;
    std::size_t width_;
    std::vector<double> theta_;
};

// The character model fitted on texts' n-grams and their labels.
struct CharModel {
    CharVectorizer vectorizer;
    LogisticModel model;

    CharModel(const std::vector<std::vector<std::string>>& grams, const std::vector<std::size_t>& labels,
              std::size_t labelCount)
        : vectorizer(grams), model(vectorsOf(vectorizer, grams), labels, vectorizer.idf.size(), labelCount) {}

    std::vector<double> probabilities(const std::vector<std::string>& grams) const {
        return model.probabilities(vectorizer.vector(grams));
    }

    static std::vector<SparseVector> vectorsOf(const CharVectorizer& v, const std::vector<std::vector<std::string>>& grams) {
        std::vector<SparseVector> out;
        out.reserve(grams.size());
        for (const auto& g : grams) out.push_back(v.vector(g));
        return out;
    }
};

struct CharacterAnswers {
    std::vector<BulkLabeledItem> answers;
    // Accuracy on the examples, each fold of them held out of a fit on the rest, and its 95 % range.
    double held = 0;
    double heldLow = 0;
    double heldHigh = 1;
};

// The character model's answers over the items and its accuracy on five folds of the examples,
// taken in turn within each label so each fold holds every label alike (one held-out example
// would tip a balanced set towards the other label every time).
CharacterAnswers characterAnswers(const std::vector<std::string>& texts, const std::vector<std::size_t>& textLabels,
                                  const std::vector<BulkLabelSpec>& labels, const std::vector<BulkLabelItem>& items,
                                  const BulkLabelOptions& options) {
    constexpr std::size_t kFolds = 5;
    const std::size_t labelCount = labels.size();
    std::vector<std::vector<std::string>> grams;
    grams.reserve(texts.size());
    for (const std::string& t : texts) grams.push_back(charGrams(t));
    CharacterAnswers out;
    const CharModel model(grams, textLabels, labelCount);
    out.answers.resize(items.size());
    inParallelRuns(items.size(), 256, workersFor(items.size(), 1000), [&](std::size_t, std::size_t x) {
        out.answers[x] = answerOf(items[x], model.probabilities(charGrams(items[x].text)), labels, options);
    });
    std::vector<std::size_t> fold(texts.size()), seen(labelCount, 0);
    for (std::size_t i = 0; i < texts.size(); ++i) fold[i] = seen[textLabels[i]]++ % kFolds;
    std::size_t right = 0, held = 0;
    for (std::size_t f = 0; f < kFolds; ++f) {
        std::vector<std::vector<std::string>> trainGrams;
        std::vector<std::size_t> trainLabels;
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (fold[i] != f) {
                trainGrams.push_back(grams[i]);
                trainLabels.push_back(textLabels[i]);
            }
        if (trainGrams.size() == texts.size() || trainGrams.empty()) continue;
        const CharModel without(trainGrams, trainLabels, labelCount);
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (fold[i] == f) {
                ++held;
                right += firstArgmax(without.probabilities(grams[i])) == textLabels[i] ? 1 : 0;
            }
    }
    if (held > 0) {
        out.held = static_cast<double>(right) / static_cast<double>(held);
        std::tie(out.heldLow, out.heldHigh) = wilsonRange(out.held, static_cast<double>(held));
    }
    return out;
}

BulkLabelReport finished(BulkLabelReport report, std::vector<BulkLabeledItem> answers, double looAccuracy, double looLow,
                         double looHigh, std::size_t pseudoLabeled) {
    for (const BulkLabeledItem& a : answers)
        for (const std::string& name : a.labels)
            if (auto it = report.labelCounts.find(name); it != report.labelCounts.end()) ++it->second;
    std::vector<std::size_t> order(answers.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (answers[a].margin != answers[b].margin) return answers[a].margin < answers[b].margin;
        return answers[a].confidence < answers[b].confidence;
    });
    for (std::size_t i = 0; i < order.size() && i < 20; ++i) report.uncertain.push_back(answers[order[i]]);
    report.csv = renderCSV(answers);
    report.items = std::move(answers);
    report.looAccuracy = looAccuracy;
    report.looLow = rounded(looLow);
    report.looHigh = rounded(looHigh);
    report.pseudoLabeledCount = static_cast<std::int64_t>(pseudoLabeled);
    return report;
}

}  // namespace

std::vector<double> softmax(const std::vector<double>& values, double temperature) {
    if (values.empty()) return {};
    std::vector<double> s(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) s[i] = 1 - std::exp(-temperature * values[i]);
    const double m = *std::max_element(s.begin(), s.end());
    double sum = 0;
    for (double& v : s) {
        v = std::exp(4 * (v - m));
        sum += v;
    }
    if (!(sum > 0)) return std::vector<double>(values.size(), 1.0 / static_cast<double>(values.size()));
    for (double& v : s) v /= sum;
    return s;
}

BulkLabelReport label(const std::vector<BulkLabelSpec>& labels, const std::vector<BulkLabelItem>& items,
                      const BulkLabelOptions& options, const std::shared_ptr<const Embedder>& embedder) {
    validate(labels, items, options);
    const std::size_t labelCount = labels.size();
    BulkLabelReport report;
    report.multiLabel = options.multiLabel;
    report.threshold = options.threshold;
    for (const BulkLabelSpec& l : labels) report.labelCounts[l.name] = 0;
    if (items.empty()) {
        report.csv = renderCSV({});
        return report;
    }

    struct Seed {
        std::size_t labelIndex;
        const std::string* text;
        std::map<std::string, double> features;
    };
    std::vector<Seed> seeds;
    for (std::size_t j = 0; j < labelCount; ++j)
        for (const std::string& e : labels[j].examples)
            if (!trimmedText(e).empty()) seeds.push_back({j, &e, BulkFeatureExtractor::extractFeatures(e)});
    std::vector<std::map<std::string, double>> itemFeatures;
    itemFeatures.reserve(items.size());
    for (const BulkLabelItem& item : items) itemFeatures.push_back(BulkFeatureExtractor::extractFeatures(item.text));
    std::vector<std::map<std::string, double>> descriptionFeatures;
    for (const BulkLabelSpec& l : labels)
        if (l.description && !trimmedText(*l.description).empty())
            descriptionFeatures.push_back(BulkFeatureExtractor::extractFeatures(*l.description));

    std::map<std::string, std::size_t> df;
    const auto count = [&](const std::map<std::string, double>& f) {
        for (const auto& [key, weight] : f) ++df[key];
    };
    for (const Seed& s : seeds) count(s.features);
    for (const auto& f : itemFeatures) count(f);
    for (const auto& f : descriptionFeatures) count(f);
    const double documents = static_cast<double>(seeds.size() + itemFeatures.size() + descriptionFeatures.size());
    std::map<std::string, std::pair<std::size_t, double>, std::less<>> vocabulary;
    std::size_t index = 0;
    for (const auto& [key, frequency] : df)
        vocabulary.emplace(key, std::make_pair(index++, std::log((documents + 1) / (static_cast<double>(frequency) + 1)) + 1));
    const auto toTFIDF = [&](const std::map<std::string, double>& f) {
        std::map<std::size_t, double> values;
        for (const auto& [key, tf] : f) {
            if (!(tf > 0)) continue;
            const auto it = vocabulary.find(key);
            if (it == vocabulary.end()) continue;
            values[it->second.first] = (std::log(tf) + 1) * it->second.second;
        }
        return SparseMath::normalize(values);
    };

    const BulkFeatureExtractor::RuleLists rules = BulkFeatureExtractor::buildKeywordRules(labels);
    const bool hasKeywords = std::any_of(rules.begin(), rules.end(), [](const auto& r) { return !r.empty(); });

    std::vector<std::vector<float>> seedEmbeds;
    std::vector<std::vector<float>> itemEmbeds;
    bool useEmbeddings = false;
    if (embedder) {
        std::vector<std::string> texts;
        for (const Seed& s : seeds) texts.push_back(*s.text);
        for (const BulkLabelItem& item : items) texts.push_back(item.text);
        std::vector<std::vector<float>> vectors = embedder->embed(texts);
        if (vectors.size() == texts.size()) {
            useEmbeddings = true;
            seedEmbeds.assign(std::make_move_iterator(vectors.begin()),
                              std::make_move_iterator(vectors.begin() + static_cast<std::ptrdiff_t>(seeds.size())));
            itemEmbeds.assign(std::make_move_iterator(vectors.begin() + static_cast<std::ptrdiff_t>(seeds.size())),
                              std::make_move_iterator(vectors.end()));
        }
    }

    std::vector<ExampleRecord> pool;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        ExampleRecord r;
        r.vec = toTFIDF(seeds[i].features);
        if (useEmbeddings) r.embedVec = seedEmbeds[i];
        r.labelIndex = seeds[i].labelIndex;
        r.weight = 1.0;
        r.kwScores = BulkFeatureExtractor::keywordScores(*seeds[i].text, rules);
        pool.push_back(std::move(r));
    }
    std::vector<SparseVector> itemVecs;
    std::vector<std::vector<double>> itemKw;
    itemVecs.reserve(items.size());
    itemKw.reserve(items.size());
    for (std::size_t x = 0; x < items.size(); ++x) {
        itemVecs.push_back(toTFIDF(itemFeatures[x]));
        itemKw.push_back(BulkFeatureExtractor::keywordScores(items[x].text, rules));
    }

    CalibrationParams calibration = calibrateLOO(pool, labelCount, hasKeywords, useEmbeddings, options.multiLabel);
    const ItemInputs inputs{&items, &itemVecs, useEmbeddings ? &itemEmbeds : nullptr, &itemKw};
    std::vector<BulkLabeledItem> answers = classifyAll(inputs, pool, {}, labels, calibration, options);
    // The TF-IDF answers from the examples alone: every refinement below must keep to their
    // evidence, or the answer falls back to them.
    const std::vector<BulkLabeledItem> baseline = answers;
    const CalibrationParams baseCalibration = calibration;
    const std::vector<double> evidence = answerShares(baseline, labels);
    // A second reader's answers (the word model's), for the range.
    std::vector<BulkLabeledItem> alternative;
    const bool single = !options.multiLabel && labelCount > 1;
    // The range the report gives reaches down to what the items' disagreement between two readers
    // implies; the held-out examples alone cannot see items unlike them.
    const auto bounded = [&](double accuracy, double low, double high, const std::vector<BulkLabeledItem>& other,
                             const std::vector<BulkLabeledItem>& final) {
        if (single && &other != &final) {
            const double implied = accuracyFromAgreement(agreement(other, final), labelCount);
            low = std::min(low, std::max(0.0, implied - 0.1));
        }
        return std::array<double, 3>{accuracy, low, high};
    };
    // Set where a refinement ran away from the examples' evidence: the answers then come from the
    // character model, which learns from the examples alone and so cannot run away with the items.
    bool ranAway = false;
    // The examples say little about how common each label is among the items (a user gives as
    // many spam examples as ham ones); the first answers and the held-out confusion do, once
    // there are enough of both to estimate from.
    std::vector<std::size_t> examplesOf(labelCount, 0);
    for (const std::size_t l : calibration.heldLabels) ++examplesOf[l];
    const bool estimable = std::all_of(examplesOf.begin(), examplesOf.end(), [](std::size_t k) { return k >= 5; });
    if (!options.multiLabel && labelCount > 1 && estimable && items.size() >= 50) {
        std::vector<double> answered(labelCount, 0.0), seedShare(labelCount, 0.0);
        for (const BulkLabeledItem& a : answers)
            for (std::size_t j = 0; j < labelCount; ++j)
                if (labels[j].name == a.labels[0]) answered[j] += 1.0 / static_cast<double>(answers.size());
        for (const std::size_t l : calibration.heldLabels) seedShare[l] += 1.0 / static_cast<double>(calibration.heldLabels.size());
        // Few examples make the confusion noisy, so the estimate leans on the answered shares
        // until the examples are many.
        std::vector<double> shares = estimateShares(calibration, answered, labelCount);
        const double examples = static_cast<double>(calibration.heldLabels.size());
        const double trust = examples / (examples + 30);
        for (std::size_t j = 0; j < labelCount; ++j) shares[j] = trust * shares[j] + (1 - trust) * answered[j];
        calibration.priorRatio.assign(labelCount, 1.0);
        for (std::size_t j = 0; j < labelCount; ++j)
            if (seedShare[j] > 0) calibration.priorRatio[j] = shares[j] / seedShare[j];
        calibration.looAccuracy = accuracyAtShares(calibration, shares, labelCount);
        answers = classifyAll(inputs, pool, {}, labels, calibration, options);
        if (drifted(answerShares(answers, labels), evidence)) {
            answers = baseline;
            calibration = baseCalibration;
            ranAway = true;
        }

        // The plain word model with EM over the items, where the held-out examples do at least as
        // well with it: its expected accuracy over the items accounts for what the items taught
        // it, and the examples' range bounds how far that self-assessment may be trusted.
        if (std::optional<WordModel> words = wordModelOf(labels, items, options.threshold);
            words && words->held >= calibration.looAccuracy) {
            std::vector<BulkLabeledItem> refined(items.size());
            for (std::size_t x = 0; x < items.size(); ++x) refined[x] = answerOf(items[x], words->posteriors[x], labels, options);
            alternative = refined;
            if (!drifted(answerShares(refined, labels), evidence)) {
                const auto [accuracy, low, high] = bounded(std::clamp(words->expected, words->heldLow, words->heldHigh),
                                                           words->heldLow, words->heldHigh, baseline, refined);
                return finished(std::move(report), std::move(refined), accuracy, low, high, words->pseudoLabeled);
            }
            ranAway = true;
        }
    }

    std::vector<std::vector<std::size_t>> candidates(labelCount);
    for (std::size_t x = 0; x < answers.size(); ++x) {
        const BulkLabeledItem& a = answers[x];
        if (!(a.margin > options.threshold) || a.labels.empty() || (options.multiLabel && a.labels.size() != 1)) continue;
        for (std::size_t j = 0; j < labelCount; ++j)
            if (labels[j].name == a.labels[0]) {
                candidates[j].push_back(x);
                break;
            }
    }
    std::map<std::size_t, BulkLabeledItem> fixedAnswers;
    std::size_t added = 0;
    for (std::size_t j = 0; j < labelCount; ++j) {
        auto& list = candidates[j];
        std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) { return answers[a].margin > answers[b].margin; });
        if (list.size() > 20) list.resize(20);
        for (const std::size_t x : list) {
            fixedAnswers.emplace(x, answers[x]);
            ExampleRecord r;
            r.vec = itemVecs[x];
            if (useEmbeddings) r.embedVec = itemEmbeds[x];
            r.labelIndex = j;
            r.weight = 0.5;
            r.kwScores = itemKw[x];
            pool.push_back(std::move(r));
            ++added;
        }
    }
    if (added > 0) answers = classifyAll(inputs, pool, fixedAnswers, labels, calibration, options);
    if (single && drifted(answerShares(answers, labels), evidence)) {
        answers = baseline;
        calibration = baseCalibration;
        added = 0;
        ranAway = true;
    }
    std::set<std::size_t> exemplified;
    for (const Seed& seed : seeds) exemplified.insert(seed.labelIndex);
    if (ranAway && exemplified.size() == labelCount) {
        std::vector<std::string> texts;
        std::vector<std::size_t> textLabels;
        for (const Seed& seed : seeds) {
            texts.push_back(*seed.text);
            textLabels.push_back(seed.labelIndex);
        }
        CharacterAnswers c = characterAnswers(texts, textLabels, labels, items, options);
        // The examples' folds see a model fitted on fewer of them than the items do, and none of
        // the items unlike them: the range reaches as far as the agreement with the TF-IDF answers implies.
        const double implied = accuracyFromAgreement(agreement(baseline, c.answers), labelCount);
        const double low = std::max(0.0, std::min(c.heldLow, implied - 0.1));
        const double high = std::min(1.0, std::max(c.heldHigh, implied + 0.1));
        return finished(std::move(report), std::move(c.answers), c.held, low, high, 0);
    }
    const auto [accuracy, low, high] = bounded(calibration.looAccuracy, calibration.looLow, calibration.looHigh,
                                               alternative.empty() ? baseline : alternative, answers);
    return finished(std::move(report), std::move(answers), accuracy, low, high, added);
}

std::string renderCSV(const std::vector<BulkLabeledItem>& items) {
    std::vector<TableRow> rows;
    rows.reserve(items.size());
    for (const BulkLabeledItem& item : items) {
        std::string labels;
        for (const std::string& l : item.labels) {
            if (!labels.empty()) labels += ';';
            labels += l;
        }
        rows.push_back({item.id, labels, fixed(item.confidence, 4), fixed(item.margin, 4), item.text});
    }
    return TableIO::render(Table({"id", "labels", "confidence", "margin", "text"}, std::move(rows)), "csv", "data");
}

std::string render(const BulkLabelReport& report) {
    std::string out = "총 " + std::to_string(report.items.size()) + "건 분류 (" +
                      (report.multiLabel ? "다중 라벨" : "단일 라벨") + ", 기준 " + fixed(report.threshold, 2) +
                      ", LOO 정확도 " + std::to_string(static_cast<long long>(std::round(report.looAccuracy * 100))) +
                      "%, 자기학습 의사예시 " + std::to_string(report.pseudoLabeledCount) + "건)";
    out += "\n라벨별 집계: ";
    bool first = true;
    for (const auto& [name, n] : report.labelCounts) {
        if (!first) out += ", ";
        first = false;
        out += name + " " + std::to_string(n) + "건";
    }
    if (!report.uncertain.empty()) {
        out += "\n우선 검토(" + std::to_string(report.uncertain.size()) + "건):";
        for (const BulkLabeledItem& item : report.uncertain) {
            std::string labels;
            for (const std::string& l : item.labels) labels += (labels.empty() ? "" : ", ") + l;
            if (labels.empty()) labels = "(없음)";
            std::string snippet(Unicode::graphemePrefix(item.text, 40));
            std::replace(snippet.begin(), snippet.end(), '\n', ' ');
            out += "\n- [" + item.id + "] " + labels + " (확신 " + fixed(item.confidence, 2) + ", 마진 " +
                   fixed(item.margin, 2) + ") " + snippet;
        }
    }
    return out;
}

namespace {

JSONValue itemJSON(const BulkLabeledItem& item) {
    JSONValue::Array labels(item.labels.begin(), item.labels.end());
    JSONValue::Object scores;
    for (const auto& [name, score] : item.scores) scores.emplace(name, score);
    return RecordBuilder()
        .field("id", item.id)
        .field("text", item.text)
        .field("labels", JSONValue(std::move(labels)))
        .field("confidence", item.confidence)
        .field("margin", item.margin)
        .field("scores", JSONValue(std::move(scores)))
        .build();
}

}  // namespace

JSONValue toJSON(const BulkLabelReport& report) {
    JSONValue::Array items;
    for (const auto& i : report.items) items.push_back(itemJSON(i));
    JSONValue::Array uncertain;
    for (const auto& i : report.uncertain) uncertain.push_back(itemJSON(i));
    JSONValue::Object counts;
    for (const auto& [name, n] : report.labelCounts) counts.emplace(name, JSONValue(static_cast<long long>(n)));
    return RecordBuilder()
        .field("items", JSONValue(std::move(items)))
        .field("labelCounts", JSONValue(std::move(counts)))
        .field("uncertain", JSONValue(std::move(uncertain)))
        .field("csv", report.csv)
        .field("looAccuracy", report.looAccuracy)
        .field("looLow", report.looLow)
        .field("looHigh", report.looHigh)
        .field("pseudoLabeledCount", JSONValue(static_cast<long long>(report.pseudoLabeledCount)))
        .field("multiLabel", report.multiLabel)
        .field("threshold", report.threshold)
        .build();
}

}  // namespace BulkLabeler

}  // namespace yelto
