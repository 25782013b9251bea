#include "speech/video_cut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/output.h"
#include "speech/speech_text.h"

namespace yelto::VideoCut {

namespace {

constexpr double kInt64Limit = 9223372036854775808.0;

// A double as a 64-bit integer, clamped; NaN is 0.
std::int64_t clamped(double x) {
    if (std::isnan(x)) return 0;
    if (x >= kInt64Limit) return std::numeric_limits<std::int64_t>::max();
    if (x < -kInt64Limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// Lower case, trimmed of punctuation, space separators and tabs.
std::string normalizedKey(std::string_view text) {
    return std::string(SpeechText::trimPunctuationAndSpaces(SpeechText::lower(text)));
}

// The key trimmed further of "~.…ㅡ-" at both ends.
std::string_view trimMarks(std::string_view text) {
    static constexpr std::string_view kMarks[] = {"~", ".", "…", "ㅡ", "-"};
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        for (const std::string_view mark : kMarks) {
            if (text.starts_with(mark)) text.remove_prefix(mark.size()), changed = true;
            if (text.ends_with(mark)) text.remove_suffix(mark.size()), changed = true;
        }
    }
    return text;
}

const char* markName(Mark mark) { return mark == Mark::filler ? "filler" : "retake"; }

// A highlight sentence ends with one of these, as written.
bool endsHighlightSentence(std::string_view text) {
    for (const std::string_view end : {".", "?", "!", "다", "요"})
        if (text.ends_with(end)) return true;
    return false;
}

std::string joinedKept(const std::vector<SubtitleWord>& words, const std::vector<Mark>& marks, std::size_t from,
                       std::size_t to, std::size_t& kept) {
    std::string text;
    kept = 0;
    for (std::size_t i = from; i <= to; ++i) {
        if (marks[i] != Mark::none) continue;
        if (kept++) text += ' ';
        text += words[i].text;
    }
    return text;
}

std::string rational(double seconds, std::int64_t fps) {
    return std::to_string(clamped(std::round(seconds * static_cast<double>(fps)))) + "/" + std::to_string(fps) + "s";
}

std::string escapedURL(std::string_view url) {
    std::string out;
    for (const char c : url) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> retakeIndices(const std::vector<std::string>& texts) {
    std::vector<std::string> keys;
    std::vector<std::size_t> lengths;
    keys.reserve(texts.size());
    for (const std::string& text : texts) {
        keys.push_back(normalizedKey(text));
        lengths.push_back(SpeechText::characters(keys.back()));
    }
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    const std::size_t n = keys.size();
    std::size_t p = 0;
    while (p < n) {
        bool found = false;
        for (std::size_t length = std::min<std::size_t>((n - p) / 2, 6); length >= 1; --length) {
            const std::size_t b = p + length;
            bool same = true;
            for (std::size_t i = 0; i + 1 < length && same; ++i) same = keys[p + i] == keys[b + i];
            if (!same) continue;
            const std::string& lastA = keys[b - 1];
            const std::string& lastB = keys[b + length - 1];
            const bool retake = length == 1 ? lastA == lastB && lengths[p] >= 2
                                            : lastA == lastB || (lengths[b - 1] < lengths[b + length - 1] &&
                                                                 lastB.starts_with(lastA));
            if (retake) {
                runs.emplace_back(p, b);
                p = b;
                found = true;
                break;
            }
        }
        if (!found) ++p;
    }
    return runs;
}

bool quietBetween(double from, double to, const CutOptions& options) {
    if (!options.energy || !(to - from > 0.35)) return false;
    const double first = std::ceil(from * options.energyRate);
    const double last = std::floor(to * options.energyRate);
    const std::vector<double>& energy = *options.energy;
    if (!(first >= 0) || !(last > first) || last > static_cast<double>(energy.size())) return false;
    for (std::size_t i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i)
        if (!(energy[i] < options.silenceLevel)) return false;
    return true;
}

std::string reasonFor(double from, double to, const std::vector<SubtitleWord>& words, const std::vector<Mark>& marks) {
    // Words are in start order: the first that may lie inside is found by search; the walk stops
    // at the first start beyond the cut, which no word inside can have (its end would lie before
    // its start).
    const double low = from - 0.2;
    const double high = to + 0.2;
    auto it = std::lower_bound(words.begin(), words.end(), low,
                               [](const SubtitleWord& w, double t) { return w.start < t; });
    bool filler = false;
    bool retake = false;
    std::string reason;
    for (; it != words.end() && it->start <= high; ++it) {
        const Mark mark = marks[static_cast<std::size_t>(it - words.begin())];
        if (mark == Mark::none || !(it->end <= high)) continue;
        bool& seen = mark == Mark::filler ? filler : retake;
        if (seen) continue;
        seen = true;
        if (!reason.empty()) reason += '+';
        reason += markName(mark);
    }
    return reason.empty() ? "pause" : reason;
}

std::vector<Highlight> highlights(const std::vector<SubtitleWord>& words, const std::vector<Mark>& marks,
                                  const CutOptions& options) {
    const std::size_t n = words.size();
    if (n == 0 || options.highlightCount <= 0) return {};

    // Sentences: the end of the sentence each word belongs to.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> sentenceEnd(n);
    for (std::size_t s = 0; s < n;) {
        std::size_t j = s;
        for (;; ++j) {
            if (j + 1 == n) break;
            const double gap = words[j + 1].start - words[j].end;
            if (gap > 1.2 || (endsHighlightSentence(words[j].text) && gap > 0.25)) break;
        }
        starts.push_back(s);
        for (std::size_t i = s; i <= j; ++i) sentenceEnd[i] = j;
        s = j + 1;
    }

    std::vector<std::string> keywords = {"중요",      "핵심", "결론",   "비밀",    "처음", "놀라", "꼭",    "반드시",
                                         "최고",      "important", "key", "secret", "amazing", "best", "never"};
    for (const std::string& keyword : options.keywords) keywords.push_back(keyword);
    for (std::string& keyword : keywords) keyword = SpeechText::lower(keyword);

    double energyMean = 0;
    if (options.energy && !options.energy->empty()) {
        for (const double value : *options.energy) energyMean += value;
        energyMean /= static_cast<double>(options.energy->size());
    }

    std::vector<Highlight> candidates;
    for (const std::size_t s : starts) {
        std::size_t e = sentenceEnd[s];
        while (e + 1 < n && words[e + 1].end - words[s].start <= options.highlightSeconds) e = sentenceEnd[e + 1];
        std::size_t kept = 0;
        std::string text = joinedKept(words, marks, s, e, kept);
        if (kept == 0) continue;
        const double spanStart = words[s].start;
        const double spanEnd = words[e].end;
        const double length = std::max(spanEnd - spanStart, 0.5);
        double score = std::min(static_cast<double>(kept) / length / 3, 1.0);
        std::vector<std::string> why;

        const std::string lowered = SpeechText::lower(text);
        std::vector<std::string_view> found;
        for (const std::string& keyword : keywords)
            if (!keyword.empty() && lowered.find(keyword) != std::string::npos) found.push_back(keyword);
        if (!found.empty()) {
            score += 0.6 * static_cast<double>(std::min<std::size_t>(found.size(), 2));
            std::string label = "강조어: ";
            for (std::size_t i = 0; i < found.size() && i < 3; ++i) {
                if (i) label += ',';
                label += found[i];
            }
            why.push_back(std::move(label));
        }
        if (text.find_first_of("?!") != std::string::npos) {
            score += 0.3;
            why.push_back("질문·감탄");
        }
        if (options.energy) {
            const double size = static_cast<double>(options.energy->size());
            const double from = std::max(std::trunc(spanStart * options.energyRate), 0.0);
            const double to = std::min(std::trunc(spanEnd * options.energyRate), size);
            if (to > from) {
                double sum = 0;
                for (std::size_t i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(to); ++i)
                    sum += (*options.energy)[i];
                if (sum / (to - from) > 1.2 * energyMean) {
                    score += 0.5;
                    why.push_back("목소리가 큼");
                }
            }
        }
        const double all = static_cast<double>(e - s + 1);
        const double removedShare = (all - static_cast<double>(kept)) / all;
        if (removedShare < 0.05) why.push_back("군말 없음");
        score = std::round((score - removedShare) * 100) / 100;
        candidates.push_back({spanStart, spanEnd, score, std::move(text), std::move(why)});
    }

    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return candidates[a].score > candidates[b].score; });
    // Taken highlights by start; one overlaps a candidate only if it starts within the longest
    // taken length before the candidate's start.
    std::multimap<double, std::size_t> taken;
    double longest = 0;
    for (const std::size_t index : order) {
        if (static_cast<std::int64_t>(taken.size()) >= options.highlightCount) break;
        const Highlight& c = candidates[index];
        bool overlaps = false;
        for (auto it = taken.lower_bound(c.start - longest); it != taken.end() && it->first < c.end; ++it) {
            const Highlight& t = candidates[it->second];
            if (t.start < c.end && c.start < t.end) {
                overlaps = true;
                break;
            }
        }
        if (overlaps) continue;
        taken.emplace(c.start, index);
        longest = std::max(longest, c.end - c.start);
    }
    // By start; equal starts stay in the order taken, as the multimap keeps them.
    std::vector<Highlight> out;
    for (const auto& [start, index] : taken) out.push_back(std::move(candidates[index]));
    return out;
}

CutPlan plan(std::vector<SubtitleWord> words, std::optional<double> duration, const CutOptions& options) {
    std::stable_sort(words.begin(), words.end(),
                     [](const SubtitleWord& a, const SubtitleWord& b) { return a.start < b.start; });
    const std::size_t n = words.size();
    const double source = duration ? *duration : n ? words.back().end : 0.0;

    std::vector<Mark> marks(n, Mark::none);
    if (options.removeFillers) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::string key = normalizedKey(words[i].text);
            if (key.empty()) continue;
            if (options.fillers.contains(key) || options.fillers.contains(trimMarks(key))) marks[i] = Mark::filler;
        }
    }
    if (options.removeRetakes) {
        std::vector<std::string> texts;
        texts.reserve(n);
        for (const SubtitleWord& word : words) texts.push_back(word.text);
        for (const auto& [first, end] : retakeIndices(texts))
            for (std::size_t i = first; i < end; ++i)
                if (marks[i] == Mark::none) marks[i] = Mark::retake;
    }

