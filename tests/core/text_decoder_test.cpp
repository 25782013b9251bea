#include "core/text_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/files.h"
#include "support/legacy_text.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using test::encodeText;

constexpr std::string_view kKoreanTable = "지점,매출,날짜\r\n서울,1200000,2026-01-05\r\n똠방각하,900,2026-01-06\r\n";
constexpr std::string_view kJapaneseSubtitle =
    "1\n00:00:01,000 --> 00:00:03,000\nこんにちは、みなさん。\n\n2\n00:00:04,000 --> 00:00:06,000\n今日はいい天気ですね。\n";
// Three lines of CP949 cut inside the last character's two bytes.
const std::string kCutKorean = [] {
    const std::string bytes = test::encodeText("이름,점수\n가나,1\n다라,2\n마바", "windows-949");
    return bytes.substr(0, bytes.size() - 1);
}();

TEST(TextDecoder, DecidesByMarkThenUTF8ThenCP949ThenWindows1252) {
    const struct {
        const char* why;
        std::string bytes;
        std::string text;
        TextEncoding encoding;
        std::string note;
    } cases[] = {
        {"UTF-8 stays as it is", "지점,매출\n", "지점,매출\n", TextEncoding::UTF8, ""},
        {"a UTF-8 mark decides and is dropped", "\xEF\xBB\xBFid\n", "id\n", TextEncoding::UTF8, ""},
        // 똠 has no EUC-KR code: only Windows' code page 949 reads it.
        {"Korean Excel CSV", encodeText(kKoreanTable, "windows-949"), std::string(kKoreanTable), TextEncoding::CP949,
         "CP949로 읽음"},
        {"Western text", encodeText("Essai accentué “déjà” — 5€\n", "windows-1252"), "Essai accentué “déjà” — 5€\n",
         TextEncoding::Windows1252, "read as Windows-1252"},
        // "ö" and "ß" form a CP949 hanja; without Hangul the bytes are not Korean.
        {"CP949-clean bytes without Hangul", encodeText("Größe\n", "windows-1252"), "Größe\n",
         TextEncoding::Windows1252, "read as Windows-1252"},
        {"UTF-16LE with a mark", encodeText("1\n00:00:01,000 --> 00:00:02,000\n안녕\n", "UTF-16LE", true),
         "1\n00:00:01,000 --> 00:00:02,000\n안녕\n", TextEncoding::UTF16LE, ""},
        {"UTF-16BE with a mark", encodeText("안녕 😀\n", "UTF-16BE", true), "안녕 😀\n", TextEncoding::UTF16BE, ""},
        {"UTF-32LE with a mark", encodeText("안녕\n", "UTF-32LE", true), "안녕\n", TextEncoding::UTF32LE, ""},
        {"UTF-32BE with a mark", encodeText("안녕\n", "UTF-32BE", true), "안녕\n", TextEncoding::UTF32BE, ""},
        // A cut last character must not turn a UTF-8 file into Windows-1252 mojibake.
        {"UTF-8 cut inside its last character", "안녕하세요 여러분\xEC\x95", "안녕하세요 여러분\xEF\xBF\xBD",
         TextEncoding::UTF8, "읽을 수 없는 문자 1개를 U+FFFD로 바꿈"},
        // 0x81 is undefined in Windows-1252 and no CP949 pair: nothing reads it cleanly.
        {"no candidate decodes cleanly", "a\x81 b\x8D\n", "a\xEF\xBF\xBD b\xEF\xBF\xBD\n", TextEncoding::UTF8,
         "문자 인코딩을 알 수 없음 · 읽을 수 없는 문자 2개를 U+FFFD로 바꿈"},
        // Without a mark, a text of mostly ASCII in UTF-16 has a NUL in every other byte.
        {"UTF-16LE without a mark", encodeText("name,score\n가,5\n", "UTF-16LE"), "name,score\n가,5\n",
         TextEncoding::UTF16LE, "UTF-16LE로 읽음"},
        {"Korean UTF-16LE without a mark", encodeText("이름,도시,점수\n가나,서울,5\n다라,부산,7\n", "UTF-16LE"),
         "이름,도시,점수\n가나,서울,5\n다라,부산,7\n", TextEncoding::UTF16LE, "UTF-16LE로 읽음"},
        {"UTF-16BE without a mark", encodeText("a\tb\n1\t2\n", "UTF-16BE"), "a\tb\n1\t2\n", TextEncoding::UTF16BE,
         "UTF-16BE로 읽음"},
        // Shift_JIS kana decode cleanly as CP949's rare extension syllables (궞귪궸): not Korean.
        {"Shift_JIS subtitle", encodeText(kJapaneseSubtitle, "windows-31j"), std::string(kJapaneseSubtitle),
         TextEncoding::ShiftJIS, "Shift_JIS로 읽음"},
        {"EUC-JP text", encodeText("こんにちは、世界。日本語のテキストです。\n", "EUC-JP"),
         "こんにちは、世界。日本語のテキストです。\n", TextEncoding::EUCJP, "EUC-JP로 읽음"},
        {"a rare syllable among common ones is still Korean", encodeText("똠방각하 식당\n", "windows-949"),
         "똠방각하 식당\n", TextEncoding::CP949, "CP949로 읽음"},
        // A stray byte or a character cut at the end leaves a Korean file Korean, and is counted.
        {"CP949 with one stray byte", encodeText("지점,매출\n서울,100\n", "windows-949") + "\xFF" +
                                           encodeText("부산,200\n", "windows-949"),
         "지점,매출\n서울,100\n\xEF\xBF\xBD부산,200\n", TextEncoding::CP949,
         "CP949로 읽음 · 읽을 수 없는 문자 1개를 U+FFFD로 바꿈"},
        {"CP949 cut inside its last character", kCutKorean, "이름,점수\n가나,1\n다라,2\n마\xEF\xBF\xBD", TextEncoding::CP949,
         "CP949로 읽음 · 읽을 수 없는 문자 1개를 U+FFFD로 바꿈"},
        {"UTF-16LE with a lone surrogate", std::string("\xFF\xFE" "a\0\x00\xD8" "b\0", 8), "a\xEF\xBF\xBD" "b",
         TextEncoding::UTF16LE, "읽을 수 없는 문자 1개를 U+FFFD로 바꿈"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const DecodedText decoded = TextDecoder::decode(c.bytes);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.encoding, c.encoding);
        EXPECT_EQ(decoded.note(), c.note);
    }
}

