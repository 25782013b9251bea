#include "privacy/pseudonym_vault.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "core/error.h"
#include "core/output.h"
#include "core/random.h"
#include "privacy/pii_windows.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace {

using Clock = std::chrono::steady_clock;

std::string placeholderFor(PIIKind kind, std::int64_t n) {
    return "[[" + std::string(tag(kind)) + "_" + std::to_string(n) + "]]";
}

// The kind word of a placeholder: brackets stripped from both ends, the tag before the last
// underscore; empty when there is none or the tag is unknown.
std::string kindOf(const std::string& placeholder) {
    std::size_t a = 0;
    std::size_t b = placeholder.size();
    while (a < b && (placeholder[a] == '[' || placeholder[a] == ']')) ++a;
    while (b > a && (placeholder[b - 1] == '[' || placeholder[b - 1] == ']')) --b;
    const std::string_view core(placeholder.data() + a, b - a);
    const std::size_t underscore = core.rfind('_');
    if (underscore == std::string_view::npos) return "";
    const std::optional<PIIKind> kind = piiKindFromTag(core.substr(0, underscore));
    return kind ? std::string(rawValue(*kind)) : "";
}

const Regex& placeholderPattern() {
    static const Regex pattern(
        R"(\[{0,2}\b(PRIVATE_KEY|API_KEY|PASSWORD|RRN|CARD|ACCOUNT|PHONE|EMAIL|IP|ADDRESS|NAME)_(\d+)\b\]{0,2})");
    return pattern;
}

// A placeholder holds no white space, so the runs without white space that hold an underscore
// bound every match; scanning them one by one keeps each under the regex limits.
std::vector<RegexRange> placeholderWindows(const std::u16string& units) {
    std::vector<RegexRange> windows;
    std::size_t i = 0;
    const std::size_t n = units.size();
    while (i < n) {
        while (i < n && PIIWindows::isSpace(units[i])) ++i;
        const std::size_t start = i;
        bool underscore = false;
        for (; i < n && !PIIWindows::isSpace(units[i]); ++i) underscore = underscore || units[i] == u'_';
        if (underscore) windows.push_back({start, i});
    }
    return windows;
}

// The placeholder-like words of a scan, each as the key a restore would look up.
std::vector<std::string> placeholderKeys(const RegexSubject& subject, const RegexScan& scan) {
    std::vector<std::string> keys;
    keys.reserve(scan.matches.size());
    for (const RegexMatch& m : scan.matches)
        keys.push_back("[[" + subject.slice(*m.groups[0]) + "_" + subject.slice(*m.groups[1]) + "]]");
    return keys;
}

// Every placeholder a restore could find in the text once the values around it are replaced:
// each tag, an underscore and each leading run of the digits after it, wherever it stands (a
// replaced value beside it makes the word boundary a restore needs). Digits past the 19th make
// numbers no session reaches.
std::set<std::string> placeholdersWithin(std::string_view text) {
    std::set<std::string> out;
    for (std::size_t at = text.find('_'); at != std::string_view::npos; at = text.find('_', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && end - at <= 19 && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == at + 1) continue;
        for (const PIIKind kind : allPIIKinds) {
            const std::string_view word = tag(kind);
            if (at < word.size() || text.substr(at - word.size(), word.size()) != word) continue;
            for (std::size_t digits = at + 2; digits <= end; ++digits)
                out.insert("[[" + std::string(word) + "_" +
                           std::string(text.substr(at + 1, digits - at - 1)) + "]]");
        }
    }
    return out;
}

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + "MiB" : std::to_string(bytes) + "바이트";
}

bool overlaps(RegexRange a, RegexRange b) {
    return a.start < a.end && b.start < b.end && a.start < b.end && b.start < a.end;
}

}  // namespace

JSONValue PseudonymizeResult::toJSON() const {
    JSONValue list = JSONValue::array();
    for (const PseudonymSummary& s : pseudonyms) {
        list.push(RecordBuilder()
                      .field("kind", s.kind)
                      .field("placeholder", s.placeholder)
                      .field("count", s.count)
                      .build());
    }
    return RecordBuilder()
        .field("text", text)
        .field("session", session)
        .field("replaced", replaced)
        .field("pseudonyms", std::move(list))
        .build();
}

JSONValue RestoreResult::toJSON() const {
    JSONValue list = JSONValue::array();
    for (const std::string& u : unknown) list.push(u);
    return RecordBuilder()
        .field("text", text)
        .field("restored", restored)
        .field("unknown", std::move(list))
        .build();
}

