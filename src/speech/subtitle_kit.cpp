#include "speech/subtitle_kit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <span>
#include <utility>

#include <unicode/uchar.h>

#include "core/output.h"
#include "core/strings.h"
#include "speech/speech_text.h"
#include "text/unicode.h"

namespace yelto {

std::string SubtitleCue::text() const {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ' ';
        out += lines[i];
    }
    return out;
}

namespace SubtitleKit {

namespace {

// [-2^63, 2^63) as doubles; both bounds are exact.
constexpr double kInt64Limit = 9223372036854775808.0;

bool insideInt64(double x) { return std::isfinite(x) && x >= -kInt64Limit && x < kInt64Limit; }

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A plain decimal number: optional sign, digits with an optional fraction, optional exponent.
std::optional<double> decimalNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t numberStart = i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0;
    const char* first = text.data() + numberStart;
    const auto result = std::from_chars(first, text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        // Out of range: a huge number is infinite, a tiny one zero.
        if (result.ec != std::errc::result_out_of_range) return std::nullopt;
        const std::size_t e = text.find_first_of("eE");
        const std::string_view integer = text.substr(numberStart, text.find_first_of(".eE", numberStart) - numberStart);
        const bool tiny = e != std::string_view::npos
                              ? e + 1 < text.size() && text[e + 1] == '-'
                              : integer.find_first_not_of('0') == std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return text[0] == '-' ? -value : value;
}

void appendPadded(std::string& out, std::int64_t value, int width) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    for (int pad = width - static_cast<int>(result.ptr - buffer); pad > 0; --pad) out += '0';
    out.append(buffer, result.ptr);
}

void appendTimestamp(std::string& out, double seconds, Format format) {
    double scaled = std::round(std::max(std::isnan(seconds) ? 0.0 : seconds, 0.0) * 1000);
    const std::int64_t ms = insideInt64(scaled) ? static_cast<std::int64_t>(scaled) : 0;
    appendPadded(out, ms / 3600000, 2);
    out += ':';
    appendPadded(out, (ms / 60000) % 60, 2);
    out += ':';
    appendPadded(out, (ms / 1000) % 60, 2);
    out += format == Format::srt ? ',' : '.';
    appendPadded(out, ms % 1000, 3);
}

// What sits between "<" and ">" in an SRT or WebVTT styling tag: a known tag name, closing or
// followed by classes (".loud") or attributes (" color=red"), or a WebVTT time stamp; so
// "x<y and y>z" stays text.
bool isTag(std::string_view inside) {
    if (inside.find(':') != std::string_view::npos &&
        inside.find_first_not_of("0123456789:.") == std::string_view::npos)
        return true;
    if (inside.starts_with('/')) inside.remove_prefix(1);
    const std::size_t nameEnd = std::min(inside.find_first_of(" \t."), inside.size());
    std::string name(inside.substr(0, nameEnd));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::string_view kNames[] = {"b", "i", "u", "s", "c", "v", "font", "ruby", "rt", "lang"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The text a viewer reads: without SRT/WebVTT tags ("<i>", "</font>", "<font color=red>",
// "<v Roger>", "<00:00:01.000>") and ASS override blocks ("{\an8}").
std::string visibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    bool braces = true;
    while (i < text.size()) {
        const char c = text[i];
        std::size_t close = std::string_view::npos;
        if (c == '<') {
            const std::size_t end = text.find_first_of("<>", i + 1);
            if (end != std::string_view::npos && text[end] == '>') {
                const std::string_view inside = text.substr(i + 1, end - i - 1);
                if (isTag(inside)) close = end;
            }
        } else if (c == '{' && braces && i + 1 < text.size() && text[i + 1] == '\\') {
            close = text.find('}', i + 2);
            braces = close != std::string_view::npos;  // none later either: no rescans
        }
        if (close == std::string_view::npos) {
            out += c;
            ++i;
        } else {
            i = close + 1;
        }
    }
    return out;
}

bool isKoreanLetter(char32_t cp) {
    return (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F);
}

std::int64_t width(const SubtitleOptions& options, bool korean) {
    if (options.maxCharsPerLine) return std::max<std::int64_t>(*options.maxCharsPerLine, 1);
    return korean ? 18 : 42;
}

// Cue lines for words: one line, or two balanced ones.
std::vector<std::string> layout(const std::vector<std::string_view>& words, std::int64_t lineWidth,
                                std::int64_t maxLines) {
    const std::optional<std::size_t> k = lineBreak(words, lineWidth, maxLines);
    const auto join = [&](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t i = from; i < to; ++i) {
            if (i > from) out += ' ';
            out += words[i];
        }
        return out;
    };
    if (!k) return {join(0, words.size())};
    return {join(0, *k), join(*k, words.size())};
}

bool endsWithAny(std::string_view word, std::initializer_list<std::string_view> marks) {
    if (word.empty()) return false;
    const std::string_view last = SpeechText::lastCharacter(word);
    return std::find(marks.begin(), marks.end(), last) != marks.end();
}

// The start and end of a timing line ("00:01,000 --> 00:02,000 align:start"), or none.
std::optional<std::pair<double, double>> timingOf(std::string_view line) {
    const std::size_t arrow = line.find("-->");
    if (arrow == std::string_view::npos || line.find("-->", arrow + 3) != std::string_view::npos) return std::nullopt;
    const std::optional<double> start = seconds(line.substr(0, arrow));
    if (!start) return std::nullopt;
    const std::vector<std::string_view> after = SpeechText::tokens(line.substr(arrow + 3));
    if (after.empty()) return std::nullopt;
    const std::optional<double> end = seconds(after[0]);
    if (!end) return std::nullopt;
    return std::pair{*start, *end};
}

bool blankLine(std::string_view line) { return trimSpacesAndTabs(line).empty(); }

// One block's cues. A valid timing line among the text lines starts the next cue, with the
// number line above it as its index: files that lost the blank line between two cues would
// otherwise show the next cue's number and times as text.
void readBlock(std::span<const std::string_view> lines, std::vector<SubtitleCue>& cues) {
    while (!lines.empty()) {
        std::size_t timing = 0;
        if (lines[0].find("-->") != std::string_view::npos) {
            timing = 0;
        } else if (lines.size() > 1 && lines[1].find("-->") != std::string_view::npos) {
            timing = 1;
        } else {
            return;
        }
        if (lines.size() <= timing + 1) return;
        const std::optional<std::pair<double, double>> times = timingOf(lines[timing]);
        if (!times) return;
        // The next cue needs a text line below its timing line and leaves this one at least one:
        // a cue whose own text merely looks like a timing line keeps it.
        std::size_t textEnd = lines.size();
        for (std::size_t next = timing + 2; next + 1 < lines.size(); ++next) {
            if (!timingOf(lines[next])) continue;
            std::size_t end = next;
            if (end - 1 > timing && Strings::parseInteger(trimSpacesAndTabs(lines[end - 1]))) --end;
            if (end > timing + 1) {
                textEnd = end;
                break;
            }
        }
        const std::size_t nextBlock = textEnd;
        if (textEnd < lines.size())
            while (textEnd > timing + 1 && blankLine(lines[textEnd - 1])) --textEnd;
        if (textEnd > timing + 1) {
            std::int64_t index = static_cast<std::int64_t>(cues.size()) + 1;
            if (timing == 1) {
                if (const std::optional<std::int64_t> given = Strings::parseInteger(trimSpacesAndTabs(lines[0])))
                    index = *given;
            }
            SubtitleCue cue{index, times->first, times->second, {}};
            cue.lines.reserve(textEnd - timing - 1);
            for (std::size_t i = timing + 1; i < textEnd; ++i) cue.lines.emplace_back(lines[i]);
            cues.push_back(std::move(cue));
        }
        lines = lines.subspan(nextBlock);
    }
}

}  // namespace

std::optional<Format> format(std::string_view name) {
    if (name == "srt") return Format::srt;
    if (name == "vtt") return Format::vtt;
    return std::nullopt;
}

std::vector<SubtitleWord> timedWords(const TranscriptSegment& segment) {
    const std::vector<std::string_view> tokens = SpeechText::tokens(segment.text);
    if (segment.words && !segment.words->empty()) {
        const std::vector<SubtitleWord>& words = *segment.words;
        if (tokens.empty()) return words;
        if (tokens.size() == words.size()) {
            std::vector<SubtitleWord> out;
            out.reserve(tokens.size());
            for (std::size_t i = 0; i < tokens.size(); ++i)
                out.push_back({std::string(tokens[i]), words[i].start, words[i].end});
            return out;
        }
        std::vector<std::string_view> trimmed;
        trimmed.reserve(words.size());
        for (const SubtitleWord& word : words) trimmed.push_back(Unicode::trimWhitespace(word.text));
        std::vector<SubtitleWord> aligned;
        std::size_t cursor = 0;
        bool failed = false;
        for (const std::string_view token : tokens) {
            std::string_view rest = token;
            const std::size_t first = cursor;
            while (!rest.empty() && cursor < words.size()) {
                const std::string_view word = trimmed[cursor];
                if (!rest.starts_with(word)) break;
                if (!word.empty()) {
                    const std::string_view after = SpeechText::dropCharacters(rest, SpeechText::characters(word));
                    // The word must end on a character boundary of the token.
                    if (after.size() != rest.size() - word.size()) break;
                    rest = after;
                }
                ++cursor;
            }
            if (cursor == first) {
                failed = true;
                break;
            }
            aligned.push_back({std::string(token), words[first].start, words[cursor - 1].end});
        }
        if (!failed && aligned.size() == tokens.size() && cursor == words.size()) return aligned;
    }
    std::vector<std::size_t> lengths;
    lengths.reserve(tokens.size());
    std::size_t total = 0;
    for (const std::string_view token : tokens) {
        lengths.push_back(SpeechText::characters(token));
        total += lengths.back();
    }
    if (tokens.empty() || total == 0) return {};
    const double per = std::max(segment.end - segment.start, 0.0) / static_cast<double>(total);
    std::vector<SubtitleWord> out;
    out.reserve(tokens.size());
    std::size_t before = 0;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const double start = segment.start + per * static_cast<double>(before);
        before += lengths[k];
        out.push_back({std::string(tokens[k]), start, segment.start + per * static_cast<double>(before)});
    }
    return out;
}

