#include "speech/talk_coach.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/output.h"
#include "speech/speech_text.h"
#include "text/unicode.h"

namespace yelto::TalkCoach {

namespace {

using Set = std::set<std::string, std::less<>>;

double rounded1(double x) { return std::round(x * 10) / 10; }

// A whole number for a text; clamped, since a double outside the 64-bit range has no integer.
std::int64_t whole(double x) {
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isnan(x)) return 0;
    if (x >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (x < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// A sentence end for the coach: a closing mark as the last character (whitespace trimmed),
// or a text ending with "다", or with "요" when it has at least 3 characters.
bool closesSentence(std::string_view text) {
    const std::string_view trimmed = Unicode::trimWhitespace(text);
    if (!trimmed.empty()) {
        const std::string_view last = SpeechText::lastCharacter(trimmed);
        for (const std::string_view mark : {".", "?", "!", "。", "？", "！"})
            if (last == mark) return true;
    }
    if (text.ends_with("다")) return true;
    return text.ends_with("요") && SpeechText::characters(text) >= 3;
}

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

}  // namespace

const Set& koFillers() {
    static const Set set = {"음", "음음", "어", "어어", "으음", "그", "저", "저기", "이제", "약간", "뭐",
                            "막", "그러니까", "그니까", "아무튼", "솔직히", "사실", "좀", "그냥", "있잖아요", "뭐랄까", "에"};
    return set;
}

const Set& koSoftFillers() {
    static const Set set = {"그", "저", "좀", "사실", "그냥", "막", "이제", "약간"};
    return set;
}

const Set& enFillers() {
    static const Set set = {"um",       "uh",     "erm", "er",    "ah",   "hmm", "like",
                            "basically", "actually", "literally", "so", "right", "okay"};
    return set;
}

const Set& enSoftFillers() {
    static const Set set = {"like", "so", "right", "okay", "actually", "basically", "literally"};
    return set;
}

bool isHangul(std::string_view text) { return syllables(text) > 0; }

std::int64_t syllables(std::string_view text) {
    std::int64_t count = 0;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (Unicode::isHangulSyllable(cp)) ++count;
    });
    return count;
}

std::string key(std::string_view text) { return std::string(SpeechText::trimPunctuationAndSpaces(SpeechText::lower(text))); }

std::vector<SubtitleWord> words(const std::vector<TranscriptSegment>& segments) {
    std::vector<SubtitleWord> out;
    for (const TranscriptSegment& segment : segments) {
        if (segment.words && !segment.words->empty()) {
            out.insert(out.end(), segment.words->begin(), segment.words->end());
            continue;
        }
        const std::vector<std::string_view> tokens = SpeechText::tokens(segment.text);
        if (tokens.empty()) continue;
        std::vector<double> weights;
        double total = 0;
        for (const std::string_view token : tokens) {
            weights.push_back(static_cast<double>(std::max<std::int64_t>(syllables(token), 1)));
            total += weights.back();
        }
        double running = segment.start;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const double end = running + (segment.end - segment.start) * weights[i] / total;
            out.push_back({std::string(tokens[i]), running, end});
            running = end;
        }
    }
    return out;
}

