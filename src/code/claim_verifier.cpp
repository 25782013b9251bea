#include "code/claim_verifier.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <set>
#include <utility>

#include "code/claim_corpus.h"
#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "manifest/tool_manifest.h"
#include "privacy/secret_scanner.h"
#include "text/qualified_names.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace fs = std::filesystem;
using Extraction::Candidate;

JSONValue VerifyReport::json() const {
    const auto claims = [](const std::vector<Claim>& list) {
        JSONValue out = JSONValue::array();
        for (const Claim& claim : list) out.push(claim.json());
        return out;
    };
    JSONValue out = JSONValue::object();
    out["checked"] = checked;
    out["wrong"] = claims(wrong);
    out["unverifiable"] = claims(unverifiable);
    out["ok_count"] = okCount;
    return out;
}

namespace {

constexpr std::size_t kHintCharacters = 240;

std::size_t characters(std::string_view text) {
    return Unicode::isASCII(text) ? text.size() : Unicode::graphemeCount(text);
}

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80 && !((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_'))
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::optional<double> decimal(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Relative to the working directory, as the entry was written.
fs::path absolutePath(const std::string& entry) {
    std::error_code ec;
    fs::path out = fs::absolute(entry, ec);
    return ec ? fs::path(entry) : out;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// One corpus text as the searches see it; lines, their words and the normalised form are made
// only when a search asks.
class CorpusText {
public:
    CorpusText(std::string_view text, std::string_view label) : text_(text), label_(label) {}

    std::string_view text() const { return text_; }
    std::string_view label() const { return label_; }
    const std::vector<std::string_view>& lines() {
        if (!lines_) lines_ = ClaimLines::split(text_);
        return *lines_;
    }
    const std::vector<std::string>& words(std::size_t line) {
        if (!words_) words_.emplace(lines().size());
        if (!wordsDone_.size()) wordsDone_.assign(lines().size(), false);
        if (!wordsDone_[line]) {
            (*words_)[line] = Extraction::words(lines()[line]);
            wordsDone_[line] = true;
        }
        return (*words_)[line];
    }
    const std::string& normalized() {
        if (!normalized_) normalized_ = Extraction::normalized(text_);
        return *normalized_;
    }

private:
    std::string_view text_;
    std::string_view label_;
    std::optional<std::vector<std::string_view>> lines_;
    std::optional<std::vector<std::vector<std::string>>> words_;
    std::vector<bool> wordsDone_;
    std::optional<std::string> normalized_;
};

// The running check of one candidate that is not a file reference.
struct Search {
    Candidate item;
    std::optional<Regex> pattern;
    std::set<std::string> tokens;
    bool found = false;
    bool hasLabel = false;
    double score = -1.0;
    std::optional<QualifiedNames::Name> qualified;
    bool memberSeen = false;
    std::optional<Regex> assignmentPattern;
    std::set<std::string> values;
    bool nearbyNumber = false;
    std::optional<std::string> hint;
    // A quotation's hint is the whole source line until the verdict masks and cuts it.
    bool hintIsSourceLine = false;

    explicit Search(Candidate candidate) : item(std::move(candidate)) {
        if (const auto* symbol = std::get_if<Extraction::SymbolEvidence>(&item.evidence)) {
            // An owned name is resolved through its owner; the plain word tells whether the
            // member exists anywhere at all.
            pattern.emplace("\\b" + escaped(symbol->name) + "\\b");
            if (symbol->owner) qualified = QualifiedNames::Name{{}, symbol->owner, symbol->name};
        } else if (const auto* quote = std::get_if<Extraction::QuoteEvidence>(&item.evidence)) {
            for (std::string& word : Extraction::words(quote->text)) tokens.insert(std::move(word));
        } else if (const auto* number = std::get_if<Extraction::NumberEvidence>(&item.evidence)) {
            pattern.emplace("(?<!\\d)(?<!\\d\\.)" + escaped(number->value) + "(?!\\d|\\.\\d)");
            if (number->name)
                // Declarations with their modifiers and types (C++, Java, Go, Rust), Go's ":=",
                // and a C macro all assign a constant.
                assignmentPattern.emplace(
                    "(?m)(?:(?:^|[;{(])\\h*(?:(?:let|var|const|static|constexpr|inline|final|public|private|"
                    "protected|export|readonly|val|pub|mut)\\h+|[A-Za-z_][\\w:<>,]*[*&]?\\h+)*(?:self\\.)?|"
                    "\\bdef\\h+\\w+\\s*\\([^)]*?\\b)" +
                    *number->name +
                    "(?:\\h*(?::[^=\\r\\n]+)?:?=|\\h*\\{)\\h*([+-]?\\d[\\d_]*(?:\\.\\d[\\d_]*)?)[uUlLfF]*"
                    "(?=\\h*(?:$|[,);#}]|//))|^\\h*#\\h*define\\h+" +
                    *number->name + "\\h+\\(?([+-]?\\d[\\d_]*(?:\\.\\d[\\d_]*)?)[uUlLfF]*\\)?(?=\\h*(?:$|//|/\\*))");
        }
    }

    bool isQuote() const { return std::holds_alternative<Extraction::QuoteEvidence>(item.evidence); }
    bool isNumber() const { return std::holds_alternative<Extraction::NumberEvidence>(item.evidence); }
    bool isNameWithoutOwner() const {
        const auto* symbol = std::get_if<Extraction::SymbolEvidence>(&item.evidence);
        return symbol && !symbol->owner;
    }

    void inspect(CorpusText& text) {
        if (const auto* symbol = std::get_if<Extraction::SymbolEvidence>(&item.evidence)) {
            inspectSymbol(*symbol, text);
        } else if (const auto* quote = std::get_if<Extraction::QuoteEvidence>(&item.evidence)) {
            inspectQuote(*quote, text);
        } else if (const auto* number = std::get_if<Extraction::NumberEvidence>(&item.evidence)) {
            inspectNumber(*number, text);
        }
    }

    void inspectSymbol(const Extraction::SymbolEvidence& symbol, CorpusText& text) {
        // Every pattern needs the name itself, so a text without it is passed over unconverted.
        if (!contains(text.text(), symbol.name)) return;
        if (!qualified) {
            found = pattern->contains(text.text()).value_or(false);
            return;
        }
        if (QualifiedNames::definedIn(*qualified, {}, text.text())) {
            found = true;
            return;
        }
        if (memberSeen) return;
        const RegexSubject subject(text.text());
        const RegexFirst match = pattern->findFirst(subject, 0, true);
        if (!match.match) return;
        memberSeen = true;
        const std::string_view before = text.text().substr(0, match.match->utf8Range->start);
        hint = std::string(text.label()) + ":" + std::to_string(ClaimLines::split(before).size());
        hintIsSourceLine = false;
    }

    void inspectQuote(const Extraction::QuoteEvidence& quote, CorpusText& text) {
        if (contains(text.normalized(), quote.text)) {
            found = true;
            return;
        }
        if (quote.code && tokens.empty()) return;
        const std::vector<std::string_view>& lines = text.lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].empty()) continue;
            const std::vector<std::string>& lineWords = text.words(i);
            const std::set<std::string_view> distinct(lineWords.begin(), lineWords.end());
            std::size_t shared = 0;
            for (const std::string& token : tokens) shared += distinct.contains(token) ? 1 : 0;
            const double similarity =
                quote.code ? 2.0 * static_cast<double>(shared) / static_cast<double>(tokens.size() + distinct.size())
                           : static_cast<double>(shared);
            if (similarity > score && (!quote.code || similarity >= 0.7)) {
                score = similarity;
                hint = std::string(lines[i]);
                hintIsSourceLine = true;
            }
        }
    }

    void inspectNumber(const Extraction::NumberEvidence& number, CorpusText& text) {
        if (assignmentPattern && contains(text.text(), *number.name)) {
            const std::optional<double> claimed = decimal(number.value);
            const RegexSubject subject(text.text());
            for (const RegexMatch& m : assignmentPattern->findAll(subject).matches) {
                const std::optional<RegexRange>& value = m.groups[0] ? m.groups[0] : m.groups[1];
                if (!value) continue;
                std::string literal = subject.slice(*value);
                std::erase(literal, '_');
                const std::optional<double> assigned = decimal(literal);
                if (claimed && assigned && *claimed == *assigned) {
                    found = true;
                    return;
                }
                values.insert(std::move(literal));
            }
        }
        if (!values.empty() || nearbyNumber || number.labels.empty()) return;
        const std::vector<std::string_view>& lines = text.lines();
        const auto numberIn = [&](std::size_t i) {
            return contains(lines[i], number.value) && pattern->contains(lines[i]).value_or(false);
        };
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string>& lineWords = text.words(i);
            const bool hit = std::any_of(lineWords.begin(), lineWords.end(), [&](const std::string& w) {
                return std::any_of(number.labels.begin(), number.labels.end(), [&](const std::string& l) {
                    return w.starts_with(l) || (characters(w) >= 3 && l.starts_with(w));
                });
            });
            if (!hit) continue;
            hasLabel = true;
            if ((i > 0 && numberIn(i - 1)) || numberIn(i) || (i + 1 < lines.size() && numberIn(i + 1))) {
                nearbyNumber = true;
                if (!assignmentPattern) found = true;
                return;
            }
        }
    }

    std::optional<std::string> shownHint() const {
        if (!hint || !hintIsSourceLine) return hint;
        // Source lines may come from files such as .env; no secret leaves in a hint.
        const std::string masked = SecretScanner::mask(*hint);
        return std::string(Unicode::graphemePrefix(masked, kHintCharacters));
    }

    std::optional<Claim> result(const IdentifierSet& identifiers) const {
        Claim claim{Extraction::kindOf(item), item.text, "ok", std::nullopt, std::nullopt};
        if (found) return claim;
        const auto wrong = [&](std::string reason, std::optional<std::string> why) {
            claim.status = "wrong";
            claim.reason = std::move(reason);
            claim.hint = std::move(why);
            return claim;
        };
        if (const auto* symbol = std::get_if<Extraction::SymbolEvidence>(&item.evidence)) {
            // A member found somewhere may still belong to the owner through inheritance or a
            // mixin, so only a name found nowhere is certain.
            claim.certain = !symbol->owner || !memberSeen;
            if (symbol->owner) return wrong("같은 파일에 없는 클래스와 메서드", shownHint());
            return wrong("원문에 없는 이름", ClaimVerifier::suggestions(symbol->name, identifiers));
        }
        if (isQuote()) return wrong("원문에 없는 인용", shownHint());
        if (const auto* number = std::get_if<Extraction::NumberEvidence>(&item.evidence)) {
            if (!values.empty()) {
                std::string list;
                for (const std::string& value : values) list += (list.empty() ? "" : ", ") + value;
                return wrong("할당된 값과 다른 숫자", std::move(list));
            }
            if (nearbyNumber) return claim;
            if (number->labels.empty()) return std::nullopt;
            if (hasLabel) return wrong("관련 단어 근처에 없는 숫자", std::nullopt);
            claim.status = "unverifiable";
            claim.reason = "관련 단어를 찾을 수 없음";
            return claim;
        }
        claim.status = "unverifiable";
        return claim;
    }
};

// Edit distance, or 3 once every entry of a row passes 2. Rows live on the stack: names of
// more than 102 characters get no suggestion, and other lengths differ by at most 2.
template <typename Unit>
std::size_t boundedDistance(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b) {
    std::array<std::size_t, 106> previous{}, current{};
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        std::size_t rowMin = current[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            rowMin = std::min(rowMin, current[j]);
        }
        if (rowMin > 2) return 3;
        std::swap(previous, current);
    }
    return std::min<std::size_t>(previous[b.size()], 3);
}

