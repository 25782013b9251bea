#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "code/code_map.h"
#include "core/error.h"
#include "core/files.h"
#include "core/git.h"
#include "core/output.h"
#include "core/parallel.h"
#include "core/strings.h"
#include "egress/context_tools.h"
#include "manifest/tool_defaults.h"
#include "privacy/pseudonym_vault.h"
#include "privacy/secret_scanner.h"
#include "retrieval/gpu_files.h"
#include "text/regex.h"
#include "text/text_features.h"
#include "text/unicode.h"
#include "tool_kit/mask.h"

namespace yelto {

namespace {

constexpr std::string_view kSecret = "[비밀]";
constexpr std::string_view kBriefSystem =
    "작업에 관련된 파일을 후보 목록에서 고르고 이유를 짧게 쓴다. path는 후보에 있는 그대로. plan은 한 줄 계획. 견본: "
    "{\"files\":[{\"path\":\"Sources/A.swift\",\"why\":\"짧게\"}],\"plan\":\"한 줄\"}";
constexpr std::int64_t kReadLimit = 250'000;

struct Candidate {
    std::string path;
    std::size_t line = 0;
    std::string symbol;
    std::int64_t score = 0;
    // Its best line defines a function or type the task names.
    bool named = false;
};

// What a line that defines a name the task writes out (`super_len`, parseConfig) adds: more
// than any count of shared words, so the named definition leads as it does in code_where.
constexpr std::int64_t kNamedDefinitionBonus = 1000;

bool identifierCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The code names a task writes out: snake_case or camelCase words, lower-cased.
std::vector<std::string> namedIdentifiers(std::string_view task) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < task.size();) {
        if (!identifierCharacter(task[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < task.size() && identifierCharacter(task[end])) ++end;
        const std::string_view word = task.substr(at, end - at);
        at = end;
        const bool letterFirst = (word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z') || word[0] == '_';
        bool code = word.find('_') != std::string_view::npos && word.find_first_not_of('_') != std::string_view::npos;
        for (std::size_t i = 1; i < word.size() && !code; ++i)
            code = word[i - 1] >= 'a' && word[i - 1] <= 'z' && word[i] >= 'A' && word[i] <= 'Z';
        if (!letterFirst || !code || word.size() < 3) continue;
        std::string lower = Unicode::toLower(word);
        if (std::find(out.begin(), out.end(), lower) == out.end()) out.push_back(std::move(lower));
    }
    return out;
}

// Whether a lower-cased line holds the name as a whole identifier.
bool holdsWord(std::string_view line, std::string_view name) {
    for (std::size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !identifierCharacter(line[at - 1])) && (end == line.size() || !identifierCharacter(line[end])))
            return true;
    }
    return false;
}

// Calls f(index, line) for every line of text split at line feeds.
template <typename F>
void forEachLine(std::string_view text, F&& f) {
    std::size_t start = 0;
    for (std::size_t index = 0;; ++index) {
        const std::size_t end = text.find('\n', start);
        f(index, text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

// Line `index` of text split at line feeds ("" past the end).
std::string_view lineAt(std::string_view text, std::size_t index) {
    std::string_view found;
    forEachLine(text, [&](std::size_t i, std::string_view line) {
        if (i == index) found = line;
    });
    return found;
}

// Whether a lower-cased line holds a definition keyword as a whole word. ASCII lines are scanned
// by hand (word characters are letters, digits and "_" there, as for the pattern); others go
// through the pattern.
bool definesSymbol(std::string_view line) {
    static const Regex definition("\\b(func|def|class|enum|struct|function|protocol|interface|fn)\\b",
                                  RegexFlags::CaseInsensitive);
    if (!Unicode::isASCII(line)) return definition.contains(line).value_or(false);
    static constexpr std::string_view kWords[] = {"func",     "def",      "class",     "enum", "struct",
                                                  "function", "protocol", "interface", "fn"};
    const auto wordCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (std::string_view word : kWords)
        for (std::size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1)) {
            const std::size_t end = at + word.size();
            if ((at == 0 || !wordCharacter(line[at - 1])) && (end == line.size() || !wordCharacter(line[end])))
                return true;
        }
    return false;
}

std::string cut(std::string_view text, std::size_t n) { return std::string(Unicode::graphemePrefix(text, n)); }

// Secrets (by the one secret scanner) and personal data out of one piece; "[비밀]" when masking
// cannot finish.
std::string maskPiece(const GuardKit& kit, std::string_view text) {
    // A scan that runs out of its limits gives the marker alone: the piece is withheld.
    const std::string out = SecretScanner::mask(text, kSecret);
    if (out == kSecret) return out;
    try {
        PseudonymVault vault(86400);
        return vault.pseudonymize(out, std::nullopt, {}, std::nullopt, kit.engines.names.get()).text;
    } catch (const std::exception&) {
        return std::string(kSecret);
    }
}

// A file masked once as a whole, line for line: every line of a private-key block becomes
// "[비밀]" (also without its end line), so no window or single line can show a block's body.
std::vector<std::string> maskFile(const GuardKit& kit, std::string_view text) {
    const std::string joined = Mask::keyBlockLines(text, kSecret);
    const std::size_t lineCount = static_cast<std::size_t>(std::count(joined.begin(), joined.end(), '\n')) + 1;
    const std::string maskedText = maskPiece(kit, joined);
    const std::vector<std::string_view> maskedLines = Strings::lines(maskedText);
    std::vector<std::string> masked(maskedLines.begin(), maskedLines.end());
    // Masking keeps line feeds; when it could not finish, every line is withheld.
    if (masked.size() != lineCount) masked.assign(lineCount, std::string(kSecret));
    return masked;
}

std::string joinLines(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += (i > from ? "\n" : "") + lines[i];
    return out;
}

}  // namespace

namespace ContextTools {

MCPToolResult brief(const GuardKit& kit, const Args& args) {
    const std::string task = args.needed("task");
    const std::string projectText = args.needed("project");
    if (projectText.find('\0') != std::string::npos) throw YeltoError::usage("project 범위를 확인하세요.");
    const std::filesystem::path project = expandTilde(projectText);
    const std::int64_t budget = args.integer("budget", ToolDefaults::taskBrief::kBudget, 1);

    const std::vector<std::string> paths = GPUFiles::paths(project);
    std::map<std::string, std::size_t> folders;
    for (const std::string& p : paths) {
        const std::size_t slash = p.rfind('/');
        ++folders[slash == std::string::npos ? "." : p.substr(0, slash)];
    }
    std::vector<std::string> folderEntries;
    for (const auto& [folder, n] : folders) folderEntries.push_back(folder + " " + std::to_string(n));
    std::sort(folderEntries.begin(), folderEntries.end());
    std::string folderSummary;
    for (const std::string& e : folderEntries) folderSummary += (folderSummary.empty() ? "" : ", ") + e;

    std::vector<std::string> terms;
    const std::vector<std::string> named = namedIdentifiers(task);
    {
        std::set<std::string> seen;
        for (const std::string& w : TextFeatures::words(CodeMap::expand(task))) {
            std::string lower = Unicode::toLower(w);
            if (Unicode::graphemeCount(lower) > 1 && seen.insert(lower).second) terms.push_back(std::move(lower));
        }
        for (const std::string& name : named)
            if (seen.insert(name).second) terms.push_back(name);
    }

    // Only text files are read; each is scored on its own, so the files are shared out.
    std::vector<std::string> textPaths;
    for (const std::string& p : paths)
        if (GPUFiles::extensions().count(GPUFiles::lowerExtension(p))) textPaths.push_back(p);
    std::error_code resolveError;
    const std::filesystem::path root = std::filesystem::canonical(project, resolveError);
    std::vector<std::optional<Candidate>> scored(terms.empty() ? 0 : textPaths.size());
    inParallel(scored.size(), workersFor(scored.size(), 256), [&](std::size_t, std::size_t i) {
        const std::string& p = textPaths[i];
        const std::optional<std::string> content =
            resolveError ? GPUFiles::read(project / p, kReadLimit) : GPUFiles::readWalked(root / p, kReadLimit);
        if (!content) return;
        const std::string lowerPath = Unicode::toLower(p);
        std::int64_t pathScore = 0;
        for (const std::string& t : terms)
            if (lowerPath.find(t) != std::string::npos) ++pathScore;
        Candidate c{p, 0, "", pathScore};
        bool lined = false;
        const std::string lower = Unicode::toLower(*content);
        forEachLine(lower, [&](std::size_t index, std::string_view line) {
            std::int64_t hits = 0;
            for (const std::string& t : terms)
                if (line.find(t) != std::string_view::npos) ++hits;
            if (hits == 0) return;
            const std::int64_t base = pathScore + hits;
            // A line that cannot beat the best even with the definition bonuses is passed over.
            const std::int64_t most = named.empty() ? 2 : 2 + kNamedDefinitionBonus;
            if (lined && base + most <= c.score) return;
            const bool defines = definesSymbol(line);
            const bool definesNamed =
                defines && std::any_of(named.begin(), named.end(), [&](const std::string& n) { return holdsWord(line, n); });
            const std::int64_t score = base + (defines ? 2 : 0) + (definesNamed ? kNamedDefinitionBonus : 0);
            if (score > c.score || (!lined && score > pathScore)) {
                c.score = score;
                c.line = index;
                c.named = definesNamed;
                lined = true;
            }
        });
        if (lined) c.symbol = cut(lineAt(*content, c.line), 240);
        if (c.score >= 1) scored[i] = std::move(c);
    });
    std::vector<Candidate> candidates;
    for (std::optional<Candidate>& c : scored)
        if (c) candidates.push_back(std::move(*c));
    if (candidates.empty())
        for (std::size_t i = 0; i < textPaths.size() && i < 100; ++i) candidates.push_back({textPaths[i], 0, "", 0});
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    if (candidates.size() > 100) candidates.resize(100);

    // Each candidate's symbol comes from its file masked as a whole.
    std::map<std::string, std::vector<std::string>> maskedFiles;
    auto maskedLines = [&](const std::string& p) -> const std::vector<std::string>* {
        auto it = maskedFiles.find(p);
        if (it == maskedFiles.end()) {
            const std::optional<std::string> content = GPUFiles::read(project / p, kReadLimit);
            it = maskedFiles.emplace(p, content ? maskFile(kit, *content) : std::vector<std::string>{}).first;
        }
        return it->second.empty() ? nullptr : &it->second;
    };
    std::vector<std::string> documents;
    for (const Candidate& c : candidates) documents.push_back(c.path + " " + c.symbol);
    if (!candidates.empty() && kit.backend) {
        try {
            const std::vector<double> scores = kit.backend->rerank(task, documents);
            if (scores.size() == candidates.size()) {
                std::vector<std::size_t> order(candidates.size());
                for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
                std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
                std::vector<Candidate> sorted;
                for (std::size_t i : order) sorted.push_back(candidates[i]);
                candidates = std::move(sorted);
            }
        } catch (const std::exception&) {
        }
    }
    // The definitions the task names stay first whatever the reranker thinks of them.
    std::stable_partition(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.named; });
    if (candidates.size() > 12) candidates.resize(12);
    // What leaves this tool shows each chosen symbol from its file masked as a whole.
    for (Candidate& c : candidates) {
        if (c.symbol.empty()) continue;
        const std::vector<std::string>* lines = maskedLines(c.path);
        c.symbol = lines && c.line < lines->size() ? cut((*lines)[c.line], 240) : std::string(kSecret);
    }
    std::string listing;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        listing += (i ? "\n" : "") + candidates[i].path + " " + candidates[i].symbol;

    const JSONValue reply = kit.ask(kBriefSystem, "작업: " + task + "\n후보 파일:\n" + listing);

    std::optional<std::string> commits;
    try {
        const ProcessResult r = Git::run(project.string(), {"--no-pager", "log", "--no-show-signature", "--oneline", "-5"},
                                         {std::chrono::milliseconds(4000), 8000});
        if (r.status == 0 && !r.timedOut && !r.outputCapped) commits = cut(r.out, 2000);
    } catch (const std::exception&) {
    }

    std::optional<std::string> planText;
    if (const JSONValue* p = reply.get("plan"); p && p->stringValue()) planText = *p->stringValue();
    const std::string plan = GuardKit::verified(planText, task + listing).value_or(task);

    const std::size_t piece = static_cast<std::size_t>(budget / 6);
    std::vector<std::string> out;
    out.push_back("계획 " + cut(maskPiece(kit, plan), 300));
    out.push_back("폴더 " + cut(maskPiece(kit, folderSummary), piece));
    if (commits) out.push_back("커밋\n" + cut(maskPiece(kit, *commits), piece));
    const JSONValue* files = reply.get("files");
    for (const Candidate& c : candidates) {
        std::optional<std::string> why;
        if (files && files->arrayValue()) {
            for (const JSONValue& f : *files->arrayValue()) {
                const JSONValue::Object* o = f.objectValue();
                const JSONValue* path = f.get("path");
                if (!o || o->empty() || !path || !path->stringValue() || *path->stringValue() != c.path) continue;
                if (const JSONValue* w = f.get("why"); w && w->stringValue()) why = *w->stringValue();
                break;
            }
        }
        const std::string reason = GuardKit::verified(why, listing).value_or(c.symbol);
        out.push_back(maskPiece(kit, c.path) + ":" + std::to_string(c.line + 1) + " " + cut(maskPiece(kit, reason), 100));
    }
    const std::size_t share = std::max<std::size_t>(1, candidates.empty() ? 1 : static_cast<std::size_t>(budget) / candidates.size());
    for (const Candidate& c : candidates) {
        const std::vector<std::string>* lines = maskedLines(c.path);
        if (!lines || c.line >= lines->size()) continue;
        const std::string before = joinLines(*lines, c.line > 30 ? c.line - 30 : 0, c.line);
        const std::string after = joinLines(*lines, c.line, std::min(lines->size(), c.line + 31));
        const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(before);
        const std::size_t beforeCount = bounds.size() - 1;
        const std::size_t take = std::min(share / 2, beforeCount);
        out.push_back(maskPiece(kit, c.path) + "\n" + before.substr(bounds[beforeCount - take]) + "\n" +
                      cut(after, share - take));
    }

    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) joined += (i ? "\n" : "") + out[i];
    std::string text = cut(joined, static_cast<std::size_t>(budget));
    if (args.wantsJSON()) {
        const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(text);
        auto fits = [&](std::size_t n) {
            return Unicode::graphemeCount(Output::json(JSONValue::object({{"text", text.substr(0, bounds[n])}}))) <=
                   static_cast<std::size_t>(budget);
        };
        std::size_t lo = 0, hi = bounds.size() - 1;
        while (lo < hi) {
            const std::size_t mid = (lo + hi + 1) / 2;
            if (fits(mid))
                lo = mid;
            else
                hi = mid - 1;
        }
        text = text.substr(0, bounds[lo]);
        JSONValue structured = JSONValue::object({{"text", text}});
        std::string json = Output::json(structured);
        return MCPToolResult::json(std::move(json), std::move(structured));
    }
    JSONValue structured = JSONValue::object({{"text", text}});
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace ContextTools

}  // namespace yelto
