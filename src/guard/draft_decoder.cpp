#include "guard/draft_decoder.h"

#include <algorithm>

#include "core/output.h"
#include "text/unicode.h"

namespace yelto {

namespace {

enum class TokenClass { space, word, other };

TokenClass classOf(std::string_view cluster) {
    const auto c = static_cast<unsigned char>(cluster[0]);
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            return TokenClass::word;
        if (c == ' ' || (c >= '\t' && c <= '\r')) return TokenClass::space;
        return TokenClass::other;
    }
    std::size_t pos = 0;
    const char32_t cp = Unicode::decodeNext(cluster, pos);
    if (Unicode::isLetter(cp) || Unicode::isNumber(cp)) return TokenClass::word;
    if (Unicode::isWhitespace(cp)) return TokenClass::space;
    return TokenClass::other;
}

// Grapheme clusters are looked up a chunk at a time: a cluster always ends after a line feed.
template <class F>
void forEachCluster(std::string_view text, F&& f) {
    constexpr std::size_t kChunk = std::size_t{64} << 10;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.size();
        if (text.size() - start > kChunk) {
            const std::size_t lf = text.find('\n', start + kChunk);
            if (lf != std::string_view::npos) end = lf + 1;
        }
        const std::string_view chunk = text.substr(start, end - start);
        if (Unicode::isASCII(chunk)) {
            for (std::size_t i = 0; i < chunk.size();) {
                const std::size_t n =
                    chunk[i] == '\r' && i + 1 < chunk.size() && chunk[i + 1] == '\n' ? 2 : 1;
                f(chunk.substr(i, n));
                i += n;
            }
        } else {
            const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(chunk);
            for (std::size_t i = 1; i < bounds.size(); ++i)
                f(chunk.substr(bounds[i - 1], bounds[i] - bounds[i - 1]));
        }
        start = end;
    }
}

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

}  // namespace

JSONValue DraftDecoder::DraftProposal::toJSON() const {
    JSONValue list = JSONValue::array();
    for (const std::string& t : tokens) list.push(t);
    RecordBuilder record;
    record.field("draft", draft).field("tokens", std::move(list)).field("source", source);
    if (sourceSpan)
        record.field("sourceSpan",
                     JSONValue::object({{"start", sourceSpan->start}, {"end", sourceSpan->end}}));
    return std::move(record).build();
}

JSONValue DraftDecoder::DraftMetrics::toJSON() const {
    return RecordBuilder()
        .field("targetTokens", targetTokens)
        .field("proposedTokens", proposedTokens)
        .field("acceptedTokens", acceptedTokens)
        .field("verificationSteps", verificationSteps)
        .field("acceptanceRate", acceptanceRate)
        .field("averageAcceptedTokensPerStep", averageAcceptedTokensPerStep)
        .field("estimatedSpeedup", estimatedSpeedup)
        .build();
}

std::vector<std::string_view> DraftDecoder::tokenize(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t end = 0;
    TokenClass current = TokenClass::other;
    bool open = false;
    forEachCluster(text, [&](std::string_view cluster) {
        const TokenClass c = classOf(cluster);
        const std::size_t at = static_cast<std::size_t>(cluster.data() - text.data());
        if (open && c == current && c != TokenClass::other) {
            end = at + cluster.size();
            return;
        }
        if (open) out.push_back(text.substr(start, end - start));
        start = at;
        end = at + cluster.size();
        current = c;
        open = true;
    });
    if (open) out.push_back(text.substr(start, end - start));
    return out;
}

DraftDecoder::SequenceTrie::SequenceTrie() : keys_(1024, kEmpty), values_(1024, 0) {}

std::uint32_t DraftDecoder::SequenceTrie::find(std::uint32_t node, std::uint32_t token) const {
    const std::uint64_t key = (std::uint64_t{node} << 32) | token;
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
        if (keys_[i] == key) return values_[i];
        if (keys_[i] == kEmpty) return kNone;
    }
}

std::uint32_t DraftDecoder::SequenceTrie::child(std::uint32_t node, std::uint32_t token) {
    const std::uint64_t key = (std::uint64_t{node} << 32) | token;
    std::size_t mask = keys_.size() - 1;
    std::size_t i = mix(key) & mask;
    for (;; i = (i + 1) & mask) {
        if (keys_[i] == key) return values_[i];
        if (keys_[i] == kEmpty) break;
    }
    if ((used_ + 1) * 4 > keys_.size() * 3) {
        grow();
        mask = keys_.size() - 1;
        for (i = mix(key) & mask; keys_[i] != kEmpty; i = (i + 1) & mask) {
        }
    }
    keys_[i] = key;
    values_[i] = static_cast<std::uint32_t>(nodeCount_++);
    ++used_;
    return values_[i];
}

