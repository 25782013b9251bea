#include "transform/example_synth.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/error.h"
#include "text/unicode.h"

namespace yelto {

namespace {

using K = SynthAtom::Kind;
constexpr std::optional<SynthCaseTransform> kCaseOptions[] = {std::nullopt, SynthCaseTransform::upper,
                                                              SynthCaseTransform::lower, SynthCaseTransform::title};
constexpr std::size_t kMaxSubstring = 64;
constexpr std::size_t kMaxStates = 600;
constexpr std::size_t kPathsPerState = 4;
constexpr std::size_t kEdgesPerState = 4;
constexpr std::size_t kMaxAtomsPerProgram = 9;

// The form texts are matched and ordered in: canonically equivalent texts compare equal.
std::string nfcKey(std::string_view text) {
    if (Unicode::isNFC(text)) return std::string(text);
    return Unicode::nfc(text);
}

std::string changed(std::string_view text, const std::optional<SynthCaseTransform>& c) {
    return c ? SynthCase::apply(*c, text) : std::string(text);
}

char32_t firstScalar(std::string_view ch) {
    std::size_t pos = 0;
    return Unicode::decodeNext(ch, pos);
}

std::string kindText(const SynthTokenKind& k) {
    using T = SynthTokenKind::Kind;
    static constexpr std::array<std::string_view, 6> names = {"digits", "letters",    "upper",
                                                              "lower",  "whitespace", "punctuation"};
    if (k.kind != T::literal) return "YeltoKit.SynthTokenKind." + std::string(names[static_cast<std::size_t>(k.kind)]);
    std::string out = "YeltoKit.SynthTokenKind.literal(\"";
    for (char c : k.text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\")";
}

std::string positionText(const SynthPosition& p) {
    using P = SynthPosition::Kind;
    const std::string n = std::to_string(p.n);
    switch (p.kind) {
        case P::absolute: return "absolute(" + n + ")";
        case P::fromEnd: return "fromEnd(" + n + ")";
        case P::relativeLength: return "relativeLength(" + n + ")";
        case P::tokenStart: return "tokenStart(" + kindText(p.token) + ", " + n + ")";
        case P::tokenEnd: return "tokenEnd(" + kindText(p.token) + ", " + n + ")";
    }
    return {};
}

std::string caseText(const std::optional<SynthCaseTransform>& c) {
    return c ? std::string(SynthCase::rawValue(*c)) : std::string();
}

// Collects candidate atoms up to the bound, in generation order.
class AtomSink {
public:
    explicit AtomSink(std::vector<SynthAtom>& atoms) : atoms_(atoms) {}
    bool full() const { return atoms_.size() >= ExampleSynth::kMaxAtoms; }
    void add(SynthAtom atom) {
        if (!full()) atoms_.push_back(std::move(atom));
    }

private:
    std::vector<SynthAtom>& atoms_;
};

// Where in an output each byte offset falls: the character index at a boundary, else -1.
std::vector<int> boundaryIndex(const SynthChars& chars) {
    std::vector<int> at(chars.text.size() + 1, -1);
    for (std::size_t i = 0; i < chars.bounds.size(); ++i) at[chars.bounds[i]] = static_cast<int>(i);
    return at;
}

// A candidate atom, or a constant kept as a piece of the first output so that the many
// prefixes a long output offers cost no copies.
struct AtomEntry {
    SynthAtom atom;          // empty for a constant
    std::int64_t cost = 0;
    std::string key;         // "9_const_" for a constant
    std::string_view tail;   // a constant's text
    std::size_t from = 0;    // a constant's first character in the first output
    bool isConstant = false;
};

// A path of the search over atom ids; its key is built only when a tie needs it.
struct Path {
    std::int64_t copiedLiterals = 0;
    std::vector<int> atoms;
    std::int64_t sum = 0;  // the atoms' costs
    bool onlyConstants = true;

    std::int64_t cost() const { return onlyConstants ? sum + 500 : sum; }
};

// Candidates with equal texts on every example: they always lead to the same next state, so
// only their cheapest few can ever be kept as edges.
struct Group {
    std::vector<std::string> texts;  // NFC, one per example
    std::vector<int> atoms;          // best first, at most kEdgesPerState
};

using State = std::vector<int>;

struct Search {
    std::vector<ExampleCache>& caches;
    std::vector<std::vector<int>> byteToChar;
    std::vector<AtomEntry> table;
    std::unordered_map<std::uint64_t, int> constants;
    std::vector<Group> groups;
    std::array<std::vector<int>, 257> groupsByFirstByte;  // 256: empty text on the first example
    std::unordered_set<std::string> dataFirst;
    std::set<std::string> commonInput;

    // Per character of the first output, counted from its start: letters or digits (for the
    // constant cost) and, for ASCII outputs, characters a constant would copy from the inputs.
    std::vector<std::int64_t> letterOrDigitBefore, copiedBefore;
    bool asciiOutput = false;

    explicit Search(std::vector<ExampleCache>& c) : caches(c) {
        for (const auto& cache : caches) byteToChar.push_back(boundaryIndex(cache.outputChars));
    }

    std::string entryKey(int id) const {
        const AtomEntry& e = table[static_cast<std::size_t>(id)];
        return e.isConstant ? e.key + std::string(e.tail) : e.key;
    }

    bool entryBefore(int a, int b) const {
        const AtomEntry& x = table[static_cast<std::size_t>(a)];
        const AtomEntry& y = table[static_cast<std::size_t>(b)];
        if (x.cost != y.cost) return x.cost < y.cost;
        if (!x.isConstant && !y.isConstant) return x.key < y.key;
        return entryKey(a) < entryKey(b);
    }

    std::string pathKey(const Path& p) const {
        std::string out;
        for (std::size_t i = 0; i < p.atoms.size(); ++i) {
            if (i > 0) out += '|';
            out += entryKey(p.atoms[i]);
        }
        return out;
    }

    // Walks a path's key, the atoms' keys joined with "|", without building it.
    struct KeyCursor {
        const Search& search;
        const Path& path;
        std::size_t atom = 0, part = 0, at = 0;

        std::string_view partText() const {
            const AtomEntry& e = search.table[static_cast<std::size_t>(path.atoms[atom])];
            if (part == 0) return e.key;
            if (part == 1) return e.tail;
            return "|";
        }
        // The next byte, or -1 at the end.
        int next() {
            while (atom < path.atoms.size()) {
                const std::string_view text = partText();
                if (at < text.size()) return static_cast<unsigned char>(text[at++]);
                at = 0;
                if (++part == 3 || (part == 2 && atom + 1 == path.atoms.size())) {
                    part = 0;
                    ++atom;
                }
            }
            return -1;
        }
    };

    bool keyBefore(const Path& a, const Path& b) const {
        KeyCursor x{*this, a}, y{*this, b};
        for (;;) {
            const int cx = x.next(), cy = y.next();
            if (cx != cy) return cx < cy;
            if (cx < 0) return false;
        }
    }

    bool pathBefore(const Path& a, const Path& b) const {
        if (a.copiedLiterals != b.copiedLiterals) return a.copiedLiterals < b.copiedLiterals;
        if (a.atoms.size() != b.atoms.size()) return a.atoms.size() < b.atoms.size();
        if (a.cost() != b.cost()) return a.cost() < b.cost();
        return keyBefore(a, b);
    }

    void sortPaths(std::vector<Path>& list) const {
        std::stable_sort(list.begin(), list.end(), [&](const Path& a, const Path& b) { return pathBefore(a, b); });
    }

    // Keeps a sorted list of the best paths: a new path goes after the paths it does not rank
    // before, as a stable sort of the list with it appended would place it.
    bool offer(std::vector<Path>& list, Path path) const {
        for (const Path& p : list)
            if (p.atoms == path.atoms) return false;
        if (list.size() == kPathsPerState) {
            if (!pathBefore(path, list.back())) return false;
            list.pop_back();
        }
        const auto at = std::upper_bound(list.begin(), list.end(), path,
                                         [&](const Path& a, const Path& b) { return pathBefore(a, b); });
        list.insert(at, std::move(path));
        return true;
    }

    int intern(SynthAtom atom) {
        AtomEntry e;
        e.cost = SynthScorer::atomCost(atom);
        e.key = nfcKey(ExampleSynth::canonicalKey(atom));
        e.atom = std::move(atom);
        table.push_back(std::move(e));
        return static_cast<int>(table.size() - 1);
    }

    void prepareConstants() {
        const SynthChars& chars = caches[0].outputChars;
        asciiOutput = Unicode::isASCII(caches[0].output);
        letterOrDigitBefore.assign(chars.size() + 1, 0);
        copiedBefore.assign(chars.size() + 1, 0);
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const std::string_view ch = chars.at(i);
            const unsigned char c = static_cast<unsigned char>(ch[0]);
            const bool letterOrDigit = (c >= '0' && c <= '9') || Unicode::isLetter(firstScalar(ch));
            letterOrDigitBefore[i + 1] = letterOrDigitBefore[i] + (letterOrDigit ? 1 : 0);
            if (asciiOutput) {
                const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                const bool alnum = (lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'z');
                copiedBefore[i + 1] = copiedBefore[i] + (alnum && commonInput.count(std::string(1, lower)) ? 1 : 0);
            }
        }
    }

    // The constant of the first output's characters [from, from + length).
    int constant(std::size_t from, std::size_t length) {
        const std::uint64_t slot = (static_cast<std::uint64_t>(from) << 32) | length;
        if (auto it = constants.find(slot); it != constants.end()) return it->second;
        AtomEntry e;
        e.isConstant = true;
        e.key = "9_const_";
        e.tail = caches[0].outputChars.slice(from, from + length);
        e.from = from;
        const auto l = static_cast<std::int64_t>(length);
        const bool letters = letterOrDigitBefore[from + length] > letterOrDigitBefore[from];
        e.cost = l == 1 ? 17 : letters ? 12 * l + 25 : 3 * l + 14;
        table.push_back(std::move(e));
        const int id = static_cast<int>(table.size() - 1);
        constants.emplace(slot, id);
        return id;
    }

    std::int64_t copiedBy(int id) const {
        const AtomEntry& e = table[static_cast<std::size_t>(id)];
        if (asciiOutput) {
            const std::size_t from = e.from;
            return copiedBefore[from + e.tail.size()] - copiedBefore[from];
        }
        return copiedIn(e.tail);
    }

    void buildCandidates(std::vector<SynthAtom> atoms) {
        std::unordered_map<std::string, std::size_t> groupOf;
        std::string groupKey;
        std::vector<std::string> texts(caches.size());
        for (auto& atom : atoms) {
            bool ok = true, anyText = false;
            for (std::size_t e = 0; e < caches.size() && ok; ++e) {
                auto text = Evaluator::evalAtom(atom, caches[e].inputs);
                if (!text) {
                    ok = false;
                    break;
                }
                texts[e] = nfcKey(*text);
                anyText = anyText || !texts[e].empty();
            }
            if (!ok || !anyText) continue;
            groupKey.clear();
            for (const auto& t : texts) {
                groupKey += std::to_string(t.size());
                groupKey += ':';
                groupKey += t;
            }
            const int id = intern(std::move(atom));
            auto [it, fresh] = groupOf.try_emplace(groupKey, groups.size());
            if (fresh) groups.push_back(Group{texts, {}});
            Group& g = groups[it->second];
            g.atoms.push_back(id);
            std::stable_sort(g.atoms.begin(), g.atoms.end(), [&](int a, int b) { return entryBefore(a, b); });
            if (g.atoms.size() > kEdgesPerState) g.atoms.pop_back();
        }
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const std::string& first = groups[g].texts[0];
            groupsByFirstByte[first.empty() ? 256 : static_cast<unsigned char>(first[0])].push_back(static_cast<int>(g));
            if (!first.empty()) dataFirst.insert(std::string(SynthChars(first).at(0)));
        }
        for (std::size_t e = 0; e < caches.size(); ++e) {
            std::string joined;
            for (const auto& cell : caches[e].inputs) joined += cell.text;
            const std::string lower = nfcKey(Unicode::toLower(joined));
            const SynthChars chars(lower);
            std::set<std::string> set;
            for (std::size_t i = 0; i < chars.size(); ++i) set.emplace(chars.at(i));
            if (e == 0) {
                commonInput = std::move(set);
            } else {
                std::set<std::string> both;
                std::set_intersection(commonInput.begin(), commonInput.end(), set.begin(), set.end(),
                                      std::inserter(both, both.begin()));
                commonInput = std::move(both);
            }
        }
    }

