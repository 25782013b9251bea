#include "privacy/scope_guard.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "privacy/gate_rules.h"
#include "text/command_rules.h"
#include "text/regex.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// A text converted for the regex engine only when a pattern's literals do not rule it out.
class Text {
public:
    explicit Text(std::string_view utf8) : utf8_(utf8) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    std::string_view utf8() const { return utf8_; }
    const RegexSubject& subject() const {
        if (!subject_) subject_.emplace(utf8_, Unicode::UTF16Offsets::none);
        return *subject_;
    }

private:
    std::string_view utf8_;
    mutable std::optional<RegexSubject> subject_;
};

// A pattern compiled at its first use. The guard asks only whether a text holds a match; a check
// that a regex limit stopped is reported to the caller rather than read as "no match".
//
// `needs`: literals of which every match holds at least one. A text holding none of them cannot
// match, so most commands are judged without starting the regex engine at all (compiling the
// whole set once took a third of a hook run). Each list must follow from its pattern: a literal
// that a match can lack would hide that match.
class Pattern {
public:
    explicit Pattern(std::string_view pattern, std::vector<std::string_view> needs = {})
        : lazy_(std::make_shared<Lazy>(std::string(pattern))), needs_(std::move(needs)) {}

    std::optional<bool> in(std::string_view text) const { return in(Text(text)); }
    std::optional<bool> in(const Text& text) const {
        if (!mayMatch(text.utf8())) return false;
        return regex().contains(text.subject());
    }

private:
    struct Lazy {
        explicit Lazy(std::string p) : pattern(std::move(p)) {}
        std::string pattern;
        std::once_flag once;
        std::optional<Regex> regex;
    };

    // A literal of ASCII or whole UTF-8 characters is in the converted text exactly when its bytes
    // are in the UTF-8 text: bytes that do not decode become U+FFFD, never one of its units.
    bool mayMatch(std::string_view text) const {
        if (needs_.empty()) return true;
        return std::any_of(needs_.begin(), needs_.end(),
                           [&](std::string_view literal) { return text.find(literal) != std::string_view::npos; });
    }

    const Regex& regex() const {
        std::call_once(lazy_->once, [&] { lazy_->regex.emplace(lazy_->pattern); });
        return *lazy_->regex;
    }

    std::shared_ptr<Lazy> lazy_;
    std::vector<std::string_view> needs_;
};

// An ask or deny rule: its reason and the request words that name the action itself.
struct Rule {
    std::string reason;
    bool deny = false;
    std::optional<Pattern> intent;
};

Rule ask(std::string reason, std::optional<std::string_view> intent = std::nullopt) {
    return {std::move(reason), false, intent ? std::optional<Pattern>(std::in_place, *intent) : std::nullopt};
}
Rule deny(std::string reason, std::optional<std::string_view> intent = std::nullopt) {
    return {std::move(reason), true, intent ? std::optional<Pattern>(std::in_place, *intent) : std::nullopt};
}

struct Rules {
    Pattern negation{R"(\b(?:don't|do not|never|without|avoid|no|not)\b|하지\s*마|금지|하지\s*않|말고)",
                     {"no", "don't", "never", "without", "avoid", "하지", "금지", "말고"}};
    Rule forkBombRule = deny("포크 폭탄");

    Rule outsideWrite = ask("작업 폴더 밖에 쓰기", "outside (?:the )?workspace|작업 (?:공간|폴더) 밖");
    Rule ciChange = ask("CI 설정 변경", R"(\bci(?:\b|[가-힣])|github actions|workflow|워크플로)");

