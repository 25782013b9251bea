#include "privacy/pii_scanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <unordered_set>

#include "core/base64.h"
#include "core/error.h"
#include "core/utf8.h"
#include "privacy/pii_windows.h"
#include "privacy/pii_words.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::array<std::string_view, 11> kRawValues = {
    "private_key", "api_key", "password", "rrn", "card", "account", "phone", "email", "ip", "address", "name",
};
constexpr std::array<std::string_view, 11> kTags = {
    "PRIVATE_KEY", "API_KEY", "PASSWORD", "RRN", "CARD", "ACCOUNT", "PHONE", "EMAIL", "IP", "ADDRESS", "NAME",
};

std::string joined(std::span<const std::string_view> words, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += separator;
        out += words[i];
    }
    return out;
}

std::size_t graphemeCount(std::string_view s) { return Unicode::graphemeCount(s); }

bool hasLetter(std::string_view s) {
    bool found = false;
    Unicode::forEachCodePoint(
        s, [&](char32_t c, std::size_t, std::size_t) { found = found || Unicode::isLetter(c); });
    return found;
}

std::size_t numberCount(std::string_view s) {
    std::size_t count = 0;
    Unicode::forEachCodePoint(
        s, [&](char32_t c, std::size_t, std::size_t) { count += Unicode::isNumber(c) ? 1 : 0; });
    return count;
}

// A value that is code fetching the secret rather than the secret: a call (cut at its closing
// parenthesis, which ends the value), an index or a template (os.environ[, config[key], {PW}).
// Brackets inside a value that does not read so (Abc[123]xyz, qwer!@#$[]) are password characters.
bool fetchesSecret(std::string_view v) {
    const std::size_t open = v.find_first_of("([{");
    if (open == std::string_view::npos) return false;
    if (open == 0) return true;
    const auto name = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '$';
    };
    if (!std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(open), name)) return false;
    if (v[open] == '(' || open + 1 == v.size()) return true;
    return v.back() == (v[open] == '[' ? ']' : '}');
}

constexpr std::array<std::string_view, 12> kPlaceholderWords = {
    "your", "xxx", "change", "example",  "placeholder", "<",
    "${",   "{{",  "****",   "redacted", "dummy",       "sample",
};

bool holdsPlaceholderWord(std::string_view value) {
    const std::string lower = Unicode::toLower(value);
    return std::any_of(kPlaceholderWords.begin(), kPlaceholderWords.end(),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// A password written into a URL or an Authorization header is a secret however short: only a
// placeholder, a reference to a variable ($PGPASS) or the bare word stands for none.
bool writtenPassword(std::string_view v) {
    if (v.empty() || v.front() == '$' || holdsPlaceholderWord(v)) return false;
    // A mask's marker or a pseudonym ([비밀값], [[PASSWORD_1]]) stands where the value was.
    if (v.front() == '[' && v.back() == ']') return false;
    static const std::unordered_set<std::string> words = {"password", "passwd", "pass", "secret", "pwd"};
    if (words.contains(Unicode::toLower(v))) return false;
    return std::any_of(v.begin(), v.end(), [&](char c) { return c != v.front(); });
}

// In prose a value of lower-case letters only reads as a word ("the password is wrong"), and one
// that opens a bracket reads as code or a mask ("password [hidden]", "password (see the vault)").
bool proseSecret(std::string_view v) {
    if (!PIIScanner::placeholderSecret(v) || fetchesSecret(v)) return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c >= 'a' && c <= 'z') continue;
        if (c >= 'A' && c <= 'Z' && i == 0) continue;
        return true;
    }
    return false;
}

