#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace yelto::Hunt {

// A numbered window of at most 30 lines of a local file.
struct Passage {
    std::string path;
    std::int64_t startLine = 0;
    std::int64_t endLine = 0;  // inclusive
    std::string text;          // the lines joined with "\n", untrimmed

    // path + ":" + startLine + "-" + endLine
    std::string source() const;
    JSONValue json() const;  // {"endLine", "path", "startLine", "text"}
    static std::optional<Passage> fromJSON(const JSONValue& value);
    friend bool operator==(const Passage&, const Passage&) = default;
};

// Text copied word for word from one passage.
struct Quote {
    std::string source;
    std::string text;
    double score = 0;  // the passage's rank score

    JSONValue json() const;  // {"score", "source", "text"}
    friend bool operator==(const Quote&, const Quote&) = default;
};

using Ranked = std::vector<std::pair<Passage, double>>;

struct Quotes {
    std::vector<Quote> quotes;
    bool modelUsed = false;
};

// Lower-case extensions (no dot) a folder walk reads: the model tools' text files and more.
const std::set<std::string, std::less<>>& textExtensions();

// The windows of the files under the roots (folders walked, files taken whatever their
// extension), at most maxFiles files of at most maxBytes characters each; unreadable and
// non-text files are skipped. Throws YeltoError::notFound "경로가 없습니다: <root>" for a
// missing root, and a folder listing's error.
std::vector<Passage> passages(const std::vector<std::string>& roots, std::int64_t maxFiles,
                              std::int64_t maxBytes);

// Paragraphs (runs of non-blank lines) cut into chunks of at most window lines.
std::vector<Passage> split(std::string_view text, std::string_view path, std::int64_t window);

// The passages sharing the most of the question's feature keys, best first, at most top;
// those sharing none are dropped. A question without features keeps the first top passages.
std::vector<Passage> lexical(std::string_view question, const std::vector<Passage>& passages,
                             std::int64_t top);

// The lexical 60 reranked by the model, at most k; when the reranker fails or miscounts,
// the first k in lexical order with score 0.
Ranked rank(std::string_view question, const std::vector<Passage>& passages, std::int64_t k,
            const GPUBackend& backend);

// Which passages hold each feature key of a set of questions, found in one pass over the
// passages, so that each of those questions then picks at the cost of its own keys. Picks give
// what lexical gives over the same passages (a question not given is indexed on its own when
// picked). Refers to the passages, which must outlive it.
class LexicalIndex {
public:
    LexicalIndex(const std::vector<Passage>& passages, const std::vector<std::string>& questions);

    const std::vector<Passage>& passages() const { return *passages_; }
    // The positions of lexical(question, passages(), top), in its order.
    std::vector<std::size_t> pick(std::string_view question, std::int64_t top) const;

private:
    const std::vector<Passage>* passages_;
    std::unordered_map<std::string, std::uint32_t> keys_;
    std::vector<std::vector<std::uint32_t>> holders_;  // per key: passage positions, ascending
};

std::vector<Passage> lexical(std::string_view question, const LexicalIndex& index, std::int64_t top);
Ranked rank(std::string_view question, const LexicalIndex& index, std::int64_t k, const GPUBackend& backend);

// Quotes the model copied out of the ranked passages, verified verbatim, within budget
// characters; when the model fails or gives nothing usable, plain excerpts with modelUsed false.
Quotes quotes(std::string_view question, const Ranked& ranked, std::int64_t budget,
              const GPUBackend& backend);

// The text without white space and quote marks, lower-cased.
std::string squash(std::string_view text);
// Whether the squashed needle (at least 4 characters) stands in the squashed haystack.
bool contains(std::string_view haystack, std::string_view needle);

}  // namespace yelto::Hunt
