#include "documents/korean_style.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/strings.h"
#include "documents/korean_style_tables.h"
#include "text/bounded_text.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::KoreanStyle {

namespace {

constexpr std::string_view kProtectedPattern = R"(`[^`]*`|https?://\S+|\[[^\]]*\]\([^)]*\))";
constexpr std::string_view kListMarkerPattern = R"(^(?:[-*+]|\d+\.)\s+)";
constexpr std::string_view kMeasurePattern = R"(`[^`]*`|https?://\S+)";
constexpr std::string_view kClausePattern = R"([가-힣](?:고|며|지만|는데|으나|어서|아서|므로|면서)[,\s])";
constexpr std::string_view kPlainEndingPattern = R"((?:[는ㄴ]다|었다|았다|였다|겠다|이다|한다|된다|있다|없다|했다|자|라)$)";
constexpr std::string_view kRepeatPattern = R"((?<![가-힣A-Za-z])([가-힣A-Za-z]{1,10})\s+\1(?![가-힣A-Za-z]))";

struct SpacingRule {
    std::string_view literal;
    Regex pattern;
    std::string_view replacement;
    std::string_view message;
};

struct PhrasingRule {
    std::string_view kind;
    std::string_view literal;
    Regex pattern;
    std::optional<std::string> suggestion;
    std::string_view message;
};

struct PassiveRule {
    std::string_view literal;
    Regex pattern;
};

// A table pattern with its syllable classes spelled out: "{ㄹ}" the 399 syllables whose final
// consonant is ㄹ (the -ㄹ forms of verbs: 할, 바꿀, 드릴 …), "{받침}" every syllable with a final
// consonant and "{모음}" every syllable without one (the two forms 이에요 and 예요 follow).
std::string withClasses(std::string_view pattern) {
    // The 399 syllables with one final consonant (index 1 to 27), as a list.
    const auto withFinal = [](char32_t index) {
        std::string out = "[";
        for (char32_t cp = 0xAC00 + index; cp <= 0xD7A3; cp += 28) Unicode::appendUTF8(out, cp);
        return out + "]";
    };
    std::string open;
    for (char32_t cp = 0xAC00; cp <= 0xD7A3; cp += 28) Unicode::appendUTF8(open, cp);
    static const std::array<std::pair<std::string_view, std::string>, 3> kClasses = {{
        {"{ㄹ}", withFinal(8)},
        {"{받침}", "[가-힣--[" + open + "]]"},
        {"{모음}", "[" + open + "]"},
    }};
    std::string out;
    for (std::size_t at = 0;;) {
        std::size_t hit = std::string_view::npos;
        const std::pair<std::string_view, std::string>* which = nullptr;
        for (const auto& c : kClasses)
            if (const std::size_t h = pattern.find(c.first, at); h < hit) {
                hit = h;
                which = &c;
            }
        out += pattern.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at);
        if (!which) return out;
        out += which->second;
        at = hit + which->first.size();
    }
}

// Every fixed pattern, compiled once.
struct Compiled {
    Regex protectedSpans{kProtectedPattern};
    Regex listMarker{kListMarkerPattern};
    Regex measure{kMeasurePattern};
    Regex clause{kClausePattern};
    Regex plainEnding{kPlainEndingPattern};
    Regex repeat{kRepeatPattern};
    std::vector<SpacingRule> spellingPatterns;
    std::vector<SpacingRule> spacing;
    std::vector<PhrasingRule> phrasing;
    std::vector<PassiveRule> passive;

    Compiled() {
        for (const auto& row : KoreanStyleTables::spellingPatterns())
            spellingPatterns.push_back({row[0], Regex(withClasses(row[1])), row[2], row[3]});
        for (const auto& row : KoreanStyleTables::spacing())
            spacing.push_back({row[0], Regex(withClasses(row[1])), row[2], row[3]});
        for (const auto& row : KoreanStyleTables::phrasing()) {
            std::optional<std::string> suggestion;
            if (!row[3].empty()) suggestion = std::string(row[3]);
            phrasing.push_back({row[0], row[1], Regex(row[2]), std::move(suggestion), row[4]});
        }
        for (const auto& row : KoreanStyleTables::passivePatterns()) passive.push_back({row[0], Regex(row[1])});
    }
};