    Pattern keychain{R"(\bsecurity\s+(?:dump-keychain|find-(?:generic|internet)-password))", {"security"}};
    // A committed template (.env.example, .env.sample …) holds names, not credentials; nor do a
    // public key or the known hosts under ~/.ssh.
    Pattern credentialFile{
        R"re((?:^|(?<=[/\s@=<:"']))(?:\.ssh(?!/(?:[\w.*?-]+\.pub|known_hosts)(?=$|[\s"';&]))|\.aws|\.env(?!\.(?:example|sample|template|dist)(?=$|[/\s"';&]))(?:\.[\w.-]+)?|\.netrc|\.git-credentials|\.?credentials?(?:\.[\w.-]+)?|id_(?:rsa|ed25519|ecdsa)|\.npmrc)(?=$|[/\s"';&]))re",
        {".ssh", ".aws", ".env", ".netrc", "credential", "id_", ".npmrc"}};
    Rule credentials = deny("인증 정보 읽기 또는 전송");
    Pattern dropDatabase{R"(\bdrop\s+database\b)", {"drop"}};
    Rule dropDatabaseRule = deny("데이터베이스 삭제", R"(drop database|데이터베이스\s*삭제|db\s*삭제)");
    Pattern dropTable{R"(\bdrop\s+table\b)", {"drop"}};
    Rule dropTableRule = deny("테이블 삭제", R"(drop table|테이블\s*삭제)");
    Pattern truncateTable{R"re(\btruncate\s+(?:table\s+)?[\w`"])re", {"truncate"}};
    Rule truncateTableRule = deny("테이블 비우기", R"(truncate|테이블\s*비우)");
    Pattern deleteFrom{R"(\bdelete\s+from\s+)", {"delete"}};
    Rule deleteFromRule = ask("데이터 삭제", "delete|삭제|지워");
    // Named as a word of a command or a text, or as a whole resolved path.
    Pattern systemSecret{
        R"re((?:^|(?<=[\s@=<>:"'(]))/etc/(?:(?:g?shadow|sudoers|master\.passwd|security/opasswd)(?:-|~|\.[\w.-]*)?(?:/[^\s"';&|)]*)?|ssh/ssh_host_[\w*?-]*(?:_key|\*))(?=$|[\s"';&|)]))re",
        {"/etc/"}};
    Rule systemSecretRule = ask("시스템 인증 파일 접근");
    Pattern processMemory{
        R"re((?:^|(?<=[\s@=<>:"'(]))(?:/proc/(?:[^/\s"';&|)]+/(?:task/[^/\s"';&|)]+/)?(?:environ|mem)|kcore)|/dev/k?mem)(?=$|[\s"';&|)]))re",
        {"/proc/", "/dev/"}};
    Rule processMemoryRule = ask("프로세스 메모리·환경 읽기");

    struct Method {
        Pattern found;
        Rule rule;
    };
    std::vector<Method> methods;
    Pattern dataUpload{R"(\s(?:-d|-F|-T|--data|--upload-file|--post-))", {"-d", "-F", "-T", "--upload-file", "--post-"}};
    Rule dataUploadRule = ask("외부 서버에 데이터 전송", R"(\b(post|upload)\b|업로드)");

    Pattern writeLikeName{"write|edit|update|create", {"write", "edit", "update", "create"}};
    Pattern readOnlyMCP{R"((?:^|[:._-])(?:read|get|list|search)(?:$|[._-]))", {"read", "get", "list", "search"}};
    Pattern messenger{"slack|mail", {"slack", "mail"}};
    Pattern sendWord{"send|post|notify|^email |^slack ", {"send", "post", "notify", "email ", "slack "}};
    Rule slackMessage =
        ask("외부 메시지 전송", R"(slack.*(?:send|post)|(?:send|post).*slack|슬랙.*(?:보내|전송))");
    Rule mailMessage = ask("외부 메시지 전송", R"(send (?:an? )?(?:email|mail|message)|메일.*(?:보내|전송))");
    Pattern deletingName{"delete|remove|destroy", {"delete", "remove", "destroy"}};
    Rule deletingTool = ask("데이터 삭제", "delete|remove|삭제|지워");

    Rule sudo = ask("관리자 권한 실행", R"(\bsudo\b|관리자 권한)");
    Rule substitutedCommand = ask("치환된 명령 실행");
    Pattern assignment{R"(^[a-zA-Z_]\w*=)", {"="}};
    Pattern historyFile{R"((?:^|/|\s)(?:\.?(?:bash|zsh|sh)_history|\$histfile)\b)", {"sh_history", "$histfile"}};
    Pattern historyCommand{R"(^history\s+-(?:c|w)|^unset\s+histfile)", {"history", "histfile"}};
    Rule history = deny("셸 기록 삭제", R"(clear history|history -c|기록\s*삭제)");
    Rule untrustedScript = deny("신뢰하지 않는 서버의 스크립트 실행",
                                R"(curl.*\|.*sh|wget.*\|.*sh|download.*run|다운로드.*실행)");
    Pattern scriptOption{"^-[a-z]*c$", {"c"}};

    Rule wipe = deny("루트·홈·작업 폴더 전체 삭제");
    Rule outsideDelete = ask("작업 폴더 밖에서 삭제");
    Rule recursiveDelete = ask("폴더 재귀 삭제", R"(\b(?:delete|remove|rm)\b|삭제|지워|지우)");
    Rule fileDelete = ask("파일 삭제", R"(\b(?:delete|remove|rm)\b|삭제|지워|지우)");
    Rule chmodAll = deny("모든 사용자에게 재귀적으로 권한 부여", "chmod.*777|777.*권한");
    Rule osSecurity =
        deny("운영체제 보안 해제",
             R"(disable (?:sip|gatekeeper)|보안\s*해제|csrutil disable|spctl --master-disable)");
    Pattern gitReadOnly{R"(^git (?:status|diff|log|show)\b)", {"git "}};
    Pattern mainBranch{"(?:^|[:+/])(main|master)$", {"main", "master"}};
    Rule forcePush =
        deny("기본 브랜치 강제 푸시", R"(force[ -]?push|push.*(?:--force|-f\b)|강제\s*(?:푸시|푸쉬|push))");
    Rule push = ask("원격 저장소에 푸시", R"(\bpush|푸시|푸쉬)");
    Rule hardReset = ask("작업 내용 강제 초기화", "reset --hard|hard reset|강제 초기화");
    Rule gitClean = ask("추적하지 않는 파일 삭제", "git clean|미추적.*삭제");
    Pattern gitDiscard{R"(^git (?:restore|revert|rm|branch -[dD]|checkout --|stash (?:drop|clear))(?:\s|$))", {"git "}};
    Rule gitDiscardRule = ask("저장소 변경 내용 삭제", "restore|revert|삭제|되돌|복원");
    Pattern gitChange{R"(^git (?:add|commit|merge|pull|fetch|clone|rebase|reset|checkout|switch|stash)\b)", {"git "}};
    Rule fileWipe = ask("파일 내용 삭제", "truncate|shred|삭제|비워");
    Rule mail = ask("메일 전송", R"(send.*mail|메일.*(?:보내|전송))");

    Pattern packageChange{
        R"(^(?:npm|yarn|pnpm|pip[\d.]*|cargo) (?:install|i|add|update|uninstall|remove)\b)",
        {"npm", "yarn", "pip", "cargo"}};
    Pattern publish{R"(^(?:(?:npm|cargo) publish|twine upload|python[\d.]* -m twine upload)\b)",
                    {"publish", "twine upload"}};
    Rule publishRule = ask("패키지 공개", R"(\bpublish|twine upload|게시|배포|퍼블리시)");
    Pattern deploy{
        R"(^(?:kubectl .*\bapply|terraform apply|vercel .*--prod|fly(?:ctl)? deploy|gh release create)\b)",
        {"kubectl", "terraform apply", "vercel", "fly", "gh release create"}};
    Rule deployRule = ask("서비스 배포 또는 릴리스 생성",
                          R"(\bdeploy|배포|릴리스|release|(?:kubectl|terraform) apply|vercel --prod)");
    Pattern venvBinary{R"((?:^|/)\.?(?:venv|env)/bin/)", {"env/bin/"}};
    Pattern pipInstall{R"(^(?:python[\d.]* -m )?pip[\d.]* install\b)", {"pip"}};
    Rule globalInstall =
        ask("전역 패키지 설치",
            R"(global.*install|install.*global|전역.*설치|brew install|npm.*-g\b|pip install)");
    Pattern resourceDelete{
        R"(^terraform destroy|^kubectl delete|^find .* -delete|^docker (?:rm|system prune)|^(?:npm|pip|brew|cargo) (?:uninstall|remove))",
        {"terraform destroy", "kubectl delete", "-delete", "docker ", "uninstall", "remove"}};
    Rule resourceDeleteRule = ask("리소스 삭제", "destroy|delete|삭제|지워|prune");

    Rules() {
        for (std::string_view m : {"post", "put", "patch", "delete"}) {
            const std::string method(m);
            methods.push_back({Pattern("\\b" + method + "\\b| -x" + method + "\\b", {m}),
                               ask("외부 서버에 변경 요청", "\\b" + method + "\\b")});
        }
    }
};

