#include "text/term_expansion.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "text/unicode.h"

namespace yelto {
namespace {

using Words = std::vector<std::string>;

std::vector<char32_t> scalars(std::string_view s) { return Unicode::codePoints(s); }

std::size_t wordCount(std::string_view e) {
    std::size_t n = 1;
    for (char c : e) n += c == ' ';
    return n;
}

TEST(KoreanTaskTerms, TableHasItsShape) {
    const auto rows = KoreanTaskTerms::pairs();
    ASSERT_EQ(rows.size(), 1747u);

    std::map<std::size_t, std::size_t> byLength, byWords;
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [trigger, expansion] = rows[i];
        const auto cps = scalars(trigger);
        ASSERT_GE(cps.size(), 2u) << trigger;
        ASSERT_LE(cps.size(), 8u) << trigger;
        for (char32_t cp : cps) ASSERT_TRUE(Unicode::isHangulSyllable(cp)) << trigger;
        ASSERT_TRUE(seen.insert(trigger).second) << "duplicate " << trigger;
        ++byLength[cps.size()];

        // 1 to 4 words of lower-case ASCII letters and digits, single spaces.
        ASSERT_FALSE(expansion.empty()) << trigger;
        ASSERT_NE(expansion.front(), ' ') << trigger;
        ASSERT_NE(expansion.back(), ' ') << trigger;
        ASSERT_EQ(expansion.find("  "), std::string_view::npos) << trigger;
        for (char c : expansion) {
            ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') << trigger;
        }
        ++byWords[wordCount(expansion)];

        if (i > 0) {
            const auto prev = scalars(rows[i - 1].trigger);
            const bool ordered = prev.size() > cps.size() || (prev.size() == cps.size() && prev < cps);
            ASSERT_TRUE(ordered) << rows[i - 1].trigger << " before " << trigger;
        }
    }
    EXPECT_EQ(byLength, (std::map<std::size_t, std::size_t>{
                            {8, 1}, {7, 8}, {6, 33}, {5, 119}, {4, 433}, {3, 462}, {2, 691}}));
    EXPECT_EQ(byWords, (std::map<std::size_t, std::size_t>{{1, 534}, {2, 962}, {3, 245}, {4, 6}}));
}

TEST(KoreanTaskTerms, KnownRowsInTableOrder) {
    const std::vector<std::pair<std::string, std::string>> known = {
        {"개인정보처리방침", "privacy policy"},
        {"구글애널리틱스", "google analytics"},
        {"비밀번호재설정", "reset password"},
        {"에스에스에이치", "ssh"},
        {"에이더블유에스", "aws cloud"},
        {"클라우드플레어", "cloudflare cdn"},
        {"데이터베이스", "database db"},
        {"머지리퀘스트", "merge request mr"},
        {"활성사용자", "active users dau mau"},
        {"방해금지", "dnd do not disturb"},
        {"붙여넣기", "paste"},
        {"비밀번호", "password"},
        {"스크린샷", "screenshot capture"},
        {"음성인식", "speech to text transcribe"},
        {"음성합성", "text to speech tts"},
        {"작업시간", "work hours time tracking"},
        {"동영상", "video movie"},
        {"영수증", "receipt"},
        {"이메일", "email mail"},
        {"테스트", "test"},
        {"회의록", "meeting notes minutes"},
        {"검색", "search query"},
        {"로그", "log logs"},
        {"메일", "email mail"},
        {"번역", "translate translation"},
        {"복사", "copy duplicate"},
        {"사진", "photo picture image"},
        {"삭제", "delete remove"},
        {"설정", "config settings"},
        {"엑셀", "excel spreadsheet"},
        {"오류", "error bug"},
        {"요약", "summary summarize"},
        {"일정", "calendar event schedule"},
        {"자막", "subtitle caption"},
        {"정리", "organize clean sort"},
        {"캡처", "capture screenshot"},
        {"파일", "file"},
        {"폴더", "folder directory"},
        {"회의", "meeting conference"},
        {"휴가", "vacation leave pto"},
        {"흐림", "cloudy"},
    };
    const auto rows = KoreanTaskTerms::pairs();
    std::size_t at = 0;
    for (const auto& [trigger, expansion] : known) {
        while (at < rows.size() && rows[at].trigger != trigger) ++at;
        ASSERT_LT(at, rows.size()) << trigger << " missing or out of order";
        EXPECT_EQ(rows[at].expansion, expansion) << trigger;
    }
    EXPECT_EQ(rows.front().trigger, "개인정보처리방침");
    EXPECT_EQ(rows.back().trigger, "흐림");
}

TEST(KoreanTaskTerms, Expand) {
    const std::vector<std::pair<std::string, Words>> cases = {
        {"", {}},
        {"summarize the meeting notes", {}},
        {"비밀번호재설정", {"reset", "password", "password", "config", "settings"}},
        {"비밀번호 재설정 해줘", {"password", "config", "settings"}},
        {"회의록 요약", {"meeting", "notes", "minutes", "summary", "summarize", "meeting", "conference"}},
        {"영수증 사진 정리", {"receipt", "photo", "picture", "image", "organize", "clean", "sort"}},
        // No word boundaries: a trigger inside a longer word still counts; case of Latin text is kept.
        {"PDF파일을", {"file"}},
        {"흐림흐림", {"cloudy"}},  // one row contributes once however often it occurs
        {"한", {}},                // a single syllable never matches
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(KoreanTaskTerms::expand(text), words) << text;
}

// The jamo spelling of a precomposed syllable (NFD of U+AC00..U+D7A3).
std::string decompose(std::string_view text) {
    std::string out;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (!Unicode::isHangulSyllable(cp)) {
            Unicode::appendUTF8(out, cp);
            return;
        }
        const char32_t s = cp - 0xAC00;
        Unicode::appendUTF8(out, 0x1100 + s / (21 * 28));
        Unicode::appendUTF8(out, 0x1161 + (s % (21 * 28)) / 28);
        if (s % 28) Unicode::appendUTF8(out, 0x11A7 + s % 28);
    });
    return out;
}

