#include "speech/live_subtitle.h"

#include <algorithm>
#include <cmath>

#include "core/output.h"
#include "speech/speech_text.h"

namespace yelto {

namespace {

// Tokens agree when they are equal without punctuation at either end ("world" and "world.").
bool same(const std::string& a, const std::string& b) {
    return a == b || SpeechText::trimPunctuation(a) == SpeechText::trimPunctuation(b);
}

// A sentence end for the stabiliser: the word's last character is one of ".?!。？！".
bool endsSentence(std::string_view word) {
    if (word.empty()) return false;
    const std::string_view last = SpeechText::lastCharacter(word);
    return last == "." || last == "?" || last == "!" || last == "。" || last == "？" || last == "！";
}

std::size_t commonPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && same(a[common], b[common])) ++common;
    return common;
}

double rounded2(double x) { return std::round(x * 100) / 100; }

}  // namespace

std::vector<std::string> LiveSubtitler::tokens(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string_view token : SpeechText::tokens(text)) out.emplace_back(token);
    return out;
}

LiveLine LiveSubtitler::makeLine(double heard, double at) {
    LiveLine line{static_cast<std::int64_t>(lines_.size()) + 1, heard, at,
                  SpeechText::joined(pending_, 0, pending_.size())};
    lines_.push_back(line);
    pending_.clear();
    return line;
}

std::optional<LiveLine> LiveSubtitler::emit(double at) {
    if (pending_.empty()) return std::nullopt;
    return makeLine(lastPendingHeard_, at);
}

std::vector<LiveLine> LiveSubtitler::commit(const std::vector<std::string>& tokens, std::size_t end, double at,
                                            bool flush) {
    std::vector<LiveLine> made;
    end = std::min(end, tokens.size());
    if (utteranceCommitted_ < end) {
        double heard = at;
        for (std::size_t i = utteranceCommitted_; i < end; ++i) {
            const std::string& word = tokens[i];
            pending_.push_back(word);
            committedWords_.push_back(word);
            heard = i < firstHeard_.size() ? firstHeard_[i] : at;
            const bool full =
                static_cast<std::int64_t>(SpeechText::characters(SpeechText::joined(pending_, 0, pending_.size()))) >=
                options_.maxChars;
            if (endsSentence(word) || full) made.push_back(makeLine(heard, at));
        }
        lastPendingHeard_ = heard;
        utteranceCommitted_ = end;
        uncommittedSince_.reset();
    }
    if (flush)
        if (auto line = emit(at)) made.push_back(std::move(*line));
    return made;
}

std::vector<LiveLine> LiveSubtitler::push(const PartialResult& result) {
    std::vector<LiveLine> made;
    const auto add = [&](std::vector<LiveLine> lines) {
        for (LiveLine& line : lines) made.push_back(std::move(line));
    };
    const double t = result.t;
    if (!lastHyp_.empty() && t - lastT_ >= options_.pause) {
        const std::vector<std::string> last = lastHyp_;
        add(commit(last, last.size(), lastT_ + options_.pause, true));
    }

    const std::vector<std::string> hyp = tokens(result.text);
    // The previous non-final hypothesis is lastHyp_ whenever the history holds one.
    const std::size_t link = historySize_ > 0 ? commonPrefix(lastHyp_, hyp) : 0;
    std::vector<double> heard(hyp.size(), t);
    for (std::size_t i = 0; i < hyp.size(); ++i)
        if (i < lastHyp_.size() && i < firstHeard_.size() && same(hyp[i], lastHyp_[i])) heard[i] = firstHeard_[i];
    firstHeard_ = std::move(heard);
    lastHyp_ = hyp;
    lastT_ = t;

    if (result.final) {
        add(commit(hyp, hyp.size(), t, true));
        historySize_ = 0;
        linkMinima_.clear();
        lastHyp_.clear();
        firstHeard_.clear();
        utteranceCommitted_ = 0;
        uncommittedSince_.reset();
        return made;
    }

    const std::size_t keep = static_cast<std::size_t>(std::max<std::int64_t>(options_.agreement, 0));
    if (historySize_ > 0) {
        ++linksSeen_;
        while (!linkMinima_.empty() && linkMinima_.back().second >= link) linkMinima_.pop_back();
        linkMinima_.emplace_back(linksSeen_, link);
    }
    historySize_ = std::min(historySize_ + 1, keep);
    // The window's links are the last historySize_ - 1 ones.
    const std::uint64_t links = historySize_ > 0 ? historySize_ - 1 : 0;
    while (!linkMinima_.empty() && linkMinima_.front().first + links <= linksSeen_) linkMinima_.pop_front();

    const std::size_t n = hyp.size();
    std::size_t stable = historySize_ == keep ? n : 0;
    if (!linkMinima_.empty()) stable = std::min(stable, linkMinima_.front().second);
    if (!(stable > 0 && endsSentence(hyp[stable - 1]))) {
        const std::int64_t holdback = std::max<std::int64_t>(options_.holdback, 0);
        const std::size_t open = static_cast<std::int64_t>(n) > holdback ? n - static_cast<std::size_t>(holdback) : 0;
        stable = std::min(stable, open);
    }
    if (utteranceCommitted_ < stable) add(commit(hyp, stable, t, false));

    if (utteranceCommitted_ < n) {
        if (!uncommittedSince_) uncommittedSince_ = firstHeard_[utteranceCommitted_];
        if (t - *uncommittedSince_ >= options_.maxWait) {
            const std::int64_t held = std::max<std::int64_t>(options_.holdback - 1, 1);
            const std::int64_t forced = static_cast<std::int64_t>(n) - held;
            if (forced > 0 && utteranceCommitted_ < static_cast<std::size_t>(forced))
                add(commit(hyp, static_cast<std::size_t>(forced), t, false));
        }
    }
    return made;
}

