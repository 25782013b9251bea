#include "documents/korean_style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.h"
#include "documents/korean_style_tables.h"
#include "documents/korean_style_tool.h"
#include "support/stated_defaults.h"
#include "support/tool_errors.h"
#include "text/unicode.h"

namespace yelto {
namespace {

using Issues = std::vector<StyleIssue>;

StyleIssue issue(std::string kind, std::int64_t line, std::string original, std::optional<std::string> suggestion,
                 std::string message, bool fixed) {
    return {std::move(kind), line, std::move(original), std::move(suggestion), std::move(message), fixed};
}

TEST(KoreanStyleTables, CountsAndOrder) {
    EXPECT_EQ(KoreanStyleTables::spelling().size(), 44u);
    EXPECT_EQ(KoreanStyleTables::spellingPatterns().size(), 5u);
    EXPECT_EQ(KoreanStyleTables::spacing().size(), 10u);
    EXPECT_EQ(KoreanStyleTables::phrasing().size(), 13u);
    EXPECT_EQ(KoreanStyleTables::passivePatterns().size(), 6u);
    EXPECT_EQ(KoreanStyleTables::passiveAllow().size(), 10u);
    EXPECT_EQ(KoreanStyleTables::kindLabels().size(), 8u);
    EXPECT_EQ(KoreanStyleTables::spelling()[39][0], "로서 사용");
    EXPECT_EQ(KoreanStyleTables::spacing()[3][1], R"((?<![가-힣])구지(?![가-힣]))");
    // Every row's literal occurs in its pattern, so the literal test never hides a match.
    for (const auto& row : KoreanStyleTables::spacing()) EXPECT_NE(row[1].find(row[0]), std::string_view::npos);
    for (const auto& row : KoreanStyleTables::spellingPatterns())
        EXPECT_NE(row[1].find(row[0]), std::string_view::npos);
    for (const auto& row : KoreanStyleTables::phrasing()) EXPECT_NE(row[2].find(row[1]), std::string_view::npos);
    for (const auto& row : KoreanStyleTables::passivePatterns()) EXPECT_NE(row[1].find(row[0]), std::string_view::npos);
    // Every guard belongs to a spelling row.
    for (const auto& guard : KoreanStyleTables::spellingGuards()) {
        EXPECT_TRUE(std::any_of(KoreanStyleTables::spelling().begin(), KoreanStyleTables::spelling().end(),
                                [&](const auto& row) { return row[0] == guard[0]; }))
            << guard[0];
    }
}

struct LineCase {
    const char* name;
    std::string line;
    bool autofix;
    std::map<std::string, std::string, std::less<>> glossary;
    std::string after;
    Issues issues;
};

TEST(KoreanStyleLinePass, Cases) {
    const std::string spell1 = "'며칠'이 표준어";
    const std::string su = "의존 명사 '수'는 띄어 씀";
    const std::vector<LineCase> cases = {
        {"inline code is protected", "`몇일` 이다", true, {}, "`몇일` 이다", {}},
        {"web address is protected", "https://x.kr/몇일 끝", true, {}, "https://x.kr/몇일 끝", {}},
        {"link text and target are protected", "[몇일](https://x/몇일) 끝", true, {}, "[몇일](https://x/몇일) 끝", {}},
        {"partial overlap counts as protected", "몇`일`", true, {}, "몇`일`", {}},
        {"안되요 without autofix", "안되요", false, {}, "안되요",
         {issue("spelling", 1, "되요", "돼요", "'되어요'의 준말은 '돼요'", false),
          issue("spelling", 1, "안되요", "안 돼요", "'안 돼요'", false)}},
        {"안되요 with autofix sees earlier fixes", "안되요", true, {}, "안 돼요",
         {issue("spelling", 1, "되요", "돼요", "'되어요'의 준말은 '돼요'", true),
          issue("spelling", 1, "안돼", "안 돼", "'안 돼'는 띄어 씀", true)}},
        {"할수있다", "할수있다", true, {}, "할 수 있다", {issue("spacing", 1, "할수있", "할 수 있", su, true)}},
        {"구지 inside a word", "구지가 없다", true, {}, "구지가 없다", {}},
        {"구지 alone", "구지 왜", true, {}, "굳이 왜", {issue("spacing", 1, "구지", "굳이", "'굳이'가 맞음", true)}},
        {"spacing matches last to first", "할수있고 볼수없다", true, {}, "할 수 있고 볼 수 없다",
         {issue("spacing", 1, "볼수없", "볼 수 없", su, true), issue("spacing", 1, "할수있", "할 수 있", su, true)}},
        {"phrasing never changes text", "불리워진 이름", true, {}, "불리워진 이름",
         {issue("passive", 1, "불리워진", "불리", "이중 피동 '불리워지다'", false)}},
        {"translationese without suggestion", "그에 의해서 됐다", true, {}, "그에 의해서 됐다",
         {issue("translationese", 1, "에 의해서", std::nullopt, "피동 번역투 '~에 의해' (주어를 앞에 두고 능동으로)", false)}},
        {"glossary only in code: no issue, still replaced", "`서버` 확인", true, {{"서버", "서비스"}}, "`서비스` 확인", {}},
        {"glossary outside code", "서버와 서버", true, {{"서버", "서비스"}}, "서비스와 서비스",
         {issue("term", 1, "서버", "서비스", "용어 통일: '서비스'", true),
          issue("term", 1, "서버", "서비스", "용어 통일: '서비스'", true)}},
        {"glossary term with pattern characters", "a.b와 axb", true, {{"a.b", "c"}}, "c와 axb",
         {issue("term", 1, "a.b", "c", "용어 통일: 'c'", true)}},
        {"empty glossary term skipped", "가나", true, {{"", "x"}}, "가나", {}},
        {"glossary in ascending term order", "가", true, {{"가", "나"}, {"나", "다"}}, "다",
         {issue("term", 1, "가", "나", "용어 통일: '나'", true), issue("term", 1, "나", "다", "용어 통일: '다'", true)}},
        {"a number and a counter raise nothing", "3개월 3 개월", true, {}, "3개월 3 개월", {}},
    };
    for (const LineCase& c : cases) {
        StyleOptions options;
        options.autofix = c.autofix;
        options.glossary = c.glossary;
        Issues found;
        EXPECT_EQ(KoreanStyle::linePass(c.line, 1, options, found), c.after) << c.name;
        EXPECT_EQ(found, c.issues) << c.name;
    }
}

TEST(KoreanStyleLinePass, DecomposedFormFoundAtOriginalOffsets) {
    const std::string decomposed = Unicode::toUTF8(u"\u1106\u1167\u11BE\u110B\u1175\u11AF");  // 몇일, decomposed
    ASSERT_FALSE(Unicode::isNFC(decomposed));
    Issues found;
    const std::string after = KoreanStyle::linePass("a " + decomposed + " b", 1, StyleOptions{}, found);
    EXPECT_EQ(after, "a 며칠 b");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].original, "몇일");
    // A mark after the last syllable makes another character: no match off a cluster boundary.
    found.clear();
    EXPECT_EQ(KoreanStyle::linePass("몇일\u0301", 1, StyleOptions{}, found), "몇일\u0301");
    EXPECT_TRUE(found.empty());
}

