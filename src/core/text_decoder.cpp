#include "core/text_decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "core/ascii.h"
#include "core/error.h"
#include "core/files.h"
#include "core/scope_exit.h"
#include "core/utf8.h"

namespace yelto {

namespace {

constexpr std::size_t kHeadBytes = std::size_t{1} << 20;
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Counts each sequence that does not decode and writes U+FFFD for it. ICU's own substitution
// would write U+001A for single-byte code pages.
void countingSubstitute(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                        UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR) return;
    ++*static_cast<std::size_t*>(const_cast<void*>(context));
    static const UChar replacement = 0xFFFD;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterHandle = std::unique_ptr<UConverter, ConverterCloser>;

ConverterHandle openConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterHandle handle(ucnv_open(name, &status));
    if (U_FAILURE(status) || !handle) throw YeltoError::usage(std::string("알 수 없는 문자 인코딩: ") + name);
    return handle;
}

std::size_t markLength(std::string_view b) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return 3;
    if (b.size() >= 4 && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return 4;
    if (b.size() >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return 4;
    if (b.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) return 2;
    return 0;
}

std::optional<TextEncoding> markedEncoding(std::string_view b) {
    switch (markLength(b)) {
    case 3: return TextEncoding::UTF8;
    case 4: return static_cast<unsigned char>(b[0]) == 0xFF ? TextEncoding::UTF32LE : TextEncoding::UTF32BE;
    case 2: return static_cast<unsigned char>(b[0]) == 0xFF ? TextEncoding::UTF16LE : TextEncoding::UTF16BE;
    default: return std::nullopt;
    }
}

// Valid multi-byte sequences and invalid subparts of a text that is not valid UTF-8. A cut
// sequence at the end of an unfinished head is neither.
struct UTF8Census {
    std::size_t valid = 0;
    std::size_t invalid = 0;
};

UTF8Census census(std::string_view s, bool complete) {
    UTF8Census out;
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        bool valid = false;
        const std::size_t n = utf8::sequenceLength(p, end, &valid);
        if (valid)
            ++out.valid;
        else if (complete || p + n < end)
            ++out.invalid;
        p += n;
    }
    return out;
}

// Whether a stray bad byte in a UTF-8 text (a cut last character, one binary byte in a log)
// leaves it UTF-8: legacy Korean and Western bytes form almost no valid UTF-8 sequences.
bool mostlyUTF8(const UTF8Census& c) { return c.valid >= 2 * c.invalid; }

// Whether Hangul syllables are at least half the non-ASCII characters of a UTF-8 text.
bool hangulDominates(std::string_view s) {
    std::size_t other = 0, hangul = 0;
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    for (; p < end; ++p) {
        if (*p < 0xC0) continue;
        if (*p >= 0xEA && *p <= 0xED && end - p >= 3) {
            const std::uint32_t cp = ((*p & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (cp >= 0xAC00 && cp <= 0xD7A3) {
                ++hangul;
                continue;
            }
        }
        ++other;
    }
    return hangul > 0 && hangul >= other;
}

// ICU maps the five bytes Windows-1252 leaves undefined to C1 controls; text that holds one
// (or any other C1 control) is not Windows-1252.
bool hasC1Controls(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) == 0xC2 && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            return true;
    return false;
}

std::string convertStream(TextEncoding encoding, std::string_view bytes, bool last, std::size_t* replaced) {
    TextStreamDecoder decoder(encoding);
    std::string out;
    decoder.feed(bytes, last, out);
    if (replaced) *replaced = decoder.replaced();
    return out;
}

// The detection behind decode and detect. *converted receives the candidate's UTF-8 when a
// legacy encoding won, so decode converts once.
TextEncoding choose(std::string_view bytes, bool complete, std::string* converted) {
    if (utf8::isValid(bytes)) return TextEncoding::UTF8;
    const UTF8Census c = census(bytes, complete);
    if (c.invalid == 0 || mostlyUTF8(c)) return TextEncoding::UTF8;
    std::size_t bad = 0;
    std::string text = convertStream(TextEncoding::CP949, bytes, complete, &bad);
    if (bad == 0 && hangulDominates(text)) {
        if (converted) *converted = std::move(text);
        return TextEncoding::CP949;
    }
    text = convertStream(TextEncoding::Windows1252, bytes, complete, &bad);
    if (bad == 0 && !hasC1Controls(text)) {
        if (converted) *converted = std::move(text);
        return TextEncoding::Windows1252;
    }
    return TextEncoding::UTF8;
}

std::size_t replacementsInUTF8(std::string_view s) {
    const UTF8Census c = census(s, true);
    return c.invalid;
}

thread_local ReadingNotes* currentNotes = nullptr;

}  // namespace

std::string DecodedText::note() const {
    std::string out;
    if (guessed && encoding == TextEncoding::CP949) out = "CP949로 읽음";
    if (guessed && encoding == TextEncoding::Windows1252) out = "read as Windows-1252";
    if (replaced > 0) {
        if (!out.empty()) out += " · ";
        out += "읽을 수 없는 문자 " + std::to_string(replaced) + "개를 U+FFFD로 바꿈";
    }
    return out;
}

const char* TextDecoder::converterName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::UTF8: return "UTF-8";
    case TextEncoding::UTF16LE: return "UTF-16LE";
    case TextEncoding::UTF16BE: return "UTF-16BE";
    case TextEncoding::UTF32LE: return "UTF-32LE";
    case TextEncoding::UTF32BE: return "UTF-32BE";
    // "cp949" in ICU is IBM-949, which lacks Hangul syllables that EUC-KR has no code for (똠).
    case TextEncoding::CP949: return "windows-949";
    case TextEncoding::Windows1252: return "windows-1252";
    }
    return "UTF-8";
}