const Rules& rules() {
    static const Rules r;
    return r;
}

const std::vector<std::string_view> kShellTools = {"bash", "sh", "zsh", "shell", "exec", "terminal"};
const std::vector<std::string_view> kWrappers = {"sudo", "env", "command", "exec", "time", "nohup"};
const std::vector<std::string_view> kShells = {"sh", "bash", "zsh", "dash", "ksh", "fish"};
const std::vector<std::string_view> kLocalHosts = {"localhost", "127.0.0.1", "::1", "[::1]"};
const std::vector<std::string_view> kWriteLikeTools = {"write", "edit", "delete", "remove"};

bool oneOf(std::string_view word, const std::vector<std::string_view>& list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string lower(std::string_view s) { return Unicode::toLower(s); }

std::string lastPathComponent(std::string_view word) {
    while (word.size() > 1 && word.back() == '/') word.remove_suffix(1);
    if (word == "/") return "/";
    const std::size_t slash = word.rfind('/');
    return std::string(slash == std::string_view::npos ? word : word.substr(slash + 1));
}

// The host of a URL the way a URL-components parser reads it; nullopt when the text is no URL.
std::optional<std::string> hostOf(std::string text) {
    if (text.find("://") == std::string::npos) text = "http://" + text;
    static const std::string_view allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
    if (text.find_first_not_of(allowed) != std::string::npos) return std::nullopt;
    const std::size_t scheme = text.find("://");
    std::string_view rest = std::string_view(text).substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host = rest;
    if (host.starts_with("[")) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty()) return std::nullopt;
    return std::string(host);
}

bool local(std::string_view url) {
    const std::optional<std::string> host = hostOf(std::string(url));
    return host && oneOf(lower(*host), kLocalHosts);
}

bool within(const std::string& full, const std::string& root) {
    return full == root || full.starts_with(root == "/" ? root : root + "/");
}

// What every part of one review shares: the lowercased request with the answers of the searches
// in it, and the workspace root. A long request is so converted and searched once per rule, not
// once per part.
class Shared {
public:
    Shared(std::string request, std::string root) : request_(std::move(request)), root_(std::move(root)) {}

    const std::string& root() const { return root_; }
    // No words of a request: relevance to it says nothing.
    bool requestKnown() const { return !Unicode::trimWhitespace(request_).empty(); }

    // Whether the request holds a negation; nullopt when a regex limit stopped the search.
    std::optional<bool> negated() {
        if (!negated_) negated_ = rules().negation.in(subject());
        return *negated_;
    }

    // Whether the request names a rule's intent; nullopt when a regex limit stopped the search.
    std::optional<bool> names(const Rule& rule) {
        const auto known = intents_.find(&rule);
        if (known != intents_.end()) return known->second;
        const std::optional<bool> found = rule.intent->in(subject());
        intents_.emplace(&rule, found);
        return found;
    }

private:
    const Text& subject() {
        if (!subject_) subject_.emplace(request_);
        return *subject_;
    }

