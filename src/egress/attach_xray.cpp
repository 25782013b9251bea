#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "egress/attachment_reader.h"
#include "egress/guard_kit.h"
#include "manifest/tool_manifest.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::string_view kMentionSystem =
    "받는 사람이 아닌 다른 회사·고객·거래처 이름이 나오는 곳을 찾는다. 수신자의 별칭과 공개 기술·제품명은 "
    "제외한다. name은 그 이름, quote는 이름이 나온 문장을 원문 그대로. 없으면 빈 배열. 견본: "
    "{\"mentions\":[{\"name\":\"회사 이름\",\"quote\":\"원문 문장\"}]}";
constexpr std::string_view kOtherClient = "다른 고객사";
constexpr std::string_view kFallbackNote = "고객사 판정에 법인 표기와 거래 표현만 사용했습니다.";
constexpr std::size_t kModelCharacters = 96'000;
constexpr std::size_t kWindowStep = 8'000;
constexpr std::size_t kWindowSize = 8'200;
constexpr std::size_t kShownFindings = 30;

// A literal text inside a pattern.
std::string regexLiteral(std::string_view text) {
    std::string out = "\\Q";
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\\E", start)) != std::string_view::npos; start = at + 2) {
        out.append(text.substr(start, at - start));
        out += "\\E\\\\E\\Q";
    }
    out.append(text.substr(start));
    return out + "\\E";
}

std::string companyKey(std::string_view name) {
    static const Regex noise("(?:주식회사|\\(주\\)|㈜|\\b(?:inc|corp|ltd|llc)\\.?$|\\s+)");
    const std::string lower = Unicode::toLower(name);
    return noise.replaceAll(RegexSubject(lower), "").value_or(lower);
}

bool isHigh(const std::string& kind) {
    return kind == kOtherClient || kind == "숨은 시트" || kind == "숨은 글" || kind == "변경 추적 삭제" || kind == "외부 링크";
}

// Byte offset of the grapheme `n` characters before `end` (or 0).
std::size_t charactersBefore(std::string_view text, std::size_t end, std::size_t n) {
    std::size_t from = end > n * 64 ? end - n * 64 : 0;
    while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
    const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(text.substr(from, end - from));
    // bounds holds every boundary, the start and the end included.
    if (bounds.size() <= n + 1) return from;
    return from + bounds[bounds.size() - 1 - n];
}

struct FileCheck {
    const GuardKit& kit;
    const std::string& recipient;
    const std::string& givenPath;
    OfficeReader& reader;
    std::set<std::string> aliases;
    bool usedFallback = false;
    bool limited = false;

    void mention(const std::string& name, std::string_view quote) {
        const std::string key = companyKey(name);
        if (key.empty() || aliases.count(key)) return;
        for (const XrayHit& h : reader.hits)
            if (h.kind == kOtherClient && companyKey(h.location) == key) return;
        const Regex technology(regexLiteral(name) +
                               "(?:을|를)?\\s*(?:사용|설치|도입|기반)|(?:데이터베이스|컨테이너|프레임워크|언어|라이브러리)(?:는|은|:)\\s*" +
                               regexLiteral(name));
        const std::optional<bool> isTechnology = technology.contains(RegexSubject(reader.text));
        if (!isTechnology) limited = true;
        if (isTechnology.value_or(false)) return;
        reader.hits.push_back({std::string(kOtherClient), name, Attachments::cut(quote)});
    }

    void explicitCheck(const std::vector<std::string>& clients) {
        const std::string recipientKey = companyKey(recipient);
        const RegexSubject subject(reader.text);
        for (const std::string& client : clients) {
            if (companyKey(client) == recipientKey) continue;
            const Regex literal(client, RegexFlags::Literal | RegexFlags::CaseInsensitive);
            const RegexFirst first = literal.findFirst(subject, 0, true);
            if (first.status != RegexStatus::Complete) limited = true;
            if (!first.match) continue;
            const RegexRange bytes = *first.match->utf8Range;
            const std::size_t from = charactersBefore(reader.text, bytes.start, 60);
            const std::string_view after =
                Unicode::graphemePrefix(std::string_view(reader.text).substr(bytes.start), 90);
            const std::string quote = reader.text.substr(from, bytes.start - from) + std::string(after);
            reader.hits.push_back({std::string(kOtherClient), reader.text.substr(bytes.start, bytes.end - bytes.start),
                                   Attachments::cut(quote)});
        }
    }