TalkReport review(const std::vector<SubtitleWord>& input, const TalkOptions& options) {
    // 1. Clean and order.
    std::vector<SubtitleWord> w;
    std::vector<std::string> keys;
    {
        std::vector<std::pair<SubtitleWord, std::string>> kept;
        for (const SubtitleWord& word : input) {
            std::string k = key(word.text);
            if (!k.empty()) kept.emplace_back(word, std::move(k));
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
        for (auto& [word, k] : kept) {
            w.push_back(std::move(word));
            keys.push_back(std::move(k));
        }
    }
    const std::size_t n = w.size();

    // 2. Language.
    std::size_t hangulWords = 0;
    for (const SubtitleWord& word : w)
        if (isHangul(word.text)) ++hangulWords;
    const bool english = 2 * hangulWords < n;
    TalkReport report;
    report.language = english ? "en" : "ko";
    report.unitName = english ? "낱말/분" : "음절/분";
    const auto [lower, upper] = options.paceRange ? *options.paceRange
                                                  : english ? std::pair<double, double>{120, 170}
                                                            : std::pair<double, double>{250, 350};
    report.paceTarget = {lower, upper};

    // 3. Empty talk.
    if (n == 0) {
        report.tips = {"말소리를 찾지 못했습니다."};
        return report;
    }

    // 4. Span.
    const double firstStart = w.front().start;
    const double lastEnd = w.back().end;
    const double duration = lastEnd - firstStart > 0.001 ? lastEnd - firstStart : 0.001;

    // 5. Fillers.
    const Set& full = english ? enFillers() : koFillers();
    const Set& soft = english ? enSoftFillers() : koSoftFillers();
    std::vector<bool> filler(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& k = keys[i];
        if (!full.contains(k)) continue;
        bool counts = !soft.contains(k);
        if (!counts) {
            counts = i == 0 || i == n - 1 || w[i].start - w[i - 1].end >= 0.35 || w[i + 1].start - w[i].end >= 0.35 ||
                     full.contains(keys[i + 1]) || w[i].text.find(',') != std::string::npos ||
                     w[i].text.find("…") != std::string::npos;
        }
        if (!counts) continue;
        filler[i] = true;
        ++report.fillers[k];
        ++report.fillerCount;
    }

    // 6. Pauses and speaking time.
    std::vector<TalkIssue> pauseIssues;
    double pauseTotal = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double gap = w[i].start - w[i - 1].end;
        if (gap > 0.25) pauseTotal += gap;
        if (gap >= options.longPause) {
            ++report.longPauses;
            pauseIssues.push_back({"long_pause", w[i - 1].end, w[i].start, Output::fixed(gap, 1) + "초 쉼"});
        }
    }
    const double speaking = duration - pauseTotal > 0.001 ? duration - pauseTotal : 0.001;
    report.speakingSeconds = rounded1(speaking);

    // 7. Repeats.
    std::vector<TalkIssue> repeatIssues;
    for (std::size_t i = 1; i < n; ++i) {
        if (keys[i] != keys[i - 1] || filler[i]) continue;
        ++report.repeats;
        repeatIssues.push_back({"repeat", w[i - 1].start, w[i].end, quoted(keys[i]) + " 반복"});
    }

    // 8. Units.
    std::vector<std::int64_t> unitsOf(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (filler[i]) continue;
        unitsOf[i] = english ? 1 : syllables(w[i].text);
        report.units += unitsOf[i];
    }

    // 9. Pace by window. Words are in start order, so each window's words follow the last one's.
    std::vector<TalkIssue> windowIssues;
    if (lastEnd > firstStart) {
        const double shortest = std::min(options.window, duration) / 2;
        std::size_t next = 0;
        for (double t = firstStart; t < lastEnd; t += options.window) {
            const double end = std::min(t + options.window, lastEnd);
            while (next < n && w[next].start < t) ++next;
            std::int64_t units = 0;
            std::size_t held = 0;
            for (std::size_t i = next; i < n && w[i].start < end; ++i) {
                if (filler[i]) continue;
                units += unitsOf[i];
                ++held;
            }
            if (end - t >= shortest) {
                const double pace = static_cast<double>(units) / ((end - t) / 60);
                report.paceByWindow.push_back(rounded1(pace));
                const std::string detail = Output::fixed(pace, 0) + " " + report.unitName;
                if (pace > 1.15 * upper)
                    windowIssues.push_back({"too_fast", t, end, detail});
                else if (held >= 1 && pace < 0.75 * lower)
                    windowIssues.push_back({"too_slow", t, end, detail});
            }
            // A window too small to move t any further ends the walk.
            if (t + options.window <= t) break;
        }
    }

    // 10. Sentences.
    std::vector<TalkIssue> sentenceIssues;
    const std::int64_t longSentence = english ? 36 : 26;
    // A recogniser's transcript often has no punctuation at all (at most a mark at its very
    // end): then a pause ends a sentence, and a talk without such pauses has no sentence
    // lengths to judge (no issue, no tip), rather than one sentence as long as the whole talk.
    constexpr double kSentencePause = 0.5;
    bool punctuated = false;
    for (std::size_t i = 0; i + 1 < n && !punctuated; ++i) punctuated = closesSentence(w[i].text);
    const auto pauseAfter = [&](std::size_t i) { return i + 1 < n && w[i + 1].start - w[i].end >= kSentencePause; };
    bool paused = false;
    for (std::size_t i = 0; i + 1 < n && !punctuated && !paused; ++i) paused = pauseAfter(i);
    const bool judged = punctuated || paused;
    std::int64_t count = 0;
    double sentenceStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (count == 0) sentenceStart = w[i].start;
        ++count;
        if (!judged || !(punctuated ? closesSentence(w[i].text) : pauseAfter(i))) continue;
        if (count >= longSentence)
            sentenceIssues.push_back({"long_sentence", sentenceStart, w[i].end, std::to_string(count) + "낱말 문장"});
        report.longestSentenceWords = std::max(report.longestSentenceWords, count);
        count = 0;
    }
    report.longestSentenceWords = std::max(report.longestSentenceWords, count);

    // 11. Slides.
    std::vector<TalkIssue> slideIssues;
    if (!options.slideTimes.empty()) {
        std::vector<double> marks = {firstStart};
        std::vector<double> times = options.slideTimes;
        std::sort(times.begin(), times.end());
        for (const double time : times)
            if (time > firstStart && time < lastEnd) marks.push_back(time);
        marks.push_back(lastEnd);
        double sum = 0;
        for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
            report.slideSeconds.push_back(rounded1(marks[i + 1] - marks[i]));
            sum += report.slideSeconds.back();
        }
        const double average = sum / static_cast<double>(report.slideSeconds.size());
        if (report.slideSeconds.size() >= 3) {
            for (std::size_t i = 0; i < report.slideSeconds.size(); ++i) {
                const double seconds = report.slideSeconds[i];
                const char* kind = seconds > 2.2 * average ? "slide_long" : seconds < 0.25 * average ? "slide_short" : nullptr;
                if (!kind) continue;
                slideIssues.push_back({kind, marks[i], marks[i + 1],
                                       "슬라이드 " + std::to_string(i + 1) + ": " + Output::fixed(seconds, 0) + "초 (평균 " +
                                           Output::fixed(average, 0) + "초)"});
            }
        }
    }

    // 12. Pace and score.
    const double minutes = duration / 60;
    const double pace = static_cast<double>(report.units) / minutes;
    const double fillersPerMinute = static_cast<double>(report.fillerCount) / minutes;
    double score = 100;
    if (pace > upper) score -= std::min((pace - upper) / upper * 100, 25.0);
    if (pace < lower) score -= std::min((lower - pace) / lower * 100, 25.0);
    score -= std::min(std::max(fillersPerMinute - 2, 0.0) * 4, 25.0);
    score -= std::min(3 * static_cast<double>(report.longPauses), 15.0);
    score -= std::min(2 * static_cast<double>(report.repeats), 10.0);

    // 13. Target time; a target of 0 or below is no target.
    std::vector<TalkIssue> timeIssues;
    const bool hasTarget = options.targetSeconds && *options.targetSeconds > 0;
    const double target = hasTarget ? *options.targetSeconds : 0;
    double difference = 0;
    if (hasTarget) {
        difference = duration - target;
        if (std::fabs(difference) > 0.1 * target) {
            score -= std::min(std::fabs(difference) / target * 50, 15.0);
            timeIssues.push_back({difference > 0 ? "over_time" : "under_time", firstStart, lastEnd,
                                  "목표 " + Output::fixed(target, 0) + "초, 실제 " + Output::fixed(duration, 0) + "초"});
        }
    }
    report.score = whole(std::round(std::clamp(score, 0.0, 100.0)));

    // 14. Tips.
    if (!timeIssues.empty()) {
        report.tips.push_back(difference > 0
                                  ? Output::fixed(difference, 0) + "초 줄이세요. 긴 문장과 슬라이드부터 덜어 내세요."
                                  : Output::fixed(target - duration, 0) + "초 남습니다. 예시나 요약을 더하세요.");
    }
    if (pace > upper) {
        report.tips.push_back("말이 빠릅니다(" + Output::fixed(pace, 0) + " " + report.unitName + "). " +
                              Output::fixed(upper, 0) + " 이하로 늦추세요.");
    } else if (pace < lower) {
        report.tips.push_back("말이 느립니다(" + Output::fixed(pace, 0) + " " + report.unitName + "). " +
                              Output::fixed(lower, 0) + " 이상으로 올리세요.");
    }
    if (fillersPerMinute > 2) {
        std::vector<std::pair<std::string, std::int64_t>> ranked(report.fillers.begin(), report.fillers.end());
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::string list;
        for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) {
            if (i) list += ", ";
            list += quoted(ranked[i].first) + " " + std::to_string(ranked[i].second) + "번";
        }
        report.tips.push_back("군말이 분당 " + Output::fixed(fillersPerMinute, 1) + "번입니다(" + list +
                              "). 말 대신 잠깐 멈추세요.");
    }
    if (report.longPauses >= 1)
        report.tips.push_back(std::to_string(report.longPauses) + "곳에서 " + std::to_string(whole(options.longPause)) +
                              "초 넘게 멈췄습니다. 그 부분 내용을 다시 외우세요.");
    if (report.repeats >= 3) report.tips.push_back("같은 낱말을 " + std::to_string(report.repeats) + "번 되풀이했습니다.");
    if (judged && report.longestSentenceWords >= longSentence)
        report.tips.push_back("가장 긴 문장이 " + std::to_string(report.longestSentenceWords) +
                              "낱말입니다. 두 문장으로 나누세요.");
    if (report.tips.empty()) report.tips.push_back("빠르기와 군말이 모두 적정합니다.");

    // 15. Report.
    report.durationSeconds = rounded1(duration);
    report.pace = rounded1(pace);
    report.fillerPerMinute = rounded1(fillersPerMinute);
    for (auto* issues : {&pauseIssues, &repeatIssues, &windowIssues, &sentenceIssues, &slideIssues, &timeIssues})
        report.issues.insert(report.issues.end(), issues->begin(), issues->end());
    return report;
}