const Compiled& compiled() {
    static const Compiled kCompiled;
    return kCompiled;
}

bool contains(std::string_view text, std::string_view literal) { return text.find(literal) != std::string_view::npos; }

bool overlaps(StyleSpan a, StyleSpan b) {
    return a.start < a.end && b.start < b.end && a.start < b.end && b.start < a.end;
}

// The cluster boundaries of a text, for dropping matches that split a character.
class Boundaries {
public:
    explicit Boundaries(std::string_view text) : ascii_(Unicode::isASCII(text)) {
        if (!ascii_) offsets_ = Unicode::graphemeBoundaries(text);
    }
    bool at(std::size_t offset) const {
        return ascii_ || std::binary_search(offsets_.begin(), offsets_.end(), offset);
    }
    const std::vector<std::size_t>& offsets() const { return offsets_; }

private:
    bool ascii_;
    std::vector<std::size_t> offsets_;
};

// The matches of a pattern as byte spans on cluster boundaries, with their groups.
struct SpanMatch {
    StyleSpan span;
    std::vector<std::optional<StyleSpan>> groups;
};

std::vector<SpanMatch> spanMatches(const Regex& pattern, std::string_view text, const Boundaries& bounds) {
    const RegexSubject subject(text);
    RegexFindOptions options;
    options.utf8Ranges = true;
    std::vector<SpanMatch> out;
    for (const RegexMatch& m : pattern.findAll(subject, options).matches) {
        const RegexRange r = *m.utf8Range;
        if (!bounds.at(r.start) || !bounds.at(r.end)) continue;
        SpanMatch match{{r.start, r.end}, {}};
        for (const auto& g : m.utf8Groups) {
            if (g) match.groups.push_back(StyleSpan{g->start, g->end});
            else match.groups.push_back(std::nullopt);
        }
        out.push_back(std::move(match));
    }
    return out;
}

// "$1", "$2" … of a replacement template filled from a match's groups.
std::string expand(std::string_view templ, const SpanMatch& match, std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '$' && i + 1 < templ.size() && templ[i + 1] >= '1' && templ[i + 1] <= '9') {
            const std::size_t g = static_cast<std::size_t>(templ[i + 1] - '1');
            if (g < match.groups.size() && match.groups[g])
                out += text.substr(match.groups[g]->start, match.groups[g]->end - match.groups[g]->start);
            ++i;
        } else {
            out += templ[i];
        }
    }
    return out;
}

// The spelling rows' exceptions: where a wrong form is part of another word.
struct SpellingGuard {
    std::string_view wrong;
    bool afterAnySyllable = false;
    std::vector<std::string> before;   // NFC syllables
    std::vector<std::string> phrases;  // NFC
};

std::vector<std::string> splitBars(std::string_view field) {
    std::vector<std::string> out;
    if (field == "-") return out;
    for (std::size_t at = 0; at <= field.size();) {
        const std::size_t bar = std::min(field.find('|', at), field.size());
        out.push_back(Unicode::nfc(field.substr(at, bar - at)));
        at = bar + 1;
    }
    return out;
}

const std::vector<SpellingGuard>& spellingGuards() {
    static const std::vector<SpellingGuard> kGuards = [] {
        std::vector<SpellingGuard> out;
        for (const auto& row : KoreanStyleTables::spellingGuards()) {
            SpellingGuard guard{row[0], row[1] == "*", {}, splitBars(row[2])};
            if (!guard.afterAnySyllable) {
                for (std::string_view syllable : Unicode::graphemes(row[1] == "-" ? "" : row[1]))
                    guard.before.push_back(Unicode::nfc(syllable));
            }
            out.push_back(std::move(guard));
        }
        return out;
    }();
    return kGuards;
}

