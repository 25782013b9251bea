#include "scam/scam_signals.h"

#include <curl/curl.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/ascii.h"
#include "core/error.h"
#include "scam/scam_domains.h"
#include "scam_tables.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::array<std::string_view, 19> kKindNames = {
    "url_shortener",   "ip_host",          "punycode",           "lookalike_domain", "free_hosting",
    "suspicious_tld",  "non_kr_agency_domain", "executable_link", "sender_link_mismatch", "voip_phone",
    "international_phone", "legit_phone",  "official_domain",    "urgency",          "impersonation",
    "family_impersonation", "dangerous_request", "too_good_offer", "risky_combination",
};

}  // namespace

std::string_view rawValue(ScamSignalKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<ScamSignalKind> scamSignalKind(std::string_view raw) {
    const auto it = std::find(kKindNames.begin(), kKindNames.end(), raw);
    if (it == kKindNames.end()) return std::nullopt;
    return static_cast<ScamSignalKind>(it - kKindNames.begin());
}

JSONValue ScamSignal::toJSON() const {
    return JSONValue::object(
        {{"kind", rawValue(kind)}, {"weight", weight}, {"matched", matched}, {"reason", reason}});
}

std::optional<ScamSignal> ScamSignal::fromJSON(const JSONValue& value) {
    const JSONValue* kind = value.get("kind");
    const JSONValue* weight = value.get("weight");
    const JSONValue* matched = value.get("matched");
    const JSONValue* reason = value.get("reason");
    if (!kind || !kind->isString() || !weight || !weight->isNumber() || !matched || !matched->isString() ||
        !reason || !reason->isString())
        return std::nullopt;
    const auto k = scamSignalKind(*kind->stringValue());
    const double w = *weight->numberValue();
    if (!k || w != static_cast<double>(static_cast<int>(w))) return std::nullopt;
    return ScamSignal{*k, static_cast<int>(w), *matched->stringValue(), *reason->stringValue()};
}

namespace ScamCheck {

namespace {

using CurlURL = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

struct CurlText {
    char* data = nullptr;
    ~CurlText() { curl_free(data); }
};

// The link as an absolute URL for the parser: links without a scheme are read as http.
std::string withScheme(std::string_view link) {
    std::string lower(link.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.starts_with("http://") || lower.starts_with("https://")) return std::string(link);
    return "http://" + std::string(link);
}

std::optional<std::string> urlPart(std::string_view link, CURLUPart part, unsigned flags) {
    CurlURL url(curl_url(), &curl_url_cleanup);
    if (!url) return std::nullopt;
    const std::string text = withScheme(link);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    CurlText out;
    if (curl_url_get(url.get(), part, &out.data, flags) != CURLUE_OK || !out.data) return std::nullopt;
    return std::string(out.data);
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool inList(ScamTables::Words list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool within(std::string_view host, std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

// Whether r overlaps one of the sorted, non-overlapping, non-empty ranges.
bool overlapsAny(const std::vector<RegexHit>& sorted, const RegexRange& r) {
    if (r.start == r.end) return false;
    const auto it = std::upper_bound(sorted.begin(), sorted.end(), r.start,
                                     [](std::size_t start, const RegexHit& h) { return start < h.range.end; });
    return it != sorted.end() && it->range.start < r.end;
}

const Regex& schemeLinkPattern() {
    static const Regex r(R"re((?i)https?://(?:\[[0-9a-f:.]+\]|[^\s<>\"'()\[\]{}가-힣])[^\s<>\"'()\[\]{}가-힣]*)re");
    return r;
}

const Regex& bareHostPattern() {
    // Quadratic on long dotted runs; the scan's time limit bounds it and a stopped scan finds nothing.
    static const Regex r(
        R"re((?<![A-Za-z0-9@./:-])((?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,15}(?:/[^\s<>\"'()\[\]{}가-힣]*)?))re");
    return r;
}

const Regex& bareIPPattern() {
    static const Regex r(R"re((?<!\d)\d{1,3}(?:\.\d{1,3}){3}(?::\d{1,5})?/[^\s<>\"'()\[\]{}가-힣]*)re");
    return r;
}

const std::array<Regex, 6>& phonePatterns() {
    static const std::array<Regex, 6> r = {
        Regex(R"re(\+\d{1,3}[-.\s]?\d{1,4}[-.\s]?\d{3,4}[-.\s]?\d{3,4})re"),
        Regex(R"re((?<!\d)00(?:1|2|6|700)[-\s]?\d{2,4}[-\s]?\d{3,4}[-\s]?\d{3,4}(?!\d))re"),
        Regex(R"re((?<!\d)070[-.\s]?\d{3,4}[-.\s]?\d{4}(?!\d))re"),
        Regex(R"re((?<!\d)(?:1588|1577|1544|1566|1599|1600|1644|1661|1688|1800)[-\s]?\d{4}(?!\d))re"),
        Regex(R"re((?<!\d)01[016789][-.\s]?\d{3,4}[-.\s]?\d{4}(?!\d))re"),
        // Area-code numbers: Seoul's 02 and the regions' 031 to 064, the line a fake agent gives.
        Regex(R"re((?<![\d-])\(?0(?:2|[3-6][1-5])\)?[-.\s]?\d{3,4}[-.\s]?\d{4}(?![\d-]))re"),
    };
    return r;
}

const Regex& bracketTagPattern() {
    static const Regex r(R"re(\[([^\]]{2,20})\])re");
    return r;
}

// The domain part of a sender address, without the closing bracket or punctuation of a
// "Name <user@host>" form around it.
std::string_view senderDomain(std::string_view afterAt) {
    const std::size_t end = afterAt.find_first_of(" \t\r\n>)]}\"',;");
    return afterAt.substr(0, end);
}

ScamSignal signal(ScamSignalKind kind, int weight, std::string matched, std::string reason) {
    return ScamSignal{kind, weight, std::move(matched), std::move(reason)};
}

}  // namespace

std::vector<RegexHit> regexMatches(const Regex& pattern, const RegexSubject& subject) {
    RegexFindOptions options;
    options.groups = false;
    const RegexScan scan = pattern.findAll(subject, options);
    std::vector<RegexHit> hits;
    if (!scan.complete()) return hits;
    hits.reserve(scan.matches.size());
    for (const RegexMatch& m : scan.matches) hits.push_back({m.range, subject.slice(m.range)});
    return hits;
}

std::vector<RegexHit> regexMatches(std::string_view pattern, std::string_view text) {
    std::optional<Regex> compiled;
    try {
        compiled.emplace(pattern);
    } catch (const YeltoError&) {
        return {};
    }
    return regexMatches(*compiled, RegexSubject(text));
}

std::string trimURLPunctuation(std::string_view link) {
    constexpr std::string_view kTrailing = ".,;:!?)]}'\">";
    const bool bracketedHost = link.find("://[") != std::string_view::npos;
    while (!link.empty() && kTrailing.find(link.back()) != std::string_view::npos) {
        if (link.back() == ']' && bracketedHost) break;
        link.remove_suffix(1);
    }
    return std::string(link);
}

std::vector<std::string> extractURLs(std::string_view text) {
    const RegexSubject subject(text);
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    const auto add = [&](std::string candidate) {
        if (candidate.empty() || !seen.insert(candidate).second) return;
        out.push_back(std::move(candidate));
    };

    const std::vector<RegexHit> schemeHits = regexMatches(schemeLinkPattern(), subject);
    for (const RegexHit& hit : schemeHits) add(trimURLPunctuation(hit.text));

    const std::u16string& units = subject.units();
    for (const RegexHit& hit : regexMatches(bareHostPattern(), subject)) {
        if (overlapsAny(schemeHits, hit.range)) continue;
        std::string trimmed = trimURLPunctuation(hit.text);
        if (trimmed.empty()) continue;
        if (hit.range.end < units.size() && units[hit.range.end] == u'@') continue;
        const std::string host = normalizeHost(std::string_view(trimmed).substr(0, trimmed.find('/')));
        const std::optional<std::string> tld = tldOf(host);
        const bool accepted = host.starts_with("www.") ||
                              inList(ScamTables::shortenerDomains(), registrableDomain(host)) ||
                              (tld && (inList(ScamTables::knownBareTLDs(), *tld) ||
                                       inList(ScamTables::suspiciousTLDs(), *tld))) ||
                              isPunycode(host) || detectLookalike(host).has_value();
        if (accepted) add(std::move(trimmed));
    }

    for (const RegexHit& hit : regexMatches(bareIPPattern(), subject)) {
        if (overlapsAny(schemeHits, hit.range)) continue;
        add(trimURLPunctuation(hit.text));
    }
    return out;
}

std::optional<std::string> extractHost(std::string_view link) {
    if (auto host = urlPart(link, CURLUPART_HOST, 0); host && !host->empty()) return host;
    std::string_view rest = link;
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string host = normalizeHost(rest);
    if (host.empty()) return std::nullopt;
    return host;
}

std::string extractPath(std::string_view link) {
    return urlPart(link, CURLUPART_PATH, CURLU_URLDECODE).value_or("");
}

std::vector<std::string> extractPhones(std::string_view text) {
    const RegexSubject subject(text);
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const Regex& pattern : phonePatterns()) {
        for (const RegexHit& hit : regexMatches(pattern, subject)) {
            std::string phone(ASCII::trim(hit.text));
            if (seen.insert(phone).second) out.push_back(std::move(phone));
        }
    }
    return out;
}

bool isLegitRepresentativeNumber(std::string_view digits) {
    if (digits.size() != 8) return false;
    return std::any_of(ScamTables::representativePrefixes().begin(), ScamTables::representativePrefixes().end(),
                       [&](std::string_view p) { return digits.starts_with(p); });
}

std::string phoneDigits(std::string_view phone) {
    std::string out;
    Unicode::forEachCodePoint(phone, [&](char32_t cp, std::size_t, std::size_t) {
        const int32_t value = u_charDigitValue(static_cast<UChar32>(cp));
        if (value >= 0 && value <= 9) out += static_cast<char>('0' + value);
    });
    return out;
}

std::string canonicalHost(std::string_view host) { return idnaASCII(normalizeHost(host)); }

std::optional<ScamSignal> checkSenderLinkMismatch(std::string_view text, const std::optional<std::string>& sender,
                                                  const std::vector<std::string>& hosts) {
    std::vector<std::string> normalized;
    normalized.reserve(hosts.size());
    for (const std::string& h : hosts) normalized.push_back(canonicalHost(h));

    if (sender) {
        if (const std::size_t at = sender->find('@'); at != std::string::npos) {
            const std::string domain = canonicalHost(senderDomain(std::string_view(*sender).substr(at + 1)));
            const std::string sreg = registrableDomain(domain);
            if (!sreg.empty() && contains(sreg, ".")) {
                for (const std::string& host : normalized) {
                    if (registrableDomain(host) != sreg) {
                        return signal(ScamSignalKind::senderLinkMismatch, 35, domain + " ≠ " + host,
                                      "발신자 도메인(" + domain + ")과 본문 링크 도메인(" + host +
                                          ")이 일치하지 않음");
                    }
                }
            }
        }
    }

    std::string tags;
    if (sender) tags += Unicode::toLower(*sender) + " ";
    for (const RegexHit& hit : regexMatches(bracketTagPattern(), RegexSubject(text)))
        tags += Unicode::toLower(hit.text) + " ";
    if (tags.empty()) return std::nullopt;

    for (const ScamTables::Brand& brand : ScamTables::brands()) {
        if (std::none_of(brand.keywords.begin(), brand.keywords.end(),
                         [&](std::string_view k) { return contains(tags, k); }))
            continue;
        for (const std::string& host : normalized) {
            const bool belongs = std::any_of(brand.domains.begin(), brand.domains.end(),
                                             [&](std::string_view d) { return within(host, d); });
            if (!belongs) {
                const std::string name(brand.name);
                return signal(ScamSignalKind::senderLinkMismatch, 35, name + " ≠ " + host,
                              "발신자(" + name + ")와 본문 링크 도메인(" + host + ")이 일치하지 않음");
            }
        }
    }
    return std::nullopt;
}

bool mentionsAgency(std::string_view text, const std::optional<std::string>& sender) {
    for (std::string_view word : ScamTables::koreanAgencyKeywords()) {
        if (contains(text, word) || (sender && contains(*sender, word))) return true;
    }
    return false;
}

LinkFindings runLinkStage(std::string_view text, const std::optional<std::string>& sender,
                          std::vector<ScamSignal>& signals) {
    LinkFindings f;
    f.urls = extractURLs(text);
    std::vector<std::pair<std::string, std::string>> pairs;  // link, canonical host
    for (const std::string& link : f.urls) {
        if (auto host = extractHost(link)) {
            pairs.emplace_back(link, canonicalHost(*host));
            f.hosts.push_back(std::move(*host));
        }
    }
    // A page anybody can publish under an official domain speaks for its author, not the company.
    const auto officialLink = [](const std::string& host) {
        return isOfficialDomain(host) &&
               std::none_of(ScamTables::userPublishedHosts().begin(), ScamTables::userPublishedHosts().end(),
                            [&](std::string_view d) { return within(host, d); });
    };
    f.allLinksOfficial =
        !f.hosts.empty() && f.hosts.size() == f.urls.size() &&
        std::all_of(pairs.begin(), pairs.end(), [&](const auto& p) { return officialLink(p.second); });
    f.agencyMentioned = mentionsAgency(text, sender);

    std::set<std::string> keys;
    const auto flag = [&](std::string key, ScamSignal s) {
        f.hasSuspiciousURL = true;
        if (keys.insert(std::move(key)).second) signals.push_back(std::move(s));
    };
    for (const auto& [link, h] : pairs) {
        const std::string reg = registrableDomain(h);
        const bool ip = isIPHost(h);
        if (ip) flag("ip:" + h, signal(ScamSignalKind::ipHost, 45, h, "도메인 대신 IP 주소 링크(" + h + ")를 사용함"));
        if (isPunycode(h)) {
            flag("puny:" + h, signal(ScamSignalKind::punycode, 40, h,
                                     "퓨니코드(xn--) 국제화 도메인(" + h + ")으로 위장 가능성"));
        }
        if (const auto look = detectLookalike(h)) {
            flag("look:" + h, signal(ScamSignalKind::lookalikeDomain, 45, h,
                                     "공식 도메인(" + look->target + ")을 모방한 " + look->reason + ": " + h));
        }
        if (inList(ScamTables::shortenerDomains(), reg) || inList(ScamTables::shortenerDomains(), h)) {
            flag("short:" + reg, signal(ScamSignalKind::urlShortener, 22, link,
                                        "단축 URL(" + reg + ")로 실제 이동 주소를 숨김"));
        }
        if (inList(ScamTables::freeHostingDomains(), reg) || inList(ScamTables::freeHostingDomains(), h)) {
            flag("free:" + reg, signal(ScamSignalKind::freeHosting, 20, h, "무료 호스팅 도메인(" + reg + ")을 사용함"));
        }
        if (const auto tld = tldOf(h); tld && inList(ScamTables::suspiciousTLDs(), *tld)) {
            flag("tld:" + h, signal(ScamSignalKind::suspiciousTLD, 20, h,
                                    "피싱에 자주 악용되는 최상위 도메인(." + *tld + ") 사용"));
        }
        const std::string path = Unicode::toLower(extractPath(link));
        if (std::any_of(ScamTables::executableSuffixes().begin(), ScamTables::executableSuffixes().end(),
                        [&](std::string_view s) { return path.ends_with(s); })) {
            flag("exec:" + link, signal(ScamSignalKind::executableLink, 40, link,
                                        "악성 앱·실행 파일(.apk/.exe/.scr) 직접 다운로드 링크 포함"));
        }
        if (f.agencyMentioned && !isOfficialDomain(h) && !h.ends_with(".kr") && !ip) {
            flag("nonkr:" + h, signal(ScamSignalKind::nonKrAgencyDomain, 35, h,
                                      "국내 공공기관을 언급했으나 .kr이 아닌 도메인(" + h + ") 사용"));
        }
    }

    if (!f.hosts.empty()) {
        if (auto mismatch = checkSenderLinkMismatch(text, sender, f.hosts)) {
            signals.push_back(std::move(*mismatch));
            f.hasSuspiciousURL = true;
        }
    }
    return f;
}

PhoneFindings runPhoneStage(std::string_view text, const std::optional<std::string>& sender,
                            std::vector<ScamSignal>& signals) {
    PhoneFindings f;
    f.phones = extractPhones(text);
    if (sender) {
        for (std::string& phone : extractPhones(*sender)) {
            if (std::find(f.phones.begin(), f.phones.end(), phone) == f.phones.end()) f.phones.push_back(std::move(phone));
        }
    }
    for (std::string_view marker : ScamTables::abroadMarkers()) {
        if (contains(text, marker)) {
            signals.push_back(signal(ScamSignalKind::internationalPhone, 25, "국외발신", "국외발신 표기가 포함된 메시지"));
            f.hasInternationalMarker = true;
            break;
        }
    }
    for (const std::string& phone : f.phones) {
        const std::string digits = phoneDigits(phone);
        const bool international = phone.starts_with('+') || digits.starts_with("001") || digits.starts_with("002") ||
                                   digits.starts_with("006") || digits.starts_with("00700");
        if (international) {
            if (!f.internationalPhoneFound) {
                signals.push_back(signal(ScamSignalKind::internationalPhone, phone.starts_with("+82") ? 10 : 20, phone,
                                         "국제 전화번호(" + phone + ") 포함"));
            }
            f.internationalPhoneFound = true;
        } else if (digits.starts_with("070")) {
            if (!f.voipFound) {
                signals.push_back(
                    signal(ScamSignalKind::voipPhone, 18, phone, "인터넷 전화(070) 번호(" + phone + ") 포함"));
            }
            f.voipFound = true;
        } else if (isLegitRepresentativeNumber(digits)) {
            f.hasLegitRepresentative = true;
        }
    }
    return f;
}

}  // namespace ScamCheck

}  // namespace yelto