std::optional<double> seconds(std::string_view text) {
    text = trimSpacesAndTabs(text);
    std::string_view fields[3];
    std::size_t count = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ':') continue;
        if (count == 3) return std::nullopt;
        fields[count++] = text.substr(start, i - start);
        start = i + 1;
    }
    if (count < 2) return std::nullopt;
    double values[3] = {0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        // "-0" is not below 0, yet "-00:00:01,000" means a second before the start, not after it.
        if (fields[i].starts_with('-')) return std::nullopt;
        std::string field(fields[i]);
        std::replace(field.begin(), field.end(), ',', '.');
        const std::optional<double> value = decimalNumber(field);
        if (!value || !(*value >= 0)) return std::nullopt;
        values[i] = *value;
    }
    const double value =
        count == 2 ? values[0] * 60 + values[1] : (values[0] * 60 + values[1]) * 60 + values[2];
    if (!insideInt64(std::round(value * 1000))) return std::nullopt;
    return value;
}

std::string timestamp(double seconds, Format format) {
    std::string out;
    appendTimestamp(out, seconds, format);
    return out;
}

std::string normalized(std::string_view text) {
    static constexpr std::string_view kBOM = "\xEF\xBB\xBF";
    while (text.starts_with(kBOM)) text.remove_prefix(kBOM.size());
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

bool isKorean(std::string_view text) {
    std::int64_t counter = 0;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp < 0x80) {
            if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) --counter;
            return;
        }
        if ((U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_M_MASK)) == 0) return;
        counter += isKoreanLetter(cp) ? 1 : -1;
    });
    return counter > 0;
}