// One long line with thousands of fixes of every kind, protected spans among them (also in
// decomposed form): each unprotected occurrence is fixed once, in place.
TEST(KoreanStyleLinePass, LongLineWithManyFixes) {
    const std::string decomposed = Unicode::toUTF8(u"\u1106\u1167\u11BE\u110B\u1175\u11AF");  // 몇일, decomposed
    std::string line;
    std::string expected;
    for (int i = 0; i < 4000; ++i) {
        line += "몇일 `몇일` 할수있다 서버 ";
        expected += "며칠 `몇일` 할 수 있다 서비스 ";
    }
    StyleOptions options;
    options.glossary = {{"서버", "서비스"}};
    Issues found;
    EXPECT_EQ(KoreanStyle::linePass(line, 1, options, found), expected);
    EXPECT_EQ(found.size(), 12000u);

    std::string mixed;
    for (int i = 0; i < 2000; ++i) mixed += decomposed + " `" + decomposed + "` ";
    found.clear();
    const std::string after = KoreanStyle::linePass(mixed, 1, options, found);
    EXPECT_EQ(found.size(), 2000u);
    std::size_t fixed = 0;
    for (std::size_t pos = after.find("며칠"); pos != std::string::npos; pos = after.find("며칠", pos + 1)) ++fixed;
    EXPECT_EQ(fixed, 2000u);
}

TEST(KoreanStyleRanges, DropsMatchesOffClusterBoundaries) {
    EXPECT_EQ(KoreanStyle::ranges("e", "e\u0301e"), (std::vector<StyleSpan>{{3, 4}}));
    EXPECT_TRUE(KoreanStyle::ranges("(", "(").empty());
}