    void modelCheck() {
        static const Regex fallback(
            "\\b[A-Z][\\w&-]*(?: [A-Z][\\w&-]*){0,3} (?:Corp|Inc|LLC|Ltd)\\b\\.?|[가-힣A-Za-z0-9]+(?=(?:에|에게)\\s*(?:납품|공급|"
            "제공|판매))");
        aliases.insert(companyKey(recipient));
        const RegexSubject whole(reader.text);
        const Regex alias(regexLiteral(recipient) + "\\s*\\(이하\\s*['\"‘“]?([\\w.-]+)");
        const RegexScan aliasScan = alias.findAll(whole);
        if (!aliasScan.complete()) limited = true;
        for (const RegexMatch& m : aliasScan.matches)
            if (!m.groups.empty() && m.groups[0]) aliases.insert(companyKey(whole.slice(*m.groups[0])));

        const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(reader.text);
        const std::size_t length = bounds.empty() ? 0 : bounds.size() - 1;
        const std::size_t limit = std::min(length, kModelCharacters);
        const std::string lowerPath = Unicode::toLower(givenPath);
        const bool textLike = lowerPath.ends_with(".txt") || lowerPath.ends_with(".md") || lowerPath.ends_with(".xml");
        const std::string recipientFolded = Unicode::foldCase(recipient);
        for (std::size_t start = 0; start < limit; start += kWindowStep) {
            const std::size_t end = std::min(start + kWindowSize, length);
            const std::string window = reader.text.substr(bounds[start], bounds[end] - bounds[start]);
            const JSONValue answer = kit.ask(kMentionSystem, "받는 사람: " + recipient + "\n첨부 글:\n" + window);
            const JSONValue* mentions = answer.get("mentions");
            if (mentions && mentions->arrayValue()) {
                for (const JSONValue& item : *mentions->arrayValue()) {
                    if (!item.objectValue()) continue;
                    const JSONValue* name = item.get("name");
                    if (!name || !name->stringValue() || name->stringValue()->empty()) continue;
                    const std::string& n = *name->stringValue();
                    if (recipientFolded.find(Unicode::foldCase(n)) != std::string::npos) continue;
                    const JSONValue* quote = item.get("quote");
                    if (!quote || !quote->stringValue()) continue;
                    const std::string& q = *quote->stringValue();
                    if (q.find(n) == std::string::npos || window.find(q) == std::string::npos) continue;
                    mention(n, q);
                }
                continue;
            }
            const RegexSubject subject(window);
            const RegexScan hits = fallback.findAll(subject);
            if (!hits.complete()) limited = true;
            for (const RegexMatch& m : hits.matches) {
                const std::string found = subject.slice(m.range);
                mention(found, found);
            }
            usedFallback = true;
            if (!textLike) reader.hits.push_back({"검사 불완전", givenPath, "고객사 판정 실패"});
        }
        if (length > kModelCharacters) reader.hits.push_back({"검사 불완전", givenPath, "고객사 판정 범위 초과"});
    }
};

constexpr std::size_t kMaxPaths = 100;
constexpr std::uintmax_t kMaxTotalBytes = std::uintmax_t{256} << 20;

MCPToolResult attachments(const GuardKit& kit, const Args& args) {
    const std::string recipient = args.needed("recipient");
    std::vector<std::string> clients;
    for (std::string& c : args.strings("otherClients").value_or(std::vector<std::string>{}))
        if (!c.empty()) clients.push_back(std::move(c));
    const std::vector<std::string> paths = args.strings("paths").value_or(std::vector<std::string>{});
    if (paths.empty()) throw YeltoError::usage("경로 필요");
    // Every path is read, converted and judged: one call checks a bounded number and total.
    if (paths.size() > kMaxPaths)
        throw YeltoError::usage("경로가 너무 많습니다: 한 번에 " + std::to_string(kMaxPaths) + "개까지 검사합니다.");
    std::uintmax_t totalBytes = 0;
    for (const std::string& given : paths) {
        std::error_code error;
        if (given.find('\0') != std::string::npos) continue;
        const std::uintmax_t size = std::filesystem::file_size(expandTilde(given), error);
        if (!error) totalBytes += size;
    }
    if (totalBytes > kMaxTotalBytes)
        throw YeltoError::usage("첨부가 모두 합쳐 너무 큽니다: 한 번에 256MiB까지 검사합니다.");

    JSONValue::Array reports;
    std::string text;
    for (const std::string& given : paths) {
        OfficeReader reader;
        if (given.find('\0') != std::string::npos)
            reader.hits.push_back({"검사 불완전", given, "파일 읽기 실패"});
        else
            reader = Attachments::inspect(expandTilde(given));
        FileCheck check{kit, recipient, given, reader, {}, false, false};
        if (!clients.empty())
            check.explicitCheck(clients);
        else if (!reader.text.empty())
            check.modelCheck();
        // A check that stopped at the regex limits never passes a file as clean.
        if (check.limited) reader.hits.push_back({"검사 불완전", given, "고객사 판정 실패"});

        std::string risk = reader.hits.empty() ? "없음" : "보통";
        for (const XrayHit& h : reader.hits)
            if (isHigh(h.kind)) risk = "높음";
        if (!text.empty()) text += '\n';
        text += given + " · " + risk;
        if (check.usedFallback) text += "\n" + std::string(kFallbackNote);
        JSONValue::Array findings;
        for (std::size_t i = 0; i < reader.hits.size(); ++i) {
            const XrayHit& h = reader.hits[i];
            // One line a finding: a quote may span paragraphs. The JSON keeps it as found.
            if (i < kShownFindings)
                text += "\n" + h.kind + " · " + Unicode::oneLine(h.location) + " · " + Unicode::oneLine(h.quote);
            findings.push_back(h.toJSON());
        }
        reports.push_back(JSONValue::object({{"path", given}, {"risk", risk}, {"findings", std::move(findings)}}));
    }
    JSONValue structured = JSONValue::object({{"files", std::move(reports)}});
    if (args.wantsJSON()) text = Output::json(structured);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace

GuardOperations GuardKit::attachmentTools() const {
    const GuardKit kit = *this;
    return {std::make_shared<const GuardOperation>(ToolManifest::definition("attach_xray"),
                                                   [kit](const Args& args) { return attachments(kit, args); })};
}

}  // namespace yelto