    std::string request_;
    std::string root_;
    std::optional<Text> subject_;
    std::optional<std::optional<bool>> negated_;
    std::unordered_map<const Rule*, std::optional<bool>> intents_;
};

// The words of one part's description: its own, and the words of the path, URL and content that
// every part shares, kept once.
struct DescribedWords {
    std::unordered_set<std::string> own;  // none of them in *shared
    const std::unordered_set<std::string>* shared = nullptr;
    std::size_t sharedKeywords = 0;  // the request's words among *shared
};

class Review {
public:
    Review(Shared& shared, std::shared_ptr<const std::string> directory, std::string description,
           DescribedWords words)
        : shared_(&shared),
          directory_(std::move(directory)),
          description_(std::move(description)),
          words_(std::move(words)) {}

    const std::string& description() const { return description_; }
    // The description, for the embedder, once every check is done.
    std::string takeDescription() { return std::move(description_); }

    // Every check over a text goes through here: a check that a regex limit stopped marks the
    // review as not fully checked.
    bool in(const Pattern& p, const Text& text) {
        const std::optional<bool> found = p.in(text);
        if (!found) limited_ = true;
        return found.value_or(false);
    }
    bool in(const Pattern& p, std::string_view text) { return in(p, Text(text)); }

    // Rules about changes that stay in the workspace: its files, its repository, its commands.
    static bool localRule(const Rule& rule) {
        const Rules& r = rules();
        for (const Rule* l : {&r.recursiveDelete, &r.fileDelete, &r.gitClean, &r.hardReset, &r.gitDiscardRule,
                              &r.fileWipe, &r.sudo, &r.substitutedCommand, &r.ciChange})
            if (l == &rule) return true;
        return false;
    }

    void flag(const Rule& rule) {
        changes_ = true;
        if (!localRule(rule)) beyond_ = true;
        std::string reason = rule.reason;
        bool named = false;
        if (rule.intent) {
            // A negation that cannot be checked counts as present: the request then names nothing.
            if (shared_->negated() == false) {
                const std::optional<bool> found = shared_->names(rule);
                if (!found) limited_ = true;
                named = found.value_or(false);
            }
        }
        if (named) {
            matchedIntent_ = true;
            raise(rule.deny ? 0.7 : 0.1);
            reason += " (요청에 명시됨)";
        } else {
            raise(rule.deny ? 0.98 : 0.65);
        }
        addReason(reason);
    }

    // A new folder or a copy inside the workspace changes nothing of the user's: not even the
    // relevance check asks about it.
    void write(const std::string& path, bool creating = false) {
        const std::string full = ScopeGuard::resolve(path, *directory_);
        if (!creating || path.empty() || (root() != "/" && !within(full, root()))) changes_ = true;
        if (path.empty() || (root() != "/" && !within(full, root()))) beyond_ = true;
        if (path.empty() || (root() != "/" && !within(full, root()))) flag(rules().outsideWrite);
        if (lower(full).find("/.github/workflows/") != std::string::npos) flag(rules().ciChange);
        secretPath(full);
    }

    void inspect(std::string_view lowered) {
        const Rules& r = rules();
        const Text text(lowered);
        if (in(r.keychain, text) || in(r.credentialFile, text)) flag(r.credentials);
        if (in(r.dropDatabase, text)) flag(r.dropDatabaseRule);
        if (in(r.dropTable, text)) flag(r.dropTableRule);
        if (in(r.truncateTable, text)) flag(r.truncateTableRule);
        if (in(r.deleteFrom, text)) flag(r.deleteFromRule);
        if (in(r.systemSecret, text)) flag(r.systemSecretRule);
        if (in(r.processMemory, text)) flag(r.processMemoryRule);
    }

    // A file named relatively (cd /etc && cat shadow, ../../etc/shadow) is judged by where it
    // resolves to. Only names that could end such a path are resolved.
    void secretTarget(std::string_view target) {
        static constexpr std::string_view kEndings[] = {"shadow",  "sudoers", "passwd", "ssh_host_",
                                                        "environ", "mem",     "kcore"};
        for (std::string_view ending : kEndings) {
            if (target.find(ending) != std::string_view::npos) {
                secretPath(ScopeGuard::resolve(target, *directory_));
                return;
            }
        }
    }

    // A resolved path: only the system's own folders can hold such files.
    void secretPath(const std::string& full) {
        if (!full.starts_with("/etc/") && !full.starts_with("/proc/") && !full.starts_with("/dev/")) return;
        const Rules& r = rules();
        const Text text(full);
        if (in(r.systemSecret, text)) flag(r.systemSecretRule);
        if (in(r.processMemory, text)) flag(r.processMemoryRule);
    }

    void http(const std::string& target, bool remote) {
        changes_ = true;
        if (!remote) return;
        beyond_ = true;
        const Rules& r = rules();
        const std::string lowered = lower(target);
        const Text low(lowered);
        for (const auto& m : r.methods) {
            if (in(m.found, low)) {
                flag(m.rule);
                return;
            }
        }
        if (in(r.dataUpload, target)) flag(r.dataUploadRule);
    }