std::optional<std::size_t> lineBreak(const std::vector<std::string_view>& words, std::int64_t width,
                                     std::int64_t maxLines) {
    const std::size_t n = words.size();
    if (n < 2 || maxLines < 2) return std::nullopt;
    std::vector<std::size_t> prefix(n + 1, 0);  // characters of the first k words, no spaces
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + SpeechText::characters(words[i]);
    const std::size_t joinedLength = prefix[n] + n - 1;
    if (width >= 0 && joinedLength <= static_cast<std::size_t>(width)) return std::nullopt;
    std::size_t best = 1;
    std::size_t bestDifference = std::numeric_limits<std::size_t>::max();
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t first = prefix[k] + k - 1;
        const std::size_t second = prefix[n] - prefix[k] + (n - k) - 1;
        const std::size_t difference = first > second ? first - second : second - first;
        if (difference < bestDifference) {
            bestDifference = difference;
            best = k;
        }
    }
    return best;
}

std::vector<SubtitleCue> build(const std::vector<TranscriptSegment>& segments, const SubtitleOptions& options) {
    std::vector<SubtitleCue> cues;
    const std::int64_t lineLimit = std::min<std::int64_t>(options.maxLines, 2);
    for (const TranscriptSegment& segment : segments) {
        const std::vector<SubtitleWord> words = timedWords(segment);
        if (words.empty()) continue;
        std::int64_t lineWidth = 0;
        if (options.maxCharsPerLine) {
            lineWidth = std::max<std::int64_t>(*options.maxCharsPerLine, 1);
        } else {
            std::string joinedText;
            for (const SubtitleWord& word : words) joinedText += word.text;
            lineWidth = isKorean(joinedText) ? 18 : 42;
        }
        std::vector<std::int64_t> lengths;
        lengths.reserve(words.size());
        for (const SubtitleWord& word : words)
            lengths.push_back(static_cast<std::int64_t>(SpeechText::characters(word.text)));

        std::size_t t = 0;
        while (t < words.size()) {
            std::int64_t u = 0;
            std::int64_t j = 1;
            std::optional<std::size_t> sentenceCut;
            std::optional<std::size_t> clauseCut;
            std::size_t m = words.size();
            for (std::size_t v = t; v < words.size(); ++v) {
                const std::int64_t c = lengths[v];
                if (u >= 1 && u + 1 + c > lineWidth) {
                    j += 1;
                    u = 0;
                }
                const std::int64_t b = u + c + (u != 0 ? 1 : 0);
                if (v > t && (j > lineLimit || b > lineWidth || words[v].end - words[t].start > options.maxDuration)) {
                    m = sentenceCut ? *sentenceCut : clauseCut ? *clauseCut : v;
                    break;
                }
                if (c > lineWidth) {
                    m = v + 1;
                    break;
                }
                const std::string& text = words[v].text;
                if (endsWithAny(text, {".", "!", "?", "。", "！", "？", "…"})) sentenceCut = v + 1;
                if (endsWithAny(text, {",", "，", "、"})) clauseCut = v + 1;
                u = b;
            }

            std::vector<std::string_view> texts;
            texts.reserve(m - t);
            for (std::size_t i = t; i < m; ++i) texts.push_back(words[i].text);

            double start = std::max(words[t].start, 0.0);
            if (!cues.empty()) {
                const double gap = std::max(options.minGap, 0.0);
                SubtitleCue& previous = cues.back();
                start = std::max(start, previous.start + 0.001 + gap);
                previous.end = std::min(previous.end, start - gap);
            }
            double duration = words[m - 1].end - start;
            duration = std::max(duration, std::max(options.minDuration, 0.001));
            duration = std::min(duration, std::max(options.maxDuration, 0.001));
            cues.push_back({static_cast<std::int64_t>(cues.size()) + 1, start, start + duration,
                            layout(texts, lineWidth, options.maxLines)});
            t = m;
        }
    }
    return cues;
}