JSONValue toJSON(const TalkReport& report) {
    const auto numbers = [](const std::vector<double>& values) {
        JSONValue out = JSONValue::array();
        for (const double value : values) out.push(value);
        return out;
    };
    JSONValue fillers = JSONValue::object();
    for (const auto& [k, count] : report.fillers) fillers[k] = JSONValue(static_cast<long long>(count));
    JSONValue issues = JSONValue::array();
    for (const TalkIssue& issue : report.issues)
        issues.push(JSONValue::object(
            {{"kind", issue.kind}, {"start", issue.start}, {"end", issue.end}, {"detail", issue.detail}}));
    JSONValue tips = JSONValue::array();
    for (const std::string& tip : report.tips) tips.push(tip);
    const auto integer = [](std::int64_t value) { return JSONValue(static_cast<long long>(value)); };
    RecordBuilder record;
    record.field("language", report.language)
        .field("durationSeconds", report.durationSeconds)
        .field("speakingSeconds", report.speakingSeconds)
        .field("units", integer(report.units))
        .field("unitName", report.unitName)
        .field("pace", report.pace)
        .field("paceTarget", numbers(report.paceTarget))
        .field("paceByWindow", numbers(report.paceByWindow))
        .field("fillerCount", integer(report.fillerCount))
        .field("fillerPerMinute", report.fillerPerMinute)
        .field("fillers", std::move(fillers))
        .field("longPauses", integer(report.longPauses))
        .field("repeats", integer(report.repeats))
        .field("longestSentenceWords", integer(report.longestSentenceWords))
        .field("slideSeconds", numbers(report.slideSeconds))
        .field("score", integer(report.score))
        .field("issues", std::move(issues))
        .field("tips", std::move(tips));
    return std::move(record).build();
}

}  // namespace yelto::TalkCoach
