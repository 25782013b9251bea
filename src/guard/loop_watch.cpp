#include "guard/loop_watch.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "core/output.h"
#include "text/bounded_text.h"
#include "text/regex.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// Normalisation reads at most this much of a text; what it keeps is cut far shorter.
constexpr std::size_t kMaxNormalizedInput = std::size_t{1} << 20;

struct Patterns {
    Regex anyPath{R"((?:[A-Za-z]:|\b[^\s:"'\\/]+)?[/\\][^\s:"',]*)"};
    Regex tempPath{R"(/(?:private/)?(?:var/)?(?:tmp|folders)/[^\s:"'\\,]+)"};
    Regex time{R"((?:\d{4}-\d\d-\d\d[T ])?\d\d:\d\d:\d\d(?:\.\d+)?(?:Z|[+-]\d\d:\d\d)?)"};
    Regex number{R"((?i)0x[0-9a-f]+|\b[0-9a-f]{7,}\b|\d+)"};
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

void replace(std::string& text, const Regex& regex, std::string_view with) {
    const RegexSubject subject(text);
    if (auto replaced = regex.replaceAll(subject, with)) text = std::move(*replaced);
}

std::string stored(std::string text) {
    if (text.size() > LoopWatch::kMaxStoredBytes)
        text = std::string(BoundedText::prefix(text, LoopWatch::kMaxStoredBytes));
    return text;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// Everything before the first line end (LF, VT, FF, CR, NEL, LS, PS).
std::string_view firstLine(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return text.substr(0, i);
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            return text.substr(0, i);
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9))
            return text.substr(0, i);
    }
    return text;
}

// How often one command failed again with at most one distinct change made in between.
std::int64_t stalledCount(const std::vector<std::size_t>& positions,
                          const std::deque<LoopWatch::Entry>& history) {
    if (positions.size() <= 3) return 0;
    const std::size_t last = positions.back();
    const LoopWatch::Command& command = *history[last].failure;
    std::int64_t count = 1;
    std::set<std::pair<std::optional<std::string>, std::uint64_t>> seen;
    for (std::size_t d = last; d-- > positions.front();) {
        const LoopWatch::Entry& e = history[d];
        if (e.edit) {
            seen.emplace(e.edit->file, e.edit->hash);
            if (seen.size() > 1) break;
        }
        if (e.failure && *e.failure == command) ++count;
    }
    return count >= 4 ? count : 0;
}

// The longest suffix in which every hash equals the one two places before it.
std::int64_t alternations(const std::vector<std::uint64_t>& h) {
    const std::size_t L = h.size();
    if (L < 3 || h[L - 1] == h[L - 2]) return 0;
    std::size_t k = 2;
    while (k < L && h[L - 1 - (k - 2)] == h[L - 3 - (k - 2)]) ++k;
    return static_cast<std::int64_t>(k);
}

std::string n(std::int64_t v) { return std::to_string(v); }

}  // namespace

JSONValue LoopSignal::toJSON() const {
    return RecordBuilder().field("kind", kind).field("detail", detail).field("count", count).build();
}

JSONValue LoopVerdict::toJSON() const {
    JSONValue list = JSONValue::array();
    for (const LoopSignal& s : signals) list.push(s.toJSON());
    return RecordBuilder()
        .field("level", level)
        .field("signals", std::move(list))
        .field("steps", steps)
        .field("failures", failures)
        .field("advice", advice)
        .build();
}

std::string LoopWatch::normalize(std::string_view raw, bool error) {
    const Patterns& p = patterns();
    std::string text(BoundedText::prefix(raw, kMaxNormalizedInput));
    replace(text, error ? p.anyPath : p.tempPath, "<path>");
    replace(text, p.time, "<time>");
    replace(text, p.number, "#");
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    bool pending = false;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = Unicode::decodeNext(text, pos);
        if (Unicode::isWhitespace(cp)) {
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        out.append(text, start, pos - start);
    }
    return stored(std::move(out));
}