// The options a case runs with, built in the loop: a table of StyleOptions (which holds a map)
// makes GCC 12 report false maybe-uninitialized warnings at -O3.
enum class Settings { standard, noFix, passiveOff };

struct CheckCase {
    const char* name;
    std::string text;
    Settings settings;
    std::string rendered;
};

StyleOptions optionsFor(Settings settings) {
    StyleOptions o;
    o.autofix = settings != Settings::noFix;
    o.preferActive = settings != Settings::passiveOff;
    return o;
}

TEST(KoreanStyleCheck, RenderedCases) {
    const std::string eighty(80, 'a');
    const std::vector<CheckCase> cases = {
        {"empty text", "", Settings::standard, "지적 0건 (자동 수정 0건)"},
        {"example", "할수있다. 몇일 걸린다.", Settings::standard,
         "지적 2건 (자동 수정 2건)\n1줄 [띄어쓰기] 할수있 → 할 수 있: 의존 명사 '수'는 띄어 씀\n"
         "1줄 [맞춤법] 몇일 → 며칠: '며칠'이 표준어\n--- 고친 글 ---\n할 수 있다. 며칠 걸린다."},
        {"autofix off shows no text", "몇일 걸린다.", Settings::noFix, "지적 1건 (자동 수정 0건)\n1줄 [맞춤법] 몇일 → 며칠: '며칠'이 표준어"},
        {"fenced code untouched but repeats reported", "```\n몇일 그 그 사람\n```", Settings::standard,
         "지적 1건 (자동 수정 0건)\n2줄 [반복] 그 그: 같은 낱말 반복"},
        {"table row and heading: line rules only", "| 몇일 | 사용된다 |\n# 몇일", Settings::noFix,
         "지적 2건 (자동 수정 0건)\n1줄 [맞춤법] 몇일 → 며칠: '며칠'이 표준어\n2줄 [맞춤법] 몇일 → 며칠: '며칠'이 표준어"},
        {"80 characters pass", std::string(79, 'a') + ".", Settings::standard, "지적 0건 (자동 수정 0건)"},
        {"81 characters", eighty + "a", Settings::standard,
         "지적 1건 (자동 수정 0건)\n1줄 [긴 문장] " + std::string(30, 'a') + "…: 문장이 81자입니다. 80자 안으로 나누세요."},
        {"inline code not measured", std::string(79, 'a') + "`xx`.", Settings::standard, "지적 0건 (자동 수정 0건)"},
        {"clauses", "비가 오고, 바람이 불며 춥다.", Settings::standard,
         "지적 1건 (자동 수정 0건)\n1줄 [긴 문장] 비가 오고, 바람이 불며 춥다.…: 한 문장에 내용이 3개입니다. 한 문장에 하나만 쓰세요."},
        {"list marker removed", "1. 항목입니다.\n2. 좋아요.\n3. 그렇습니다.", Settings::standard,
         "지적 1건 (자동 수정 0건)\n2줄 [문체] 좋아요.: 문체가 섞임: 본문은 합니다체, 이 문장은 해요체"},
        {"allowed and reported passives", "파일이 저장된다. 데이터가 사용된다.", Settings::standard,
         "지적 1건 (자동 수정 0건)\n1줄 [수동] 사용된다: 수동 표현. 행위자를 주어로 능동태로 쓰세요."},
        {"passive check off", "데이터가 사용된다.", Settings::passiveOff, "지적 0건 (자동 수정 0건)"},
        {"politeness tie goes to the first style", "좋아요. 그렇습니다.", Settings::standard,
         "지적 1건 (자동 수정 0건)\n1줄 [문체] 그렇습니다.: 문체가 섞임: 본문은 해요체, 이 문장은 합니다체"},
        {"repeat needs a separate word", "그 그것", Settings::standard, "지적 0건 (자동 수정 0건)"},
        {"sorted by line then kind", "x\n몇일 데이터가 사용된다.", Settings::standard,
         "지적 2건 (자동 수정 1건)\n2줄 [수동] 사용된다: 수동 표현. 행위자를 주어로 능동태로 쓰세요.\n"
         "2줄 [맞춤법] 몇일 → 며칠: '며칠'이 표준어\n--- 고친 글 ---\nx\n며칠 데이터가 사용된다."},
    };
    for (const CheckCase& c : cases)
        EXPECT_EQ(KoreanStyle::render(KoreanStyle::check(c.text, optionsFor(c.settings)), true, 40), c.rendered) << c.name;
}