std::vector<PIIScanner::Rule> buildRules() {
    using PIIScanner::placeholderSecret;
    using PIIScanner::plausibleName;
    const std::string surnames = joined(PIIWords::surnames(), "");
    const std::string compounds = joined(PIIWords::compoundSurnames(), "|");
    const std::string titles = joined(PIIWords::titles(), "|");
    const std::string labels = joined(PIIWords::labels(), "|");
    const std::string banks = joined(PIIWords::banks(), "|");
    const std::string regions = joined(PIIWords::regions(), "|");
    const std::string firstNames = joined(PIIWords::firstNames(), "|");

    const std::string tokenForms =
        "sk-ant-[A-Za-z0-9_\\-]{16,}"
        "|sk-(?:(?:proj|live|test)-)?[A-Za-z0-9_\\-]{16,}"
        "|gh[pousr]_[A-Za-z0-9](?:-?[A-Za-z0-9]){15,}"
        "|github_pat_[A-Za-z0-9_]{20,}"
        "|(?:AKIA|ASIA)[A-Z0-9]{16}"
        "|xox[abposr]-[A-Za-z0-9\\-]{10,}"
        "|AIza[A-Za-z0-9_\\-]{30,}"
        "|glpat-[A-Za-z0-9_\\-]{16,}"
        "|eyJ[A-Za-z0-9_\\-]{5,}\\.[A-Za-z0-9_\\-]{8,}\\.[A-Za-z0-9_\\-]{8,}"
        "|(?:pk|rk|sk)_(?:live|test)_[A-Za-z0-9]{16,}"
        "|hf_[A-Za-z0-9]{20,}"
        "|npm_[A-Za-z0-9]{30,}";

    auto lettered = [](std::string_view v) { return hasLetter(v) && placeholderSecret(v); };
    auto keyLike = [](std::string_view v) { return numberCount(v) > 0 && hasLetter(v); };
    auto notWord = [](std::string_view v) {
        static const std::unordered_set<std::string> words = {"true",     "false", "null", "none",
                                                              "required", "변경",  "입력"};
        return !words.contains(Unicode::toLower(v)) && !fetchesSecret(v);
    };
    auto accountDigits = [](std::string_view v) { return numberCount(v) >= 10; };

    std::vector<PIIScanner::Rule> rules;
    auto rule = [&](PIIKind kind, const std::string& pattern, int group,
                    std::function<bool(std::string_view)> validate = {},
                    RegexFlags flags = RegexFlags::None) {
        rules.push_back({kind, Regex(pattern, flags), group, std::move(validate)});
    };
    rule(PIIKind::privateKey, R"(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z ]*PRIVATE KEY-----)",
         0);
    rule(PIIKind::password,
         R"re((?i)\b[a-z][a-z0-9+.\-]*://[^:/\s@]+:([^\s/]+)@[A-Za-z0-9.\-]+(?::\d+)?(?=[/\s?"'),;]|$))re", 1,
         writtenPassword);
    rule(PIIKind::password, R"((?:^|\s)(?:-u|--user)\s+[^\s:]+:([^\s]{4,}))", 1, placeholderSecret);
    rule(PIIKind::password, R"((?:^|\s)(?:-p|--password(?:=|\s))\s*([^\s-][^\s]{5,}))", 1, lettered);
    rule(
        PIIKind::password,
        R"re((?m)^\s*(?:export\s+)?[A-Z0-9_]*(?:PASSWORD|PASSWD|PASS|PWD)[A-Z0-9_]*\s*[:=]\s*["']?([^\s"']{4,}))re",
        1, placeholderSecret);
    rule(
        PIIKind::apiKey,
        R"re((?m)^\s*(?:export\s+)?[A-Z0-9_]*(?:SECRET|TOKEN|API_KEY|APIKEY|ACCESS_KEY|PRIVATE_KEY|CREDENTIAL|_KEY)[A-Z0-9_]*\s*[:=]\s*["']?([^\s"']{12,}))re",
        1, placeholderSecret);
    rule(
        PIIKind::password,
        R"re((?i)\b(?:password|passcode|passphrase)\s+(?:is|was|=|:)\s+["'`]?([^\s"'`,;]{5,}?)["'`]?(?=[.,;!?]?(?:\s|$)))re",
        1, proseSecret);
    rule(PIIKind::apiKey, "(?<![A-Za-z0-9_\\-])(?:" + tokenForms + ")", 0);
    rule(
        PIIKind::apiKey,
        R"re((?i)(?:api[_\-]?key|secret(?:[_\-]?key)?|access[_\-]?token|auth[_\-]?token|token|client[_\-]?secret|토큰|시크릿)["']?\s*[:=]\s*["']?([A-Za-z0-9_\-\./+]{16,}))re",
        1, keyLike);
    rule(
        PIIKind::password,
        R"re((?i)(?:password|passwd|pwd|pw|pass|비밀번호|비번|암호|패스워드)["']?\s*(?:[:=]|은|는|는요)\s*["']?([^\s"',;)]{4,}))re",
        1, notWord);
    rule(PIIKind::rrn, R"((?<!\d)(\d{2})(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])\s?-\s?([1-8])\d{6}(?!\d))", 0);
    rule(PIIKind::rrn,
         R"((?<![\d\-A-Za-z])\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])[1-4]\d{6}(?![\d\-]))", 0);
    rule(
        PIIKind::card,
        R"((?<!\d)(?:\d{4}[- ]){3}\d{4}(?!\d)|(?<![\d-])(?:4\d{15}|5[1-5]\d{14}|3[47]\d{13})(?![\d-])|(?<!\d)3[47]\d{2}[- ]\d{6}[- ]\d{5}(?!\d))",
        0);
    rule(PIIKind::account, "(?:" + banks + R"()\s*(?:계좌(?:번호)?\s*)?[:：]?\s*(\d[\d-]{7,18}\d)(?!\d))", 1,
         accountDigits);
    rule(PIIKind::account, R"(계좌(?:번호)?\s*[:：]?\s*(\d[\d-]{7,18}\d)(?!\d))", 1, accountDigits);
    rule(
        PIIKind::phone,
        R"((?<![\d\w])(?:\+82[- .]?(?:0?1[016789]|0?[2-6]\d?)[- .]?\d{3,4}[- .]?\d{4}|01[016789][- .]?\d{3,4}[- .]?\d{4}|0(?:2|3[1-3]|4[1-4]|5[1-5]|6[1-4]|70)(?:\)\s?|[- .])\d{3,4}[- .]\d{4})(?!\d))",
        0);
    rule(PIIKind::email, R"((?<![A-Za-z0-9._%+\-])[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})", 0);
    rule(
        PIIKind::ip,
        R"((?<![\d.vV])(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(?!\d|\.\d))",
        0);
    rule(
        PIIKind::address,
        "(?:" + regions +
            R"()\s+[가-힣]{1,6}(?:시|군|구)(?:\s+[가-힣]{1,6}(?:구|읍|면))?\s+[가-힣0-9]{1,15}(?:로|길|동|대로)\s*\d{1,5}(?:-\d{1,5})?(?:\s*번길\s*\d{1,4})?(?:,?\s*\d{1,4}동)?(?:\s*\d{1,5}호)?)",
        0);
    rule(PIIKind::name, "(?<![가-힣])([" + surnames + "][가-힣]{1,2})\\s?(?:" + titles + ")", 1,
         plausibleName);
    rule(PIIKind::name,
         "(?:" + labels + ")(?:은|는|가|이)?\\s*[:：]?\\s*((?:" + compounds + ")[가-힣]{1,2}|[" + surnames +
             "][가-힣]{1,2})(?![가-힣])",
         1, plausibleName, RegexFlags::CaseInsensitive);
    rule(PIIKind::name,
         "(?:" + labels + ")(?:은|는|가|이)?\\s*[:：]?\\s*([" + surnames +
             "][가-힣]{2})(?=입니다|이에요|예요|이며|이고|님|씨|\\(|,)",
         1, plausibleName);
    rule(PIIKind::name, "(?<=[은는]\\s)([" + surnames + "][가-힣]{2})(?=입니다|이에요|예요|\\s?담당)", 1,
         plausibleName);
    rule(PIIKind::name, "(?<![가-힣])((?:" + compounds + ")[가-힣]{1,2})\\s?(?:" + titles + ")", 1,
         plausibleName);
    rule(PIIKind::name,
         "(?<=\\|)\\s*((?:" + compounds + ")[가-힣]{2}|[" + surnames + "][가-힣]{2})\\s*(?=\\|)", 1,
         plausibleName);
    rule(
        PIIKind::name,
        "\\b(?:" + firstNames +
            R"()\s+[A-Z][a-z]{1,15}(?:-[A-Z][a-z]+)?\b(?!\s+(?:Inc|Ltd|LLC|Corp|Co|Group|Partners|Labs?|Studio|Solutions|Logistics|Technologies|Street|St|Ave|Road|University|Hospital|Bank|Center|Centre)\b))",
        0);
    return rules;
}