    // Kept stretches, clipped to the source; a stretch left empty is dropped.
    std::vector<CutRange> raw;
    std::optional<CutRange> open;
    const auto close = [&] {
        if (!open) return;
        open->start = std::clamp(open->start, 0.0, std::max(source, 0.0));
        open->end = std::min(open->end, source);
        if (open->end > open->start) raw.push_back(std::move(*open));
        open.reset();
    };
    for (std::size_t i = 0; i < n; ++i) {
        const SubtitleWord& w = words[i];
        if (marks[i] != Mark::none) {
            close();
            continue;
        }
        const double paddedStart = std::max(w.start - options.padding, 0.0);
        const double paddedEnd = std::min(w.end + options.padding, source);
        if (open) {
            const double previousEnd = words[i - 1].end;
            if (w.start - previousEnd > options.maxPause || quietBetween(previousEnd, w.start, options)) {
                close();
            } else {
                open->end = paddedEnd;
                *open->text += " " + w.text;
                continue;
            }
        }
        open = CutRange{paddedStart, paddedEnd, std::nullopt, w.text};
    }
    close();

    CutPlan result;
    for (CutRange& stretch : raw) {
        if (!result.keep.empty() && !(stretch.start > result.keep.back().end + 0.01)) {
            CutRange& last = result.keep.back();
            last.end = std::max(last.end, stretch.end);
            if (stretch.text) last.text = last.text ? *last.text + " " + *stretch.text : *stretch.text;
            continue;
        }
        result.keep.push_back(std::move(stretch));
    }