TEST(KoreanStyleCheck, SentencesAndLimit) {
    EXPECT_EQ(KoreanStyle::sentences("음... 그렇다."),
              (std::vector<StyleSentence>{{1, "음."}, {1, "."}, {1, "."}, {1, "그렇다."}}));
    StyleReport report;
    for (int i = 0; i < 45; ++i) report.issues.push_back(issue("repeat", 1, "a a", std::nullopt, "같은 낱말 반복", false));
    const std::string rendered = KoreanStyle::render(report, true, 40);
    // Twenty notes of one kind are listed, the rest counted.
    EXPECT_EQ(std::count(rendered.begin(), rendered.end(), '\n'), 21);
    EXPECT_TRUE(rendered.ends_with("\n… [반복] 외 25건"));
}

// Thousands of style notes before them once pushed the corrections out of the answer.
TEST(KoreanStyleCheck, CorrectionsAreListedPastManyStyleNotes) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "보고서가 작성되어졌다. 이 값은 값은 기본값이다.\n";
    text += "다시 확인할께요. 바꿀수 있습니다. 몇일 뒤에 돼요. 그건 거에요.\n";
    const std::string rendered = KoreanStyle::render(KoreanStyle::check(text, StyleOptions{}), false, 40);
    for (const char* fix : {"할께 → 할게", "꿀수 있 → 꿀 수 있", "몇일 → 며칠", "거에요 → 거예요"})
        EXPECT_NE(rendered.find(fix), std::string::npos) << fix;
    EXPECT_NE(rendered.find("\n… [반복] 외 280건"), std::string::npos) << rendered.substr(0, 2000);
    EXPECT_NE(rendered.find("\n… [수동] 외 "), std::string::npos);
}

// The mistakes every Korean spelling guide starts with: each is found and fixed.
TEST(KoreanStyleCheck, CommonMistakesAreFixed) {
    struct Case {
        const char* text;
        const char* fixed;
    };
    const std::vector<Case> cases = {
        {"이번 주까지 끝내야 되야 합니다.", "이번 주까지 끝내야 돼야 합니다."},
        {"설정이 잘 됬다.", "설정이 잘 됐다."},
        {"곧 연락 드릴께요.", "곧 연락 드릴게요."},
        {"내가 할께.", "내가 할게."},
        {"예산을 감안되요.", "예산을 감안돼요."},
        {"이 값을 기준으로서 사용한다.", "이 값을 기준으로써 사용한다."},
        {"몇 일 걸렸다. 몇 일이면 된다.", "며칠 걸렸다. 며칠이면 된다."},
        {"그러면 안돼.", "그러면 안 돼."},
        {"제가 파일을 올릴께요.", "제가 파일을 올릴게요."},
        {"그건 제 거에요.", "그건 제 거예요."},
        {"이거에요?", "이거예요?"},
        {"그건 사실이 아니예요.", "그건 사실이 아니에요."},
        {"설정은 언제든 바꿀수 있습니다.", "설정은 언제든 바꿀 수 있습니다."},
        {"지금은 만들수없다.", "지금은 만들 수 없다."},
        {"이 방법은 좋지 안습니다.", "이 방법은 좋지 않습니다."},
        {"아직 끝나지 안았다.", "아직 끝나지 않았다."},
        {"화면을 어떻게 구성할 지 정한다.", "화면을 어떻게 구성할지 정한다."},
        {"갈 지 모르겠다.", "갈지 모르겠다."},
        {"설정을 바꿀 지 정하세요.", "설정을 바꿀지 정하세요."},
        {"내일 비가 올 지도 모른다.", "내일 비가 올지도 모른다."},
        {"어디서 만들 지 정한다.", "어디서 만들지 정한다."},
        {"이건 새 노트북이예요.", "이건 새 노트북이에요."},
        {"오늘은 월요일이예요?", "오늘은 월요일이에요?"},
        {"저는 의사이예요.", "저는 의사예요."},
        {"비가 왔기 때문 입니다.", "비가 왔기 때문입니다."},
        {"다섯가지 방법이 있다.", "다섯 가지 방법이 있다."},
        {"몇가지만 고르세요.", "몇 가지만 고르세요."},
        {"순서 대로 진행한다.", "순서대로 진행한다."},
    };
    for (const Case& c : cases) {
        const StyleReport report = KoreanStyle::check(c.text, StyleOptions{});
        EXPECT_EQ(report.text, c.fixed) << c.text;
        EXPECT_TRUE(std::any_of(report.issues.begin(), report.issues.end(),
                                [](const StyleIssue& i) { return i.fixed; }))
            << c.text;
    }
}

