#include "code/completion_tool.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// Files of 400,000 bytes or more are skipped.
constexpr std::size_t kMaxRelatedBytes = 399'999;

}  // namespace

namespace CodeComplete {

namespace {

constexpr std::size_t kMaxPrefix = 6000;
constexpr std::size_t kMaxSuffix = 2000;
constexpr std::size_t kMaxRelated = 2000;
constexpr std::size_t kLongestOverlap = 400;
constexpr std::string_view kFence = "```";
constexpr std::array<std::string_view, 8> kControlTokens = {
    "<|fim_middle|>", "<|fim_suffix|>", "<|fim_prefix|>", "<|endoftext|>",
    "<|file_sep|>",   "<EOT>",          "<fim_middle>",   "<|im_end|>"};

std::string joined(const std::vector<std::string_view>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '\n';
        out += parts[i];
    }
    return out;
}

// The last line at a line feed that is not half of CR LF, as the context step splits.
std::string_view cursorLineOf(std::string_view prefix) {
    for (std::size_t i = prefix.rfind('\n'); i != std::string_view::npos;
         i = i == 0 ? std::string_view::npos : prefix.rfind('\n', i - 1))
        if (i == 0 || prefix[i - 1] != '\r') return prefix.substr(i + 1);
    return prefix;
}

bool isBlank(std::string_view line) { return Unicode::trimSpaces(line).empty(); }

// Without White_Space at the end.
std::string_view trimEnd(std::string_view text) {
    std::size_t end = 0;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (!Unicode::isWhitespace(cp)) end = offset + length;
    });
    return text.substr(0, end);
}

// Without blanks at the start.
std::string_view trimSpacesStart(std::string_view text) {
    const std::string_view both = Unicode::trimSpaces(text);
    return both.empty() ? both : text.substr(static_cast<std::size_t>(both.data() - text.data()));
}

bool endsOnCharacterBoundary(std::string_view text, std::size_t cut) {
    if (cut == 0 || cut >= text.size()) return true;
    const std::size_t count = characterCount(text.substr(0, cut));
    return firstCharacters(text, count).size() == cut;
}

char openerOf(char closer) { return closer == ')' ? '(' : closer == ']' ? '[' : '{'; }

}  // namespace

std::size_t indent(std::string_view line) {
    std::size_t width = 0;
    for (const char c : line) {
        if (c == '\t')
            width += 4;
        else if (c == ' ')
            width += 1;
        else
            break;
    }
    return width;
}

std::string stopAtDedent(std::string_view completion, std::string_view prefix) {
    const std::string_view cursor = cursorLineOf(prefix);
    const std::string_view trimmedCursor = Unicode::trimSpaces(cursor);
    const bool opensBlock = !trimmedCursor.empty() &&
                            std::string_view("{:([").find(trimmedCursor.back()) != std::string_view::npos;
    const std::size_t base = indent(cursor) + (opensBlock ? 1 : 0);
    const std::vector<std::string_view> parts = Strings::lines(completion);
    std::size_t keep = parts.size();
    std::size_t k = 1;
    while (k < parts.size()) {
        std::size_t examined = k;
        if (isBlank(parts[k])) {
            if (k + 1 == parts.size() || isBlank(parts[k + 1])) {
                keep = k;
                break;
            }
            examined = k + 1;
        }
        if (indent(parts[examined]) < base) {
            const std::string_view start = trimSpacesStart(parts[examined]);
            const bool closes =
                !start.empty() && std::string_view("}])").find(start.front()) != std::string_view::npos;
            keep = opensBlock && closes ? examined + 1 : k;
            break;
        }
        k = examined + 1;
    }
    while (keep > 1 && isBlank(parts[keep - 1])) --keep;
    return joined(parts, keep);
}

std::string trimSuffixOverlap(std::string_view completion, std::string_view suffix) {
    const std::string_view s = Unicode::trimWhitespace(suffix);
    if (s.empty()) return std::string(completion);
    const std::string_view c = trimEnd(completion);
    const std::size_t n = std::min({characterCount(s), characterCount(c), kLongestOverlap});
    for (std::size_t k = n; k >= 1; --k) {
        const std::string_view head = firstCharacters(s, k);
        if (!c.ends_with(head) || !endsOnCharacterBoundary(c, c.size() - head.size())) continue;
        const bool closers = head.find_first_not_of("}])>;,") == std::string_view::npos;
        if (k >= 3 || closers) return std::string(trimEnd(c.substr(0, c.size() - head.size())));
    }
    return std::string(completion);
}

std::string dropRepeatedTail(std::string_view completion) {
    const std::vector<std::string_view> parts = Strings::lines(completion);
    std::size_t keep = 0;
    bool repeated = false;
    for (; keep < parts.size(); ++keep) {
        if (keep > 0 && parts[keep] == parts[keep - 1] && !isBlank(parts[keep])) {
            if (repeated) break;
            repeated = true;
        } else {
            repeated = false;
        }
    }
    return joined(parts, keep);
}

