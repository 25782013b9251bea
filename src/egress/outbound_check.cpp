#include "egress/outbound_check.h"

#include <algorithm>
#include <array>
#include <string>

#include "gpu/host_allow_list.h"
#include "privacy/pii_scanner.h"
#include "privacy/secret_scanner.h"

namespace yelto::OutboundCheck {

namespace {

constexpr std::array<std::string_view, 13> kTransferTools = {
    "curl",  "wget", "nc",   "ncat",     "netcat", "scp",    "sftp",
    "rsync", "ssh",  "mail", "sendmail", "ftp",    "telnet",
};

bool separator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';' || c == '|' || c == '&' || c == '(' ||
           c == ')' || c == '`';
}

bool namesTransferTool(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && separator(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !separator(text[end])) ++end;
        std::string_view word = text.substr(at, end - at);
        at = end;
        if (const std::size_t slash = word.rfind('/'); slash != std::string_view::npos)
            word.remove_prefix(slash + 1);
        std::string lower(word);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (std::find(kTransferTools.begin(), kTransferTools.end(), lower) != kTransferTools.end())
            return true;
    }
    return false;
}

}  // namespace

bool leavesMachine(std::string_view kind, std::string_view detail) {
    const std::string text = AgentRules::normalised(detail);
    if (kind == "email") return true;
    // A request goes to its own URL; a URL in its body is only data it carries.
    if (kind == "http") return !AgentRules::onlyLoopbackTargets(AgentRules::destination(kind, detail).value_or(text));
    if (kind != "shell") return false;
    const bool reaches = text.find("://") != std::string::npos || namesTransferTool(text);
    return reaches && !AgentRules::onlyLoopbackTargets(text);
}

std::optional<AgentRules::Verdict> check(std::string_view kind, std::string_view detail,
                                         const std::vector<std::string>& allowedHosts) {
    if (!leavesMachine(kind, detail)) return std::nullopt;
    const RegexSubject subject(detail, Unicode::UTF16Offsets::none);
    // A host the user listed may receive a secret (a token sent to its own API); a mail names
    // no host, so it never counts as allowed.
    const bool allowedOnly =
        kind != "email" && !allowedHosts.empty() &&
        AgentRules::onlyTargetsAccepted(kind == "http" ? AgentRules::destination(kind, detail).value_or(
                                                             AgentRules::normalised(detail))
                                                       : AgentRules::normalised(detail),
                                        [&](std::string_view host) {
            return HostAllowList::isLoopback(host) || HostAllowList::allows(allowedHosts, host);
        });
    if (!allowedOnly && !SecretScanner::scan(subject).clean())
        return AgentRules::Verdict{"block", "비밀값 전송", "외부로 비밀 전송"};
    // A mail names its recipient: one address alone is no personal data being sent.
    const PIIKindSet personal{PIIKind::rrn, PIIKind::card, PIIKind::account, PIIKind::phone, PIIKind::email};
    const std::vector<PIIMatch> found = PIIScanner::scan(subject, {}, personal);
    const std::size_t allowed = kind == "email" ? 1 : 0;
    const std::size_t emails = static_cast<std::size_t>(std::count_if(
        found.begin(), found.end(), [](const PIIMatch& m) { return m.kind == PIIKind::email; }));
    if (found.size() > emails || emails > allowed)
        return AgentRules::Verdict{"warn", "개인정보 전송", "외부로 개인정보 전송"};
    return std::nullopt;
}

}  // namespace yelto::OutboundCheck