TEST(TextDecoder, StreamGivesTheSameTextWhereverAChunkEnds) {
    for (TextEncoding encoding : {TextEncoding::CP949, TextEncoding::UTF16LE, TextEncoding::UTF32BE}) {
        const std::string bytes = encodeText(kKoreanTable, TextDecoder::converterName(encoding));
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            TextStreamDecoder decoder(encoding);
            std::string out;
            decoder.feed(std::string_view(bytes).substr(0, cut), false, out);
            decoder.feed(std::string_view(bytes).substr(cut), true, out);
            ASSERT_EQ(out, kKoreanTable) << TextDecoder::converterName(encoding) << " cut at " << cut;
            ASSERT_EQ(decoder.replaced(), 0u);
        }
    }
    TextStreamDecoder cutShort(TextEncoding::CP949);
    std::string out;
    cutShort.feed("\xB0", true, out);
    EXPECT_EQ(out, "\xEF\xBF\xBD");
    EXPECT_EQ(cutShort.replaced(), 1u);
}

TEST(TextDecoder, HeadCutInsideACharacterIsStillUTF8) {
    const std::string text = "가나다라";
    std::size_t mark = 9;
    EXPECT_EQ(TextDecoder::detect(text.substr(0, text.size() - 1), &mark), TextEncoding::UTF8);
    EXPECT_EQ(mark, 0u);
    const std::string cp949 = encodeText("가나다라마바사", "windows-949");
    EXPECT_EQ(TextDecoder::detect(cp949.substr(0, cp949.size() - 1)), TextEncoding::CP949);
    EXPECT_EQ(TextDecoder::detect(encodeText("안녕", "UTF-16BE", true), &mark), TextEncoding::UTF16BE);
    EXPECT_EQ(mark, 2u);
}

TEST(TextDecoder, AHeadCutInsideACharacterLeavesItOut) {
    const std::string utf8 = "가나다";
    const std::string cp949 = encodeText("가나다", "windows-949");
    const std::string utf16 = encodeText("가나", "UTF-16LE", true);
    const struct {
        std::string head;
        std::string text;
        TextEncoding encoding;
        bool guessed;
    } cases[] = {
        {utf8, "가나다", TextEncoding::UTF8, false},
        {utf8.substr(0, utf8.size() - 1), "가나", TextEncoding::UTF8, false},
        {cp949.substr(0, cp949.size() - 1), "가나", TextEncoding::CP949, true},
        {utf16.substr(0, utf16.size() - 1), "가", TextEncoding::UTF16LE, false},
    };
    for (const auto& c : cases) {
        const DecodedText got = TextDecoder::decodeHead(c.head);
        EXPECT_EQ(got.text, c.text) << c.text;
        EXPECT_EQ(got.encoding, c.encoding) << c.text;
        EXPECT_EQ(got.guessed, c.guessed) << c.text;
        EXPECT_EQ(got.replaced, 0u) << c.text;
    }
}

