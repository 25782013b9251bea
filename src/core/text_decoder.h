#pragma once

// The one decoder for text files people bring. A byte-order mark (UTF-8, UTF-16, UTF-32)
// decides and is dropped; otherwise bytes whose odd or even half is mostly NUL are UTF-16; valid
// UTF-8 is UTF-8; otherwise the bytes are read as CP949 (Windows' code page 949, a superset of
// EUC-KR) when Hangul dominates, its syllables are mostly the common ones and no user-defined
// code appears (a stray or cut byte is replaced and counted), else as Shift_JIS or EUC-JP when
// that decodes cleanly into Japanese, else as Windows-1252. When no candidate decodes cleanly the
// encoding is unknown and the bytes are read as UTF-8 with U+FFFD, counted. Guesses and
// replacements leave a note that the call's answer carries once.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

enum class TextEncoding { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE, CP949, Windows1252, ShiftJIS, EUCJP };

struct DecodedText {
    std::string text;  // UTF-8, without a byte-order mark
    TextEncoding encoding = TextEncoding::UTF8;
    bool guessed = false;       // no mark and not UTF-8: the encoding was detected
    bool unknown = false;       // no candidate reads the bytes: read as UTF-8 with replacements
    std::size_t replaced = 0;   // characters that read as U+FFFD

    // What the answer says about the reading, or empty: "CP949로 읽음", "read as Windows-1252",
    // "Shift_JIS로 읽음", "문자 인코딩을 알 수 없음", and how many characters were replaced.
    std::string note() const;
};

namespace TextDecoder {

// ICU's converter name for an encoding.
const char* converterName(TextEncoding encoding);

// The whole file's bytes as UTF-8. Valid UTF-8 is moved through without a copy.
DecodedText decode(std::string bytes);

// A file's first bytes as UTF-8, when the file may go on past them so that they end inside a
// character: the encoding is the head's (as detect finds it), a mark other than UTF-8's is
// dropped, and a character cut at the end is left out rather than replaced. Valid UTF-8 is
// moved through without a copy.
DecodedText decodeHead(std::string head);

// The encoding of a stream from its first bytes (a megabyte is plenty); head may end inside a
// character. Sets *markBytes to the length of a byte-order mark to skip.
TextEncoding detect(std::string_view head, std::size_t* markBytes = nullptr);

// bytes in one encoding as UTF-8; every sequence that does not decode becomes U+FFFD and counts
// in *replaced. An ICU name that no converter knows throws YeltoError::usage.
std::string convert(std::string_view bytes, const char* icuName, std::size_t* replaced = nullptr);

// The encoding an ICU or MIME label names ("euc-kr", "ks_c_5601-1987", "iso-8859-1"); empty
// when ICU knows no converter for it. EUC-KR labels read as CP949, its superset.
std::optional<std::string> converterForLabel(std::string_view label);

}  // namespace TextDecoder

// Converts a stream chunk by chunk; a character cut between chunks is completed by the next.
class TextStreamDecoder {
public:
    explicit TextStreamDecoder(TextEncoding encoding);
    // Any converter ICU knows by this name; throws YeltoError::usage for an unknown one.
    explicit TextStreamDecoder(const char* icuName);
    ~TextStreamDecoder();
    TextStreamDecoder(const TextStreamDecoder&) = delete;
    TextStreamDecoder& operator=(const TextStreamDecoder&) = delete;

    // Appends the UTF-8 of chunk to out; last ends the stream (a cut character then counts as
    // replaced).
    void feed(std::string_view chunk, bool last, std::string& out);
    std::size_t replaced() const { return replaced_; }

private:
    void feedConverted(std::string_view chunk, bool last, std::string& out);
    struct Converters;
    std::unique_ptr<Converters> converters_;
    bool cp949_ = false;
    std::size_t replaced_ = 0;
};

// A file named by outside input as the streaming readers take it: the file itself when its head
// reads as UTF-8, else a UTF-8 copy converted once into a per-call scratch folder (mode 0700,
// removed when this goes). Bad UTF-8 sequences are counted in the reading (the readers replace
// them); dropUTF8Mark also copies a UTF-8 file that opens with a mark, without it, for readers
// that do not skip one. Reading follows readFileSafely's rules; throws FileReadError.
class DecodedFile {
public:
    explicit DecodedFile(const std::filesystem::path& path, bool dropUTF8Mark = false);
    ~DecodedFile();
    DecodedFile(const DecodedFile&) = delete;
    DecodedFile& operator=(const DecodedFile&) = delete;

    // The file to read: the original or its UTF-8 copy (same file name).
    const std::filesystem::path& path() const { return path_; }
    const DecodedText& reading() const { return reading_; }  // encoding and counts, no text

private:
    struct Scratch;
    std::filesystem::path path_;
    DecodedText reading_;
    std::unique_ptr<Scratch> scratch_;
};

// The notes the file readings of one call leave for its answer. The server makes one per call
// and makes it current on the call's thread; a helper thread that reads for the call takes it
// with a Scope. Thread-safe.
class ReadingNotes {
public:
    // Keeps a note once; an empty note is ignored.
    void add(std::string note);
    std::vector<std::string> notes() const;

    // The notes of the call this thread works for; null outside any call.
    static ReadingNotes* current() noexcept;
    // Adds to the current call's notes, if any.
    static void report(const DecodedText& reading);

    class Scope {
    public:
        explicit Scope(ReadingNotes* notes) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ReadingNotes* previous_;
    };

private:
    mutable std::mutex mutex_;
    std::vector<std::string> notes_;
};

}  // namespace yelto
