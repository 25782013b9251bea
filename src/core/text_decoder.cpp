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

// Whether CP949 bytes read as Korean rather than as another double-byte code page: most Hangul
// syllables come from KS X 1001's 2,350 common ones (leads B0-C8, trails A1-FE), not from
// Windows' rare extension syllables, and no user-defined (private-use) code appears. Shift_JIS
// kana read as CP949 are all extension syllables (궞귪궸).
bool commonKorean(std::string_view bytes) {
    std::size_t common = 0, extension = 0;
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto end = p + bytes.size();
    while (p < end) {
        const unsigned lead = p[0], trail = p + 1 < end ? p[1] : 0;
        const bool pair = lead >= 0x81 && lead <= 0xFE &&
                          ((trail >= 0x41 && trail <= 0x5A) || (trail >= 0x61 && trail <= 0x7A) || trail >= 0x81);
        if (!pair || trail == 0xFF) {  // ASCII, or a stray byte the converter replaces
            ++p;
            continue;
        }
        if (lead == 0xC9 || lead == 0xFE) return false;  // user-defined rows
        if (lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1) ++common;
        else if (lead <= 0xC6 && (lead < 0xA1 || trail < 0xA1)) ++extension;
        p += 2;
    }
    return common > 0 && 4 * extension <= common + extension;
}

bool privateUse(std::string_view utf8Text) {
    // U+E000..U+F8FF is EE 80 80 .. EF A3 BF in UTF-8.
    for (std::size_t i = 0; i + 2 < utf8Text.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8Text[i]);
        const auto d = static_cast<unsigned char>(utf8Text[i + 1]);
        if (c == 0xEE || (c == 0xEF && d <= 0xA3)) return true;
    }
    return false;
}

// What the non-ASCII characters of a text read as Japanese are: full-width kana, CJK ideographs
// and Japanese punctuation, or anything else (half-width kana are Western letters misread).
struct JapaneseCensus {
    std::size_t kana = 0, ideographs = 0, other = 0;
};

JapaneseCensus japaneseCensus(std::string_view s) {
    JapaneseCensus out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        bool valid = false;
        const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
        const std::size_t n = utf8::sequenceLength(p, p + (s.size() - i), &valid);
        std::uint32_t cp = 0;
        if (valid && n == 3) cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        if (cp >= 0x3040 && cp <= 0x30FF) ++out.kana;
        else if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFF01 && cp <= 0xFF5E))
            ++out.ideographs;
        else
            ++out.other;
        i += n;
    }
    return out;
}

// A text without a mark whose odd or even bytes are largely NUL, the others hardly ever: UTF-16
// (a Windows export or a PowerShell redirection that lost its mark).
std::optional<TextEncoding> unmarkedUTF16(std::string_view b) {
    b = b.substr(0, std::min(b.size(), kHeadBytes));
    const std::size_t pairs = b.size() / 2;
    if (pairs < 2 || std::memchr(b.data(), 0, b.size()) == nullptr) return std::nullopt;
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        even += b[2 * i] == 0;
        odd += b[2 * i + 1] == 0;
    }
    // Korean text keeps few ASCII characters (the separators and digits of a table), and a
    // syllable such as 가 (U+AC00) has a NUL low byte: a fifth of one side and little of the other.
    if (5 * odd >= pairs && 4 * even <= odd) return TextEncoding::UTF16LE;
    if (5 * even >= pairs && 4 * odd <= even) return TextEncoding::UTF16BE;
    return std::nullopt;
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

// The detection behind decode and detect, for bytes without a mark. *converted receives the
// candidate's UTF-8 when a legacy encoding won, so decode converts once; *unknown is set when
// no candidate reads the bytes and they are read as UTF-8 with replacements.
TextEncoding choose(std::string_view bytes, bool complete, std::string* converted, bool* unknown = nullptr,
                    std::size_t* replaced = nullptr) {
    if (unknown) *unknown = false;
    if (replaced) *replaced = 0;
    if (const std::optional<TextEncoding> wide = unmarkedUTF16(bytes)) {
        if (converted) *converted = convertStream(*wide, bytes, complete, replaced);
        return *wide;
    }
    if (utf8::isValid(bytes)) return TextEncoding::UTF8;
    const UTF8Census c = census(bytes, complete);
    if (c.invalid == 0 || mostlyUTF8(c)) return TextEncoding::UTF8;
    std::size_t bad = 0;
    const auto take = [&](std::string& text, TextEncoding encoding) {
        if (converted) *converted = std::move(text);
        if (replaced) *replaced = bad;
        return encoding;
    };
    std::string text = convertStream(TextEncoding::CP949, bytes, complete, &bad);
    // A stray byte or a character cut at the end leaves Korean Korean; it is counted as replaced.
    const std::size_t hangulBytes = bytes.size() / 64;
    if (bad <= 1 + hangulBytes / 16 && hangulDominates(text) && commonKorean(bytes) && !privateUse(text))
        return take(text, TextEncoding::CP949);
    // Japanese text always holds kana; a few stray bytes can read as a lone ideograph.
    for (const TextEncoding japanese : {TextEncoding::ShiftJIS, TextEncoding::EUCJP}) {
        text = convertStream(japanese, bytes, complete, &bad);
        if (bad > 0 || privateUse(text)) continue;
        const JapaneseCensus j = japaneseCensus(text);
        if (j.kana > 0 && 3 * (j.kana + j.ideographs) >= 2 * (j.kana + j.ideographs + j.other))
            return take(text, japanese);
    }
    text = convertStream(TextEncoding::Windows1252, bytes, complete, &bad);
    if (bad == 0 && !hasC1Controls(text)) return take(text, TextEncoding::Windows1252);
    if (unknown) *unknown = true;
    return TextEncoding::UTF8;
}