    double cursor = 0;
    for (const CutRange& k : result.keep) {
        if (k.start - cursor > 0.01)
            result.removed.push_back({cursor, k.start, reasonFor(cursor, k.start, words, marks), std::nullopt});
        cursor = k.end;
    }
    if (source - cursor > 0.01)
        result.removed.push_back({cursor, source, reasonFor(cursor, source, words, marks), std::nullopt});
    for (const CutRange& r : result.removed) ++result.removedByReason[*r.reason];

    for (const CutRange& k : result.keep) result.keptDuration += k.end - k.start;
    result.savedSeconds = std::max(source - result.keptDuration, 0.0);
    result.sourceDuration = source;
    result.highlights = highlights(words, marks, options);
    return result;
}

namespace {

std::string timecodeOfFrames(std::int64_t frames, std::int64_t fps) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(frames / (fps * 3600)),
                  static_cast<long long>((frames / (fps * 60)) % 60), static_cast<long long>((frames / fps) % 60),
                  static_cast<long long>(frames % fps));
    return buffer;
}

std::int64_t framesOf(double seconds, std::int64_t fps) { return clamped(std::round(seconds * static_cast<double>(fps))); }

}  // namespace

std::string tc(double seconds, std::int64_t fps) { return timecodeOfFrames(framesOf(seconds, fps), fps); }