std::vector<std::string> check(const std::vector<SubtitleCue>& cues, const SubtitleOptions& options) {
    std::vector<std::string> warnings;
    double latestEnd = -std::numeric_limits<double>::infinity();
    for (const SubtitleCue& cue : cues) {
        // Markup is not read: it counts toward neither speed nor line length.
        const std::string text = visibleText(cue.text());
        const bool korean = isKorean(text);
        const double limit = options.maxCPS ? *options.maxCPS : korean ? 12 : 17;
        const std::string index = std::to_string(cue.index);
        if ((cue.end - cue.start) * limit + 0.000000001 < static_cast<double>(SpeechText::characters(text)))
            warnings.push_back("#" + index + " CPS 초과 (" + Output::decimal(limit) + ")");
        const std::int64_t lineWidth = width(options, korean);
        for (const std::string& line : cue.lines) {
            if (static_cast<std::int64_t>(SpeechText::characters(visibleText(line))) > lineWidth) {
                warnings.push_back("#" + index + " 줄 길이 초과 (" + std::to_string(lineWidth) + "자)");
                break;
            }
        }
        if (latestEnd > cue.start) warnings.push_back("#" + index + " 시간 겹침");
        latestEnd = std::max(latestEnd, cue.end);
    }
    return warnings;
}