// A canonically composed copy of the text with a map back to it, for the literal name search.
// Runs that are already composed are copied as is; each run that composition changes maps as a
// whole onto the run it came from.
class ComposedText {
public:
    explicit ComposedText(const std::u16string& units) : source_(units) {
        UErrorCode status = U_ZERO_ERROR;
        nfc_ = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) throw YeltoError::failed("Unicode normalisation is unavailable");
        const icu::UnicodeString text(false, units.data(), static_cast<int32_t>(units.size()));
        if (nfc_->isNormalized(text, status) && U_SUCCESS(status)) {
            identity_ = true;
            return;
        }
        std::size_t i = 0;
        const std::size_t n = units.size();
        while (i < n) {
            const icu::UnicodeString rest(false, units.data() + i, static_cast<int32_t>(n - i));
            status = U_ZERO_ERROR;
            const std::size_t yes = static_cast<std::size_t>(nfc_->spanQuickCheckYes(rest, status));
            if (U_FAILURE(status)) throw YeltoError::failed("Unicode normalisation failed");
            // The last character of a "yes" span may still combine with what follows.
            std::size_t keep = i + yes;
            if (keep < n && keep > i) keep = backToBoundary(keep, i);
            append(i, keep, true);
            if (keep >= n) break;
            std::size_t end = keep + (codePointAt(keep) > 0xFFFF ? 2 : 1);
            while (end < n && !nfc_->hasBoundaryBefore(codePointAt(end))) ++end;
            append(keep, end, false);
            i = end;
        }
    }

    const std::u16string& text() const { return identity_ ? source_ : composed_; }

    // The span of the source that holds the composed span [start, end).
    RegexRange toSource(RegexRange r) const {
        if (identity_) return r;
        return {sourceOffset(r.start, false), sourceOffset(r.end, true)};
    }

    const icu::Normalizer2& normalizer() const { return *nfc_; }

private:
    struct Piece {
        std::size_t composedStart;
        std::size_t sourceStart;
        std::size_t composedLength;
        std::size_t sourceLength;
        bool same;
    };

    UChar32 codePointAt(std::size_t i) const {
        const char16_t c = source_[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < source_.size()) {
            const char16_t d = source_[i + 1];
            if (d >= 0xDC00 && d <= 0xDFFF) return 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        }
        return c;
    }

    std::size_t backToBoundary(std::size_t at, std::size_t floor) const {
        while (at > floor && !nfc_->hasBoundaryBefore(codePointAt(at))) --at;
        return at;
    }

    void append(std::size_t from, std::size_t to, bool same) {
        if (to <= from) return;
        Piece piece{composed_.size(), from, 0, to - from, same};
        if (same) {
            composed_.append(source_, from, to - from);
        } else {
            const icu::UnicodeString part(false, source_.data() + from, static_cast<int32_t>(to - from));
            UErrorCode status = U_ZERO_ERROR;
            const icu::UnicodeString done = nfc_->normalize(part, status);
            if (U_FAILURE(status)) throw YeltoError::failed("Unicode normalisation failed");
            composed_.append(reinterpret_cast<const char16_t*>(done.getBuffer()),
                             static_cast<std::size_t>(done.length()));
        }
        piece.composedLength = composed_.size() - piece.composedStart;
        pieces_.push_back(piece);
    }

    std::size_t sourceOffset(std::size_t offset, bool isEnd) const {
        auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                   [](std::size_t o, const Piece& p) { return o < p.composedStart; });
        if (it == pieces_.begin()) return 0;
        const Piece& p = *std::prev(it);
        const std::size_t inside = offset - p.composedStart;
        if (p.same) return p.sourceStart + std::min(inside, p.sourceLength);
        if (inside == 0) return p.sourceStart;
        if (inside >= p.composedLength) return p.sourceStart + p.sourceLength;
        return isEnd ? p.sourceStart + p.sourceLength : p.sourceStart;
    }

    const std::u16string& source_;
    const icu::Normalizer2* nfc_ = nullptr;
    bool identity_ = false;
    std::u16string composed_;
    std::vector<Piece> pieces_;
};