std::size_t replacementsInUTF8(std::string_view s) {
    const UTF8Census c = census(s, true);
    return c.invalid;
}

// The sequences of a UTF-8 file that do not decode, read in chunks.
std::size_t replacedInUTF8File(const std::filesystem::path& path) {
    StreamedFile source(path);
    TextStreamDecoder counter(TextEncoding::UTF8);
    std::string chunk(kChunkBytes, '\0');
    std::string discarded;
    for (;;) {
        const std::size_t n = source.read(chunk.data(), chunk.size());
        discarded.clear();
        counter.feed(std::string_view(chunk.data(), n), n == 0, discarded);
        if (n == 0) return counter.replaced();
    }
}

thread_local ReadingNotes* currentNotes = nullptr;

}  // namespace

std::string DecodedText::note() const {
    std::string out;
    if (guessed && encoding == TextEncoding::CP949) out = "CP949로 읽음";
    if (guessed && encoding == TextEncoding::Windows1252) out = "read as Windows-1252";
    if (guessed && encoding == TextEncoding::ShiftJIS) out = "Shift_JIS로 읽음";
    if (guessed && encoding == TextEncoding::EUCJP) out = "EUC-JP로 읽음";
    if (guessed && encoding == TextEncoding::UTF16LE) out = "UTF-16LE로 읽음";
    if (guessed && encoding == TextEncoding::UTF16BE) out = "UTF-16BE로 읽음";
    if (unknown) out = "문자 인코딩을 알 수 없음";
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
    // Windows' Shift_JIS (code page 932), which Japanese files are written in.
    case TextEncoding::ShiftJIS: return "windows-31j";
    case TextEncoding::EUCJP: return "EUC-JP";
    }
    return "UTF-8";
}

DecodedText TextDecoder::decode(std::string bytes) {
    DecodedText out;
    if (const std::optional<TextEncoding> marked = markedEncoding(bytes)) {
        out.encoding = *marked;
        if (*marked == TextEncoding::UTF8) {
            // The mark decided the encoding; it is no part of the text.
            bytes.erase(0, 3);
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
    // The common case: one validating pass, no copy (a NUL only where UTF-16 may be behind it).
    if (utf8::isValid(bytes) && !unmarkedUTF16(bytes)) {
        out.text = std::move(bytes);
        return out;
    }
    std::string converted;
    out.encoding = choose(bytes, true, &converted, &out.unknown, &out.replaced);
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
        head.erase(0, mark);
        out.text = std::move(head);
        return out;
    }
    out.guessed = mark == 0 && out.encoding != TextEncoding::UTF8;
    if (mark == 0 && out.encoding == TextEncoding::UTF8) choose(head, false, nullptr, &out.unknown);
    TextStreamDecoder decoder(out.encoding);
    decoder.feed(std::string_view(head).substr(mark), false, out.text);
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

TextStreamDecoder::TextStreamDecoder(const char* icuName)
    : converters_(std::make_unique<Converters>()),
      cp949_(std::string_view(icuName) == TextDecoder::converterName(TextEncoding::CP949)) {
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

// Windows' code page 949 maps a stray 0x80 to the C1 control U+0080 and a stray 0xFF to U+F8F7,
// which no Korean text holds: each is replaced and counted like any other byte that does not
// decode.
std::size_t replaceStrayBytes(std::string& out, std::size_t from) {
    std::size_t n = 0;
    for (std::size_t i = from; i + 1 < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        const auto next = static_cast<unsigned char>(out[i + 1]);
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out.replace(i, 2, "\xEF\xBF\xBD");
            ++n;
        } else if (c == 0xEF && next == 0xA3 && i + 2 < out.size() && static_cast<unsigned char>(out[i + 2]) == 0xB7) {
            out.replace(i, 3, "\xEF\xBF\xBD");
            ++n;
        }
    }
    return n;
}

void TextStreamDecoder::feed(std::string_view chunk, bool last, std::string& out) {
    const std::size_t start = out.size();
    feedConverted(chunk, last, out);
    if (cp949_) replaced_ += replaceStrayBytes(out, start);
}

void TextStreamDecoder::feedConverted(std::string_view chunk, bool last, std::string& out) {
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

DecodedFile::DecodedFile(const std::filesystem::path& path, bool dropUTF8Mark) : path_(path) {
    const std::string head = readFileHead(path, kHeadBytes);
    std::size_t mark = 0;
    reading_.encoding = TextDecoder::detect(head, &mark);
    if (reading_.encoding == TextEncoding::UTF8) {
        if (mark == 0) choose(head, false, nullptr, &reading_.unknown);
        // The readers make a bad sequence U+FFFD line by line; the answer still says how many.
        // A large file is counted whole only when its head shows such a sequence.
        const std::string_view text = std::string_view(head).substr(mark);
        const bool whole = head.size() < kHeadBytes;
        if (!utf8::isValid(text)) {
            const std::size_t invalid = census(text, whole).invalid;
            if (whole) reading_.replaced = invalid;
            else if (invalid > 0) reading_.replaced = replacedInUTF8File(path);
        }
        if (!(dropUTF8Mark && mark > 0)) return;
    }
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