std::string trimUnmatchedClosers(std::string_view completion, std::string_view, std::string_view suffix) {
    int round = 0, square = 0, curly = 0;
    const auto count = [&](char opener) -> int& {
        return opener == '(' ? round : opener == '[' ? square : curly;
    };
    for (const char c : completion) {
        if (c == '(' || c == '[' || c == '{') ++count(c);
        if (c == ')' || c == ']' || c == '}') --count(openerOf(c));
    }
    const std::size_t skip = suffix.find_first_not_of(" \t\n");
    const std::string_view rest = skip == std::string_view::npos ? std::string_view() : suffix.substr(skip);
    std::string_view w = trimEnd(completion);
    while (!w.empty() && !rest.empty()) {
        const char last = w.back();
        if ((last != ')' && last != ']' && last != '}') || count(openerOf(last)) >= 0 || rest.front() != last)
            break;
        w = trimEnd(w.substr(0, w.size() - 1));
        ++count(openerOf(last));
    }
    if (w == Unicode::trimWhitespace(completion) || characterCount(w) == characterCount(completion))
        return std::string(completion);
    return std::string(w);
}

std::string clean(std::string_view raw, std::string_view prefix, std::string_view suffix,
                  CompletionMode mode) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];

    if (text.starts_with(kFence)) {
        const std::size_t lf = text.find('\n');
        text = lf == std::string::npos ? std::string() : text.substr(lf + 1);
        if (const std::size_t close = text.find(kFence); close != std::string::npos) text.resize(close);
    }
    const std::string_view cursor = cursorLineOf(prefix);
    if (!isBlank(cursor) && text.starts_with(cursor) && endsOnCharacterBoundary(text, cursor.size()))
        text.erase(0, cursor.size());
    for (const std::string_view token : kControlTokens)
        if (const std::size_t at = text.find(token); at != std::string::npos) text.resize(at);
    if (mode == CompletionMode::block) {
        text = stopAtDedent(text, prefix);
    } else if (const std::size_t lf = text.find('\n'); lf != std::string::npos) {
        text.resize(lf);
    }
    text = trimSuffixOverlap(text, suffix);
    text = dropRepeatedTail(text);
    text = trimUnmatchedClosers(text, prefix, suffix);

    // "[ \t]+$": the blanks at the very end, or before one line break that ends the text.
    std::size_t end = text.size();
    if (end > 0) {
        const std::string_view view(text);
        std::size_t breakLength = 0;
        if (view.ends_with("\r\n"))
            breakLength = 2;
        else if (view.ends_with("\xC2\x85"))
            breakLength = 2;
        else if (view.ends_with("\xE2\x80\xA8") || view.ends_with("\xE2\x80\xA9"))
            breakLength = 3;
        else if (const char last = view.back(); last == '\n' || last == '\r' || last == '\v' || last == '\f')
            breakLength = 1;
        const std::size_t stop = end - breakLength;
        std::size_t start = stop;
        while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
        text.erase(start, stop - start);
    }
    return text;
}

std::string run(std::string_view prefix, std::string_view suffix, const std::optional<std::string>& path,
                const std::vector<RelatedFile>& related, CompletionMode mode, std::int64_t maxTokens,
                const CompletionBackend& backend) {
    const FIMContext fim = context(prefix, suffix, path, related, kMaxPrefix, kMaxSuffix, kMaxRelated);
    const std::vector<std::string> stop = {mode == CompletionMode::line ? "\n" : "\n\n\n"};
    const std::string raw = backend.complete(fim.prefix, fim.suffix, maxTokens, stop);
    return clean(raw, prefix, suffix, mode);
}

}  // namespace CodeComplete

CodeCompleteTool::CodeCompleteTool(std::shared_ptr<const CompletionBackend> backend)
    : definition_(ToolManifest::definition("code_complete")), backend_(std::move(backend)) {}

MCPToolResult CodeCompleteTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> prefix = args.string("prefix");
    if (!prefix) throw YeltoError::usage("prefix가 필요합니다.");
    const std::string suffix = args.string("suffix").value_or("");
    const CompletionMode mode =
        args.string("mode").value_or(std::string(ToolDefaults::codeComplete::kMode)) == "line"
            ? CompletionMode::line
            : CompletionMode::block;

    // Related files are read through the safe reader: a FIFO, a device or a folder is skipped like
    // a missing file, never opened for reading.
    std::vector<RelatedFile> related;
    for (const std::string& given : args.paths("related").value_or(std::vector<std::string>{})) {
        try {
            std::string bytes = readFileSafely(std::filesystem::path(expandTilde(given)), kMaxRelatedBytes);
            related.push_back({given, utf8::sanitize(bytes)});
        } catch (const FileReadError&) {
        }
    }
    const std::optional<std::string> path = args.string("path");
    const std::int64_t maxTokens = std::clamp<std::int64_t>(
        args.integer("max_tokens").value_or(ToolDefaults::codeComplete::kMaxTokens), 1, 1024);
    if (!backend_) throw YeltoError::failed("자동완성 백엔드가 없습니다.");

    std::string completion = CodeComplete::run(*prefix, suffix, path, related, mode, maxTokens, *backend_);
    JSONValue structured = JSONValue::object({{"completion", completion}, {"backend", backend_->id()}});
    return MCPToolResult::json(std::move(completion), std::move(structured));
}

}  // namespace yelto