std::u32string codePoints(std::string_view text) {
    const std::vector<char32_t> cps = Unicode::codePoints(text);
    return std::u32string(cps.begin(), cps.end());
}

}  // namespace

namespace ClaimVerifier {

std::optional<std::string> suggestions(std::string_view name, const IdentifierSet& identifiers) {
    if (characters(name) > 102) return std::nullopt;
    const bool asciiName = Unicode::isASCII(name);
    const std::u32string target = codePoints(name);
    // Each edit changes one character, so a name is more than 2 edits away from a word that
    // lacks 3 of its distinct characters, or has 3 it lacks.
    const auto letters = [](std::string_view text) {
        std::bitset<128> set;
        for (char c : text) set.set(static_cast<unsigned char>(c) & 0x7F);
        return set;
    };
    const std::bitset<128> nameLetters = letters(name);
    std::vector<std::pair<std::size_t, std::string_view>> near;
    for (const std::string& identifier : identifiers) {
        const std::size_t bytes = identifier.size();
        // A word's characters are never more than its bytes.
        if (asciiName && bytes + 2 < name.size()) continue;
        std::size_t distance = 3;
        if (asciiName && Unicode::isASCII(identifier)) {
            if (bytes > name.size() + 2) continue;
            const std::bitset<128> other = letters(identifier);
            if ((nameLetters & ~other).count() > 2 || (other & ~nameLetters).count() > 2) continue;
            distance = boundedDistance<char>(name, identifier);
        } else {
            const std::u32string other = codePoints(identifier);
            if ((other.size() > target.size() ? other.size() - target.size() : target.size() - other.size()) > 2) continue;
            distance = boundedDistance<char32_t>(target, other);
        }
        if (distance <= 2) near.emplace_back(distance, identifier);
    }
    if (near.empty()) return std::nullopt;
    std::sort(near.begin(), near.end());
    std::string out = "비슷한 이름: ";
    for (std::size_t i = 0; i < near.size() && i < 3; ++i) {
        if (i) out += ", ";
        out += near[i].second;
    }
    return out;
}

std::vector<Claim> extract(std::string_view answer) {
    std::vector<Claim> out;
    for (const Candidate& candidate : Extraction::parse(answer))
        out.push_back({Extraction::kindOf(candidate), candidate.text, "unverifiable", std::nullopt, std::nullopt});
    return out;
}

VerifyReport verify(std::string_view answer, const std::optional<fs::path>& root,
                    const std::vector<fs::path>& sourceFiles, const std::vector<std::string>& sourceTexts) {
    VerifyReport report;
    std::vector<Candidate> candidates = Extraction::parse(answer);
    if (candidates.empty()) return report;
    const Corpus corpus(root, sourceFiles, sourceTexts);

    std::vector<Search> searches;
    searches.reserve(candidates.size());
    std::vector<std::size_t> pending;
    for (Candidate& candidate : candidates) {
        if (!std::holds_alternative<Extraction::FileEvidence>(candidate.evidence)) pending.push_back(searches.size());
        searches.emplace_back(std::move(candidate));
    }
    // Identifiers are gathered during the scan while a plain name is still pending: names only
    // ever leave the pending list, so one still pending at the end was pending for every text
    // and the set is the corpus's, without reading the files a second time. The readers work
    // out each text's identifiers until none is wanted any more.
    IdentifierSet identifiers;
    const auto namePending = [&] {
        return std::any_of(pending.begin(), pending.end(), [&](std::size_t i) { return searches[i].isNameWithoutOwner(); });
    };
    std::atomic<bool> wanted{namePending()};
    if (wanted.load()) identifiers.reserve(Corpus::kMaxIdentifiers);
    if (!pending.empty()) {
        corpus.scanWithIdentifiers(
            [&](std::string_view text, std::string_view label, const std::vector<std::string>* words) {
                CorpusText view(text, label);
                for (std::size_t index : pending) searches[index].inspect(view);
                std::erase_if(pending, [&](std::size_t index) { return searches[index].found; });
                if (wanted.load()) {
                    const bool room = words && !words->empty() ? Corpus::mergeIdentifiers(*words, identifiers)
                                                                : Corpus::collectIdentifiers(text, identifiers);
                    if (!room || !namePending()) wanted.store(false);
                }
                return !pending.empty();
            },
            wanted);
    }
    if (!namePending()) identifiers.clear();

    for (const Search& search : searches) {
        std::optional<Claim> claim;
        if (const auto* file = std::get_if<Extraction::FileEvidence>(&search.item.evidence))
            claim = corpus.checkFile(search.item, *file);
        else
            claim = search.result(identifiers);
        if (!claim) continue;
        ++report.checked;
        if (claim->status == "wrong")
            report.wrong.push_back(std::move(*claim));
        else if (claim->status == "unverifiable")
            report.unverifiable.push_back(std::move(*claim));
        else
            ++report.okCount;
    }
    return report;
}

}  // namespace ClaimVerifier