DecodedText TextDecoder::decode(std::string bytes) {
    DecodedText out;
    if (const std::optional<TextEncoding> marked = markedEncoding(bytes)) {
        out.encoding = *marked;
        if (*marked == TextEncoding::UTF8) {
            if (!utf8::isValid(bytes)) {
                out.replaced = replacementsInUTF8(bytes);
                bytes = utf8::sanitize(bytes);
            }
            out.text = std::move(bytes);
            return out;
        }
        out.text = convertStream(*marked, std::string_view(bytes).substr(markLength(bytes)), true, &out.replaced);
        return out;
    }
    if (utf8::isValid(bytes)) {  // the common case: one validating pass, no copy
        out.text = std::move(bytes);
        return out;
    }
    std::string converted;
    out.encoding = choose(bytes, true, &converted);
    if (out.encoding != TextEncoding::UTF8) {
        out.guessed = true;
        out.text = std::move(converted);
        return out;
    }
    out.replaced = replacementsInUTF8(bytes);
    out.text = utf8::sanitize(bytes);
    return out;
}

DecodedText TextDecoder::decodeHead(std::string head) {
    DecodedText out;
    std::size_t mark = 0;
    out.encoding = detect(head, &mark);
    if (out.encoding == TextEncoding::UTF8 && utf8::isValid(head)) {
        out.text = std::move(head);
        return out;
    }
    out.guessed = mark == 0 && out.encoding != TextEncoding::UTF8;
    TextStreamDecoder decoder(out.encoding);
    decoder.feed(std::string_view(head).substr(out.encoding == TextEncoding::UTF8 ? 0 : mark), false, out.text);
    out.replaced = decoder.replaced();
    return out;
}

TextEncoding TextDecoder::detect(std::string_view head, std::size_t* markBytes) {
    if (markBytes) *markBytes = markLength(head);
    if (const std::optional<TextEncoding> marked = markedEncoding(head)) return *marked;
    return choose(head, false, nullptr);
}

std::string TextDecoder::convert(std::string_view bytes, const char* icuName, std::size_t* replaced) {
    TextStreamDecoder decoder(icuName);
    std::string out;
    decoder.feed(bytes, true, out);
    if (replaced) *replaced = decoder.replaced();
    return out;
}

std::optional<std::string> TextDecoder::converterForLabel(std::string_view label) {
    std::string name(ASCII::trim(label, " \t\r\n"));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (name.empty() || name.size() > 64) return std::nullopt;
    // Mail labels every Korean code page as EUC-KR or its KS C names; CP949 reads them all.
    for (std::string_view korean : {"euc-kr", "euckr", "ks_c_5601-1987", "ks_c_5601", "ksc5601", "ks_c_5601-1989",
                                    "cp949", "ms949", "uhc", "x-windows-949", "windows-949", "korean", "csksc56011987"})
        if (name == korean) return std::string(converterName(TextEncoding::CP949));
    // Mail's ISO-8859-1 and US-ASCII are Windows-1252 in practice (the HTML rule).
    if (name == "iso-8859-1" || name == "latin1" || name == "us-ascii" || name == "ascii")
        return std::string(converterName(TextEncoding::Windows1252));
    UErrorCode status = U_ZERO_ERROR;
    const char* canonical = ucnv_getCanonicalName(name.c_str(), "MIME", &status);
    if (U_FAILURE(status) || !canonical) {
        status = U_ZERO_ERROR;
        canonical = ucnv_getCanonicalName(name.c_str(), "IANA", &status);
    }
    if (U_FAILURE(status) || !canonical) {
        status = U_ZERO_ERROR;
        canonical = ucnv_getAlias(name.c_str(), 0, &status);
    }
    if (U_FAILURE(status) || !canonical) return std::nullopt;
    // ICU reads "," in a converter name as the start of options ("euc,kr"): a label is known only
    // when a converter really opens by its name.
    if (name.find(',') != std::string::npos) return std::nullopt;
    status = U_ZERO_ERROR;
    UConverter* opened = ucnv_open(name.c_str(), &status);
    if (opened) ucnv_close(opened);
    if (U_FAILURE(status) || !opened) return std::nullopt;
    return name;
}