std::string edl(const CutPlan& plan, std::string_view title, std::string_view reel, std::int64_t fps) {
    std::string out = "TITLE: " + std::string(title) + "\nFCM: NON-DROP FRAME\n\n";
    // In whole frames: the source in and out are rounded once and the record times follow from
    // them, so each event's source and record lengths are the same number of frames.
    std::int64_t record = 0;
    char number[32];
    for (std::size_t i = 0; i < plan.keep.size(); ++i) {
        const CutRange& range = plan.keep[i];
        const std::int64_t sourceIn = framesOf(range.start, fps);
        const std::int64_t sourceOut = std::max(framesOf(range.end, fps), sourceIn);
        const std::int64_t length = sourceOut - sourceIn;
        const std::int64_t recordOut =
            record > std::numeric_limits<std::int64_t>::max() - length ? std::numeric_limits<std::int64_t>::max()
                                                                        : record + length;
        std::snprintf(number, sizeof number, "%03zu", i + 1);
        const std::string times = timecodeOfFrames(sourceIn, fps) + " " + timecodeOfFrames(sourceOut, fps) + " " +
                                  timecodeOfFrames(record, fps) + " " + timecodeOfFrames(recordOut, fps) + "\n";
        out += std::string(number) + "  " + std::string(reel) + " V     C        " + times;
        out += std::string(number) + "  " + std::string(reel) + " A     C        " + times;
        record = recordOut;
    }
    return out;
}

std::string fcpxml(const CutPlan& plan, std::string_view mediaURL, std::int64_t fps) {
    double total = 0;
    for (const CutRange& range : plan.keep) total += range.end - range.start;
    const std::string rate = std::to_string(fps);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.10\">\n";
    out += "  <resources>\n";
    out += "    <format id=\"r1\" frameDuration=\"1/" + rate + "s\"/>\n";
    out += "    <asset id=\"r2\" start=\"0s\" duration=\"" + rational(plan.sourceDuration, fps) +
           "\" hasVideo=\"1\" hasAudio=\"1\" format=\"r1\">\n";
    out += "      <media-rep kind=\"original-media\" src=\"" + escapedURL(mediaURL) + "\"/>\n";
    out += "    </asset>\n";
    out += "  </resources>\n";
    out += "  <library><event name=\"Yelto\"><project name=\"Yelto Cut\">\n";
    out += "    <sequence format=\"r1\" duration=\"" + rational(total, fps) + "\"><spine>\n";
    double offset = 0;
    for (const CutRange& range : plan.keep) {
        out += "          <asset-clip ref=\"r2\" offset=\"" + rational(offset, fps) + "\" start=\"" +
               rational(range.start, fps) + "\" duration=\"" + rational(range.end - range.start, fps) + "\"/>\n";
        offset += range.end - range.start;
    }
    out += "    </spine></sequence>\n";
    out += "  </project></event></library>\n";
    out += "</fcpxml>";
    return out;
}

std::string ffmpegFilter(const CutPlan& plan) {
    std::string out;
    std::string labels;
    for (std::size_t i = 0; i < plan.keep.size(); ++i) {
        const std::string start = Output::fixed(plan.keep[i].start, 3);
        const std::string end = Output::fixed(plan.keep[i].end, 3);
        const std::string index = std::to_string(i);
        out += "[0:v]trim=" + start + ":" + end + ",setpts=PTS-STARTPTS[v" + index + "];[0:a]atrim=" + start + ":" +
               end + ",asetpts=PTS-STARTPTS[a" + index + "];\n";
        labels += "[v" + index + "][a" + index + "]";
    }
    out += labels + "concat=n=" + std::to_string(plan.keep.size()) + ":v=1:a=1[outv][outa]";
    return out;
}

JSONValue toJSON(const CutPlan& plan) {
    const auto range = [](const CutRange& r) {
        RecordBuilder record;
        record.field("start", r.start).field("end", r.end).optional("reason", r.reason).optional("text", r.text);
        return std::move(record).build();
    };
    JSONValue keep = JSONValue::array();
    for (const CutRange& r : plan.keep) keep.push(range(r));
    JSONValue removed = JSONValue::array();
    for (const CutRange& r : plan.removed) removed.push(range(r));
    JSONValue reasons = JSONValue::object();
    for (const auto& [reason, count] : plan.removedByReason) reasons[reason] = JSONValue(static_cast<long long>(count));
    JSONValue highlights = JSONValue::array();
    for (const Highlight& h : plan.highlights) {
        JSONValue why = JSONValue::array();
        for (const std::string& label : h.why) why.push(label);
        highlights.push(JSONValue::object(
            {{"start", h.start}, {"end", h.end}, {"score", h.score}, {"text", h.text}, {"why", std::move(why)}}));
    }
    RecordBuilder record;
    record.field("sourceDuration", plan.sourceDuration)
        .field("keep", std::move(keep))
        .field("removed", std::move(removed))
        .field("keptDuration", plan.keptDuration)
        .field("savedSeconds", plan.savedSeconds)
        .field("removedByReason", std::move(reasons))
        .field("highlights", std::move(highlights));
    return std::move(record).build();
}

}  // namespace yelto::VideoCut