VerifyClaimsTool::VerifyClaimsTool() : definition_(ToolManifest::definition("verify_claims")) {}

std::string VerifyClaimsTool::text(const VerifyReport& report) {
    std::string out = "확인 " + std::to_string(report.checked) + "개 · 틀림 " + std::to_string(report.wrong.size()) +
                      " · 확인 불가 " + std::to_string(report.unverifiable.size());
    const auto line = [&](std::string_view mark, const Claim& claim) {
        out += "\n";
        out += mark;
        out += " " + claim.kind + " " + claim.text + ": " + claim.reason.value_or("");
        if (claim.hint) out += " (" + *claim.hint + ")";
    };
    for (const Claim& claim : report.wrong) line("✗", claim);
    for (const Claim& claim : report.unverifiable) line("?", claim);
    if (report.wrong.empty()) out += "\n틀린 곳 없음";
    return out;
}

MCPToolResult VerifyClaimsTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> answer = args.string("answer");
    if (!answer) throw YeltoError::usage("answer가 필요합니다.");
    if (answer->size() > kMaxAnswerBytes) throw YeltoError::usage("answer는 1MiB 이하여야 합니다.");
    std::optional<fs::path> root;
    if (const auto given = args.path("root")) root = fs::path(expandTilde(*given));
    std::vector<fs::path> sourceFiles;
    for (const std::string& entry : args.paths("sources").value_or(std::vector<std::string>{})) {
        if (!root || entry.starts_with("/") || entry.starts_with("~"))
            sourceFiles.push_back(absolutePath(expandTilde(entry)));
        else
            sourceFiles.push_back(*root / entry);
    }
    const std::vector<std::string> sourceTexts = args.strings("source_texts").value_or(std::vector<std::string>{});

    const VerifyReport report = ClaimVerifier::verify(*answer, root, sourceFiles, sourceTexts);
    JSONValue structured = report.json();
    std::string out = args.wantsJSON() ? Output::json(structured) : text(report);
    return MCPToolResult::json(std::move(out), std::move(structured));
}

}  // namespace yelto