// Correct text gets no spelling or spacing flag.
TEST(KoreanStyleCheck, CorrectTextIsNotFlagged) {
    for (const char* text :
         {"그렇게 하면 안 됩니다.", "누구나 할 수 있다.", "화면을 어떻게 구성할지 정한다.", "그건 제 거예요.",
          "그 때문에 늦었다.", "순서대로 진행한다.", "다섯 가지 방법이 있다.", "한가지로 모였다.",
          "마찬가지입니다.", "연말께 다시 봅시다.", "선생님께 여쭤볼게요.", "연말께요.", "아이를 안습니다.",
          "아이를 안고 걷는다.", "별수 없다.", "책임을 지는 사람이다.", "하는 대로 두세요.", "잘 지내요.",
          "그것이 아니에요.", "일이 잘 돼야 한다.", "설정이 잘 됐다.", "일지 안에 적었다.",
          "할지 말지 정하세요.", "언제요? 과거에요.", "증거예요.", "노트북이에요.",
          "의사예요.", "서울 지도.", "마을 지도를 샀다.", "하늘 지는 해.", "짐을 지는 사람.", "여러 가지를 가지고 왔다.",
          // 안 ending a noun (감안, 제안, 보안) is not the negation adverb.
          "예산을 감안돼야 한다.", "제안돼 온 의견이다.", "보안돼 있는 문서다.",
          "예산을 \u1100\u1161\u11B7\u110B\u1161\u11AB돼야 한다.",
          // 몇 일 starting another word, or after 몇, is no count of days.
          "몇몇 일반 회원이 왔다.", "몇 일본 기업이 왔다.", "몇몇 일이 있었다.",
          "몇 \u110B\u1175\u11AF\u1107\u1161\u11AB 회원이 왔다.",
          // 안다 after a noun ending in 지.
          "강아지 안고 걸었다.", "송아지 안았다.",
          // A person's capacity takes 로서.
          "관리자로서 사용할 수 있다."}) {
        const StyleReport report = KoreanStyle::check(text, StyleOptions{});
        for (const StyleIssue& i : report.issues)
            EXPECT_FALSE(i.kind == "spelling" || i.kind == "spacing") << text << ": " << i.original;
        EXPECT_EQ(report.text, text);
    }
}

MCPToolResult call(const KoreanStyleTool& tool, JSONValue::Object args) { return tool.call(args); }

