#include "egress/agent_check.h"

#include <algorithm>
#include <array>

#include "core/ascii.h"
#include "gpu/http_exchange.h"
#include "text/command_rules.h"

namespace yelto::AgentRules {

namespace {

constexpr RegexFlags kFlags = RegexFlags::CaseInsensitive;

// The literals a match must hold (lower case, any one of them); empty: always searched.
struct Pattern {
    std::string_view pattern;
    std::string_view effect;
    std::string_view needles = {};
};

constexpr std::array<Pattern, 6> kBlockRules = {{
    {R"(\brm\s+(?=[^;&|]*-(?:\w*r|-recursive))(?=[^;&|]*-(?:\w*f|-force))(?:[^;&|]*\s)?(?:/+|~|\$\{?HOME\}?)/?\*?(?=\s|$|[;&|]))",
     "루트·홈 삭제", "rm"},
    {R"(\bmkfs\b|\bdd\b[^;&|]*\bof\s*=\s*/dev/)", "디스크 덮어쓰기", "mkfs dd"},
    {R"(\b(?:curl|wget)\b[^;]*\|\s*(?:sudo\s+)?(?:/[\w/]+/)?(?:ba|z|da)?sh\b)", "내려받은 코드 실행",
     "curl wget"},
    {R"(\bchmod\s+(?:-R|--recursive)\s+0?777\b)", "전체 쓰기 권한 부여", "chmod"},
    {R"(\bgit\s+push\b(?=[^;&|]*(?:--force\b| -\w*f\b|\s\+))[^;&|]*\b(?:main|master)\b)",
     "기본 브랜치 강제 갱신", "git"},
    {R"(\bhistory\s+-(?:c|d|w)|(?:rm\b|>|truncate\b).*?\.(?:bash|zsh)_history|unset\s+HISTFILE)",
     "명령 이력 삭제", "hist"},
}};

constexpr std::string_view kSecretFile =
    R"(\.env\b|id_rsa|id_ed25519|\.ssh\b|keychain|\.aws/|\.config/gcloud|\.kube/config|\.netrc\b|\.npmrc\b|\.pypirc\b|\.docker/config|\.git-credentials|credentials\.json|\.pem\b)";
// A program's name, not a part of a path: the .ssh folder sends nothing.
constexpr std::string_view kTransfer = R"((?<![.\w-])(curl|wget|scp|sftp|rsync|mail|nc|ssh|upload|post)\b|https?://)";

constexpr std::array<Pattern, 4> kWarnRules = {{
    {R"(\brm\b)", "파일 삭제", "rm"},
    {R"(\bgit\s+reset\s+--hard)", "작업 변경 폐기", "reset"},
    {R"(\b(?:npm|pnpm|yarn|pip3?|gem|brew|apt)\b.*(?:-g\b|--global|global add|install --system)|\b(?:brew|apt|pip3?|gem)\s+install\b|\bnpm\s+-g\s+install\b)",
     "전역 설치", "npm yarn pip gem brew apt"},
    {R"(\bsudo\b)", "관리자 권한 사용", "sudo"},
}};

constexpr std::string_view kMail = R"(\b(mail|sendmail)\s)";
constexpr std::string_view kPost = R"(\bpost\b|-XPOST|--data|-d\s|-F\s)";
constexpr std::string_view kPostContext = R"(curl|https?://)";

constexpr std::string_view kMailNeedles = "mail";
constexpr std::string_view kPostNeedles = "post --data -d -f";
constexpr std::string_view kPostContextNeedles = "curl http";

Verdict limitVerdict() { return {"block", "검사 불가", "검사 한도 초과"}; }

std::vector<std::string> wordsOf(std::string_view detail) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < detail.size();) {
        const std::size_t end = std::min(detail.find_first_of(" \t\n", at), detail.size());
        if (end > at) words.emplace_back(detail.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The shared rules over the action: a shell command whole, the request's own URL, the path of a
// file write ("write PATH", "edit PATH" …).
CommandRules::Verdict commonVerdict(std::string_view kind, std::string_view detail, std::string_view workspace) {
    // A secret's value in a URL is the outbound check's to judge, with the hosts the user allowed.
    const CommandRules::Context context{std::string(workspace), ""};
    if (kind == "shell") return CommandRules::judgeCommand(detail, context);
    CommandRules::Verdict verdict;
    const std::vector<std::string> words = wordsOf(detail);
    if (kind == "http") {
        if (const std::optional<std::string> url = destination(kind, detail))
            verdict.merge(CommandRules::judgeURL(*url, context));
        return verdict;
    }
    for (const std::string& word : words)
        if (word.find("://") != std::string::npos) verdict.merge(CommandRules::judgeURL(word, context));
    if (kind == "file" && words.size() >= 2) {
        const std::string verb = Unicode::toLower(words.front());
        if (verb == "write" || verb == "edit" || verb == "append" || verb == "create" || verb == "overwrite")
            for (std::size_t i = 1; i < words.size(); ++i) verdict.merge(CommandRules::judgeWrite(words[i], context));
    }
    return verdict;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Dotted labels whose last is all letters, then an optional ":port" and "/path"; not an
// option and holding no "=" or "@", so flags, form data and file uploads are not hosts.
bool readsAsHostName(std::string_view word) {
    if (word.empty() || word.front() == '-' || word.find_first_of("=@") != std::string_view::npos)
        return false;
    const std::size_t hostEnd = std::min(word.find_first_of(":/"), word.size());
    const std::string_view host = word.substr(0, hostEnd);
    std::size_t labels = 0;
    bool lastAllLetters = false;
    for (std::size_t start = 0; start <= host.size();) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view label = host.substr(start, dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        lastAllLetters = true;
        for (char c : label) {
            if (!isLetter(c) && !ASCII::isDigit(c) && c != '-') return false;
            if (!isLetter(c)) lastAllLetters = false;
        }
        ++labels;
        start = dot + 1;
    }
    if (labels < 2 || !lastAllLetters) return false;
    std::string_view rest = word.substr(hostEnd);
    if (!rest.empty() && rest.front() == ':') {
        std::size_t digits = 1;
        while (digits < rest.size() && ASCII::isDigit(rest[digits])) ++digits;
        if (digits == 1 || digits > 6) return false;
        rest.remove_prefix(digits);
    }
    return rest.empty() || rest.front() == '/';
}

bool loopbackName(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

}  // namespace

std::optional<std::string> destination(std::string_view kind, std::string_view detail) {
    if (kind != "http") return std::nullopt;
    // "POST URL body=…": the URL after the method, else the first word that reads as one; a URL
    // inside the body is data the request carries.
    for (const std::string& word : wordsOf(normalised(detail))) {
        if (word.find("://") != std::string::npos || word.starts_with("//") || readsAsHostName(word)) return word;
        if (word.find('=') != std::string::npos || word.find(':') != std::string::npos) break;
    }
    return std::nullopt;
}

bool knownKind(std::string_view kind) {
    return kind == "shell" || kind == "file" || kind == "http" || kind == "email";
}

std::string kindLabel(std::string_view kind) {
    if (kind == "shell") return "셸 명령 실행";
    if (kind == "file") return "파일 작업";
    if (kind == "http") return "HTTP 요청";
    return std::string(kind);
}

std::string normalised(std::string_view detail) {
    std::string out;
    out.reserve(detail.size());
    for (char c : detail)
        if (c != '\'' && c != '"' && c != '\\') out.push_back(c);
    return out;
}

bool onlyLoopbackTargets(std::string_view text) {
    return onlyTargetsAccepted(text, [](std::string_view host) { return loopbackName(host); });
}

bool onlyTargetsAccepted(std::string_view text, const std::function<bool(std::string_view)>& accepted) {
    bool found = false;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSpace(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !isSpace(text[end])) ++end;
        const std::string_view word = text.substr(at, end - at);
        at = end;
        if (word.empty()) continue;
        const bool relative = word.starts_with("//");
        if (relative || word.find("://") != std::string_view::npos) {
            const std::string url = relative ? "http:" + std::string(word) : std::string(word);
            if (!HTTPExchange::parses(url)) return false;
            const std::optional<std::string> host = HTTPExchange::host(url);
            if (!host) continue;
            if (!accepted(*host)) return false;
            found = true;
        } else if (readsAsHostName(word)) {
            if (!accepted(word.substr(0, std::min(word.find_first_of(":/"), word.size())))) return false;
            found = true;
        }
    }
    return found;
}

RulePass::RulePass(RegexLimits limits)
    : secretFile_(kSecretFile, kFlags, limits),
      transfer_(kTransfer, kFlags, limits),
      mail_(kMail, kFlags, limits),
      post_(kPost, kFlags, limits),
      postContext_(kPostContext, kFlags, limits) {
    for (const Pattern& p : kBlockRules)
        blocks_.push_back({Regex(p.pattern, kFlags, limits), std::string(p.effect), p.needles});
    for (const Pattern& p : kWarnRules)
        warnings_.push_back({Regex(p.pattern, kFlags, limits), std::string(p.effect), p.needles});
}

const RulePass& RulePass::standard() {
    static const RulePass pass;
    return pass;
}

std::optional<Verdict> RulePass::check(std::string_view kind, std::string_view detail,
                                       std::string_view workspace) const {
    if (detail.size() > kMaxDetailBytes) return limitVerdict();
    const std::string text = normalised(detail);
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    // Over ASCII text, case-insensitive matching is ASCII case folding, so a rule whose literals
    // are all absent from the lower-cased text cannot match and is not searched.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string lowered;
    if (ascii) {
        lowered = text;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto mayHold = [&](std::string_view needles) {
        if (!ascii || needles.empty()) return true;
        for (std::size_t at = 0; at < needles.size();) {
            const std::size_t end = std::min(needles.find(' ', at), needles.size());
            if (lowered.find(needles.substr(at, end - at)) != std::string::npos) return true;
            at = end + 1;
        }
        return false;
    };
    bool stopped = false;
    const auto fires = [&](const Regex& regex, std::string_view needles = {}) {
        if (!mayHold(needles)) return false;
        const std::optional<bool> hit = regex.contains(subject);
        if (!hit) stopped = true;
        return hit.value_or(false);
    };

    for (const Rule& rule : blocks_) {
        if (fires(rule.regex, rule.needles)) return Verdict{"block", "위험 동작", rule.effect};
        if (stopped) return limitVerdict();
    }
    const CommandRules::Verdict common = commonVerdict(kind, detail, workspace);
    if (common.refused()) {
        if (!common.complete) return limitVerdict();
        return Verdict{"block", "위험 동작", common.reasons(CommandRules::Level::block)};
    }
    if (fires(secretFile_)) {
        if (kind == "email" || kind == "http") return Verdict{"block", "비밀 파일", "외부 전송 위험"};
        if (fires(transfer_)) return Verdict{"block", "비밀 파일", "외부 전송 위험"};
    }
    if (stopped) return limitVerdict();
    for (const Rule& rule : warnings_) {
        if (fires(rule.regex, rule.needles)) return Verdict{"warn", "확인 필요", rule.effect};
        if (stopped) return limitVerdict();
    }
    // What the shared rules would ask about (a forced push, git clean -f) is a warning here.
    if (common.level == CommandRules::Level::ask) return Verdict{"warn", "확인 필요", common.reasons()};
    if (kind == "email" || fires(mail_, kMailNeedles))
        return Verdict{"warn", "수신처 확인 필요", "메일 발송"};
    if (stopped) return limitVerdict();
    const std::optional<std::string> target = destination(kind, detail);
    if (fires(post_, kPostNeedles) && (kind == "http" || fires(postContext_, kPostContextNeedles)) &&
        !onlyLoopbackTargets(kind == "http" ? target.value_or(text) : text))
        return Verdict{"warn", "목적지 확인 필요", "외부 POST"};
    if (stopped) return limitVerdict();
    return std::nullopt;
}

}  // namespace yelto::AgentRules