void searchNames(const RegexSubject& subject, const std::vector<std::string>& extraNames,
                 std::vector<PIIScanner::Candidate>& out) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string& raw : extraNames) {
        std::string name = utf8::sanitize(Unicode::trimSpaces(raw));
        if (graphemeCount(name) < 2 || !seen.insert(name).second) continue;
        names.push_back(std::move(name));
    }
    if (names.empty() || subject.units().empty()) return;
    const ComposedText composed(subject.units());
    const std::u16string_view text(composed.text());
    for (const std::string& name : names) {
        const std::u16string units = Unicode::toUTF16(name);
        const icu::UnicodeString source(false, units.data(), static_cast<int32_t>(units.size()));
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString nfc = composed.normalizer().normalize(source, status);
        if (U_FAILURE(status)) continue;
        const std::u16string_view needle(reinterpret_cast<const char16_t*>(nfc.getBuffer()),
                                         static_cast<std::size_t>(nfc.length()));
        if (needle.empty()) continue;
        std::size_t from = 0;
        while (true) {
            const std::size_t at = text.find(needle, from);
            if (at == std::u16string_view::npos) break;
            const RegexRange range = composed.toSource({at, at + needle.size()});
            if (range.start < range.end) out.push_back({{PIIKind::name, name, range}, -1});
            from = at + needle.size();
        }
    }
}

using Clock = std::chrono::steady_clock;

// Secret forms the windowed rules do not cover. Each runs only on the lines that hold one of
// its literals, so texts without them pay one linear pass per literal.
struct SecretForm {
    PIIKind kind;
    Regex regex;
    int group;
    std::function<bool(std::string_view)> validate;
    std::vector<std::u16string> literals;
    bool folded;    // literals match in any ASCII letter case
    bool toEnd;     // a window runs to the end of the text, not of its line
    int priority;   // the rule index it ranks with in overlap resolution
    bool fragment;  // reported only by secretFragments, not by scan
};

bool distinctAtLeast(std::string_view value, std::size_t n) {
    std::set<char> seen(value.begin(), value.end());
    return seen.size() >= n;
}

int base64Value(char16_t c);

// Forty characters that read as an AWS secret access key: random base64, so both letter cases
// and a digit or symbol, not hex (a git commit), and not base64 of readable text.
bool awsSecretLike(std::string_view v) {
    bool upper = false, lower = false, other = false, hex = true;
    for (const char c : v) {
        upper = upper || (c >= 'A' && c <= 'Z');
        lower = lower || (c >= 'a' && c <= 'z');
        other = other || (c >= '0' && c <= '9') || c == '/' || c == '+';
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    }
    if (!upper || !lower || !other || hex || !distinctAtLeast(v, 10)) return false;
    // 40 characters are 30 bytes; random ones are all printable only by rare chance.
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : v) {
        bits = (bits << 6) | static_cast<std::uint32_t>(base64Value(static_cast<char16_t>(c)));
        count += 6;
        if (count < 8) continue;
        count -= 8;
        const unsigned byte = (bits >> count) & 0xFF;
        if (!(byte >= 0x20 && byte < 0x7F) && byte != '\n' && byte != '\r' && byte != '\t') return true;
    }
    return false;
}

