#include "vision/photo_search.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/stable_sort.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto::PhotoSearch {

namespace {

// Index terms of one entry: the stems of its confident labels and of their pieces, then the term
// sets of its text and place, which the memo shares between searches. Every label's stem is kept
// with its confidence for the weights.
struct IndexTerms {
    std::vector<std::string> labels;
    std::vector<std::pair<std::string, double>> stems;
    std::shared_ptr<const TermSet> text;
    std::shared_ptr<const TermSet> place;

    bool contains(const std::string& term) const {
        return std::find(labels.begin(), labels.end(), term) != labels.end() || text->count(term) > 0 ||
               (place && place->count(term) > 0);
    }
    // The highest confidence among the labels whose stem is term, if any.
    std::optional<double> confidence(const std::string& term) const {
        std::optional<double> best;
        for (const auto& [stemmed, value] : stems)
            if (stemmed == term && (!best || value > *best)) best = value;
        return best;
    }
};

IndexTerms indexTerms(const PhotoEntry& entry) {
    IndexTerms terms;
    for (const PhotoLabel& label : entry.labels) {
        terms.stems.emplace_back(stem(label.label), label.confidence);
        if (!(label.confidence >= 0.3)) continue;
        terms.labels.push_back(terms.stems.back().first);
        std::string_view rest = label.label;
        while (!rest.empty()) {
            const std::size_t cut = rest.find('_');
            const std::string_view piece = rest.substr(0, cut);
            if (!piece.empty()) terms.labels.push_back(stem(piece));
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
        }
    }
    terms.text = termSet(entry.text);
    if (entry.place) terms.place = termSet(*entry.place);
    return terms;
}

std::string folded(std::string_view text) { return Unicode::foldCase(Unicode::nfc(text)); }

double rounded3(double x) { return std::round(x * 1000.0) / 1000.0; }

}  // namespace

std::vector<PhotoHit> search(std::string_view query, const std::vector<PhotoEntry>& entries, PhotoTime now,
                             std::int64_t limit) {
    const PhotoQuery q = parse(query, now);

    std::vector<IndexTerms> terms;
    terms.reserve(entries.size());
    for (const PhotoEntry& entry : entries) terms.push_back(indexTerms(entry));
    const double n = static_cast<double>(std::max<std::size_t>(entries.size(), 1));

    // Document frequencies are needed only for the query's own terms.
    struct Counted {
        const std::string* term;
        double idf;
    };
    std::vector<Counted> counted;
    double sumIdf = 0;
    for (const std::string& term : q.terms) {
        std::int64_t df = 0;
        for (const IndexTerms& t : terms) df += t.contains(term) ? 1 : 0;
        if (df == 0) continue;
        const double idf = std::log(n / static_cast<double>(df) + 1);
        counted.push_back({&term, idf});
        sumIdf += idf;
    }

    // Query words of three characters or more, as written and folded.
    std::vector<std::pair<std::string, std::string>> textWords;
    for (std::string& word : TextFeatures::words(query))
        if (Unicode::graphemeCount(word) >= 3 && !isStopWord(word)) textWords.emplace_back(word, folded(word));
    std::vector<std::string> quoted;
    for (const std::string& phrase : q.quoted) quoted.push_back(folded(phrase));

    const bool window = q.from || q.to;
    std::vector<PhotoHit> hits;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PhotoEntry& entry = entries[i];
        std::vector<std::string> reasons;
        if (window) {
            const auto date = parseDate(entry.date);
            if (!date || (q.from && *date < *q.from) || (q.to && *date > *q.to)) continue;
            reasons.emplace_back("날짜");
        }
        if ((q.minFaces && *q.minFaces > entry.faces) || (q.maxFaces && *q.maxFaces < entry.faces)) continue;
        if (q.minFaces || q.maxFaces) reasons.push_back("얼굴 " + std::to_string(entry.faces));

        double score = 0;
        if (sumIdf > 0) {
            double sum = 0;
            for (const Counted& c : counted) {
                if (!terms[i].contains(*c.term)) continue;
                const std::optional<double> confidence = terms[i].confidence(*c.term);
                const double weight = confidence ? 0.5 + 0.5 * *confidence : 1.0;
                sum += c.idf * weight;
                reasons.push_back(*c.term);
            }
            score = sum / sumIdf;
        } else if (q.from || q.minFaces) {
            score = 0.5;
        }
        if (!quoted.empty() || !textWords.empty()) {
            const std::string text = folded(entry.text);
            for (std::size_t k = 0; k < quoted.size(); ++k) {
                if (text.find(quoted[k]) == std::string::npos) continue;
                score += 0.5;
                reasons.push_back("글자 " + q.quoted[k]);
            }
            for (const auto& [word, foldedWord] : textWords) {
                if (text.find(foldedWord) == std::string::npos) continue;
                score += 0.15;
                reasons.push_back("글자 " + word);
            }
        }
        if (!(score > 0)) continue;
        std::sort(reasons.begin(), reasons.end());
        reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
        std::string why;
        for (std::size_t k = 0; k < reasons.size(); ++k) {
            if (k > 0) why += ", ";
            why += reasons[k];
        }
        hits.push_back({entry.id, entry.path, rounded3(score), std::move(why)});
    }

    stableSort(hits, [](const PhotoHit& a, const PhotoHit& b) { return a.score > b.score; });
    if (!hits.empty()) {
        const double bar = hits.front().score / 2;
        hits.erase(std::remove_if(hits.begin(), hits.end(), [&](const PhotoHit& h) { return !(h.score >= bar); }),
                   hits.end());
    }
    const std::size_t keep = limit < 0 ? 0 : static_cast<std::size_t>(limit);
    if (hits.size() > keep) hits.resize(keep);
    return hits;
}

}  // namespace yelto::PhotoSearch
