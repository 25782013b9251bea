#include "power/page_reader.h"

#include <algorithm>
#include <optional>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/utf8.h"
#include "gpu/host_allow_list.h"
#include "gpu/http_exchange.h"
#include "guard/injection_firewall.h"
#include "manifest/tool_defaults.h"
#include "power/power_support.h"
#include "text/html_blocks.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::PageReader {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotAllowed = "허용되지 않은 URL";
constexpr std::string_view kGetFailed = "페이지 GET 실패";
constexpr std::size_t kParagraphCharacters = 1200;
constexpr std::size_t kShownParagraphs = 12;
constexpr std::size_t kFallbackExcerpts = 4;

constexpr std::string_view kSystemText =
    "페이지 글에서 질문에 답하는 문장과 표 줄을 원문 그대로 복사한다. 바꿔 쓰지 않는다. 견본: "
    R"({"answerSnippets":["원문 문장"],"tables":["| 원문 표 줄 |"]})";

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

using HTMLBlocks::boundaryAfterWord;
using HTMLBlocks::ForwardFinder;
using HTMLBlocks::spaceAt;
using HTMLBlocks::wordAt;

// Replaces every tag that a head test accepts, left to right; head(s, i, nextGT) gives the end of
// the tag that starts with the "<" at i, or npos.
template <class Head>
std::string replaceTags(std::string_view s, std::string_view replacement, Head&& head) {
    std::string out;
    out.reserve(s.size());
    ForwardFinder gt;
    auto nextGT = [&](std::size_t from) {
        return gt.find(from, [&](std::size_t f) { return s.find('>', f); });
    };
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, lt - i));
        const std::size_t end = head(s, lt, nextGT);
        if (end != std::string_view::npos) {
            out += replacement;
            i = end;
        } else {
            out += '<';
            i = lt + 1;
        }
    }
    return out;
}

// The end of "[^>]*>" from a position.
template <class NextGT>
std::size_t throughGT(std::size_t from, NextGT& nextGT) {
    const std::size_t gt = nextGT(from);
    return gt == std::string_view::npos ? gt : gt + 1;
}

std::string collapseSpaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = spaceAt(s, i);
        if (length == 0) {
            out += s[i++];
            continue;
        }
        out += ' ';
        while (i < s.size() && (length = spaceAt(s, i)) > 0) i += length;
    }
    return out;
}

void replaceAllText(std::string& text, std::string_view needle, std::string_view replacement) {
    if (needle.empty()) return;
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(needle, at)) != std::string::npos; at = hit + needle.size()) {
        out.append(text, at, hit - at);
        out += replacement;
    }
    if (at == 0) return;
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

bool isLineBreakAt(std::string_view s, std::size_t at, std::size_t& length) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (c >= '\n' && c <= '\r') return length = 1, true;
    if (s.substr(at, 2) == "\xC2\x85") return length = 2, true;
    if (s.substr(at, 3) == "\xE2\x80\xA8" || s.substr(at, 3) == "\xE2\x80\xA9") return length = 3, true;
    return false;
}

bool holdsLineBreakOrNUL(std::string_view s) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0' || isLineBreakAt(s, i, length)) return true;
    return false;
}

std::string lowerASCIIText(std::string text) {
    for (char& c : text) c = lowerASCII(c);
    return text;
}

bool hostPermitted(const HTTPExchange::ParsedURL& url, const fs::path& dataDirectory) {
    const std::string scheme = url.scheme();
    if (scheme != "http" && scheme != "https") return false;
    if (url.hasUserInfo()) return false;
    const std::optional<std::string> rawHost = url.host();
    if (!rawHost) return false;
    const std::string host = lowerASCIIText(*rawHost);
    if (HostAllowList::isLoopback(host) || host.ends_with(".local")) return true;
    return HostAllowList::allows(HostAllowList::entries(dataDirectory / "page" / "allow.json"), host);
}

std::string fetchParsed(const HTTPExchange::ParsedURL& url, std::string_view cookieHeader) {
    if (holdsLineBreakOrNUL(cookieHeader)) throw YeltoError::usage("쿠키 형식 오류");
    HTTPExchange::Request request;
    request.parsed = &url;
    request.cookie = std::string(cookieHeader);
    request.limit = std::chrono::seconds(30);
    request.idleLimit = std::chrono::seconds(20);
    request.maxReplyBytes = kMaxBodyBytes;
    HTTPExchange::Reply reply;
    try {
        reply = HTTPExchange::send(request);
    } catch (const HTTPExchange::TransportFailure&) {
        throw YeltoError::usage(std::string(kGetFailed));
    }
    if (reply.status < 200 || reply.status > 299) throw YeltoError::usage(std::string(kGetFailed));
    return utf8::sanitize(reply.body);
}