LoopWatch::Entry LoopWatch::entry(const AgentStep& step) {
    Entry e;
    e.tokens = step.tokens && *step.tokens >= 0 ? *step.tokens : 0;
    if (step.ok) {
        const std::string word = Unicode::toLower(step.tool);
        if (containsAny(word, {"edit", "write", "replace", "patch"})) {
            e.edit = Edit{step.file, TextFeatures::fnv1a(step.input)};
        } else if (containsAny(word, {"read", "grep", "search", "find", "glob", "view", "cat", "open"})) {
            e.search = normalize(step.input, false);
        } else {
            const auto check = [](std::string_view text) {
                return containsAny(text, {"test", "build", "check", "lint", "pytest", "swift test",
                                          "npm test", "cargo", "make", "tsc"});
            };
            e.verified = check(word) || check(Unicode::toLower(step.input));
        }
        return e;
    }
    e.failure = Command{step.tool, normalize(step.input, false)};
    if (step.output) {
        std::string line = normalize(firstLine(*step.output), true);
        if (!line.empty()) e.error = std::move(line);
    }
    return e;
}

LoopVerdict LoopWatch::verdict(const std::deque<Entry>& h) {
    LoopVerdict v;
    v.advice = "계속 진행하세요.";
    const std::size_t size = h.size();
    std::vector<std::size_t> F;
    for (std::size_t i = 0; i < size; ++i)
        if (h[i].failure) F.push_back(i);
    const std::size_t windowStart = size - std::min<std::size_t>(size, 10);
    const auto W = static_cast<std::int64_t>(size - windowStart);
    std::int64_t Q = 0;
    for (std::size_t i = windowStart; i < size; ++i) Q += h[i].failure ? 1 : 0;

    const auto raise = [&](std::string kind, std::string detail, std::int64_t count, bool stop,
                           std::string_view advice) {
        v.signals.push_back({std::move(kind), detail, count});
        if (v.level == "ok" || (stop && v.level == "warn")) {
            v.level = stop ? "stop" : "warn";
            v.advice = detail + ". " + std::string(advice);
        }
    };

    // repeat_failure: one command failing with one error.
    {
        std::map<std::string, std::int64_t> groups;
        std::int64_t J = 0;
        for (const std::size_t i : F) {
            const Entry& e = h[i];
            const std::string key =
                e.failure->tool + '\x01' + e.failure->input + '\x01' + e.error.value_or("");
            J = std::max(J, ++groups[key]);
        }
        if (J >= 3)
            raise("repeat_failure", "같은 명령이 " + n(J) + "번 실패했습니다", J, J >= 5,
                  J >= 5 ? "멈추고 실패 원인을 사용자에게 보고하세요."
                         : "다시 실행하기 전에 입력과 오류를 확인하세요.");
    }
    // same_error: among the last eight failures.
    {
        std::map<std::string_view, std::int64_t> errors;
        std::int64_t E = 0;
        for (std::size_t k = F.size() - std::min<std::size_t>(F.size(), 8); k < F.size(); ++k)
            if (const auto& error = h[F[k]].error) E = std::max(E, ++errors[*error]);
        if (E >= 4)
            raise(
                "same_error", "같은 오류가 " + n(E) + "번 발생했습니다", E, E >= 6,
                E >= 6 ? "멈추고 반복되는 오류를 사용자에게 보고하세요." : "첫 오류의 원인부터 확인하세요.");
    }
    // oscillation: two versions of one file applied in turn.
    {
        std::map<std::string_view, std::vector<std::uint64_t>> files;
        for (const Entry& e : h)
            if (e.edit && e.edit->file) files[*e.edit->file].push_back(e.edit->hash);
        std::int64_t R = 0;
        for (const auto& [file, hashes] : files) R = std::max(R, alternations(hashes));
        if (R >= 3)
            raise("oscillation", "한 파일에서 두 변경안을 " + n(R) + "번 번갈아 적용했습니다", R, R >= 5,
                  R >= 5 ? "수정을 멈추고 두 안의 차이를 사용자에게 보고하세요."
                         : "두 안을 구분할 테스트를 먼저 작성하세요.");
    }
    // no_progress: a command failing again with hardly a change, else a window full of failures.
    {
        std::map<std::pair<std::string_view, std::string_view>, std::vector<std::size_t>> commands;
        for (const std::size_t i : F) commands[{h[i].failure->tool, h[i].failure->input}].push_back(i);
        std::int64_t T = 0;
        for (const auto& [command, positions] : commands) T = std::max(T, stalledCount(positions, h));
        const int stalled = T >= 5 ? 2 : (T == 4 ? 1 : 0);
        const int recent = Q >= 8 ? 2 : (Q >= 6 ? 1 : 0);
        if (stalled > 0 && stalled >= recent) {
            raise("no_progress", "수정이 거의 없이 같은 명령이 " + n(T) + "번 실패했습니다", T, T >= 5,
                  "재시도를 멈추고 실패한 부분을 따로 검증하세요.");
        } else if (recent > 0) {
            raise("no_progress", "최근 " + n(W) + "단계 중 " + n(Q) + "번 실패했습니다", Q, Q >= 8,
                  "작업을 멈추고 마지막으로 성공한 단계부터 확인하세요.");
        }
    }
    // churn: one file edited again and again since the last check.
    {
        std::size_t m = 0;
        for (std::size_t i = size; i-- > 0;) {
            if (h[i].verified) {
                m = i + 1;
                break;
            }
        }
        std::map<std::string_view, std::int64_t> edits;
        std::int64_t C = 0;
        for (std::size_t i = std::max(m, size - std::min<std::size_t>(size, 15)); i < size; ++i)
            if (h[i].edit && h[i].edit->file) C = std::max(C, ++edits[*h[i].edit->file]);
        if (C >= 8)
            raise("churn", "한 파일을 " + n(C) + "번 수정했습니다", C, false,
                  "변경 내역을 검토하고 테스트를 실행하세요.");
    }
    // search_loop: the trailing run of reads and searches.
    {
        std::map<std::string_view, std::int64_t> searches;
        std::int64_t S = 0;
        for (std::size_t i = size; i-- > 0 && h[i].search;) S = std::max(S, ++searches[*h[i].search]);
        if (S >= 3)
            raise("search_loop", "수정 없이 같은 곳을 " + n(S) + "번 다시 읽거나 찾았습니다", S, S >= 5,
                  S >= 5 ? "찾은 내용을 정리해 사용자에게 보고하세요."
                         : "이미 찾은 결과를 정리하고 다음 행동을 정하세요.");
    }
    // token_burn: many tokens on a mostly failing window.
    {
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        std::int64_t K = 0;
        for (std::size_t i = windowStart; i < size; ++i) K = h[i].tokens > kMax - K ? kMax : K + h[i].tokens;
        if (K > 200000 && Q * 100 >= W * 70)
            raise("token_burn",
                  "최근 " + n(W) + "단계에서 " + n(K) + "토큰을 쓰고 " + n(Q) + "번 실패했습니다", K, false,
                  "로그를 요약하고 작업 범위를 줄이세요.");
    }

    v.steps = static_cast<std::int64_t>(size);
    v.failures = static_cast<std::int64_t>(F.size());
    return v;
}

LoopVerdict LoopWatch::record(const AgentStep& step, const std::string& session) {
    Entry e = entry(step);
    const std::lock_guard lock(mutex_);
    std::deque<Entry>& history = sessions_[session];
    if (history.size() >= kHistory) history.pop_front();
    history.push_back(std::move(e));
    return verdict(history);
}

LoopVerdict LoopWatch::status(const std::string& session) const {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(session);
    static const std::deque<Entry> empty;
    return verdict(found == sessions_.end() ? empty : found->second);
}

void LoopWatch::reset(const std::string& session) {
    const std::lock_guard lock(mutex_);
    sessions_.erase(session);
}

}  // namespace yelto