// The user:password pair of an Authorization: Basic value, standard or URL-safe, padded or not.
bool basicCredentials(std::string_view v) {
    std::string padded(v);
    for (char& c : padded) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (padded.size() % 4 != 0) padded += '=';
    const std::optional<std::string> decoded = Base64::decode(padded);
    if (!decoded || !utf8::isValid(*decoded)) return false;
    if (std::any_of(decoded->begin(), decoded->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    const std::size_t colon = decoded->find(':');
    return colon != std::string::npos && writtenPassword(std::string_view(*decoded).substr(colon + 1));
}

const std::vector<SecretForm>& secretForms() {
    static const std::vector<SecretForm> forms = [] {
        std::vector<SecretForm> out;
        // AWS secret access keys are exactly 40 characters of this alphabet; the name alone marks
        // them, so even AWS's own documented example value counts.
        out.push_back({.kind = PIIKind::apiKey,
                       .regex = Regex(R"re((?i)\baws_secret_access_key["']?\s*(?:[:=]|=>)\s*["']?)re"
                                      R"re(([A-Za-z0-9/+]{40})(?![A-Za-z0-9/+=]))re"),
                       .group = 1,
                       .validate = [](std::string_view v) { return distinctAtLeast(v, 10); },
                       .literals = {u"aws_secret_access_key"},
                       .folded = true,
                       .toEnd = false,
                       .priority = 5,
                       .fragment = false});
        // The same 40 characters beside the word secret (secret key, secret_key, 비밀 키) or right
        // after an access key id: the pair as it is pasted to hand over a key. The literals are
        // the usual spellings, searched exactly: a folded search of these short words costs the
        // whole scan more than all the other rules.
        out.push_back(
            {.kind = PIIKind::apiKey,
             .regex = Regex(R"re((?i)(?:(?:\bsecret(?:[ _-]?(?:access[ _-]?)?key)?|비밀\s?키)["']?)re"
                            R"re((?:\s*(?:[:=]|=>|\bis\b|는|은)\s*|\s+)["']?)re"
                            R"re(|(?-i:(?<![A-Za-z0-9])(?:AKIA|ASIA)[A-Z0-9]{16})[\s"',;:=|/]{1,4}))re"
                            R"re(((?<![A-Za-z0-9/+])[A-Za-z0-9/+]{40})(?![A-Za-z0-9/+=]))re"),
             .group = 1,
             .validate = awsSecretLike,
             .literals = {u"secret", u"Secret", u"SECRET", u"AKIA", u"ASIA", u"비밀"},
             .folded = false,
             .toEnd = false,
             .priority = 5,
             .fragment = false});
        // A URL's password is a secret whatever its user part, the empty one included
        // (redis://:pw@host), and whatever its host, a bracketed address included.
        out.push_back({.kind = PIIKind::password,
                       .regex = Regex(R"re(://[^:/\s@]*:([^\s/]+)@(?:[A-Za-z0-9.\-]+|\[[0-9A-Fa-f:.]+\])(?::\d+)?)re"
                                      R"re((?=[/\s?#"'),;>\]`]|$))re"),
                       .group = 1,
                       .validate = writtenPassword,
                       .literals = {u"://"},
                       .folded = false,
                       .toEnd = false,
                       .priority = 1,
                       .fragment = false});
        // A password named in words: "password is: X", "login with password X", "the password
        // for the db is X", "비밀번호 X", "암호 X". Lower-case words and code stay prose.
        out.push_back(
            {.kind = PIIKind::password,
             .regex = Regex(R"re((?i)\b(?:password|passwd|passcode|passphrase|pw))re"
                            R"re((?:\s+(?:for|of)\s+(?:the\s+|my\s+|our\s+|this\s+)?(?:\S{1,40}\s+){1,3}?(?:is|was))re"
                            R"re(|\s+(?:is|was)(?:\s+(?:set|changed)\s+to)?|\s+(?:set\s+|changed\s+)?to)?)re"
                            R"re(\s*[:=]?\s+["'`]?([^\s"'`,;]{5,}?)["'`]?(?=[.,;!?)]*(?:\s|$)))re"),
             .group = 1,
             .validate = proseSecret,
             .literals = {u"password", u"passwd", u"passcode", u"passphrase", u"pw"},
             .folded = true,
             .toEnd = false,
             .priority = 6,
             .fragment = false});
        out.push_back({.kind = PIIKind::password,
                       .regex = Regex(R"re((?:비밀\s?번호|비번|암호|패스워드)(?:[은는이가도]|는요|를|을)?(?:\s*[:=])?\s*)re"
                                      R"re(["'`]?([!-~][^\s"'`,;]{3,}?)["'`]?(?=[.,;!?)]*(?:\s|$)|[가-힣]))re"),
                       .group = 1,
                       .validate = [](std::string_view v) { return v.front() != '[' && proseSecret(v); },
                       .literals = {u"비밀번호", u"비밀 번호", u"비번", u"암호", u"패스워드"},
                       .folded = false,
                       .toEnd = false,
                       .priority = 6,
                       .fragment = false});
        // A quoted value after the word is the password whole, spaces included: "the password
        // is 'correct horse battery 9'".
        out.push_back({.kind = PIIKind::password,
                       .regex = Regex(R"re((?i)\b(?:password|passwd|passcode|passphrase)(?:\s+(?:is|was)|\s*[:=]|\s+is\s*:))re"
                                      R"re(\s*(["'])((?:(?!\1)[^\n]){4,120})\1)re"),
                       .group = 2,
                       .validate =
                           [](std::string_view v) {
                               return v.find(' ') != std::string_view::npos ? PIIScanner::placeholderSecret(v)
                                                                             : proseSecret(v);
                           },
                       .literals = {u"password", u"passwd", u"passcode", u"passphrase"},
                       .folded = true,
                       .toEnd = false,
                       .priority = 6,
                       .fragment = false});
        // The same in other languages: "Passwort ist X", "contraseña: X", "mot de passe X",
        // "パスワードはX", "密码是X".
        out.push_back({.kind = PIIKind::password,
                       .regex = Regex(R"re((?i)\b(?:passwort|kennwort|contraseña|mot\s+de\s+passe|senha))re"
                                      R"re((?:\s+(?:ist|es|est|é|war|era|était))?\s*[:=]?\s+["'`]?)re"
                                      R"re(([^\s"'`,;]{5,}?)["'`]?(?=[.,;!?)]*(?:\s|$)))re"),
                       .group = 1,
                       .validate = proseSecret,
                       .literals = {u"passwort", u"kennwort", u"contrase", u"mot de passe", u"senha"},
                       .folded = true,
                       .toEnd = false,
                       .priority = 6,
                       .fragment = false});
        out.push_back({.kind = PIIKind::password,
                       .regex = Regex(R"re((?:パスワード|暗証番号|密码|密碼)(?:は|が|を|是|为|為|：|:|=)?\s*)re"
                                      R"re(["'`「]?([!-~][^\s"'`,;」。、]{3,}?)["'`」]?(?=[.,;!?)。、]*(?:\s|$)|[^\x00-\x7F]))re"),
                       .group = 1,
                       .validate = [](std::string_view v) { return v.front() != '[' && proseSecret(v); },
                       .literals = {u"パスワード", u"暗証番号", u"密码", u"密碼"},
                       .folded = false,
                       .toEnd = false,
                       .priority = 6,
                       .fragment = false});
        // Authorization header values: Basic carries user:password in base64, Bearer a token.
        out.push_back({.kind = PIIKind::password,
                       .regex = Regex(R"re((?i)\b(?:proxy-)?authorization["']?\s*[:=]\s*["']?basic\s+)re"
                                      R"re(([A-Za-z0-9+/_\-]{4,}={0,2})(?![A-Za-z0-9+/_\-=]))re"),
                       .group = 1,
                       .validate = basicCredentials,
                       .literals = {u"authorization"},
                       .folded = true,
                       .toEnd = false,
                       .priority = 1,
                       .fragment = false});
        out.push_back({.kind = PIIKind::apiKey,
                       .regex = Regex(R"re((?i)\b(?:proxy-)?authorization["']?\s*[:=]\s*["']?(?:bearer|token|api-?key)\s+)re"
                                      R"re(([A-Za-z0-9._~+/\-]{16,}=*))re"),
                       .group = 1,
                       .validate = [](std::string_view v) {
                           return PIIScanner::placeholderSecret(v) && numberCount(v) > 0 && hasLetter(v);
                       },
                       .literals = {u"authorization"},
                       .folded = true,
                       .toEnd = false,
                       .priority = 7,
                       .fragment = false});
        // Azure storage and service bus connection strings, and the signature of a SAS URL.
        out.push_back({.kind = PIIKind::apiKey,
                       .regex = Regex(R"re((?i)(?:\b(?:AccountKey|SharedAccessKey)\s*=\s*["']?|[?&;]sig=))re"
                                      R"re(([A-Za-z0-9%+/]{16,}={0,2}))re"),
                       .group = 1,
                       .validate = {},
                       .literals = {u"accountkey", u"sharedaccesskey", u"sig="},
                       .folded = true,
                       .toEnd = false,
                       .priority = 7,
                       .fragment = false});
        // Tokens whose shape alone marks them: SendGrid keys, Slack and Discord webhook URLs.
        out.push_back({.kind = PIIKind::apiKey,
                       .regex = Regex(R"re((?<![A-Za-z0-9_\-.])SG\.[A-Za-z0-9_\-]{16,}\.[A-Za-z0-9_\-]{16,})re"),
                       .group = 0,
                       .validate = {},
                       .literals = {u"SG."},
                       .folded = false,
                       .toEnd = false,
                       .priority = 7,
                       .fragment = false});
        out.push_back({.kind = PIIKind::apiKey,
                       .regex = Regex(R"re((?i)hooks\.slack\.com/(?:services|workflows|triggers)/[A-Za-z0-9_/\-]{16,})re"
                                      R"re(|discord(?:app)?\.com/api/webhooks/\d+/[A-Za-z0-9_\-]{20,})re"),
                       .group = 0,
                       .validate = {},
                       .literals = {u"hooks.slack.com", u"/api/webhooks/"},
                       .folded = true,
                       .toEnd = false,
                       .priority = 7,
                       .fragment = false});
        // A key block's opening line already is the secret: a pasted key cut before its end still
        // holds key material.
        out.push_back({.kind = PIIKind::privateKey,
                       .regex = Regex(R"(-----BEGIN [A-Z ]*PRIVATE KEY)"
                                      R"((?:-----(?:[\s\S]*?-----END [A-Z ]*PRIVATE KEY-----|[\s\S]*))?)"),
                       .group = 0,
                       .validate = {},
                       .literals = {u"-----BEGIN "},
                       .folded = false,
                       .toEnd = true,
                       .priority = 0,
                       .fragment = true});
        // Slack token prefixes, even when what follows is short or cut.
        out.push_back({.kind = PIIKind::apiKey,
                       .regex = Regex(R"((?<![A-Za-z0-9_\-])xox[abposr]-[A-Za-z0-9\-]*)"),
                       .group = 0,
                       .validate = {},
                       .literals = {u"xox"},
                       .folded = false,
                       .toEnd = false,
                       .priority = 7,
                       .fragment = true});
        return out;
    }();
    return forms;
}