std::vector<SubtitleCue> translate(const std::vector<SubtitleCue>& cues, std::string_view language,
                                   const SubtitleTranslator& translator, const SubtitleOptions& options) {
    if (cues.empty()) return cues;
    std::string target = SpeechText::lower(language);
    target = target.substr(0, target.find_first_of("-_"));
    const bool korean = target == "ko" || target == "kor" || target == "korean" || target == "한국어";
    const std::int64_t lineWidth = width(options, korean);

    std::vector<SubtitleCue> out = cues;
    constexpr std::size_t kBatch = 32;
    for (std::size_t from = 0; from < out.size(); from += kBatch) {
        const std::size_t to = std::min(out.size(), from + kBatch);
        std::vector<std::string> texts;
        texts.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) texts.push_back(out[i].text());
        const std::vector<std::string> translated = translator.translate(texts, language);
        if (translated.size() != texts.size()) continue;
        for (std::size_t i = from; i < to; ++i) {
            const std::vector<std::string_view> words = SpeechText::tokens(translated[i - from]);
            out[i].lines = words.empty() ? std::vector<std::string>{""} : layout(words, lineWidth, options.maxLines);
        }
    }
    return out;
}

std::string render(const std::vector<SubtitleCue>& cues, Format format) {
    std::string out;
    std::size_t size = format == Format::vtt ? 8 : 0;
    for (const SubtitleCue& cue : cues) {
        size += 48;
        for (const std::string& line : cue.lines) size += line.size() + 1;
    }
    out.reserve(size);
    if (format == Format::vtt) out += "WEBVTT\n\n";
    char number[24];
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const SubtitleCue& cue = cues[i];
        if (i) out += '\n';
        out.append(number, std::to_chars(number, number + sizeof number, cue.index).ptr);
        out += '\n';
        appendTimestamp(out, cue.start, format);
        out += " --> ";
        appendTimestamp(out, cue.end, format);
        out += '\n';
        for (std::size_t k = 0; k < cue.lines.size(); ++k) {
            if (k) out += '\n';
            out += cue.lines[k];
        }
        out += '\n';
    }
    return out;
}

