#include "speech/transcription.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <utility>

#include "core/error.h"
#include "core/files.h"
#include "text/unicode.h"

namespace yelto::Transcription {

namespace {

bool startsWithWhitespace(std::string_view text) {
    if (text.empty()) return false;
    std::size_t pos = 0;
    return Unicode::isWhitespace(Unicode::decodeNext(text, pos));
}

bool endsSegment(std::string_view text) {
    static constexpr std::array<std::string_view, 4> kEnders = {".", "?", "!", "\u3002"};
    return std::any_of(kEnders.begin(), kEnders.end(), [&](std::string_view e) { return text.ends_with(e); });
}

}  // namespace

std::vector<SubtitleWord> words(const RecognitionResult& result) {
    std::vector<SubtitleWord> out;
    for (const auto& run : result) {
        if (!run.range) continue;
        const double start = run.range->start;
        const double end = run.range->start + run.range->duration;
        const std::string_view trimmed = Unicode::trimWhitespace(run.text);
        if (trimmed.empty() || !std::isfinite(start) || !std::isfinite(end)) continue;
        if (!out.empty() && !startsWithWhitespace(run.text)) {
            auto& last = out.back();
            last.text += trimmed;
            last.end = std::max(last.end, end);
        } else {
            out.push_back({std::string(trimmed), start, end});
        }
    }
    return out;
}

std::vector<TranscriptSegment> segments(const std::vector<SubtitleWord>& words) {
    std::vector<TranscriptSegment> out;
    std::vector<SubtitleWord> buffer;
    const auto flush = [&] {
        if (buffer.empty()) return;
        TranscriptSegment segment{buffer.front().start, buffer.back().end, {}, std::nullopt};
        for (const auto& word : buffer) {
            if (!segment.text.empty()) segment.text += ' ';
            segment.text += word.text;
        }
        segment.words = std::move(buffer);
        out.push_back(std::move(segment));
        buffer.clear();
    };
    for (const auto& word : words) {
        if (!buffer.empty() && word.start - buffer.back().end > kPause) flush();
        buffer.push_back(word);
        if (endsSegment(word.text)) flush();
    }
    flush();
    return out;
}

std::string languageTag(std::string_view identifier) {
    if (identifier.empty() || identifier.size() >= ULOC_FULLNAME_CAPACITY ||
        identifier.find('\0') != std::string_view::npos)
        return {};
    const std::string id(identifier);
    UErrorCode status = U_ZERO_ERROR;
    char canonical[ULOC_FULLNAME_CAPACITY];
    const int32_t length = uloc_canonicalize(id.c_str(), canonical, sizeof canonical, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return {};
    char tag[ULOC_FULLNAME_CAPACITY];
    status = U_ZERO_ERROR;
    const int32_t tagLength = uloc_toLanguageTag(canonical, tag, sizeof tag, false, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || tagLength <= 0) return {};
    return std::string(tag, static_cast<std::size_t>(tagLength));
}

std::optional<std::string> match(const std::vector<std::string>& supported, std::string_view requested) {
    const std::string wanted = languageTag(requested);
    if (wanted.empty()) return std::nullopt;
    for (const auto& locale : supported)
        if (languageTag(locale) == wanted) return locale;
    return std::nullopt;
}

std::vector<TranscriptSegment> transcribe(const SpeechEngine& engine, std::string_view path, std::string_view locale,
                                          std::stop_token stop) {
    const std::filesystem::path file = expandTilde(path);
    std::error_code error;
    if (path.find('\0') != std::string_view::npos || !std::filesystem::exists(file, error))
        throw YeltoError::notFound(std::string(kNotFound) + std::string(path));
    // A FIFO or device would hold the decoder at open.
    try {
        const StreamedFile check(file);
    } catch (const FileReadError&) {
        throw YeltoError::failed(std::string(kUnreadable) + std::string(path));
    }
    if (!match(engine.supportedLocales(), locale)) throw YeltoError::failed(std::string(locale) + std::string(kUnsupported));
    std::vector<SubtitleWord> all;
    for (const auto& result : engine.recognizeUntil(file, locale, std::move(stop))) {
        auto found = words(result);
        all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return segments(all);
}

}  // namespace yelto::Transcription