    // The next state when a group's texts follow the outputs at the state, or nothing.
    std::optional<State> follow(const Group& g, const State& state) const {
        State next(state.size());
        for (std::size_t e = 0; e < caches.size(); ++e) {
            const std::string& out = caches[e].output;
            const std::string& t = g.texts[e];
            const std::size_t at = caches[e].outputChars.bounds[static_cast<std::size_t>(state[e])];
            if (at + t.size() > out.size() || out.compare(at, t.size(), t) != 0) return std::nullopt;
            const int end = byteToChar[e][at + t.size()];
            if (end < 0) return std::nullopt;
            next[e] = end;
        }
        return next;
    }

    std::size_t commonPrefix(const State& state) const {
        std::int64_t m = -1;
        for (std::size_t e = 0; e < caches.size(); ++e) {
            const std::int64_t left = static_cast<std::int64_t>(caches[e].outputChars.size()) - state[e];
            m = m < 0 ? left : std::min(m, left);
        }
        if (m <= 0) return 0;
        std::size_t v = 0;
        for (; v < static_cast<std::size_t>(m); ++v) {
            const std::string_view ch = caches[0].outputChars.at(static_cast<std::size_t>(state[0]) + v);
            bool same = true;
            for (std::size_t e = 1; e < caches.size() && same; ++e)
                same = caches[e].outputChars.at(static_cast<std::size_t>(state[e]) + v) == ch;
            if (!same) break;
        }
        return v;
    }