// One line as the rules change it, with its protected spans and cluster boundaries kept until the
// text changes. A rule finds all its occurrences first and then changes them in one pass, so a
// long line with many fixes costs one rebuild per rule, not one per fix.
class Line {
public:
    explicit Line(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

    const Boundaries& boundaries() {
        if (!bounds_) bounds_ = std::make_unique<Boundaries>(text_);
        return *bounds_;
    }

    bool isProtected(StyleSpan span) {
        if (!spans_) {
            spans_.emplace();
            if (contains(text_, "`") || contains(text_, "http") || contains(text_, "]("))
                for (const SpanMatch& m : spanMatches(compiled().protectedSpans, text_, boundaries()))
                    spans_->push_back(m.span);
        }
        // The spans come in text order without overlapping, so their ends ascend too.
        const auto it = std::upper_bound(spans_->begin(), spans_->end(), span.start,
                                         [](std::size_t offset, StyleSpan p) { return offset < p.end; });
        return it != spans_->end() && overlaps(*it, span);
    }

    // Each span (in text order, none overlapping) replaced by its text.
    void replaceAll(const std::vector<std::pair<StyleSpan, std::string>>& changes) {
        if (changes.empty()) return;
        std::string out;
        out.reserve(text_.size() + changes.size() * 4);
        std::size_t last = 0;
        for (const auto& [span, with] : changes) {
            out.append(text_, last, span.start - last);
            out += with;
            last = span.end;
        }
        out.append(text_, last, std::string::npos);
        text_ = std::move(out);
        spans_.reset();
        bounds_.reset();
        nfc_.reset();
    }

    // Whether the occurrence of a wrong form at `span` is part of another word by its guard.
    bool partOfAnotherWord(std::string_view wrong, StyleSpan span) {
        const auto& guards = spellingGuards();
        const auto guard = std::find_if(guards.begin(), guards.end(),
                                        [&](const SpellingGuard& g) { return g.wrong == wrong; });
        if (guard == guards.end()) return false;
        if (span.start > 0) {
            const std::vector<std::size_t>& offsets = boundaries().offsets();
            const auto at = std::lower_bound(offsets.begin(), offsets.end(), span.start);
            if (at != offsets.begin()) {
                const std::size_t from = *std::prev(at);
                const std::string before =
                    Unicode::nfc(std::string_view(text_).substr(from, span.start - from));
                const std::vector<char32_t> points = Unicode::codePoints(before);
                if (guard->afterAnySyllable && points.size() == 1 && Unicode::isHangulSyllable(points[0]))
                    return true;
                if (std::find(guard->before.begin(), guard->before.end(), before) != guard->before.end())
                    return true;
            }
        }
        if (guard->phrases.empty()) return false;
        // Enough of the text to hold the longest phrase, even decomposed (up to three jamo a syllable).
        std::size_t longest = 0;
        for (const std::string& phrase : guard->phrases) longest = std::max(longest, phrase.size());
        const std::string ahead =
            Unicode::nfc(BoundedText::prefix(std::string_view(text_).substr(span.start), 3 * longest));
        return std::any_of(guard->phrases.begin(), guard->phrases.end(),
                           [&](const std::string& phrase) { return ahead.starts_with(phrase); });
    }

    // The runs of whole clusters whose NFC form is `needle` (NFC), leftmost first, each search
    // going on after the run before.
    std::vector<StyleSpan> findAll(std::string_view needle) {
        std::vector<StyleSpan> out;
        if (needle.empty()) return out;
        if (!nfc_) nfc_ = Unicode::isNFC(text_);
        if (*nfc_) {
            for (std::size_t pos = text_.find(needle); pos != std::string::npos;) {
                if (boundaries().at(pos) && boundaries().at(pos + needle.size())) {
                    out.push_back({pos, pos + needle.size()});
                    pos = text_.find(needle, pos + needle.size());
                } else {
                    pos = text_.find(needle, pos + 1);
                }
            }
            return out;
        }
        const std::vector<std::size_t>& offsets = boundaries().offsets();
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            for (std::size_t j = i + 1; j < offsets.size(); ++j) {
                const std::string piece = Unicode::nfc(std::string_view(text_).substr(offsets[i], offsets[j] - offsets[i]));
                if (piece == needle) {
                    out.push_back({offsets[i], offsets[j]});
                    i = j - 1;
                    break;
                }
                if (!needle.starts_with(piece)) break;
            }
        }
        return out;
    }

private:
    std::string text_;
    std::optional<std::vector<StyleSpan>> spans_;
    std::unique_ptr<Boundaries> bounds_;
    std::optional<bool> nfc_;
};