TEST(KoreanTaskTerms, CanonicallyEquivalentFormsMatch) {
    const std::string decomposed = decompose("회의록 요약");
    ASSERT_NE(decomposed, "회의록 요약");
    EXPECT_EQ(KoreanTaskTerms::expand(decomposed), KoreanTaskTerms::expand("회의록 요약"));
    // A precomposed syllable followed by a final-consonant jamo is the syllable with that final:
    // 가 + ᆨ is 각, so 가격 is not there, but 각 + 주 is 각주.
    EXPECT_EQ(KoreanTaskTerms::expand("가\xE1\x86\xA8주"), (Words{"footnote", "note"}));
    // Decomposed triggers also match when mixed with precomposed ones.
    EXPECT_EQ(KoreanTaskTerms::expand("파" + decompose("일")), (Words{"file"}));
}

// The table walk the expansion stands for: NFC, then one substring search per row.
Words naiveExpand(std::string_view text) {
    const std::string normal = Unicode::nfc(text);
    Words out;
    for (const auto& row : KoreanTaskTerms::pairs()) {
        if (normal.find(row.trigger) == std::string::npos) continue;
        std::string_view e = row.expansion;
        for (std::size_t space; (space = e.find(' ')) != std::string_view::npos; e.remove_prefix(space + 1)) {
            out.emplace_back(e.substr(0, space));
        }
        out.emplace_back(e);
    }
    return out;
}

TEST(KoreanTaskTerms, AgreesWithASearchPerRow) {
    const auto rows = KoreanTaskTerms::pairs();
    std::mt19937 rng(20240611);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const std::vector<std::string> fillers = {" ",  "",     "을 ", "해줘", "a",           "\xF0\x9F\x98\x80",
                                              "\n", "\xFF", "각",  "ㅎ",   "\xE1\x84\x80"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const std::size_t parts = 1 + pick(8);
        for (std::size_t p = 0; p < parts; ++p) {
            switch (pick(4)) {
                case 0:
                    text += rows[pick(rows.size())].trigger;
                    break;
                case 1:
                    text += decompose(rows[pick(rows.size())].trigger);
                    break;
                case 2:
                    Unicode::appendUTF8(text, static_cast<char32_t>(0xAC00 + pick(11172)));
                    break;
                default:
                    text += fillers[pick(fillers.size())];
                    break;
            }
        }
        ASSERT_EQ(KoreanTaskTerms::expand(text), naiveExpand(text)) << text;
    }
}

}  // namespace
}  // namespace yelto