void DraftDecoder::SequenceTrie::grow() {
    std::vector<std::uint64_t> keys(keys_.size() * 2, kEmpty);
    std::vector<std::uint32_t> values(keys.size(), 0);
    const std::size_t mask = keys.size() - 1;
    for (std::size_t j = 0; j < keys_.size(); ++j) {
        if (keys_[j] == kEmpty) continue;
        std::size_t i = mix(keys_[j]) & mask;
        while (keys[i] != kEmpty) i = (i + 1) & mask;
        keys[i] = keys_[j];
        values[i] = values_[j];
    }
    keys_ = std::move(keys);
    values_ = std::move(values);
}

// Ids for the tokens of a generation or target: the decoder's own for tokens it knows, fresh
// ones past its vocabulary for the others, so equal ids mean equal bytes.
class DraftDecoder::Overlay {
public:
    explicit Overlay(const DraftDecoder& decoder) : decoder_(decoder), next_(decoder.vocabulary_.size()) {}

    std::vector<std::uint32_t> ids(std::span<const std::string_view> tokens) {
        std::vector<std::uint32_t> out;
        out.reserve(tokens.size());
        for (const std::string_view t : tokens) {
            if (const auto known = decoder_.ids_.find(t); known != decoder_.ids_.end()) {
                out.push_back(known->second);
            } else {
                out.push_back(extra_.try_emplace(t, static_cast<std::uint32_t>(next_)).first->second);
                if (out.back() == next_) ++next_;
            }
        }
        return out;
    }

private:
    const DraftDecoder& decoder_;
    std::size_t next_;
    std::unordered_map<std::string_view, std::uint32_t> extra_;
};

// Where each sequence of a generation was last followed by a token.
struct DraftDecoder::Index {
    SequenceTrie trie;
    std::vector<std::int32_t> position;

    void extend(std::span<const std::uint32_t> tokens, std::size_t from) {
        for (std::size_t p = std::max<std::size_t>(from, 1); p < tokens.size(); ++p) {
            std::uint32_t node = SequenceTrie::kRoot;
            for (std::size_t n = 1; n <= std::min<std::size_t>(p, 4); ++n) {
                node = trie.child(node, tokens[p - n]);
                if (node >= position.size()) position.resize(node + 1, -1);
                position[node] = static_cast<std::int32_t>(p);
            }
        }
    }
};

void DraftDecoder::learn(std::span<const std::uint32_t> tokens, bool positions) {
    const auto ensure = [&](std::uint32_t node) {
        if (node < position_.size()) return;
        position_.resize(node + 1, -1);
        prediction_.resize(node + 1, SequenceTrie::kNone);
        best_.resize(node + 1, 0);
        count_.resize(node + 1, 0);
    };
    ensure(SequenceTrie::kRoot);
    std::uint32_t previous[5] = {SequenceTrie::kRoot, 0, 0, 0, 0};
    std::uint32_t current[5] = {SequenceTrie::kRoot, 0, 0, 0, 0};
    const std::size_t size = tokens.size();
    for (std::size_t p = 1; p <= size; ++p) {
        const std::size_t depth = std::min<std::size_t>(p, 4);
        for (std::size_t n = 1; n <= depth; ++n) {
            current[n] = trie_.child(current[n - 1], tokens[p - n]);
            ensure(current[n]);
            if (positions && p < size) position_[current[n]] = static_cast<std::int32_t>(p);
        }
        // The token at h = p - 1 after each key of up to three tokens before it.
        const std::size_t h = p - 1;
        const std::uint32_t t = tokens[h];
        for (std::size_t n = 0; n <= std::min<std::size_t>(h, 3); ++n) {
            if (n == 0 && blank_[t]) continue;
            const std::uint32_t key = previous[n];
            const std::uint32_t seen = ++count_[current[n + 1]];
            if (best_[key] == 0 || seen > best_[key]) {
                best_[key] = seen;
                prediction_[key] = t;
            }
        }
        std::copy(std::begin(current), std::end(current), std::begin(previous));
    }
}

DraftDecoder::DraftDecoder(std::string_view context, std::string_view corpus) {
    const auto intern = [&](std::string_view text) {
        std::vector<std::uint32_t> out;
        for (const std::string_view t : tokenize(text)) {
            const auto [it, added] = ids_.try_emplace(t, static_cast<std::uint32_t>(vocabulary_.size()));
            if (added) {
                vocabulary_.push_back(t);
                blank_.push_back(classOf(t) == TokenClass::space);
            }
            out.push_back(it->second);
        }
        return out;
    };
    contextText_ = context;
    context_ = intern(context);
    const std::vector<std::uint32_t> extra = intern(corpus);
    learn(context_, true);
    learn(extra, false);
}