struct GlossaryEntry {
    std::string term;
    std::string nfcTerm;
    std::string preferred;
    std::optional<Regex> pattern;
};

// Terms in ascending text order; an empty term is skipped.
std::vector<GlossaryEntry> prepareGlossary(const StyleOptions& options) {
    std::vector<GlossaryEntry> out;
    for (const auto& [term, preferred] : options.glossary) {
        if (term.empty()) continue;
        GlossaryEntry entry{term, Unicode::nfc(term), preferred, std::nullopt};
        try {
            entry.pattern.emplace(regexEscaped(term));
        } catch (const YeltoError&) {
            continue;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::string runLinePass(std::string text, std::int64_t n, const StyleOptions& options,
                        const std::vector<GlossaryEntry>& glossary, std::vector<StyleIssue>& issues) {
    const bool fix = options.autofix;
    Line line(std::move(text));

    std::vector<std::pair<StyleSpan, std::string>> changes;
    for (const auto& row : KoreanStyleTables::spelling()) {
        const std::string_view wrong = row[0];
        const std::string_view right = row[1];
        changes.clear();
        for (const StyleSpan occurrence : line.findAll(wrong)) {
            if (line.isProtected(occurrence) || line.partOfAnotherWord(wrong, occurrence)) continue;
            issues.push_back({"spelling", n, std::string(wrong), std::string(right), std::string(row[2]), fix});
            if (fix) changes.emplace_back(occurrence, std::string(right));
        }
        line.replaceAll(changes);
    }

    const auto patternPass = [&](const std::vector<SpacingRule>& rules, std::string_view kind) {
        for (const SpacingRule& rule : rules) {
            if (!contains(line.text(), rule.literal)) continue;
            const std::vector<SpanMatch> matches = spanMatches(rule.pattern, line.text(), line.boundaries());
            changes.clear();
            // Reported from the last match back, as the fixes were once applied.
            for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
                if (line.isProtected(it->span)) continue;
                const std::string matched = line.text().substr(it->span.start, it->span.end - it->span.start);
                std::string expansion = expand(rule.replacement, *it, line.text());
                if (expansion == matched) continue;
                issues.push_back({std::string(kind), n, matched, expansion, std::string(rule.message), fix});
                if (fix) changes.emplace_back(it->span, std::move(expansion));
            }
            std::reverse(changes.begin(), changes.end());
            line.replaceAll(changes);
        }
    };
    patternPass(compiled().spellingPatterns, "spelling");
    patternPass(compiled().spacing, "spacing");

    for (const PhrasingRule& rule : compiled().phrasing) {
        if (!contains(line.text(), rule.literal)) continue;
        for (const SpanMatch& m : spanMatches(rule.pattern, line.text(), line.boundaries())) {
            if (line.isProtected(m.span)) continue;
            issues.push_back({std::string(rule.kind), n, line.text().substr(m.span.start, m.span.end - m.span.start),
                              rule.suggestion, std::string(rule.message), false});
        }
    }

    for (const GlossaryEntry& entry : glossary) {
        if (contains(line.text(), entry.term)) {
            for (const SpanMatch& m : spanMatches(*entry.pattern, line.text(), line.boundaries())) {
                if (line.isProtected(m.span)) continue;
                issues.push_back({"term", n, entry.term, entry.preferred, "용어 통일: '" + entry.preferred + "'", fix});
            }
        }
        if (!fix) continue;
        // Every occurrence, protected or not, is replaced.
        changes.clear();
        for (const StyleSpan occurrence : line.findAll(entry.nfcTerm)) changes.emplace_back(occurrence, entry.preferred);
        line.replaceAll(changes);
    }
    return line.take();
}

std::string trimmed(std::string_view text) { return std::string(Unicode::trimSpaces(text)); }

std::string withoutMatches(const Regex& pattern, std::string_view text) {
    const RegexSubject subject(text);
    RegexFindOptions options;
    options.utf8Ranges = true;
    options.groups = false;
    std::string out;
    std::size_t last = 0;
    for (const RegexMatch& m : pattern.findAll(subject, options).matches) {
        out.append(text.substr(last, m.utf8Range->start - last));
        last = m.utf8Range->end;
    }
    out.append(text.substr(last));
    return out;
}

std::size_t countMatches(const Regex& pattern, std::string_view text) {
    RegexFindOptions options;
    options.groups = false;
    return pattern.findAll(text, options).matches.size();
}

std::string sentenceHead(std::string_view sentence) {
    return std::string(Unicode::graphemePrefix(sentence, 30)) + "…";
}

std::string_view sentenceTail(std::string_view sentence, std::size_t n) {
    const std::vector<std::size_t> offsets = Unicode::graphemeBoundaries(sentence);
    const std::size_t clusters = offsets.size() - 1;
    if (clusters <= n) return sentence;
    return sentence.substr(offsets[clusters - n]);
}

// Spelling, spacing and glossary findings correct the text; the other kinds are style notes.
bool isCorrection(const StyleIssue& issue) {
    return issue.kind == "spelling" || issue.kind == "spacing" || issue.kind == "term";
}

std::string_view kindLabel(std::string_view kind) {
    for (const auto& row : KoreanStyleTables::kindLabels())
        if (row[0] == kind) return row[1];
    return kind;
}

}  // namespace

std::vector<StyleSpan> ranges(std::string_view pattern, std::string_view text) {
    std::optional<Regex> compiledPattern;
    try {
        compiledPattern.emplace(pattern);
    } catch (const YeltoError&) {
        return {};
    }
    std::vector<StyleSpan> out;
    for (const SpanMatch& m : spanMatches(*compiledPattern, text, Boundaries(text))) out.push_back(m.span);
    return out;
}

std::string linePass(std::string line, std::int64_t number, const StyleOptions& options,
                     std::vector<StyleIssue>& issues) {
    return runLinePass(std::move(line), number, options, prepareGlossary(options), issues);
}

StyleReport check(std::string_view text, const StyleOptions& options) {
    const std::vector<GlossaryEntry> glossary = prepareGlossary(options);
    std::vector<StyleIssue> issues;
    std::string joined;
    joined.reserve(text.size() + text.size() / 16);
    bool inCode = false;
    std::int64_t n = 0;
    for (const std::string_view line : Strings::lines(text)) {
        ++n;
        if (n > 1) joined += '\n';
        if (Unicode::trimSpaces(line).starts_with("```")) {
            inCode = !inCode;
            joined += line;
        } else if (inCode) {
            joined += line;
        } else {
            joined += runLinePass(std::string(line), n, options, glossary, issues);
        }
    }
    for (std::vector<StyleIssue> found : {sentenceIssues(joined, options), mixedPoliteness(joined), repeatedWords(joined)})
        std::move(found.begin(), found.end(), std::back_inserter(issues));
    std::stable_sort(issues.begin(), issues.end(), [](const StyleIssue& a, const StyleIssue& b) {
        if (a.line != b.line) return a.line < b.line;
        return a.kind < b.kind;
    });
    return {options.autofix ? std::move(joined) : std::string(text), std::move(issues)};
}

std::vector<StyleSentence> sentences(std::string_view text) {
    std::vector<StyleSentence> out;
    bool inCode = false;
    std::int64_t n = 0;
    for (std::string_view line : Strings::lines(text)) {
        ++n;
        // A CRLF text's lines end in CR, which belongs to no sentence.
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view trimmedLine = Unicode::trimSpaces(line);
        if (trimmedLine.starts_with("```")) {
            inCode = !inCode;
            continue;
        }
        if (inCode || trimmedLine.empty() || trimmedLine.starts_with("|") || trimmedLine.starts_with("#")) continue;
        std::string rest(trimmedLine);
        const char first = rest[0];
        if (first == '-' || first == '*' || first == '+' || (first >= '0' && first <= '9'))
            if (const auto m = compiled().listMarker.findFirst(RegexSubject(rest), 0, true).match)
                rest.erase(m->utf8Range->start, m->utf8Range->end - m->utf8Range->start);
        std::string buffer;
        for (const std::string_view cluster : Unicode::graphemes(rest)) {
            buffer += cluster;
            if (cluster == "." || cluster == "?" || cluster == "!") {
                out.push_back({n, trimmed(buffer)});
                buffer.clear();
            }
        }
        std::string last = trimmed(buffer);
        if (!last.empty()) out.push_back({n, std::move(last)});
    }
    return out;
}

std::vector<StyleIssue> sentenceIssues(std::string_view text, const StyleOptions& options) {
    const Compiled& c = compiled();
    std::vector<StyleIssue> out;
    for (const StyleSentence& s : sentences(text)) {
        const bool hasMeasured = contains(s.text, "`") || contains(s.text, "http");
        const std::string measured = hasMeasured ? withoutMatches(c.measure, s.text) : s.text;
        const auto chars = static_cast<std::int64_t>(Unicode::graphemeCount(measured));
        if (chars > options.maxSentenceChars)
            out.push_back({"long_sentence", s.line, sentenceHead(s.text), std::nullopt,
                           "문장이 " + std::to_string(chars) + "자입니다. " + std::to_string(options.maxSentenceChars) +
                               "자 안으로 나누세요.",
                           false});
        const auto clauses = static_cast<std::int64_t>(countMatches(c.clause, measured)) + 1;
        if (clauses > options.maxClauses)
            out.push_back({"long_sentence", s.line, sentenceHead(s.text), std::nullopt,
                           "한 문장에 내용이 " + std::to_string(clauses) + "개입니다. 한 문장에 하나만 쓰세요.", false});
        if (!options.preferActive) continue;
        for (const PassiveRule& rule : c.passive) {
            if (!contains(measured, rule.literal)) continue;
            const Boundaries bounds(measured);
            for (const SpanMatch& m : spanMatches(rule.pattern, measured, bounds)) {
                const std::string_view matched = std::string_view(measured).substr(m.span.start, m.span.end - m.span.start);
                const auto allowed = KoreanStyleTables::passiveAllow();
                if (std::any_of(allowed.begin(), allowed.end(), [&](const auto& row) { return matched.ends_with(row[0]); }))
                    continue;
                out.push_back({"passive", s.line, std::string(matched), std::nullopt,
                               "수동 표현. 행위자를 주어로 능동태로 쓰세요.", false});
            }
        }
    }
    return out;
}

std::vector<StyleIssue> mixedPoliteness(std::string_view text) {
    static const std::string kStyles[] = {"합니다체", "해요체", "해라체"};
    struct Styled {
        std::int64_t line;
        std::string text;
        int style;
    };
    std::vector<Styled> styled;
    for (const StyleSentence& s : sentences(text)) {
        std::string_view t = s.text;
        const auto mark = [](char c) { return c == '.' || c == '?' || c == '!' || c == ' '; };
        while (!t.empty() && mark(t.front())) t.remove_prefix(1);
        while (!t.empty() && mark(t.back())) t.remove_suffix(1);
        int style = -1;
        if (t.ends_with("니다") || t.ends_with("니까") || t.ends_with("십시오") || t.ends_with("습니까")) style = 0;
        else if (t.ends_with("요")) style = 1;
        else if ((t.ends_with("다") || t.ends_with("자") || t.ends_with("라")) &&
                 compiled().plainEnding.contains(t).value_or(false))
            style = 2;
        if (style >= 0) styled.push_back({s.line, s.text, style});
    }
    int counts[3] = {0, 0, 0};
    int firstSeen[3] = {-1, -1, -1};
    for (std::size_t i = 0; i < styled.size(); ++i) {
        ++counts[styled[i].style];
        if (firstSeen[styled[i].style] < 0) firstSeen[styled[i].style] = static_cast<int>(i);
    }
    if ((counts[0] > 0) + (counts[1] > 0) + (counts[2] > 0) < 2) return {};
    // The most sentences wins; a tie goes to the style met first.
    int body = -1;
    for (int s = 0; s < 3; ++s) {
        if (counts[s] == 0) continue;
        if (body < 0 || counts[s] > counts[body] || (counts[s] == counts[body] && firstSeen[s] < firstSeen[body]))
            body = s;
    }
    std::vector<StyleIssue> out;
    for (const Styled& s : styled) {
        if (s.style == body) continue;
        out.push_back({"mixed_politeness", s.line, std::string(sentenceTail(s.text, 12)), std::nullopt,
                       "문체가 섞임: 본문은 " + kStyles[body] + ", 이 문장은 " + kStyles[s.style], false});
    }
    return out;
}

std::vector<StyleIssue> repeatedWords(std::string_view text) {
    std::vector<StyleIssue> out;
    std::int64_t n = 0;
    for (const std::string_view line : Strings::lines(text)) {
        ++n;
        if (line.find_first_of(" \t\v\f\r") == std::string_view::npos && Unicode::isASCII(line)) continue;
        const Boundaries bounds(line);
        for (const SpanMatch& m : spanMatches(compiled().repeat, line, bounds))
            out.push_back({"repeat", n, std::string(line.substr(m.span.start, m.span.end - m.span.start)), std::nullopt,
                           "같은 낱말 반복", false});
    }
    return out;
}

std::string render(const StyleReport& report, bool showText, std::size_t limit) {
    const auto fixedCount = std::count_if(report.issues.begin(), report.issues.end(), [](const StyleIssue& i) { return i.fixed; });
    std::string out = "지적 " + std::to_string(report.issues.size()) + "건 (자동 수정 " + std::to_string(fixedCount) + "건)";
    // Corrections always have room within the limit and a style kind past kStyleNotesPerKind is
    // counted, not listed, so a few corrections are never drowned by thousands of style notes.
    std::vector<const StyleIssue*> shown;
    std::vector<std::pair<std::string_view, std::size_t>> summarised;  // kind, notes left out
    const auto leaveOut = [&](std::string_view kind) {
        for (auto& [k, n] : summarised)
            if (k == kind) return void(++n);
        summarised.emplace_back(kind, 1);
    };
    std::map<std::string_view, std::size_t> perKind;
    std::size_t corrections = 0;
    for (const StyleIssue& issue : report.issues) {
        if (isCorrection(issue)) {
            ++corrections;
            shown.push_back(&issue);
        } else if (++perKind[issue.kind] <= kStyleNotesPerKind) {
            shown.push_back(&issue);
        } else {
            leaveOut(issue.kind);
        }
    }
    std::size_t styleRoom = limit > corrections ? limit - corrections : 0;
    std::size_t cut = 0;
    std::size_t listed = 0;
    for (const StyleIssue* issue : shown) {
        if (listed >= limit || (!isCorrection(*issue) && styleRoom == 0)) {
            ++cut;
            continue;
        }
        if (!isCorrection(*issue)) --styleRoom;
        ++listed;
        out += "\n" + std::to_string(issue->line) + "줄 [" + std::string(kindLabel(issue->kind)) + "] " + issue->original;
        if (issue->suggestion) out += " → " + *issue->suggestion;
        out += ": " + issue->message;
    }
    for (const auto& [kind, n] : summarised)
        out += "\n… [" + std::string(kindLabel(kind)) + "] 외 " + std::to_string(n) + "건";
    if (cut > 0) out += "\n… 외 " + std::to_string(cut) + "건";
    if (showText && fixedCount > 0) out += "\n--- 고친 글 ---\n" + report.text;
    return out;
}

JSONValue toJSON(const StyleReport& report) {
    JSONValue::Array issues;
    issues.reserve(report.issues.size());
    for (const StyleIssue& i : report.issues) {
        JSONValue item = JSONValue::object({{"kind", i.kind},
                                            {"line", JSONValue(static_cast<long long>(i.line))},
                                            {"original", i.original},
                                            {"message", i.message},
                                            {"fixed", i.fixed}});
        if (i.suggestion) item["suggestion"] = *i.suggestion;
        issues.push_back(std::move(item));
    }
    return JSONValue::object({{"text", report.text}, {"issues", JSONValue(std::move(issues))}});
}

}  // namespace yelto::KoreanStyle