// ---- streaming --------------------------------------------------------------------------------

struct TextStreamDecoder::Converters {
    ConverterHandle source;
    ConverterHandle target;
    std::vector<UChar> pivot = std::vector<UChar>(8192);
    UChar* pivotSource = nullptr;
    UChar* pivotTarget = nullptr;
    bool started = false;
};

TextStreamDecoder::TextStreamDecoder(TextEncoding encoding) : TextStreamDecoder(TextDecoder::converterName(encoding)) {}

TextStreamDecoder::TextStreamDecoder(const char* icuName) : converters_(std::make_unique<Converters>()) {
    converters_->source = openConverter(icuName);
    converters_->target = openConverter("UTF-8");
    UConverterToUCallback oldAction = nullptr;
    const void* oldContext = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converters_->source.get(), countingSubstitute, &replaced_, &oldAction, &oldContext, &status);
    if (U_FAILURE(status)) throw YeltoError::failed("문자 인코딩을 바꿀 수 없습니다.");
    converters_->pivotSource = converters_->pivotTarget = converters_->pivot.data();
}

TextStreamDecoder::~TextStreamDecoder() = default;

void TextStreamDecoder::feed(std::string_view chunk, bool last, std::string& out) {
    Converters& c = *converters_;
    const char* source = chunk.data();
    const char* const sourceEnd = source + chunk.size();
    char buffer[16384];
    for (;;) {
        char* target = buffer;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(c.target.get(), c.source.get(), &target, buffer + sizeof buffer, &source, sourceEnd,
                       c.pivot.data(), &c.pivotSource, &c.pivotTarget, c.pivot.data() + c.pivot.size(), !c.started,
                       last, &status);
        c.started = true;
        out.append(buffer, static_cast<std::size_t>(target - buffer));
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(status)) throw YeltoError::failed("문자 인코딩을 바꿀 수 없습니다.");
        return;
    }
}

// ---- files ------------------------------------------------------------------------------------

struct DecodedFile::Scratch {
    ScratchDir dir;
};

DecodedFile::DecodedFile(const std::filesystem::path& path) : path_(path) {
    const std::string head = readFileHead(path, kHeadBytes);
    std::size_t mark = 0;
    reading_.encoding = TextDecoder::detect(head, &mark);
    if (reading_.encoding == TextEncoding::UTF8) return;
    reading_.guessed = mark == 0;

    scratch_ = std::make_unique<Scratch>(Scratch{makeScratchDir()});
    const std::filesystem::path copy = scratch_->dir.path() / path.filename();
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw YeltoError::failed("임시 파일을 만들 수 없습니다: " + std::string(std::strerror(errno)));
    const ScopeExit closeCopy([fd] { ::close(fd); });
    auto writeAll = [fd](std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw YeltoError::failed("임시 파일을 쓸 수 없습니다: " + std::string(std::strerror(errno)));
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    };

    StreamedFile source(path);
    source.seek(mark);
    TextStreamDecoder decoder(reading_.encoding);
    std::string chunk(kChunkBytes, '\0');
    std::string converted;
    for (;;) {
        const std::size_t n = source.read(chunk.data(), chunk.size());
        converted.clear();
        decoder.feed(std::string_view(chunk.data(), n), n == 0, converted);
        writeAll(converted);
        if (n == 0) break;
    }
    reading_.replaced = decoder.replaced();
    path_ = copy;
}

DecodedFile::~DecodedFile() = default;

// ---- notes ------------------------------------------------------------------------------------

void ReadingNotes::add(std::string note) {
    if (note.empty()) return;
    std::lock_guard lock(mutex_);
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(std::move(note));
}

std::vector<std::string> ReadingNotes::notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
}

ReadingNotes* ReadingNotes::current() noexcept { return currentNotes; }

void ReadingNotes::report(const DecodedText& reading) {
    if (currentNotes) currentNotes->add(reading.note());
}

ReadingNotes::Scope::Scope(ReadingNotes* notes) noexcept : previous_(currentNotes) { currentNotes = notes; }

ReadingNotes::Scope::~Scope() { currentNotes = previous_; }

}  // namespace yelto