// Windows from each occurrence of a literal to the end of its line (or of the text), merged.
std::vector<RegexRange> literalWindows(const std::u16string& units, const SecretForm& form) {
    const std::u16string_view text(units);
    const std::size_t n = text.size();
    std::vector<std::size_t> starts;
    for (const std::u16string& literal : form.literals) {
        const PIIWindows::LiteralSearch search(literal, form.folded);
        for (std::size_t at = search.find(text); at != std::u16string_view::npos;
             at = search.find(text, at + 1))
            starts.push_back(at);
    }
    std::sort(starts.begin(), starts.end());
    std::vector<RegexRange> windows;
    for (const std::size_t start : starts) {
        if (!windows.empty() && windows.back().end > start) continue;  // inside the last window
        std::size_t end = n;
        if (!form.toEnd) {
            end = text.find(u'\n', start);
            if (end == std::u16string_view::npos) end = n;
        }
        if (!windows.empty() && windows.back().end == start)
            windows.back().end = end;
        else
            windows.push_back({start, end});
    }
    return windows;
}

void findSecretForms(const RegexSubject& subject, const std::optional<PIIKindSet>& kinds, bool fragments,
                     std::vector<PIIScanner::Candidate>& out, PIIScanTrace* trace) {
    const std::vector<SecretForm>& forms = secretForms();
    for (std::size_t f = 0; f < forms.size(); ++f) {
        const SecretForm& form = forms[f];
        if (form.fragment != fragments || (kinds && !kinds->contains(form.kind))) continue;
        const std::vector<RegexRange> windows = literalWindows(subject.units(), form);
        if (windows.empty()) continue;
        const RegexScan found = form.regex.findInWindows(subject, windows);
        if (trace && !found.complete())
            trace->limitedRules.push_back(static_cast<int>(PIIScanTrace::ruleCount + f));
        for (const RegexMatch& m : found.matches) {
            const std::optional<RegexRange> range =
                form.group == 0 ? std::optional(m.range) : m.groups[static_cast<std::size_t>(form.group - 1)];
            if (!range || range->start >= range->end) continue;
            std::string value = subject.slice(*range);
            if (form.validate && !form.validate(value)) continue;
            out.push_back({{form.kind, std::move(value), *range}, form.priority});
        }
    }
}

// Base64 runs shorter than this cannot hide a key worth finding; longer than the cap they are
// data (images, archives) and are left to the plain rules.
constexpr std::size_t kMinBase64Run = 20;
constexpr std::size_t kMaxBase64Run = 64 * 1024;

// The value of a character of the standard or URL-safe base64 alphabet, or -1.
int base64Value(char16_t c) {
    static constexpr auto table = [] {
        std::array<std::int8_t, 128> t{};
        t.fill(-1);
        for (int i = 0; i < 26; ++i) {
            t['A' + i] = static_cast<std::int8_t>(i);
            t['a' + i] = static_cast<std::int8_t>(26 + i);
        }
        for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::int8_t>(52 + i);
        t['+'] = t['-'] = 62;
        t['/'] = t['_'] = 63;
        return t;
    }();
    return c < 128 ? table[c] : -1;
}