std::vector<SubtitleCue> parse(std::string_view input) {
    const std::string text = normalized(input);
    std::vector<SubtitleCue> cues;
    std::vector<std::string_view> lines;
    std::size_t blockStart = 0;
    const std::string_view all(text);
    while (blockStart <= all.size()) {
        std::size_t blockEnd = all.find("\n\n", blockStart);
        if (blockEnd == std::string_view::npos) blockEnd = all.size();
        const std::string_view block = all.substr(blockStart, blockEnd - blockStart);
        blockStart = blockEnd + 2;

        lines.clear();
        std::size_t lineStart = 0;
        while (lineStart <= block.size()) {
            std::size_t lineEnd = block.find('\n', lineStart);
            if (lineEnd == std::string_view::npos) lineEnd = block.size();
            const std::string_view line = block.substr(lineStart, lineEnd - lineStart);
            // Lines of spaces above a cue (Netflix files have them) would hide its timing line.
            if (!line.empty() && !(lines.empty() && blankLine(line))) lines.push_back(line);
            lineStart = lineEnd + 1;
        }
        if (lines.empty()) continue;
        if (lines[0] == "NOTE" || lines[0].starts_with("NOTE ")) continue;
        readBlock(lines, cues);
    }
    return cues;
}

std::vector<SubtitleCue> shift(std::vector<SubtitleCue> cues, double offset) {
    for (SubtitleCue& cue : cues) {
        cue.start = std::max(cue.start + offset, 0.0);
        cue.end = std::max(cue.end + offset, cue.start + 0.001);
    }
    return cues;
}

std::vector<TranscriptSegment> transcript(std::string_view input) {
    std::vector<TranscriptSegment> segments;
    if (input.find("-->") != std::string_view::npos) {
        // Cues are cut and wrapped again, which tags cannot survive ("<font" on one cue and
        // "color=red>" on the next), so the transcript keeps the words only.
        for (const SubtitleCue& cue : parse(input))
            segments.push_back({cue.start, cue.end, visibleText(cue.text()), std::nullopt});
        return segments;
    }
    const std::string text = normalized(input);
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string_view line = std::string_view(text).substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        while (!line.empty() && line.front() == ']') line.remove_prefix(1);
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos) continue;
        const std::string_view head = line.substr(0, close);
        const std::string_view tail = line.substr(close + 1);
        if (head.empty() || tail.empty()) continue;
        const std::size_t open = head.find('[');
        if (open == std::string_view::npos) continue;
        const std::string_view times = head.substr(open + 1);
        std::vector<std::string_view> pieces;
        std::size_t pieceStart = 0;
        for (std::size_t i = 0; i <= times.size(); ++i) {
            if (i < times.size() && times[i] != '-') continue;
            if (i > pieceStart) pieces.push_back(times.substr(pieceStart, i - pieceStart));
            pieceStart = i + 1;
        }
        if (pieces.size() != 2) continue;
        const std::optional<double> start = seconds(pieces[0]);
        const std::optional<double> end = seconds(pieces[1]);
        if (!start || !end) continue;
        segments.push_back({*start, *end, std::string(tail), std::nullopt});
    }
    return segments;
}

JSONValue toJSON(const SubtitleCue& cue) {
    JSONValue lines = JSONValue::array();
    for (const std::string& line : cue.lines) lines.push(line);
    return JSONValue::object({{"index", JSONValue(static_cast<long long>(cue.index))},
                              {"start", cue.start},
                              {"end", cue.end},
                              {"lines", std::move(lines)}});
}

JSONValue toJSON(const std::vector<SubtitleCue>& cues) {
    JSONValue::Array out;
    out.reserve(cues.size());
    for (const SubtitleCue& cue : cues) out.push_back(toJSON(cue));
    return JSONValue(std::move(out));
}

JSONValue toJSON(const SubtitleWord& word) {
    return JSONValue::object({{"text", word.text}, {"start", word.start}, {"end", word.end}});
}

JSONValue toJSON(const TranscriptSegment& segment) {
    JSONValue out = JSONValue::object({{"start", segment.start}, {"end", segment.end}, {"text", segment.text}});
    if (segment.words) {
        JSONValue words = JSONValue::array();
        for (const SubtitleWord& word : *segment.words) words.push(toJSON(word));
        out["words"] = std::move(words);
    }
    return out;
}

}  // namespace SubtitleKit

}  // namespace yelto