std::vector<LiveLine> LiveSubtitler::finish(double at) {
    const std::vector<std::string> last = lastHyp_;
    std::vector<LiveLine> made = commit(last, last.size(), at, true);
    if (auto line = emit(at)) made.push_back(std::move(*line));
    return made;
}

LiveReplayReport LiveSubtitler::replay(const std::vector<PartialResult>& results, const LiveSubtitleOptions& options) {
    std::vector<PartialResult> ordered = results;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const PartialResult& a, const PartialResult& b) { return a.t < b.t; });

    LiveSubtitler stabiliser(options);
    std::int64_t naive = 0;
    std::vector<std::string> shown;
    for (const PartialResult& result : ordered) {
        stabiliser.push(result);
        const std::vector<std::string> now = tokens(result.text);
        for (std::size_t i = 0; i < shown.size() && i < now.size(); ++i) {
            if (!same(shown[i], now[i])) {
                ++naive;
                break;
            }
        }
        if (result.final)
            shown.clear();
        else
            shown = now;
    }
    const double end = (ordered.empty() ? 0.0 : ordered.back().t) + options.pause;
    stabiliser.finish(end);

    LiveReplayReport report;
    report.lines = stabiliser.lines();
    report.text = SpeechText::joined(stabiliser.committedWords(), 0, stabiliser.committedWords().size());
    if (!report.lines.empty()) {
        std::vector<double> delays;
        double sum = 0;
        for (const LiveLine& line : report.lines) {
            delays.push_back(line.committedAt - line.heardAt);
            sum += delays.back();
        }
        std::sort(delays.begin(), delays.end());
        report.meanDelay = rounded2(sum / static_cast<double>(delays.size()));
        const std::size_t at = std::min(delays.size() - 1, delays.size() * 9 / 10);
        report.p90Delay = rounded2(delays[at]);
    }
    report.flicker = 0;
    report.naiveFlicker = naive;
    return report;
}

namespace LiveSubtitle {

JSONValue toJSON(const LiveLine& line) {
    RecordBuilder record;
    record.field("index", JSONValue(static_cast<long long>(line.index)))
        .field("heardAt", line.heardAt)
        .field("committedAt", line.committedAt)
        .field("text", line.text)
        .optional("translation", line.translation);
    return std::move(record).build();
}

JSONValue toJSON(const LiveReplayReport& report) {
    JSONValue lines = JSONValue::array();
    for (const LiveLine& line : report.lines) lines.push(toJSON(line));
    RecordBuilder record;
    record.field("lines", std::move(lines))
        .field("text", report.text)
        .field("meanDelay", report.meanDelay)
        .field("p90Delay", report.p90Delay)
        .field("flicker", JSONValue(static_cast<long long>(report.flicker)))
        .field("naiveFlicker", JSONValue(static_cast<long long>(report.naiveFlicker)));
    return std::move(record).build();
}

}  // namespace LiveSubtitle

}  // namespace yelto