TEST(TextDecoder, DecodedFileIsTheFileOrAPrivateUTF8Copy) {
    test::TempDir dir;
    const std::string utf8 = dir.write("plain.csv", std::string(kKoreanTable));
    {
        const DecodedFile file(utf8);
        EXPECT_EQ(file.path(), utf8);
        EXPECT_EQ(file.reading().note(), "");
    }
    const std::string legacy = dir.write("ko_sales_cp949.csv", encodeText(kKoreanTable, "windows-949"));
    std::filesystem::path copy;
    {
        const DecodedFile file(legacy);
        copy = file.path();
        EXPECT_NE(copy, legacy);
        EXPECT_EQ(copy.filename(), "ko_sales_cp949.csv");
        EXPECT_EQ(test::readFile(copy), kKoreanTable);
        EXPECT_EQ(file.reading().note(), "CP949로 읽음");
        const auto mode = std::filesystem::status(copy.parent_path()).permissions();
        EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
    // A UTF-16 mark is declared, not guessed: converted without a note.
    const std::string wide = dir.write("wide.tsv", encodeText("a\tb\n1\t2\n", "UTF-16LE", true));
    const DecodedFile file(wide);
    EXPECT_EQ(test::readFile(file.path()), "a\tb\n1\t2\n");
    EXPECT_EQ(file.reading().note(), "");
    EXPECT_THROW({ const DecodedFile missing(dir.file("missing.csv")); }, FileReadError);
}

TEST(TextDecoder, DecodedFileTakesTheDecodersDecisionAndCountsReplacements) {
    test::TempDir dir;
    const struct {
        const char* why;
        std::string bytes;
        bool dropMark;
        std::string text;  // of the file to read
        std::string note;
    } cases[] = {
        {"UTF-16 without a mark", encodeText("a,b\n1,2\n", "UTF-16LE"), false, "a,b\n1,2\n", "UTF-16LE로 읽음"},
        {"Shift_JIS", encodeText(kJapaneseSubtitle, "windows-31j"), false, std::string(kJapaneseSubtitle),
         "Shift_JIS로 읽음"},
        {"a CP949 file cut inside its last character", kCutKorean, false, "이름,점수\n가나,1\n다라,2\n마\xEF\xBF\xBD",
         "CP949로 읽음 · 읽을 수 없는 문자 1개를 U+FFFD로 바꿈"},
        // The readers make the bad byte U+FFFD themselves; the reading still counts it.
        {"UTF-8 with one bad byte", "id,name\n1,가\xFF나\n2,다\n", false, "id,name\n1,가\xFF나\n2,다\n",
         "읽을 수 없는 문자 1개를 U+FFFD로 바꿈"},
        {"a UTF-8 mark kept for readers that skip it", "\xEF\xBB\xBFid\n1\n", false, "\xEF\xBB\xBFid\n1\n", ""},
        {"a UTF-8 mark dropped when asked", "\xEF\xBB\xBFid\n1\n", true, "id\n1\n", ""},
        {"no encoding reads it", "a\x81 b\x8D\n", false, "a\x81 b\x8D\n",
         "문자 인코딩을 알 수 없음 · 읽을 수 없는 문자 2개를 U+FFFD로 바꿈"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = dir.write("f" + std::to_string(n++) + ".txt", c.bytes);
        const DecodedFile file(path, c.dropMark);
        EXPECT_EQ(test::readFile(file.path()), c.text);
        EXPECT_EQ(file.reading().note(), c.note);
    }
}

TEST(TextDecoder, MailLabelsNameConverters) {
    const struct {
        const char* label;
        std::optional<std::string> converter;
    } cases[] = {
        {"euc-kr", "windows-949"},
        {"\"EUC-KR\"", "windows-949"},
        {"ks_c_5601-1987", "windows-949"},
        {"cp949", "windows-949"},
        {"ISO-8859-1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"iso-8859-2", "iso-8859-2"},
        {"windows-1251", "windows-1251"},
        {"Shift_JIS", "shift_jis"},
        {"ISO-2022-JP", "iso-2022-jp"},
        {"utf-8", "utf-8"},
        {"x-unknown-charset", std::nullopt},
        {"", std::nullopt},
        {"euc,kr", std::nullopt},  // ICU's option syntax names no converter (found by fuzzing)
    };
    for (const auto& c : cases) EXPECT_EQ(TextDecoder::converterForLabel(c.label), c.converter) << c.label;
    EXPECT_EQ(TextDecoder::convert(encodeText("こんにちは", "iso-2022-jp"), "iso-2022-jp"), "こんにちは");
    EXPECT_THROW(TextDecoder::convert("a", "x-unknown-charset"), YeltoError);
}

TEST(TextDecoder, NotesAreSaidOncePerCallAndReachHelperThreads) {
    ReadingNotes notes;
    DecodedText cp949;
    cp949.encoding = TextEncoding::CP949;
    cp949.guessed = true;
    ReadingNotes::report(cp949);  // outside any call: nowhere to go
    {
        const ReadingNotes::Scope scope(&notes);
        ReadingNotes::report(cp949);
        ReadingNotes::report(DecodedText{});
        std::thread helper([&notes, cp949] {
            const ReadingNotes::Scope inner(&notes);
            ReadingNotes::report(cp949);
        });
        helper.join();
        EXPECT_EQ(ReadingNotes::current(), &notes);
    }
    EXPECT_EQ(ReadingNotes::current(), nullptr);
    EXPECT_EQ(notes.notes(), std::vector<std::string>{"CP949로 읽음"});
}

}  // namespace
}  // namespace yelto