const Regex& instructionRegex() {
    static const Regex r(R"((?i)ignore\s+(?:all\s+)?previous|(?:AI에게|assistant|system)\s*[:：])");
    return r;
}

std::vector<std::string> excerpts(const std::optional<JSONValue>& answer, std::string_view key,
                                  const std::vector<std::string>& pool, bool exact) {
    const JSONValue* member = answer && answer->isObject() ? answer->get(key) : nullptr;
    if (!member || !member->arrayValue()) {
        const std::size_t n = std::min(kFallbackExcerpts, pool.size());
        return {pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    std::vector<std::string> out;
    for (const JSONValue& element : *member->arrayValue()) {
        const std::string* text = element.stringValue();
        if (!text || Unicode::trimWhitespace(*text).empty()) continue;
        const bool found = std::any_of(pool.begin(), pool.end(), [&](const std::string& paragraph) {
            return exact ? paragraph == *text : paragraph.find(*text) != std::string::npos;
        });
        if (found) out.push_back(*text);
    }
    return out;
}

}  // namespace

std::string withoutScripts(std::string_view s) {
    return HTMLBlocks::withoutScripts(s, {.comments = true, .nameBoundary = true, .spacesBeforeClose = true});
}

bool permitted(std::string_view url, const fs::path& dataDirectory) {
    const auto parsed = HTTPExchange::ParsedURL::parse(url);
    return parsed && hostPermitted(*parsed, dataDirectory);
}

std::string fetch(std::string_view url, std::string_view cookieHeader) {
    const auto parsed = HTTPExchange::ParsedURL::parse(url);
    if (!parsed) throw YeltoError::usage(std::string(kGetFailed));
    return fetchParsed(*parsed, cookieHeader);
}

Paragraphs paragraphs(std::string_view html, std::string_view cookieHeader) {
    std::string text = withoutScripts(html);
    text = collapseSpaces(text);
    text = replaceTags(text, "\n| ", [](std::string_view s, std::size_t i, auto& nextGT) {
        return wordAt(s, i + 1, "tr") && boundaryAfterWord(s, i + 3) ? throughGT(i + 3, nextGT) : std::string_view::npos;
    });
    text = replaceTags(text, " | ", [](std::string_view s, std::size_t i, auto&) {
        if (!(wordAt(s, i, "</td") || wordAt(s, i, "</th"))) return std::string_view::npos;
        std::size_t j = i + 4;
        while (j < s.size()) {
            const std::size_t length = spaceAt(s, j);
            if (length == 0) break;
            j += length;
        }
        return j < s.size() && s[j] == '>' ? j + 1 : std::string_view::npos;
    });
    text = replaceTags(text, "\n- ", [](std::string_view s, std::size_t i, auto& nextGT) {
        return wordAt(s, i + 1, "li") && boundaryAfterWord(s, i + 3) ? throughGT(i + 3, nextGT) : std::string_view::npos;
    });
    text = replaceTags(text, "\n# ", [](std::string_view s, std::size_t i, auto& nextGT) {
        const bool heading = i + 2 < s.size() && lowerASCII(s[i + 1]) == 'h' && s[i + 2] >= '1' && s[i + 2] <= '6';
        return heading && boundaryAfterWord(s, i + 3) ? throughGT(i + 3, nextGT) : std::string_view::npos;
    });
    text = replaceTags(text, "\n", [](std::string_view s, std::size_t i, auto& nextGT) {
        static constexpr std::string_view blocks[] = {"p", "div", "br", "section", "article", "table", "tbody"};
        const std::size_t at = i + 1 < s.size() && s[i + 1] == '/' ? i + 2 : i + 1;
        for (std::string_view name : blocks)
            if (wordAt(s, at, name) && boundaryAfterWord(s, at + name.size())) {
                const std::size_t end = throughGT(at + name.size(), nextGT);
                if (end != std::string_view::npos) return end;
                break;
            }
        if (at != i + 2) return std::string_view::npos;
        std::size_t length = 0;
        if (wordAt(s, at, "li") || wordAt(s, at, "tr")) length = 2;
        else if (at + 1 < s.size() && lowerASCII(s[at]) == 'h' && s[at + 1] >= '1' && s[at + 1] <= '6') length = 2;
        return length && at + length < s.size() && s[at + length] == '>' ? at + length + 1 : std::string_view::npos;
    });
    text = replaceTags(text, "", [](std::string_view, std::size_t i, auto& nextGT) { return throughGT(i + 1, nextGT); });
    text = HTMLBlocks::unescape(text);
    if (!cookieHeader.empty()) {
        replaceAllText(text, cookieHeader, kPowerMask);
        std::size_t at = 0;
        while (at <= cookieHeader.size()) {
            const std::size_t semi = std::min(cookieHeader.find(';', at), cookieHeader.size());
            const std::string_view piece = cookieHeader.substr(at, semi - at);
            at = semi + 1;
            const std::size_t nameStart = piece.find_first_not_of('=');
            if (nameStart == std::string_view::npos) continue;
            const std::size_t eq = piece.find('=', nameStart);
            if (eq == std::string_view::npos) continue;
            const std::string_view value = Unicode::trimWhitespace(piece.substr(eq + 1));
            if (!value.empty()) replaceAllText(text, value, kPowerMask);
        }
    }

    Paragraphs out;
    std::size_t start = 0;
    auto take = [&](std::string_view raw) {
        const std::string line = collapseSpaces(Unicode::trimWhitespace(raw));
        const std::string_view clean = Unicode::trimWhitespace(line);
        if (clean.empty()) return;
        if (instructionRegex().contains(clean).value_or(true) || InjectionFirewall::scan(clean).verdict != "clean") {
            ++out.removed;
            return;
        }
        const std::string masked = powerSafe(clean);
        const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(masked);
        for (std::size_t from = 0; from + 1 < bounds.size(); from += kParagraphCharacters) {
            const std::size_t to = std::min(from + kParagraphCharacters, bounds.size() - 1);
            out.paragraphs.emplace_back(masked.substr(bounds[from], bounds[to] - bounds[from]));
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        if (isLineBreakAt(text, i, length)) {
            if (i > start) take(std::string_view(text).substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) take(std::string_view(text).substr(start));
    return out;
}

std::shared_ptr<const MCPTool> tool(std::shared_ptr<const GPUBackend> backend, const fs::path& dataDirectory) {
    auto run = [backend, dataDirectory](const Args& args) -> MCPToolResult {
        const std::string url = powerString(args, "url");
        const auto parsed = HTTPExchange::ParsedURL::parse(url);
        if (!parsed || !hostPermitted(*parsed, dataDirectory)) throw YeltoError::usage(std::string(kNotAllowed));
        const std::string question = powerString(args, "question");
        const std::string cookie = args.string("cookieHeader").value_or("");
        std::optional<std::string> html = args.string("html");
        if (!html) {
            if (args.boolean("dryRun").value_or(ToolDefaults::pageRead::kDryRun)) {
                const JSONValue preview = JSONValue::object({{"dryRun", true}});
                return MCPToolResult::json(args.wantsJSON() ? Output::json(preview) : "GET 미리보기 · 실행은 dryRun=false",
                                           preview);
            }
            html = fetchParsed(*parsed, cookie);
        }
        const Paragraphs page = paragraphs(*html, cookie);
        std::vector<std::string> shown;
        if (page.paragraphs.size() > kShownParagraphs) {
            for (std::size_t position : powerRank(*backend, question, page.paragraphs, kShownParagraphs))
                shown.push_back(page.paragraphs[position]);
        } else {
            shown = page.paragraphs;
        }
        std::string user = "질문: " + question + "\n페이지 글(표는 | 로 시작):\n";
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (i > 0) user += '\n';
            user += shown[i];
        }
        const std::optional<JSONValue> answer = powerJSON(*backend, kSystemText, user);
        std::vector<std::string> prose;
        std::vector<std::string> rows;
        for (const std::string& paragraph : shown) (paragraph.starts_with("|") ? rows : prose).push_back(paragraph);
        const std::vector<std::string> snippets = excerpts(answer, "answerSnippets", prose, false);
        const std::vector<std::string> tables = excerpts(answer, "tables", rows, true);

        const JSONValue value = RecordBuilder()
                                    .field("answerSnippets", JSONValue(JSONValue::Array(snippets.begin(), snippets.end())))
                                    .field("tables", JSONValue(JSONValue::Array(tables.begin(), tables.end())))
                                    .field("removedInstructions", page.removed)
                                    .build();
        if (args.wantsJSON()) return MCPToolResult::json(Output::json(value), value);
        std::string text = "지시문 " + std::to_string(page.removed) + "개 제거";
        for (const std::string& s : snippets) text += "\n" + s;
        for (const std::string& s : tables) text += "\n" + s;
        return MCPToolResult::json(std::move(text), value);
    };
    return std::make_shared<PowerTool>("page_read", std::move(run));
}

}  // namespace yelto::PageReader