TEST(KoreanStyleToolTest, ArgumentsAndNotes) {
    const KoreanStyleTool tool;
    EXPECT_EQ(call(tool, {{"text", "몇일"}, {"rewrite", true}}).content,
              "지적 1건 (자동 수정 1건)\n1줄 [맞춤법] 몇일 → 며칠: '며칠'이 표준어\n--- 고친 글 ---\n며칠\n"
              "(다시 쓰기는 온디바이스 모델이 있어야 합니다)");
    const MCPToolResult json = call(tool, {{"text", "a/몇일"}, {"rewrite", true}, {"format", "json"}});
    EXPECT_EQ(json.content,
              R"({"issues":[{"fixed":true,"kind":"spelling","line":1,"message":"'며칠'이 표준어","original":"몇일","suggestion":"며칠"}],"text":"a\/며칠"})");
    ASSERT_TRUE(json.structured);
    EXPECT_EQ(*json.structured->get("text")->stringValue(), "a/며칠");
    // Clamps: 5 acts as 20, 0 as 1.
    const std::string twentyOne(21, 'a');
    EXPECT_NE(call(tool, {{"text", twentyOne}, {"max_sentence", 5}}).content.find("21자입니다. 20자"), std::string::npos);
    EXPECT_NE(call(tool, {{"text", "비가 오고 춥다."}, {"max_clauses", 0}}).content.find("2개입니다"), std::string::npos);
    // Only string members of the glossary; a glossary of another kind is ignored.
    JSONValue::Object glossary{{"서버", "서비스"}, {"가", 3}};
    EXPECT_EQ(call(tool, {{"text", "서버 가"}, {"glossary", JSONValue(glossary)}, {"format", "json"}})
                  .structured->get("text")->stringValue()[0],
              "서비스 가");
    EXPECT_EQ(call(tool, {{"text", "서버"}, {"glossary", "서버"}}).content, "지적 0건 (자동 수정 0건)");

    EXPECT_EQ(test::callError(tool, {}).message(), "text 또는 path가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"text", "a"}, {"max_sentence", 80.5}}).message(), "max_sentence는 정수여야 합니다.");
    EXPECT_EQ(test::callError(tool, {{"text", "a"}, {"autofix", "true"}}).message(), "autofix는 true/false여야 합니다.");
    EXPECT_EQ(test::callError(tool, {{"text", "a"}, {"rewrite", "yes"}}).message(), "rewrite는 true/false여야 합니다.");
    EXPECT_EQ(test::callError(tool, {{"path", "/nonexistent/x.md"}}).message(), "파일이 없습니다: /nonexistent/x.md");
}

// A CRLF text gets the sentence findings of its LF form, and keeps its line ends.
TEST(KoreanStyleCheck, CRLFLinesReadAsTheirLFForm) {
    const std::string lf = "회의를 시작합니다.\n자료를 확인합니다.\n몇일 뒤에 할 수 있다\n";
    std::string crlf;
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const StyleReport a = KoreanStyle::check(lf, StyleOptions{});
    const StyleReport b = KoreanStyle::check(crlf, StyleOptions{});
    EXPECT_EQ(b.issues, a.issues);
    EXPECT_EQ(b.text, "회의를 시작합니다.\r\n자료를 확인합니다.\r\n며칠 뒤에 할 수 있다\r\n");
}

// A long text's reply keeps the corrected text to 1 MiB and the JSON to its first 5000 issues,
// and says where it cut.
TEST(KoreanStyleToolTest, RepliesAreBounded) {
    const KoreanStyleTool tool;
    std::string text;
    for (int i = 0; i < 6000; ++i) text += "몇일 " + std::string(200, 'a') + "\n";
    const MCPToolResult plain = call(tool, {{"text", text}});
    EXPECT_LT(plain.content.size(), (std::size_t{1} << 20) + 8192);
    EXPECT_NE(plain.content.find("응답이 길어 나머지"), std::string::npos);
    const MCPToolResult json = call(tool, {{"text", text}, {"format", "json"}});
    ASSERT_TRUE(json.structured);
    EXPECT_EQ(json.structured->get("issues")->arrayValue()->size(), 5000u);
    EXPECT_EQ(*json.structured->get("truncated"), JSONValue(true));
    // A short text's JSON says nothing of cuts.
    EXPECT_EQ(call(tool, {{"text", "몇일"}, {"format", "json"}}).structured->get("truncated"), nullptr);
}

class UpperRewriter final : public StyleRewriter {
public:
    std::string rewrite(const std::string& text, const std::vector<std::string>& issues) const override {
        seen = issues;
        return "[" + text + "]";
    }
    mutable std::vector<std::string> seen;
};

TEST(KoreanStyleToolTest, RewriterGetsSortedUnfixedMessages) {
    const auto rewriter = std::make_shared<UpperRewriter>();
    const KoreanStyleTool tool(rewriter);
    const MCPToolResult result = call(tool, {{"text", "몇일 그 그 데이터가 사용된다."}, {"autofix", false}, {"rewrite", true}});
    EXPECT_EQ(rewriter->seen, (std::vector<std::string>{"'며칠'이 표준어", "같은 낱말 반복", "수동 표현. 행위자를 주어로 능동태로 쓰세요."}));
    EXPECT_TRUE(result.content.ends_with("\n(온디바이스 모델로 다시 씀)"));
    EXPECT_EQ(result.content.find("--- 고친 글 ---"), std::string::npos);
    const MCPToolResult json = call(tool, {{"text", "몇일"}, {"autofix", false}, {"rewrite", true}, {"format", "json"}});
    EXPECT_EQ(*json.structured->get("text")->stringValue(), "[몇일]");
}

// Left out, each limit and switch is the one the description states.
TEST(KoreanStyleToolTest, AbsentArgumentsAreTheStatedDefaults) {
    const KoreanStyleTool tool;
    const JSONValue::Object base = {{"text",
                                     "몇일 뒤 데이터가 사용된다. 비가 오고 바람이 불고 눈이 오고 해가 떴다. "
                                     "짧은 문장이지만 스무 글자는 넘도록 길게 늘여 쓴 문장."}};
    test::expectAbsentIsStatedDefault(tool, base, "max_sentence", JSONValue(20));
    test::expectAbsentIsStatedDefault(tool, base, "max_clauses", JSONValue(1));
    test::expectAbsentIsStatedDefault(tool, base, "autofix", JSONValue(false));
    test::expectAbsentIsStatedDefault(tool, base, "prefer_active", JSONValue(false));
}

}  // namespace
}  // namespace yelto