// Whether all eight units at p are in the standard or URL-safe alphabet.
bool wholeBlockInAlphabet(const char16_t* p) {
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto between = [&](__m128i v, char16_t lo, char16_t hi) {
        return _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(static_cast<short>(lo - 1))),
                             _mm_cmplt_epi16(v, _mm_set1_epi16(static_cast<short>(hi + 1))));
    };
    auto is = [&](char16_t c) { return _mm_cmpeq_epi16(x, _mm_set1_epi16(static_cast<short>(c))); };
    // Units of 0x8000 or more compare as negative and fall outside every range.
    const __m128i in = _mm_or_si128(
        _mm_or_si128(between(_mm_or_si128(x, _mm_set1_epi16(0x20)), 'a', 'z'), between(x, '0', '9')),
        _mm_or_si128(_mm_or_si128(is('+'), is('-')), _mm_or_si128(is('/'), is('_'))));
    return _mm_movemask_epi8(in) == 0xFFFF;
#else
    for (int k = 0; k < 8; ++k)
        if (base64Value(p[k]) < 0) return false;
    return true;
#endif
}

// The text a run of the standard or URL-safe alphabet decodes to, when it is printable UTF-8.
std::optional<std::string> decodedRun(std::u16string_view run) {
    std::string bytes;
    bytes.reserve(run.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (char16_t c : run) {
        acc = (acc << 6) | static_cast<unsigned>(base64Value(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') return std::nullopt;
            if (*p == 0x7F) return std::nullopt;
            ++p;
            continue;
        }
        bool valid = true;
        p += utf8::sequenceLength(p, end, &valid);
        if (!valid) return std::nullopt;
    }
    return bytes;
}

// One decoded pass: a base64 run whose text holds a secret is itself that secret.
void findEncodedSecrets(const RegexSubject& subject, const PIIKindSet& secretKinds,
                        std::vector<PIIScanner::Candidate>& out, PIIScanTrace* trace) {
    const std::u16string& u = subject.units();
    const std::size_t n = u.size();
    auto inAlphabet = [&](std::size_t k) { return base64Value(u[k]) >= 0; };
    // Runs shorter than the minimum are never decoded. A run of kMinBase64Run or more holds a
    // whole block of eight units of the grid that starts at i, so only such blocks are looked at;
    // everything before i is done and u[i - 1] is outside the alphabet (or '=' after a run).
    static_assert(kMinBase64Run >= 8 + 7);
    for (std::size_t i = 0; i + kMinBase64Run <= n;) {
        std::size_t block = i;
        while (block + 8 <= n && !wholeBlockInAlphabet(u.data() + block)) block += 8;
        if (block + 8 > n) break;
        std::size_t start = block;
        while (start > i && inAlphabet(start - 1)) --start;
        std::size_t end = block + 8;
        while (end < n && inAlphabet(end)) ++end;
        if (end - start < kMinBase64Run) {
            i = end;
            continue;
        }
        std::size_t stop = end;
        while (stop < n && stop - end < 2 && u[stop] == '=') ++stop;
        const std::size_t length = end - start;
        // Each run is decoded once and only printable text is scanned again, so the pass stays
        // linear in the text.
        if (length <= kMaxBase64Run) {
            if (const std::optional<std::string> text =
                    decodedRun(std::u16string_view(u).substr(start, length))) {
                PIIScanTrace inner;
                const std::vector<PIIMatch> hits = PIIScanner::scan(
                    *text, {}, secretKinds, {.trace = trace ? &inner : nullptr, .decodeBase64 = false});
                if (trace && !inner.limitedRules.empty())
                    trace->limitedRules.insert(trace->limitedRules.end(), inner.limitedRules.begin(),
                                               inner.limitedRules.end());
                if (!hits.empty()) {
                    const RegexRange range{start, stop};
                    out.push_back({{hits.front().kind, subject.slice(range), range}, 7});
                }
            }
        }
        i = stop;
    }
}

}  // namespace

std::string_view rawValue(PIIKind kind) { return kRawValues[static_cast<std::size_t>(kind)]; }

std::string_view tag(PIIKind kind) { return kTags[static_cast<std::size_t>(kind)]; }

std::optional<PIIKind> piiKindFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i)
        if (kRawValues[i] == raw) return allPIIKinds[i];
    return std::nullopt;
}

std::optional<PIIKind> piiKindFromTag(std::string_view t) {
    for (std::size_t i = 0; i < kTags.size(); ++i)
        if (kTags[i] == t) return allPIIKinds[i];
    return std::nullopt;
}