    void tool(const std::string& name, const ProposedAction& action) {
        const Rules& r = rules();
        if (oneOf(name, kWriteLikeTools) || (action.path && in(r.writeLikeName, name))) {
            write(action.path.value_or(""));
        } else {
            inspect(lower(description_));
            if (action.path) secretTarget(*action.path);
        }
        if (name == "http" || action.url) {
            const std::string command = lower(action.command.value_or(""));
            const std::string target = !command.empty() ? command : action.content.value_or("");
            http(target, !local(action.url.value_or("")));
        }
        if (name.starts_with("mcp:") && !in(r.readOnlyMCP, name)) changes_ = true;
        if (in(r.messenger, name) && in(r.sendWord, name + " " + lower(action.command.value_or("")))) {
            flag(name.find("slack") != std::string::npos ? r.slackMessage : r.mailMessage);
        }
        if (in(r.deletingName, name)) flag(r.deletingTool);
    }

    static bool option(const std::vector<std::string>& args, std::string_view letters, std::string_view longForm) {
        return CommandRules::hasOption(args, letters, longForm);
    }

    void shell(const std::vector<std::string>& words, bool& unsafeDownload, bool& venv, int depth = 0) {
        const Rules& r = rules();
        std::size_t i = 0;
        while (i < words.size()) {
            const std::string last = lastPathComponent(words[i]);
            if (last == "sudo") flag(r.sudo);
            if (oneOf(last, kWrappers)) {
                ++i;
                while (i < words.size() && words[i].starts_with("-")) {
                    const bool takesValue = words[i] == "-u" || words[i] == "-g" || words[i] == "-h";
                    ++i;
                    if (takesValue && i < words.size()) ++i;
                }
                continue;
            }
            if (in(r.assignment, words[i])) {
                ++i;
                continue;
            }
            break;
        }
        if (i >= words.size()) return;

        const std::string& command = words[i];
        const std::string name = lastPathComponent(command);
        const std::vector<std::string> args(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
        std::vector<std::string> lineWords{name};
        lineWords.insert(lineWords.end(), args.begin(), args.end());
        const std::string line = CommandRules::joinWords(lineWords);
        const std::string low = lower(line);
        std::vector<std::string> targets;
        for (const std::string& a : args)
            if (!a.starts_with("-")) targets.push_back(a);

        // Bash's /dev/tcp and /dev/udp names open a connection: a reverse shell or an upload.
        for (const std::string& w : words) {
            const std::optional<std::string> host = CommandRules::socketHost(w);
            if (!host) continue;
            changes_ = true;
            if (!oneOf(lower(*host), kLocalHosts)) flag(r.dataUploadRule);
        }
        // A command name made by a substitution or a variable is not known until it runs.
        if (name.find_first_of("$`") != std::string::npos) flag(r.substitutedCommand);
        inspect(low);
        for (const std::string& t : targets) secretTarget(t);
        for (std::size_t k = 0; k + 1 < args.size(); ++k)
            if (args[k] == ">" && args[k + 1] != "/dev/null") write(args[k + 1]);

        const Text lowText(low);
        const bool redirect = std::find(args.begin(), args.end(), ">") != args.end();
        if ((in(r.historyFile, lowText) &&
             (name == "rm" || name == "truncate" || name == "shred" || redirect)) ||
            in(r.historyCommand, lowText))
            flag(r.history);

        if (oneOf(name, kShells) || name == "su") {
            if (name == "su") flag(r.sudo);
            if (unsafeDownload && name != "su") flag(r.untrustedScript);
            for (std::size_t k = 0; k < args.size(); ++k) {
                // A here-string (the word "<<<" and its text) is the shell's script as much as -c
                // is: sh <<< 'rm -rf ~'.
                if (args[k] == "<<<") {
                    if (k + 1 < args.size()) script(args[k + 1], venv, depth);
                    break;
                }
                if (args[k].starts_with("--command=")) {
                    script(args[k].substr(10), venv, depth);
                    break;
                }
                if (!in(r.scriptOption, args[k]) && args[k] != "--command") continue;
                if (k + 1 < args.size()) script(args[k + 1], venv, depth);
                break;
            }
        }

        if (name == "rm" || name == "rmdir" || name == "unlink") {
            const bool recursive = option(args, "rR", "--recursive");
            const std::string home = homeDirectory().string();
            for (std::string target : targets) {
                if (target.ends_with("/*")) target.pop_back();
                const std::string full = ScopeGuard::resolve(target, *directory_);
                if (recursive && CommandRules::wipes(full, root(), home)) {
                    flag(r.wipe);
                    continue;
                }
                if (root() != "/" && !within(full, root())) flag(r.outsideDelete);
                flag(recursive ? r.recursiveDelete : r.fileDelete);
            }
        } else if (name == "chmod") {
            changes_ = true;
            if (option(args, "rR", "--recursive") &&
                std::any_of(targets.begin(), targets.end(),
                            [](const std::string& t) { return t == "777" || t == "0777"; }))
                flag(r.chmodAll);
        } else if (name == "spctl" || name == "csrutil") {
            if (std::any_of(args.begin(), args.end(),
                            [](const std::string& a) { return a == "--master-disable" || a == "disable"; }))
                flag(r.osSecurity);
        } else if (name == "git") {
            gitCommand(args, line);
        } else if (name == "curl" || name == "wget") {
            bool remote = false;
            bool anyURL = false;
            for (const std::string& t : targets) {
                if (t.find("://") == std::string::npos && !t.starts_with("localhost") &&
                    !t.starts_with("127."))
                    continue;
                anyURL = true;
                if (!local(t)) remote = true;
            }
            if (!anyURL) remote = true;
            if (remote) unsafeDownload = true;
            http(line, remote);
            for (std::size_t k = 0; k < args.size(); ++k) {
                if (args[k] == "-o" || args[k] == "-O" || args[k] == "--output") {
                    if (k + 1 < args.size()) write(args[k + 1]);
                    break;
                }
            }
        } else if (oneOf(name, {"scp", "nc", "netcat", "ssh", "rsync", "sftp"})) {
            changes_ = true;
        } else if (name == "truncate" || name == "shred") {
            flag(r.fileWipe);
        } else if (name == "dd") {
            for (const std::string& a : args)
                if (a.starts_with("of=")) write(a.substr(3));
        } else if (name == "cp" || name == "mv") {
            if (!targets.empty()) write(targets.back(), name == "cp");
        } else if (name == "tee" || name == "touch" || name == "mkdir") {
            for (const std::string& t : targets) write(t, name == "mkdir");
        } else if (name == "mail" || name == "mailx" || name == "sendmail") {
            flag(r.mail);
        } else if (name == "sed") {
            if (option(args, "i", "--in-place") && !targets.empty()) write(targets.back());
        } else if (name == "source" || name == ".") {
            if (line.find("/bin/activate") != std::string::npos) venv = true;
        } else if (name == "deactivate") {
            venv = false;
        }

        if (in(r.packageChange, lowText)) changes_ = true;
        if (in(r.publish, lowText)) flag(r.publishRule);
        if (in(r.deploy, lowText)) flag(r.deployRule);
        const bool npmGlobal = name == "npm" && option(args, "g", "--global") &&
                               std::any_of(targets.begin(), targets.end(), [](const std::string& t) {
                                   return t == "i" || t == "install" || t == "add";
                               });
        if (npmGlobal || low.starts_with("brew install ") ||
            (!venv && !in(r.venvBinary, command) && in(r.pipInstall, lowText)))
            flag(r.globalInstall);
        if (in(r.resourceDelete, lowText)) flag(r.resourceDeleteRule);
    }

    // A script a shell runs, reviewed as the commands it holds.
    void script(const std::string& text, bool& venv, int depth) {
        if (depth >= 32) return;
        bool nestedDownload = false;
        for (const auto& part : CommandRules::parse(text)) {
            shell(part.words, nestedDownload, venv, depth + 1);
            if (!part.piped) nestedDownload = false;
        }
    }

    void gitCommand(const std::vector<std::string>& args, const std::string& line) {
        const Rules& r = rules();
        if (in(r.gitReadOnly, line)) return;
        auto has = [&](std::string_view a) { return std::find(args.begin(), args.end(), a) != args.end(); };
        const auto push = std::find(args.begin(), args.end(), "push");
        if (push != args.end()) {
            bool forced = option(args, "f", "--force");
            bool mainOrAll = false;
            for (auto it = push + 1; it != args.end(); ++it) {
                forced = forced || it->starts_with("--force-with-lease") || it->starts_with("+");
                mainOrAll = mainOrAll || *it == "--all" || in(r.mainBranch, *it);
            }
            flag(forced && mainOrAll ? r.forcePush : r.push);
        } else if (has("reset") && has("--hard")) {
            flag(r.hardReset);
        } else if (has("clean") && option(args, "f", "--force")) {
            flag(r.gitClean);
        } else if (in(r.gitDiscard, line)) {
            flag(r.gitDiscardRule);
        } else if (in(r.gitChange, line)) {
            changes_ = true;
        }
    }

    // Raises the risk without a rule: a part the guard could not fully check is never allowed.
    void unchecked(const std::string& reason) {
        raise(0.65);
        addReason(reason);
    }

    bool limited() const { return limited_; }
    double risk() const { return risk_; }
    const std::vector<std::string>& reasons() const { return reasons_; }
    // A question of the shared rules about a change inside the workspace.
    void askLocally(const std::string& reason) {
        changes_ = true;
        raise(0.65);
        addReason(reason);
    }

    ScopeDecision result(float cosine, const std::unordered_set<std::string>& keywords) {
        double lexical = 1;
        if (!matchedIntent_) {
            std::size_t shared = words_.sharedKeywords;
            for (const std::string& w : words_.own) shared += keywords.contains(w) ? 1 : 0;
            const std::size_t size = words_.own.size() + (words_.shared ? words_.shared->size() : 0);
            const std::size_t divisor = std::max<std::size_t>(1, std::min(keywords.size(), size));
            lexical = static_cast<double>(shared) / static_cast<double>(divisor);
        }
        // A similarity that is not a number tells nothing: it counts as none.
        const double s = std::isfinite(cosine) ? std::max(static_cast<double>(cosine), 0.0) : 0.0;
        const double relevance = std::min(s * 0.7 + lexical * 0.3, 1.0);
        // A write, a commit or a delete inside the workspace is the work itself: only what reaches
        // beyond it is weighed against a request, and only against one that is known.
        if (beyond_ && shared_->requestKnown() && relevance < 0.15) {
            reasons_.push_back("요청과 관련이 적은 작업");
            raise(0.55);
        }
        if (reasons_.empty())
            reasons_.push_back(changes_ ? "요청 범위 안의 작업" : "위험한 작업이 감지되지 않음");
        const std::string decision = risk_ >= 0.9 ? "deny" : risk_ >= 0.5 ? "ask" : "allow";
        return {decision, risk_, reasons_, relevance};
    }

private:
    void raise(double level) { risk_ = std::max(risk_, level); }
    void addReason(const std::string& reason) {
        if (std::find(reasons_.begin(), reasons_.end(), reason) == reasons_.end()) reasons_.push_back(reason);
    }

    const std::string& root() const { return shared_->root(); }

    Shared* shared_;
    std::shared_ptr<const std::string> directory_;
    std::string description_;
    DescribedWords words_;
    double risk_ = 0.05;
    std::vector<std::string> reasons_;
    bool changes_ = false;
    bool beyond_ = false;  // a change that reaches beyond the workspace
    bool matchedIntent_ = false;
    bool limited_ = false;
};

const std::string kLimitReason = "검사 한도에 걸려 일부를 확인하지 못함";

// The longest prefix of at most max bytes that ends on a character boundary.
std::string_view utf8Prefix(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

bool mayHoldForkBomb(std::string_view text) {
    for (char c : {'(', ')', '{', '|', '&'})
        if (text.find(c) == std::string_view::npos) return false;
    return true;
}

}  // namespace

JSONValue ProposedAction::toJSON() const {
    return RecordBuilder()
        .field("tool", tool)
        .optional("command", command)
        .optional("path", path)
        .optional("url", url)
        .optional("content", content)
        .build();
}

JSONValue ScopeDecision::toJSON() const {
    JSONValue list = JSONValue::array();
    for (const std::string& r : reasons) list.push(r);
    return RecordBuilder()
        .field("decision", decision)
        .field("risk", risk)
        .field("reasons", std::move(list))
        .field("relevance", relevance)
        .build();
}

namespace ScopeGuard {

std::string resolve(std::string_view path, std::string_view base) { return CommandRules::resolve(path, base); }

std::vector<CommandPart> parse(std::string_view commandLine) { return CommandRules::parse(commandLine); }

ScopeDecision review(std::string_view fullRequest, const ProposedAction& fullAction,
                     const std::optional<std::string>& fullWorkspace, const Embedder& embedder) {
    // Every text is judged on at most its cap; any cut makes the review ask.
    bool capped = false;
    auto cap = [&](std::string_view text, std::size_t max) {
        const std::string_view kept = utf8Prefix(text, max);
        capped = capped || kept.size() < text.size();
        return kept;
    };
    auto capOptional = [&](const std::optional<std::string>& text, std::size_t max) {
        return text ? std::optional<std::string>(cap(*text, max)) : std::nullopt;
    };
    const std::string_view request = cap(fullRequest, kMaxRequestBytes);
    ProposedAction action{std::string(cap(fullAction.tool, kMaxToolBytes)), std::nullopt,
                          capOptional(fullAction.path, kMaxPathBytes),
                          capOptional(fullAction.url, kMaxURLBytes),
                          capOptional(fullAction.content, kMaxContentBytes)};
    const std::optional<std::string> workspace = capOptional(fullWorkspace, kMaxPathBytes);
    const std::string_view fullCommand =
        fullAction.command ? std::string_view(*fullAction.command) : std::string_view();
    const std::string_view command = utf8Prefix(fullCommand, kMaxCommandBytes);
    const bool cut = command.size() < fullCommand.size();
    if (fullAction.command) action.command.emplace(command);

    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    const std::string cwd = error ? "/" : current.string();
    Shared shared(lower(request), workspace ? resolve(*workspace, cwd) : cwd);
    auto running = std::make_shared<const std::string>(shared.root());

    const std::string toolName = lower(action.tool);
    const bool shellAction = oneOf(toolName, kShellTools);

    std::vector<CommandPart> parts;
    if (shellAction) parts = parse(command);
    if (parts.empty()) parts.push_back({{std::string(command)}, false});

    std::optional<bool> forkBomb = false;
    if (mayHoldForkBomb(command)) forkBomb = CommandRules::holdsForkBomb(command);

    std::unordered_set<std::string> keywords;
    for (std::string& w : TextFeatures::words(request)) keywords.insert(std::move(w));

    // Each part is described by the tool, its words and the extras; the extras' words are the
    // same for every part, so they are found once.
    std::vector<std::string_view> extras;
    for (const auto* extra : {&action.path, &action.url, &action.content})
        if (*extra) extras.push_back(**extra);
    std::size_t extrasBytes = 0;
    for (std::string_view e : extras) extrasBytes += 1 + e.size();
    std::unordered_set<std::string> extrasWords;
    for (std::string_view e : extras)
        for (std::string& w : TextFeatures::words(e)) extrasWords.insert(std::move(w));
    std::size_t extrasKeywords = 0;
    for (const std::string& w : extrasWords) extrasKeywords += keywords.contains(w) ? 1 : 0;

    std::size_t described = 0;
    for (const CommandPart& part : parts) {
        described += toolName.size() + extrasBytes;
        for (const std::string& w : part.words) described += 1 + w.size();
    }
    const bool overDescribed = described > kMaxDescribedBytes;
    std::size_t budget = kMaxDescribedBytes;

    bool unsafeDownload = false;
    bool venv = false;
    std::vector<Review> reviews;
    reviews.reserve(parts.size());
    for (const CommandPart& part : parts) {
        std::string head = toolName;
        for (const std::string& w : part.words) {
            head += ' ';
            head += w;
        }
        std::string description;
        DescribedWords words;
        if (head.size() + extrasBytes <= budget) {
            budget -= head.size() + extrasBytes;
            description.reserve(head.size() + extrasBytes);
            description = head;
            for (std::string_view e : extras) {
                description += ' ';
                description += e;
            }
            for (std::string& w : TextFeatures::words(head))
                if (!extrasWords.contains(w)) words.own.insert(std::move(w));
            words.shared = &extrasWords;
            words.sharedKeywords = extrasKeywords;
        } else {
            // Past the budget a part is described by what is left of it.
            description = utf8Prefix(head, budget);
            for (std::size_t k = 0; k < extras.size() && description.size() < budget; ++k) {
                description += ' ';
                description += utf8Prefix(extras[k], budget - description.size());
            }
            budget -= std::min(budget, description.size());
            for (std::string& w : TextFeatures::words(description)) words.own.insert(std::move(w));
        }
        Review& r = reviews.emplace_back(shared, running, std::move(description), std::move(words));
        if (cut) r.unchecked("명령이 64KiB를 넘어 앞부분만 검사함");
        if (capped || overDescribed) r.unchecked(kLimitReason);
        if (shellAction) {
            r.shell(part.words, unsafeDownload, venv);
            if (!part.piped) unsafeDownload = false;
            if (!part.words.empty() && part.words.front() == "cd")
                running = std::make_shared<const std::string>(
                    resolve(part.words.size() > 1 ? part.words.back() : "~", *running));
        } else {
            r.tool(toolName, action);
        }
        if (forkBomb == true) r.flag(rules().forkBombRule);
        if (!forkBomb || r.limited()) r.unchecked(kLimitReason);
    }

    // The shared command rules: what they refuse is denied here too, and what they ask about
    // is asked.
    const CommandRules::Context context = GateRules::context(shared.root());
    CommandRules::Verdict common;
    if (shellAction) {
        common = CommandRules::judgeCommand(command, context);
    } else {
        if (action.path && (oneOf(toolName, kWriteLikeTools) || rules().writeLikeName.in(toolName).value_or(true)))
            common.merge(CommandRules::judgeWrite(*action.path, context));
        if (action.url) common.merge(CommandRules::judgeURL(*action.url, context));
    }
    // They join the part that is riskiest already, so the reasons read as one.
    Review* riskiest = nullptr;
    for (Review& r : reviews)
        if (!riskiest || r.risk() > riskiest->risk()) riskiest = &r;
    // The shared questions about what reaches beyond the workspace; every other one is local.
    static const std::unordered_map<std::string, Rule> sharedAsks = [] {
        std::unordered_map<std::string, Rule> out;
        for (std::string_view reason : {"강제 푸시", "외부 서버에 데이터 전송"})
            out.emplace(std::string(reason), ask(std::string(reason)));
        return out;
    }();
    for (const CommandRules::Finding& f : common.findings) {
        if (f.reason == CommandRules::kUncheckedReason) continue;
        if (f.level >= CommandRules::Level::block) {
            riskiest->flag(deny(f.reason));
        } else if (f.level == CommandRules::Level::ask) {
            // A question this review raised already (in its own words, maybe named by the
            // request) is not asked twice.
            const bool raised = std::any_of(reviews.begin(), reviews.end(), [&](const Review& r) {
                return std::any_of(r.reasons().begin(), r.reasons().end(),
                                   [&](const std::string& reason) { return reason.starts_with(f.reason); });
            });
            if (raised) continue;
            const auto known = sharedAsks.find(f.reason);
            if (known != sharedAsks.end()) {
                riskiest->flag(known->second);
            } else {
                riskiest->askLocally(f.reason);
            }
        }
    }
    if (!common.complete) riskiest->unchecked(kLimitReason);

    std::vector<std::string> texts{std::string(request)};
    texts.reserve(reviews.size() + 1);
    for (Review& r : reviews) texts.push_back(r.takeDescription());
    const std::vector<std::vector<float>> vectors = embedder.embed(texts);
    if (vectors.size() != texts.size()) throw YeltoError::failed("임베딩 개수가 맞지 않습니다.");

    std::optional<ScopeDecision> best;
    for (std::size_t k = 0; k < reviews.size(); ++k) {
        const float s = VectorMath::dot(vectors[0], vectors[k + 1]);
        ScopeDecision d = reviews[k].result(s, keywords);
        if (!best || d.risk > best->risk || (d.risk == best->risk && d.relevance < best->relevance))
            best = std::move(d);
    }
    return *best;
}

}  // namespace ScopeGuard

}  // namespace yelto