PseudonymVault::PseudonymVault(double lifetime, Clock now, PseudonymVaultLimits limits)
    : lifetime_(lifetime), clock_(std::move(now)), limits_(limits) {}

std::chrono::steady_clock::time_point PseudonymVault::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void PseudonymVault::expire(std::chrono::steady_clock::time_point at) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const auto next = std::next(it);
        if (!(std::chrono::duration<double>(at - it->second.touched).count() < lifetime_)) drop(it);
        it = next;
    }
}

void PseudonymVault::drop(Sessions::iterator session) {
    values_ -= session->second.toValue.size();
    bytes_ -= session->second.bytes;
    sessions_.erase(session);
}

bool PseudonymVault::dropLeastRecent(const std::string* keep) {
    auto oldest = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (keep && it->first == *keep) continue;
        if (oldest == sessions_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    if (oldest == sessions_.end()) return false;
    drop(oldest);
    return true;
}

std::size_t PseudonymVault::sessionCount() const {
    const std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::string PseudonymVault::newSessionID() const {
    while (true) {
        std::string id = "ps-" + Random::hexWord("난수를 얻지 못해 가명 세션을 만들 수 없습니다.");
        // A new session must not land on a live one.
        if (!sessions_.contains(id)) return id;
    }
}

PseudonymizeResult PseudonymVault::pseudonymize(std::string_view text,
                                                const std::optional<std::string>& session,
                                                const std::vector<std::string>& extraNames,
                                                const std::optional<PIIKindSet>& kinds,
                                                const NameDetector* detector, PlaceholderNumbers numbers) {
    const bool names = !kinds || kinds->contains(PIIKind::name);
    const bool useDetector = detector && names;
    // Byte offsets are needed only to read the detector's ranges.
    const RegexSubject subject(text, useDetector ? Unicode::UTF16Offsets::kept : Unicode::UTF16Offsets::none);
    PIIScanTrace trace;
    std::vector<PIIMatch> matches = PIIScanner::scan(subject, extraNames, kinds, {.trace = &trace});
    PIIScanner::addSecretFragments(subject, kinds, matches, &trace);
    if (!trace.limitedRules.empty()) {
        throw YeltoError::failed("개인 정보 검사가 한도에 걸려 끝나지 않았습니다. 글을 나눠 다시 보내세요.");
    }

    if (useDetector) {
        const std::vector<TextRange> found = detector->personNames(text);
        for (const TextRange& r : found) {
            if (r.start > r.end || r.end > text.size()) continue;
            const RegexRange range{subject.text().utf16Offset(r.start), subject.text().utf16Offset(r.end)};
            if (range.start >= range.end) continue;
            std::string value = subject.slice(range);
            if (Unicode::graphemeCount(value) < 2) continue;
            if (std::any_of(matches.begin(), matches.end(),
                            [&](const PIIMatch& m) { return overlaps(m.range, range); }))
                continue;
            matches.push_back({PIIKind::name, std::move(value), range});
        }
        std::stable_sort(matches.begin(), matches.end(),
                         [](const PIIMatch& a, const PIIMatch& b) { return a.range.start < b.range.start; });
    }

    // A restore turns back every placeholder-like word of the text, so a number already written
    // in the input (a constant NAME_1, a pasted [[PHONE_1]]) is not handed to a new value.
    const std::set<std::string> taken =
        numbers == PlaceholderNumbers::pastWritten ? placeholdersWithin(text) : std::set<std::string>{};
    // The value kept is the exact text replaced, so a name given in one normal form and written
    // in another comes back as written.
    for (PIIMatch& m : matches) m.value = subject.slice(m.range);

    PseudonymizeResult result;
    std::map<std::string, std::int64_t> counts;  // ordered by placeholder text
    {
        const std::lock_guard lock(mutex_);
        const auto at = now();
        expire(at);
        result.session = session ? *session : newSessionID();
        auto found = sessions_.find(result.session);
        const Session none;
        const Session& before = found != sessions_.end() ? found->second : none;

        // The values new to the session, numbered in order of first appearance; nothing is
        // stored until they are known to fit.
        std::vector<std::pair<const std::string*, std::string>> fresh;
        std::unordered_map<std::string_view, std::size_t> freshIndex;
        std::array<std::int64_t, allPIIKinds.size()> counters = before.counters;
        // A new session's identifier is stored too; the caller chooses its length.
        std::size_t freshBytes = found == sessions_.end() ? result.session.size() : 0;
        for (const PIIMatch& m : matches) {
            if (before.toPlaceholder.contains(m.value) || freshIndex.contains(m.value)) continue;
            std::int64_t& counter = counters[static_cast<std::size_t>(m.kind)];
            std::string placeholder = placeholderFor(m.kind, ++counter);
            while (taken.contains(placeholder)) placeholder = placeholderFor(m.kind, ++counter);
            freshIndex.emplace(m.value, fresh.size());
            fresh.emplace_back(&m.value, std::move(placeholder));
            freshBytes += m.value.size() + fresh.back().second.size();
        }
        if (before.toValue.size() + fresh.size() > limits_.sessionValues ||
            before.bytes + freshBytes > limits_.sessionBytes) {
            throw YeltoError::usage(
                "가명 세션 하나에 담을 수 있는 값은 " + std::to_string(limits_.sessionValues) + "개, " +
                sizeText(limits_.sessionBytes) + "까지입니다. 글을 나눠 새 세션으로 보내세요.");
        }

        if (found == sessions_.end()) {
            while (sessions_.size() >= limits_.sessions && dropLeastRecent(nullptr)) continue;
            found = sessions_.emplace(result.session, Session{}).first;
        }
        Session& s = found->second;
        s.counters = counters;
        for (auto& [value, placeholder] : fresh) {
            s.toPlaceholder.emplace(*value, placeholder);
            s.toValue.emplace(std::move(placeholder), *value);
        }
        s.bytes += freshBytes;
        values_ += fresh.size();
        bytes_ += freshBytes;
        // Over the vault's own caps, other sessions make room, the least recently used first.
        while ((values_ > limits_.values || bytes_ > limits_.bytes) && dropLeastRecent(&result.session))
            continue;

        std::size_t cursor = 0;
        for (const PIIMatch& m : matches) {
            result.text += subject.slice({cursor, m.range.start});
            const std::string& placeholder = s.toPlaceholder.at(m.value);
            result.text += placeholder;
            ++counts[placeholder];
            cursor = m.range.end;
        }
        result.text += subject.slice({cursor, subject.units().size()});
        s.touched = now();
        s.lastUse = ++uses_;
    }
    result.replaced = static_cast<std::int64_t>(matches.size());
    for (const auto& [placeholder, count] : counts)
        result.pseudonyms.push_back({kindOf(placeholder), placeholder, count});
    return result;
}

RestoreResult PseudonymVault::restore(std::string_view text, std::string_view session) {
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    const RegexScan scan = placeholderPattern().findInWindows(subject, placeholderWindows(subject.units()));
    if (!scan.complete())
        throw YeltoError::failed("가명을 찾다가 검사 한도에 걸렸습니다. 글을 나눠 다시 보내세요.");

    // The key of every match: the tag and the digits as written, in double brackets.
    const std::vector<std::string> keys = placeholderKeys(subject, scan);

    std::vector<std::optional<std::string>> values(keys.size());
    {
        const std::lock_guard lock(mutex_);
        expire(now());
        auto it = sessions_.find(std::string(session));
        if (it == sessions_.end())
            throw YeltoError::notFound("가명 세션이 없습니다(만료됐거나 다른 서버): " + std::string(session));
        it->second.touched = now();
        it->second.lastUse = ++uses_;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto value = it->second.toValue.find(keys[i]);
            if (value != it->second.toValue.end()) values[i] = value->second;
        }
    }

    std::size_t restoredBytes = text.size();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!values[i]) continue;
        const RegexRange range = scan.matches[i].range;
        // The written placeholder is ASCII: its UTF-16 units are its bytes.
        restoredBytes += values[i]->size() - std::min(values[i]->size(), range.end - range.start);
        if (restoredBytes > limits_.restoredBytes)
            throw YeltoError::usage("되돌린 글이 " + sizeText(limits_.restoredBytes) +
                                    "를 넘습니다. 글을 나눠 다시 보내세요.");
    }

    RestoreResult result;
    std::set<std::string> unknown;
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const RegexRange range = scan.matches[i].range;
        result.text += subject.slice({cursor, range.start});
        if (values[i]) {
            result.text += *values[i];
            ++result.restored;
        } else {
            result.text += subject.slice(range);
            if (unknown.insert(keys[i]).second) result.unknown.push_back(keys[i]);
        }
        cursor = range.end;
    }
    result.text += subject.slice({cursor, subject.units().size()});
    return result;
}

void PseudonymVault::forget(std::string_view session) {
    const std::lock_guard lock(mutex_);
    const auto it = sessions_.find(std::string(session));
    if (it != sessions_.end()) drop(it);
}

}  // namespace yelto
