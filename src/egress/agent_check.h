#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.h"

namespace yelto {

// The model-free rule pass run before an agent's command, file work, request or mail. It fails
// closed: a pass that cannot finish blocks.
namespace AgentRules {

struct Verdict {
    std::string verdict;  // "allow", "warn" or "block"
    std::string reason;
    std::string effect;
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

// Details longer than this are not checked; they are blocked.
inline constexpr std::size_t kMaxDetailBytes = 64 * 1024;

// Whether kind is one of "shell", "file", "http", "email" (case-sensitive).
bool knownKind(std::string_view kind);
// "셸 명령 실행", "파일 작업", "HTTP 요청"; any other kind stands for itself.
std::string kindLabel(std::string_view kind);
// The detail without single quotes, double quotes and backslashes: the text the rules read.
std::string normalised(std::string_view detail);

// Where an HTTP request goes: the URL that follows its method ("POST URL body=…"); a URL inside
// the body is data, not the destination. Nothing for other kinds or when no URL stands there.
std::optional<std::string> destination(std::string_view kind, std::string_view detail);

// The loopback test of a POST's targets over the normalised words: true when every host found
// is exactly "localhost", "127.0.0.1" or "::1" and at least one was found. A word holding "://"
// or starting "//" that does not parse, and a scheme-less word that reads as a host name, count
// as a host that is not loopback.
bool onlyLoopbackTargets(std::string_view normalisedText);
// The same test with another judge of hosts: true when every host found (a URL's host, or a
// scheme-less word that reads as a host name) is accepted, and at least one was found.
bool onlyTargetsAccepted(std::string_view normalisedText, const std::function<bool(std::string_view)>& accepted);

// The rules compiled once under one set of regex limits.
class RulePass {
public:
    explicit RulePass(RegexLimits limits = {});

    // The verdict of the first rule that fires, or nothing when none does. A detail over
    // kMaxDetailBytes, or a search stopped by a limit, gives "block · 검사 불가 · 검사 한도 초과".
    // What the shared command rules refuse (text/command_rules.h) blocks as "위험 동작" with
    // their reason as the effect; workspace is where the action runs, when known.
    std::optional<Verdict> check(std::string_view kind, std::string_view detail,
                                 std::string_view workspace = {}) const;

    // The pass under the default limits.
    static const RulePass& standard();

private:
    struct Rule {
        Regex regex;
        std::string effect;
        std::string_view needles;
    };
    std::vector<Rule> blocks_;
    Regex secretFile_;
    Regex transfer_;
    std::vector<Rule> warnings_;
    Regex mail_;
    Regex post_;
    Regex postContext_;
};

}  // namespace AgentRules

}  // namespace yelto