DraftDecoder::DraftProposal DraftDecoder::propose(const std::vector<std::uint32_t>& generated,
                                                  std::span<const std::string_view> generatedText,
                                                  const Index& index, std::int64_t limit) const {
    DraftProposal out;
    out.source = "none";
    if (limit < 1) return out;
    const auto L = static_cast<std::size_t>(limit);
    const std::span<const std::uint32_t> tail =
        generated.empty() ? std::span<const std::uint32_t>(context_) : generated;
    const std::size_t longest = std::min<std::size_t>(tail.size(), 4);

    std::uint32_t inContext[5] = {SequenceTrie::kRoot};
    std::uint32_t inGenerated[5] = {SequenceTrie::kRoot};
    std::size_t contextDepth = 0;
    std::size_t generatedDepth = 0;
    for (std::size_t n = 1; n <= longest; ++n) {
        if (contextDepth + 1 == n) {
            inContext[n] = trie_.find(inContext[n - 1], tail[tail.size() - n]);
            if (inContext[n] != SequenceTrie::kNone) contextDepth = n;
        }
        if (generatedDepth + 1 == n && !index.position.empty()) {
            inGenerated[n] = index.trie.find(inGenerated[n - 1], tail[tail.size() - n]);
            if (inGenerated[n] != SequenceTrie::kNone) generatedDepth = n;
        }
    }
    for (std::size_t n = longest; n >= 1; --n) {
        if (n <= contextDepth && position_[inContext[n]] >= 0) {
            const auto p = static_cast<std::size_t>(position_[inContext[n]]);
            const std::size_t count = std::min(L, context_.size() - p);
            for (std::size_t i = p; i < p + count; ++i) out.tokens.emplace_back(text(context_[i]));
            out.source = "context";
            out.sourceSpan = DraftSpan{static_cast<std::int64_t>(p), static_cast<std::int64_t>(p + count)};
            break;
        }
        if (n <= generatedDepth && index.position[inGenerated[n]] >= 0) {
            const auto p = static_cast<std::size_t>(index.position[inGenerated[n]]);
            const std::size_t count = std::min(L, generated.size() - p);
            for (std::size_t i = p; i < p + count; ++i) out.tokens.emplace_back(generatedText[i]);
            out.source = "generated";
            out.sourceSpan = DraftSpan{static_cast<std::int64_t>(p), static_cast<std::int64_t>(p + count)};
            break;
        }
    }
    if (!out.sourceSpan) {
        std::vector<std::uint32_t> window(
            tail.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(tail.size(), 3)), tail.end());
        while (out.tokens.size() < L) {
            std::uint32_t best = prediction_[SequenceTrie::kRoot] != SequenceTrie::kNone
                                     ? SequenceTrie::kRoot
                                     : SequenceTrie::kNone;
            std::uint32_t node = SequenceTrie::kRoot;
            for (std::size_t n = 1; n <= window.size(); ++n) {
                node = trie_.find(node, window[window.size() - n]);
                if (node == SequenceTrie::kNone) break;
                if (prediction_[node] != SequenceTrie::kNone) best = node;
            }
            if (best == SequenceTrie::kNone) break;
            const std::uint32_t next = prediction_[best];
            out.tokens.emplace_back(text(next));
            window.push_back(next);
            if (window.size() > 3) window.erase(window.begin());
        }
        if (!out.tokens.empty()) out.source = "ngram";
    }
    for (const std::string& t : out.tokens) out.draft += t;
    return out;
}

std::optional<DraftDecoder::DraftProposal> DraftDecoder::wordContinuation(std::string_view generated,
                                                                          std::int64_t limit) const {
    if (limit < 1 || generated.empty() || contextText_.empty()) return std::nullopt;
    const std::vector<std::string_view> tail =
        tokenize(generated.substr(generated.size() - std::min<std::size_t>(generated.size(), 64)));
    if (tail.empty()) return std::nullopt;
    // A last word the context holds whole is a word that ended: the token match serves it. A
    // run of blanks may be cut anywhere in an indentation, so it is matched by its characters.
    const TokenClass last = classOf(tail.back());
    const bool partialWord = last == TokenClass::word && !ids_.contains(tail.back());
    if (!partialWord && last != TokenClass::space) return std::nullopt;
    // Longer suffixes occur only where shorter ones do, so the longest is found by halving.
    constexpr std::size_t kLongest = 256;
    std::size_t low = 0, high = std::min(generated.size(), kLongest);
    std::size_t found = std::string_view::npos;
    while (low < high) {
        const std::size_t length = (low + high + 1) / 2;
        const std::size_t at = contextText_.rfind(generated.substr(generated.size() - length));
        if (at == std::string_view::npos || at + length >= contextText_.size()) {
            high = length - 1;
        } else {
            low = length;
            found = at;
        }
    }
    if (found == std::string_view::npos) return std::nullopt;
    // A match must hold the whole partial word (or run of blanks), and a word must go on after it.
    if (low < tail.back().size()) return std::nullopt;
    const std::string_view rest = contextText_.substr(found + low);
    const std::vector<std::string_view> next =
        tokenize(rest.substr(0, std::min<std::size_t>(rest.size(), 4096)));
    if (next.empty() || (partialWord && classOf(next.front()) != TokenClass::word)) return std::nullopt;
    DraftProposal out;
    out.source = "context";
    const std::size_t count = std::min(next.size(), static_cast<std::size_t>(limit));
    for (std::size_t i = 0; i < count; ++i) {
        out.tokens.emplace_back(next[i]);
        out.draft += next[i];
    }
    // The span counts context tokens: the one the match ends inside, and those after it.
    std::size_t offset = 0, token = 0;
    while (token < context_.size() && offset + text(context_[token]).size() <= found + low)
        offset += text(context_[token++]).size();
    out.sourceSpan = DraftSpan{static_cast<std::int64_t>(token),
                               static_cast<std::int64_t>(std::min(token + count, context_.size()))};
    return out;
}