    std::int64_t copiedIn(std::string_view constantText) const {
        const std::string lower = nfcKey(Unicode::toLower(constantText));
        const SynthChars chars(lower);
        std::int64_t n = 0;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const std::string_view ch = chars.at(i);
            const char32_t cp = firstScalar(ch);
            if ((Unicode::isLetter(cp) || Unicode::isNumber(cp)) && commonInput.count(std::string(ch))) ++n;
        }
        return n;
    }

    std::vector<Path> run() {
        State start(caches.size(), 0), goal(caches.size());
        for (std::size_t e = 0; e < caches.size(); ++e) goal[e] = static_cast<int>(caches[e].outputChars.size());
        prepareConstants();
        std::map<State, std::vector<Path>> best;
        best[start].push_back(Path{});
        std::set<std::pair<std::int64_t, State>> frontier{{0, start}};
        std::set<State> seen{start};
        std::size_t taken = 0;
        // States ordered at or after a state dropped from the frontier's tail are never expanded:
        // the frontier is taken from its front, at most once more for the goal than the states
        // left to take. Only the goal's paths are read without expansion.
        std::optional<std::pair<std::int64_t, State>> cutoff;
        const auto stateSum = [](const State& s) {
            std::int64_t sum = 0;
            for (int x : s) sum += x;
            return sum;
        };
        const auto dead = [&](const State& s) {
            return cutoff && s != goal && std::make_pair(stateSum(s), s) >= *cutoff;
        };
        while (!frontier.empty() && taken < kMaxStates) {
            const State state = frontier.begin()->second;
            frontier.erase(frontier.begin());
            if (state == goal) continue;
            ++taken;
            std::map<State, std::vector<int>> edges;
            const std::size_t at0 = caches[0].outputChars.bounds[static_cast<std::size_t>(state[0])];
            const std::string& out0 = caches[0].output;
            for (int bucket : {at0 < out0.size() ? static_cast<int>(static_cast<unsigned char>(out0[at0])) : -1, 256}) {
                if (bucket < 0) continue;
                for (int g : groupsByFirstByte[static_cast<std::size_t>(bucket)]) {
                    const Group& group = groups[static_cast<std::size_t>(g)];
                    auto next = follow(group, state);
                    if (!next) continue;
                    auto& list = edges[*next];
                    list.insert(list.end(), group.atoms.begin(), group.atoms.end());
                }
            }
            const std::size_t v = commonPrefix(state);
            if (v > 0) {
                std::set<std::size_t> lengths;
                for (std::size_t l = 1; l <= 4 && l <= v; ++l) lengths.insert(l);
                lengths.insert(v);
                for (std::size_t i = 1; i < v; ++i)
                    if (dataFirst.count(std::string(caches[0].outputChars.at(static_cast<std::size_t>(state[0]) + i))))
                        lengths.insert(i);
                for (std::size_t l : lengths) {
                    State next = state;
                    for (auto& entry : next) entry += static_cast<int>(l);
                    if (dead(next)) continue;
                    edges[next].push_back(constant(static_cast<std::size_t>(state[0]), l));
                }
            }
            const std::vector<Path> here = std::move(best[state]);
            best.erase(state);  // nothing offers to a state once it is taken: its successors lie further on
            for (auto& [next, list] : edges) {
                if (dead(next)) continue;
                std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return entryBefore(a, b); });
                list.erase(std::unique(list.begin(), list.end()), list.end());
                if (list.size() > kEdgesPerState) list.resize(kEdgesPerState);
                std::vector<Path>& target = best[next];
                bool accepted = false;
                for (const Path& path : here) {
                    if (path.atoms.size() >= kMaxAtomsPerProgram) continue;
                    for (int id : list) {
                        const AtomEntry& entry = table[static_cast<std::size_t>(id)];
                        const bool isConstant = entry.isConstant;
                        if (isConstant && !path.atoms.empty() && table[static_cast<std::size_t>(path.atoms.back())].isConstant)
                            continue;
                        if (isConstant && path.atoms.empty() && next == goal) continue;
                        Path grown;
                        grown.copiedLiterals = path.copiedLiterals + (isConstant ? copiedBy(id) : 0);
                        grown.sum = path.sum + entry.cost;
                        grown.onlyConstants = path.onlyConstants && isConstant;
                        // A full list takes only a strictly better path: most offers end here, cheaply.
                        if (target.size() == kPathsPerState) {
                            const Path& worst = target.back();
                            const std::size_t size = path.atoms.size() + 1;
                            if (grown.copiedLiterals > worst.copiedLiterals ||
                                (grown.copiedLiterals == worst.copiedLiterals &&
                                 (size > worst.atoms.size() ||
                                  (size == worst.atoms.size() && grown.cost() > worst.cost()))))
                                continue;
                        }
                        grown.atoms.reserve(path.atoms.size() + 1);
                        grown.atoms = path.atoms;
                        grown.atoms.push_back(id);
                        if (offer(target, std::move(grown))) accepted = true;
                    }
                }
                if (accepted && seen.insert(next).second) frontier.emplace(stateSum(next), next);
            }
            const std::size_t keep = kMaxStates - taken + 1;
            while (frontier.size() > keep) {
                const auto last = std::prev(frontier.end());
                if (!cutoff || *last < *cutoff) cutoff = *last;
                if (last->second != goal) best.erase(last->second);
                frontier.erase(last);
            }
        }
        auto it = best.find(goal);
        if (it == best.end()) return {};
        std::vector<Path> paths = it->second;
        sortPaths(paths);
        return paths;
    }

    DPPath toDPPath(const Path& p) const {
        DPPath out;
        out.copiedLiterals = p.copiedLiterals;
        for (int id : p.atoms) {
            const AtomEntry& e = table[static_cast<std::size_t>(id)];
            out.atoms.push_back(e.isConstant ? SynthAtom::constant(std::string(e.tail)) : e.atom);
        }
        out.cost = p.cost();
        return out;
    }
};