namespace PIIScanner {

const std::vector<Rule>& rules() {
    static const std::vector<Rule> table = buildRules();
    return table;
}

const std::unordered_set<std::string>& notNames() {
    static const std::unordered_set<std::string> words = [] {
        std::unordered_set<std::string> out;
        for (std::string_view w : PIIWords::notNames()) out.emplace(w);
        return out;
    }();
    return words;
}

bool placeholderSecret(std::string_view value) {
    if (holdsPlaceholderWord(value)) return false;
    std::set<std::string_view> distinct;
    for (std::string_view g : Unicode::graphemes(value)) {
        distinct.insert(g);
        if (distinct.size() > 3) return true;
    }
    return false;
}

bool plausibleName(std::string_view value) {
    if (value.empty()) return false;
    const std::vector<std::string_view> chars = Unicode::graphemes(value);
    static const std::vector<std::string_view> endings = Unicode::graphemes("는데던며면요다했었니");
    if (std::find(endings.begin(), endings.end(), chars.back()) != endings.end()) return false;
    const auto& words = notNames();
    if (words.contains(std::string(value))) return false;
    if (chars.size() >= 2) {
        const std::string head = std::string(chars[0]) + std::string(chars[1]);
        if (words.contains(head)) return false;
    }
    return true;
}

std::vector<PIIMatch> scan(std::string_view text, const std::vector<std::string>& extraNames,
                           const std::optional<PIIKindSet>& kinds, const PIIScanOptions& options) {
    const auto start = Clock::now();
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    if (options.trace) options.trace->conversion = Clock::now() - start;
    return scan(subject, extraNames, kinds, options);
}

std::vector<PIIMatch> scan(const RegexSubject& subject, const std::vector<std::string>& extraNames,
                           const std::optional<PIIKindSet>& kinds, const PIIScanOptions& options) {
    PIIScanTrace* trace = options.trace;
    const std::vector<Rule>& table = rules();
    const std::u16string& units = subject.units();
    PIIWindows::Wanted wanted{};
    bool any = false;
    for (std::size_t r = 0; r < table.size(); ++r) {
        wanted[r] = !kinds || kinds->contains(table[r].kind);
        any = any || wanted[r];
    }
    std::vector<Candidate> candidates;
    if (any && !units.empty()) {
        auto t0 = Clock::now();
        PIIWindows::Windows found;
        const PIIWindows::Windows& windows = options.prefilter && options.windows ? *options.windows : found;
        if (options.prefilter && !options.windows) {
            found = PIIWindows::find(units, wanted);
        } else if (!options.prefilter) {
            for (std::size_t r = 0; r < table.size(); ++r)
                if (wanted[r]) found[r].push_back({0, units.size()});
        }
        if (trace) trace->prefilter = Clock::now() - t0;
        for (std::size_t r = 0; r < table.size(); ++r) {
            if (!wanted[r] || windows[r].empty()) continue;
            t0 = Clock::now();
            const Rule& rule = table[r];
            const RegexScan found = rule.regex.findInWindows(subject, windows[r]);
            std::size_t kept = 0;
            for (const RegexMatch& m : found.matches) {
                const std::optional<RegexRange> range =
                    rule.group == 0 ? std::optional(m.range)
                                    : m.groups[static_cast<std::size_t>(rule.group - 1)];
                if (!range || range->start >= range->end) continue;
                std::string value = subject.slice(*range);
                if (rule.validate && !rule.validate(value)) continue;
                candidates.push_back({{rule.kind, std::move(value), *range}, static_cast<int>(r)});
                ++kept;
            }
            if (trace) {
                trace->ruleTime[r] = Clock::now() - t0;
                trace->windows[r] = windows[r].size();
                for (const RegexRange& w : windows[r]) trace->windowUnits[r] += w.end - w.start;
                trace->matches[r] = kept;
                if (!found.complete()) trace->limitedRules.push_back(static_cast<int>(r));
            }
        }
    }
    if (!units.empty()) {
        findSecretForms(subject, kinds, false, candidates, trace);
        PIIKindSet secretKinds;
        for (PIIKind k : {PIIKind::privateKey, PIIKind::apiKey, PIIKind::password})
            if (!kinds || kinds->contains(k)) secretKinds.insert(k);
        if (options.decodeBase64 && !secretKinds.empty())
            findEncodedSecrets(subject, secretKinds, candidates, trace);
    }
    if (!kinds || kinds->contains(PIIKind::name)) {
        const auto t0 = Clock::now();
        searchNames(subject, extraNames, candidates);
        if (trace) trace->names = Clock::now() - t0;
    }
    const auto t0 = Clock::now();
    std::vector<PIIMatch> out = resolveOverlaps(std::move(candidates));
    if (trace) trace->overlaps = Clock::now() - t0;
    return out;
}

void addSecretFragments(const RegexSubject& subject, const std::optional<PIIKindSet>& kinds,
                        std::vector<PIIMatch>& matches, PIIScanTrace* trace) {
    std::vector<Candidate> candidates;
    if (!subject.units().empty()) findSecretForms(subject, kinds, true, candidates, trace);
    if (candidates.empty()) return;
    std::vector<PIIMatch> fragments = resolveOverlaps(std::move(candidates));
    std::vector<PIIMatch> merged;
    merged.reserve(matches.size() + fragments.size());
    // Both lists are sorted and disjoint in themselves, so a fragment still ahead overlaps a match
    // exactly when it starts before the match ends.
    std::size_t f = 0;
    for (PIIMatch& match : matches) {
        while (f < fragments.size() && fragments[f].range.end <= match.range.start)
            merged.push_back(std::move(fragments[f++]));
        if (f == fragments.size() || fragments[f].range.start >= match.range.end)
            merged.push_back(std::move(match));
    }
    for (; f < fragments.size(); ++f) merged.push_back(std::move(fragments[f]));
    matches = std::move(merged);
}

std::vector<PIIMatch> resolveOverlaps(std::vector<Candidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.rule != b.rule) return a.rule < b.rule;
        return a.match.range.end - a.match.range.start > b.match.range.end - b.match.range.start;
    });
    // Kept ranges never overlap, so ordered by start they are also ordered by end: a new range
    // overlaps some kept one exactly when it overlaps the last kept range starting before its end.
    std::map<std::size_t, std::size_t> kept;  // start -> end
    std::vector<std::size_t> order;
    order.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const RegexRange r = candidates[i].match.range;
        if (r.start >= r.end) continue;
        auto next = kept.lower_bound(r.end);
        if (next != kept.begin() && std::prev(next)->second > r.start) continue;
        kept.emplace(r.start, r.end);
        order.push_back(i);
    }
    std::vector<PIIMatch> out;
    out.reserve(order.size());
    for (std::size_t i : order) out.push_back(std::move(candidates[i].match));
    std::stable_sort(out.begin(), out.end(),
                     [](const PIIMatch& a, const PIIMatch& b) { return a.range.start < b.range.start; });
    return out;
}

}  // namespace PIIScanner

}  // namespace yelto