DraftDecoder::DraftProposal DraftDecoder::draft(std::string_view generated, std::int64_t maxTokens) const {
    if (std::optional<DraftProposal> word = wordContinuation(generated, maxTokens)) return std::move(*word);
    const std::vector<std::string_view> tokens = tokenize(generated);
    Overlay overlay(*this);
    const std::vector<std::uint32_t> ids = overlay.ids(tokens);
    Index index;
    index.extend(ids, 0);
    return propose(ids, tokens, index, maxTokens);
}

std::int64_t DraftDecoder::acceptedPrefix(std::span<const std::string_view> draft,
                                          std::span<const std::string_view> actual) {
    std::size_t i = 0;
    while (i < draft.size() && i < actual.size() && draft[i] == actual[i]) ++i;
    return static_cast<std::int64_t>(i);
}

std::int64_t DraftDecoder::adaptiveK(std::int64_t k, std::int64_t accepted, std::int64_t proposed) {
    const std::int64_t kk = std::max<std::int64_t>(k, 1);
    if (proposed == 0) return std::min<std::int64_t>(kk, 32);
    if (accepted == proposed) return std::min<std::int64_t>(kk, 30) + 2;
    if (accepted > (proposed - 1) / 2) return std::min<std::int64_t>(kk, 32);
    return k > 1 ? std::min<std::int64_t>(kk, 32) / 2 : 1;
}

DraftDecoder::DraftMetrics DraftDecoder::simulate(std::string_view target) const {
    DraftMetrics m;
    const std::vector<std::string_view> Y = tokenize(target);
    const std::size_t B = Y.size();
    m.targetTokens = static_cast<std::int64_t>(B);
    if (B == 0) return m;
    Overlay overlay(*this);
    const std::vector<std::uint32_t> ids = overlay.ids(Y);
    std::vector<std::uint32_t> generated;
    generated.reserve(B);
    Index index;
    std::int64_t k = 4;
    while (generated.size() < B) {
        const std::size_t r = B - generated.size();
        const DraftProposal proposal = propose(generated, std::span(Y).first(generated.size()), index,
                                               std::min<std::int64_t>(static_cast<std::int64_t>(r), k));
        const auto o = static_cast<std::int64_t>(proposal.tokens.size());
        std::vector<std::string_view> drafted(proposal.tokens.begin(), proposal.tokens.end());
        const std::int64_t a = acceptedPrefix(
            drafted,
            std::span(Y).subspan(generated.size(), std::min<std::size_t>(proposal.tokens.size(), r)));
        ++m.verificationSteps;
        m.proposedTokens += o;
        m.acceptedTokens += a;
        const std::size_t old = generated.size();
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(a) + 1, r);
        generated.insert(generated.end(), ids.begin() + static_cast<std::ptrdiff_t>(old),
                         ids.begin() + static_cast<std::ptrdiff_t>(old + take));
        index.extend(generated, old);
        k = adaptiveK(k, a, o);
    }
    m.acceptanceRate = static_cast<double>(m.acceptedTokens) /
                       static_cast<double>(std::max<std::int64_t>(m.proposedTokens, 1));
    m.averageAcceptedTokensPerStep = static_cast<double>(m.acceptedTokens) /
                                     static_cast<double>(std::max<std::int64_t>(m.verificationSteps, 1));
    m.estimatedSpeedup =
        static_cast<double>(B) / static_cast<double>(std::max<std::int64_t>(m.verificationSteps, 1));
    return m;
}

}  // namespace yelto