// The number a text states, plain or with its unit.
std::optional<ParsedNumber> numberIn(std::string_view text) {
    if (auto plain = ParsedNumber::parse(text)) return plain;
    return ParsedNumber::parseAmount(text);
}

// The input column whose number every example's output states again ("1,234,500원" → 1234500),
// when there is one: a new row's output must then state its input's number too.
std::optional<std::size_t> numberKeepingColumn(const std::vector<ExamplePair>& examples) {
    for (std::size_t col = 0; col < examples[0].inputs.size(); ++col) {
        const bool keeps = std::all_of(examples.begin(), examples.end(), [&](const ExamplePair& e) {
            const auto in = numberIn(e.inputs[col]);
            const auto out = numberIn(e.output);
            return in && out && in->negative == out->negative && in->value == out->value;
        });
        if (keeps) return col;
    }
    return std::nullopt;
}

void checkCharacters(std::string_view text) {
    // A cluster holds at least one byte, so short texts need no count.
    if (text.size() > ExampleSynth::kMaxCellCharacters && Unicode::graphemeCount(text) > ExampleSynth::kMaxCellCharacters)
        throw YeltoError::usage("입력 칸과 출력은 " + std::to_string(ExampleSynth::kMaxCellCharacters) +
                                "자 이하여야 합니다.");
}

}  // namespace

ExampleCache::ExampleCache(const ExamplePair& pair) : inputs(makeSynthRow(pair.inputs)), output(nfcKey(pair.output)), outputChars(output) {
    for (auto& cell : inputs) cell.analyse();
}

ExampleCache::ExampleCache(const ExampleCache& other) : inputs(other.inputs), output(other.output) {
    outputChars.text = output;
    outputChars.bounds = other.outputChars.bounds;
}

namespace ExampleSynth {

std::string canonicalKey(const SynthAtom& a) {
    const std::string col = std::to_string(a.column);
    switch (a.kind) {
        case K::dateFormat: return "0_date_" + col + "_" + std::string(SynthDate::rawValue(a.target));
        case K::digits: return "1_digits_" + col;
        case K::numberFormat:
            return "1_num_" + col + "_" + (a.format.thousandSeparator ? "true" : "false") + "_" +
                   std::to_string(a.format.zeroPadWidth.value_or(-1)) + "_" + std::to_string(a.format.decimals.value_or(-1)) +
                   (a.format.fromAmount ? "_amount" : "");
        case K::column: return "2_col_" + col + "_" + caseText(a.caseChange);
        case K::joinColumns: {
            std::string list = "[";
            for (std::size_t i = 0; i < a.columns.size(); ++i) {
                if (i > 0) list += ", ";
                list += std::to_string(a.columns[i]);
            }
            return "3_join_" + list + "]_" + a.text + "_" + caseText(a.caseChange);
        }
        case K::split: {
            const std::string occurrence = a.index == 0 ? "0" : a.index == -1 ? "1" : "2_" + std::to_string(a.index);
            return "4_split_" + col + "_" + a.text + "_" + occurrence + "_" + std::to_string(a.firstChars.value_or(0)) +
                   "_" + caseText(a.caseChange);
        }
        case K::substring:
            return "5_sub_" + col + "_" + positionText(a.start) + "_" + positionText(a.end) + "_" + caseText(a.caseChange);
        case K::constant: return "9_const_" + a.text;
    }
    return {};
}

std::string pathKey(const DPPath& path) {
    std::string out;
    for (std::size_t i = 0; i < path.atoms.size(); ++i) {
        if (i > 0) out += "|";
        out += canonicalKey(path.atoms[i]);
    }
    return out;
}

bool ranksBefore(const DPPath& a, const DPPath& b) {
    if (a.copiedLiterals != b.copiedLiterals) return a.copiedLiterals < b.copiedLiterals;
    if (a.atoms.size() != b.atoms.size()) return a.atoms.size() < b.atoms.size();
    if (a.cost != b.cost) return a.cost < b.cost;
    return nfcKey(pathKey(a)) < nfcKey(pathKey(b));
}

bool insertTopK(std::vector<DPPath>& list, DPPath path, std::size_t limit) {
    for (const DPPath& p : list)
        if (p.atoms == path.atoms) return false;
    if (list.size() < limit) {
        list.push_back(std::move(path));
        std::stable_sort(list.begin(), list.end(), ranksBefore);
        return true;
    }
    if (list.empty() || !ranksBefore(path, list.back())) return false;
    list.back() = std::move(path);
    std::stable_sort(list.begin(), list.end(), ranksBefore);
    return true;
}

std::vector<SynthAtom> generateDataAtoms(std::vector<ExampleCache>& caches, std::size_t colCount) {
    std::vector<SynthAtom> atoms;
    if (caches.empty() || colCount == 0) return atoms;
    AtomSink sink(atoms);
    const ExampleCache& first = caches[0];
    const std::string& output = first.output;
    const auto contains = [&](std::string_view t) { return output.find(nfcKey(t)) != std::string::npos; };
    const auto holds = [&](std::string_view t) { return t.empty() || contains(t); };
    const int c = static_cast<int>(std::min(colCount, first.inputs.size()));

    for (int col = 0; col < c && !sink.full(); ++col) {
        const SynthCell& cell = first.inputs[static_cast<std::size_t>(col)];
        for (const auto& option : kCaseOptions)
            if (holds(changed(cell.text, option))) sink.add(SynthAtom::columnAtom(col, option));

        if (col == 0 && c >= 2) {
            std::vector<std::vector<int>> lists;
            if (c == 2) {
                lists = {{0, 1}, {1, 0}};
            } else {
                std::vector<int> all;
                for (int i = 0; i < c; ++i) all.push_back(i);
                lists.push_back(std::move(all));
            }
            static constexpr std::string_view separators[] = {"", " ", "-", "_", ".", "/", "@", ", ", ":", "|"};
            for (const auto& list : lists)
                for (std::string_view sep : separators) {
                    std::string joined;
                    for (std::size_t i = 0; i < list.size(); ++i) {
                        if (i > 0) joined += sep;
                        joined += first.inputs[static_cast<std::size_t>(list[i])].text;
                    }
                    for (const auto& option : kCaseOptions)
                        if (holds(changed(joined, option))) sink.add(SynthAtom::join(list, std::string(sep), option));
                }
        }

        if (cell.date)
            for (SynthDateFormat layout : SynthDate::allCases)
                if (contains(cell.date->format(layout))) sink.add(SynthAtom::date(col, layout));

        if (const std::optional<ParsedNumber>& number = cell.number ? cell.number : cell.amount) {
            const bool fromAmount = !cell.number;
            std::vector<SynthNumberFormat> formats;
            for (int d = 0; d <= 4; ++d)
                for (bool thousands : {false, true}) formats.push_back({thousands, std::nullopt, d, fromAmount});
            if (number->isInteger())
                for (int w = 1; w <= 10; ++w) formats.push_back({false, w, std::nullopt, fromAmount});
            for (const auto& f : formats) {
                const std::string text = number->format(f);
                if (!text.empty() && contains(text)) sink.add(SynthAtom::number(col, f));
            }
        }

        {
            std::string digits;
            for (char ch : cell.text)
                if (ch >= '0' && ch <= '9') digits += ch;
            if (!digits.empty() && digits.size() < cell.text.size() && contains(digits))
                sink.add(SynthAtom::digitsOf(col));
        }

        static constexpr std::string_view delimiters[] = {" ", "-", "_", ".", "/", "@", ",", ":", ";", "|", "\\"};
        for (std::string_view delimiter : delimiters) {
            if (cell.text.find(delimiter) == std::string::npos) continue;
            std::vector<std::string_view> pieces;
            std::size_t from = 0;
            for (std::size_t at = cell.text.find(delimiter); at != std::string::npos; at = cell.text.find(delimiter, from)) {
                pieces.push_back(std::string_view(cell.text).substr(from, at - from));
                from = at + delimiter.size();
            }
            pieces.push_back(std::string_view(cell.text).substr(from));
            const auto v = static_cast<std::int64_t>(pieces.size());
            for (std::int64_t i = 0; i < v; ++i) {
                const std::string_view piece = pieces[static_cast<std::size_t>(i)];
                for (const auto& option : kCaseOptions)
                    if (holds(changed(piece, option))) {
                        sink.add(SynthAtom::splitAtom(col, std::string(delimiter), i, std::nullopt, option));
                        sink.add(SynthAtom::splitAtom(col, std::string(delimiter), i - v, std::nullopt, option));
                    }
                if (piece.empty()) continue;
                const std::string_view head = SynthChars(piece).at(0);
                for (const auto& option : {kCaseOptions[0], kCaseOptions[1], kCaseOptions[2]})
                    if (contains(changed(head, option))) {
                        sink.add(SynthAtom::splitAtom(col, std::string(delimiter), i, 1, option));
                        sink.add(SynthAtom::splitAtom(col, std::string(delimiter), i - v, 1, option));
                    }
            }
        }

        const std::size_t n = cell.chars.size();
        const std::size_t L = std::min(first.outputChars.size(), kMaxSubstring);
        if (L == 0 || sink.full()) continue;
        std::vector<std::vector<SynthPosition>> positions(n + 1);
        for (std::size_t p = 0; p <= n; ++p) {
            positions[p].push_back(SynthPosition::absolute(static_cast<std::int64_t>(p)));
            positions[p].push_back(SynthPosition::fromEnd(static_cast<std::int64_t>(n - p)));
        }
        for (const auto& [kind, ranges] : cell.tokens) {
            const auto m = static_cast<std::int64_t>(ranges.size());
            for (std::int64_t k = 0; k < m; ++k) {
                const SynthRange& r = ranges[static_cast<std::size_t>(k)];
                positions[static_cast<std::size_t>(r.first)].push_back(SynthPosition::tokenStart(kind, k));
                positions[static_cast<std::size_t>(r.first)].push_back(SynthPosition::tokenStart(kind, k - m));
                positions[static_cast<std::size_t>(r.second)].push_back(SynthPosition::tokenEnd(kind, k));
                positions[static_cast<std::size_t>(r.second)].push_back(SynthPosition::tokenEnd(kind, k - m));
            }
        }
        const bool single = caches.size() == 1;
        for (std::size_t r = 0; r < n && !sink.full(); ++r) {
            for (std::size_t s = r + 1; s <= std::min(r + L, n) && !sink.full(); ++s) {
                const std::string_view t = cell.chars.slice(r, s);
                bool any = false;
                for (const auto& option : kCaseOptions) {
                    const std::string text = changed(t, option);
                    if (single && option && text == t) continue;
                    if (!contains(text)) continue;
                    any = true;
                    for (const SynthPosition& a : positions[r]) {
                        sink.add(SynthAtom::substringAtom(col, a, SynthPosition::relativeLength(static_cast<std::int64_t>(s - r)), option));
                        for (const SynthPosition& b : positions[s]) sink.add(SynthAtom::substringAtom(col, a, b, option));
                    }
                }
                if (!any) break;
            }
        }
    }
    return atoms;
}

std::vector<DPPath> search(std::vector<ExampleCache>& caches, std::size_t colCount) {
    if (caches.empty()) return {};
    if (std::all_of(caches.begin(), caches.end(), [](const ExampleCache& c) { return c.output.empty(); }))
        return {DPPath{}};
    Search s(caches);
    s.buildCandidates(generateDataAtoms(caches, colCount));
    std::vector<DPPath> out;
    for (const Path& p : s.run()) out.push_back(s.toDPPath(p));
    if (!out.empty()) return out;
    const std::string& firstOutput = caches[0].output;
    if (std::all_of(caches.begin(), caches.end(), [&](const ExampleCache& c) { return c.output == firstOutput; })) {
        DPPath lone;
        lone.atoms.push_back(SynthAtom::constant(firstOutput));
        lone.cost = SynthScorer::programCost(lone.atoms);
        out.push_back(std::move(lone));
    }
    return out;
}

ExampleSynthResult synthesize(const std::vector<ExamplePair>& examples, const std::vector<std::vector<std::string>>& inputs) {
    if (examples.empty()) throw YeltoError::usage("예시가 1개 이상 필요합니다.");
    const std::size_t c = examples[0].inputs.size();
    if (c == 0 || std::any_of(examples.begin(), examples.end(), [&](const ExamplePair& e) { return e.inputs.size() != c; }))
        throw YeltoError::usage("모든 예시의 입력 열 개수가 같고 1 이상이어야 합니다.");
    for (const auto& row : inputs)
        if (row.size() != c)
            throw YeltoError::usage("적용할 입력의 열 개수(" + std::to_string(row.size()) + ")가 예시(" + std::to_string(c) +
                                    ")와 다릅니다.");
    if (examples.size() > kMaxExamples)
        throw YeltoError::usage("예시는 " + std::to_string(kMaxExamples) + "개 이하여야 합니다.");
    if (inputs.size() > kMaxNewRows)
        throw YeltoError::usage("적용할 입력은 " + std::to_string(kMaxNewRows) + "행 이하여야 합니다.");
    for (const auto& e : examples) {
        for (const auto& cell : e.inputs) checkCharacters(cell);
        checkCharacters(e.output);
    }
    for (const auto& row : inputs)
        for (const auto& cell : row) checkCharacters(cell);

    std::vector<ExampleCache> caches;
    caches.reserve(examples.size());
    for (const auto& e : examples) caches.emplace_back(e);
    const std::vector<DPPath> programs = search(caches, c);
    ExampleSynthResult result;
    if (programs.empty()) {
        result.description = "예시와 일치하는 변환 규칙을 찾지 못했습니다.";
        return result;
    }
    const DPPath& best = programs[0];
    const std::optional<std::size_t> keptNumber = numberKeepingColumn(examples);
    result.outputs.reserve(inputs.size());
    for (const auto& row : inputs) {
        const SynthRow cells = makeSynthRow(row);
        std::optional<std::string> value = Evaluator::eval(best.atoms, cells);
        if (!value) result.failedRows.push_back(result.outputs.size() + 1);
        std::string out = value ? std::move(*value) : std::string();
        if (!result.ambiguous && programs.size() >= 2) {
            const std::string other = Evaluator::eval(programs[1].atoms, cells).value_or("");
            result.ambiguous = !Unicode::nfcEqual(out, other);
        }
        // Examples that keep their number promise it for every row: a rule that turns a new input
        // into another number ("12,345,678원" → "12,345678") is a guess, however it ranks.
        if (!result.ambiguous && value && keptNumber) {
            const auto in = numberIn(row[*keptNumber]);
            const auto got = numberIn(out);
            result.ambiguous = in && (!got || got->negative != in->negative || !(got->value == in->value));
        }
        result.outputs.push_back(std::move(out));
    }
    const bool multiColumn = c != 1;
    SynthProgram program;
    program.atoms = best.atoms;
    program.cost = best.cost;
    program.description = SynthCodeGen::describe(best.atoms, multiColumn);
    program.excelFormula = SynthCodeGen::excelFormula(best.atoms);
    program.pythonLambda = SynthCodeGen::pythonLambda(best.atoms, multiColumn);
    result.description = program.description;
    result.excelFormula = program.excelFormula;
    result.pythonLambda = program.pythonLambda;
    result.program = std::move(program);
    return result;
}

ExampleSynthResult synthesize(const std::vector<std::pair<std::string, std::string>>& examples,
                              const std::vector<std::string>& inputs) {
    std::vector<ExamplePair> pairs;
    for (const auto& [in, out] : examples) pairs.push_back(ExamplePair::single(in, out));
    std::vector<std::vector<std::string>> rows;
    for (const auto& in : inputs) rows.push_back({in});
    return synthesize(pairs, rows);
}

std::optional<std::string> apply(const SynthProgram& program, const std::vector<std::string>& row) {
    return Evaluator::eval(program.atoms, row);
}

std::string render(const ExampleSynthResult& result, const std::vector<std::vector<std::string>>& inputs) {
    std::string out = "규칙: " + result.description;
    if (result.excelFormula) out += "\nExcel: " + *result.excelFormula;
    if (result.pythonLambda) out += "\nPython: " + *result.pythonLambda;
    if (result.ambiguous) out += "\n주의: 상위 후보 규칙들이 새 입력에서 서로 다른 결과를 냅니다 (예시를 추가하면 정확해집니다).";
    if (!result.failedRows.empty()) {
        // The first positions are named; a long list is cut.
        constexpr std::size_t kNamed = 20;
        out += "\n주의: 규칙을 적용할 수 없는 입력 " + std::to_string(result.failedRows.size()) + "개는 빈 결과입니다 (";
        for (std::size_t i = 0; i < result.failedRows.size() && i < kNamed; ++i) {
            if (i > 0) out += ", ";
            out += std::to_string(result.failedRows[i]);
        }
        out += result.failedRows.size() > kNamed ? ", …번째)." : "번째).";
    }
    if (!result.outputs.empty()) {
        out += "\n--- 변환 결과 ---";
        for (std::size_t i = 0; i < result.outputs.size(); ++i) {
            out += "\n";
            if (i < inputs.size()) {
                for (std::size_t j = 0; j < inputs[i].size(); ++j) {
                    if (j > 0) out += " | ";
                    out += inputs[i][j];
                }
                out += " → ";
            }
            out += result.outputs[i];
        }
    }
    return out;
}

}  // namespace ExampleSynth

}  // namespace yelto
