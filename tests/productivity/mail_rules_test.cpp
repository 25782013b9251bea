#include <gtest/gtest.h>

#include <random>

#include "productivity/inbox_triage_tool.h"
#include "productivity/mail_text.h"
#include "productivity/mail_triage.h"
#include "support/scoped_time_zone.h"
#include "text/regex.h"

namespace yelto {
namespace {

using Strings = std::vector<std::string>;

// Noon of a local day.
ISOTime::Instant localNoon(std::string_view day) {
    return *MailTriage::parseDate(std::string(day) + " 12:00");
}

std::string deadline(std::string_view text, std::string_view base, bool strongOnly = false) {
    const auto found = MailTriage::findDeadline(text, localNoon(base), strongOnly);
    return found ? MailTriage::dayString(*found) : "none";
}

TEST(MailDeadlines, Table) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    struct Case {
        std::string text, base, expected;
        bool strongOnly = false;
    };
    const std::vector<Case> cases = {
        {"보고서는 5월 3일까지 부탁드립니다", "2024-04-20", "2024-05-03"},
        {"5월 3일에 만나고 6월 1일까지 제출", "2024-04-20", "2024-06-01"},
        {"1/5 회의", "2024-12-20", "2025-01-05"},
        {"11/30", "2024-12-20", "none"},
        {"today or tomorrow", "2024-05-01", "2024-05-02"},
        {"오늘 봐요", "2024-05-01", "2024-05-01"},
        {"모레", "2024-05-01", "2024-05-03"},
        {"금요일", "2024-05-03", "2024-05-03"},
        {"다음 주 금요일", "2024-05-03", "2024-05-10"},
        {"다음 주 월요일", "2024-05-04", "2024-05-06"},
        {"next monday", "2024-05-04", "2024-05-06"},
        {"next Friday", "2024-05-01", "2024-05-10"},
        {"이번 주 안에", "2024-05-04", "2024-05-10"},
        {"15일까지", "2024-05-20", "2024-06-15"},
        {"15일까지", "2024-05-10", "2024-05-15"},
        {"15일까지", "2024-12-20", "2025-01-15"},
        {"3일 이내", "2024-05-01", "2024-05-04"},
        {"within 3 days", "2024-05-01", "2024-05-04"},
        {"by friday", "2024-05-01", "2024-05-03", true},
        {"금요일에 봬요", "2024-05-01", "none", true},
        {"２０２４-05-03 or ５월 ３일", "2024-05-01", "none"},
        {"2024-02-30 and 2024.6.7", "2024-05-01", "2024-06-07"},
        {"마감: 4/30", "2024-05-01", "2024-04-30"},
        {"4월 31일", "2024-04-01", "none"},
        {"no dates at all", "2024-05-01", "none"},
        {"TOMORROW", "2024-05-01", "2024-05-02"},
        {"END OF DAY", "2024-05-01", "2024-05-01"},
        {"Due MONDAY", "2024-05-01", "2024-05-06", true},
        {"이번주중", "2024-05-01", "2024-05-03"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deadline(c.text, c.base, c.strongOnly), c.expected) << c.text << " @ " << c.base;
        // One reading gives both answers.
        const MailTriage::Deadlines both = MailTriage::findDeadlines(c.text, localNoon(c.base));
        EXPECT_EQ(both.any, MailTriage::findDeadline(c.text, localNoon(c.base), false)) << c.text;
        EXPECT_EQ(both.strong, MailTriage::findDeadline(c.text, localNoon(c.base), true)) << c.text;
    }
}

TEST(MailDeadlines, PretestsPassWhereverAPatternMatches) {
    // With ASCII digits only, any match of a pattern is one that could give a date, so its
    // pretest must pass wherever the bare pattern matches.
    const std::vector<std::string> pieces = {
        "2024", "-", "5", "05", "월", "일", "/", "12", "31", " ", "  ", "\n", "오늘", "today", "TODAY", "eod", "End of",
        "the", "day", "내일", "tomorrow", "ToMorrow", "모레", "이번", "다음", "주", "차주", "금", "월", "요일", "next",
        "Monday", "FRIDAY", "sunday", "안", "중", "까지", "이내", "within", "WITHIN", "days", "by", ".", "년", "\u017Fun",
        "x", "20", "2024-05-", "2024년 5월", "5월 3", "3일", "within 3 ", "1/5"};
    std::mt19937 random(5);
    std::array<int, MailTriage::kDeadlinePatterns> matched{};
    for (int trial = 0; trial < 4000; ++trial) {
        std::string text;
        const std::size_t length = 1 + random() % 8;
        for (std::size_t k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
        const RegexSubject subject(text);
        const auto possible = MailTriage::deadlinePretests(text);
        for (std::size_t k = 0; k < MailTriage::kDeadlinePatterns; ++k) {
            if (!MailTriage::deadlinePatterns()[k].contains(subject).value_or(false)) continue;
            ++matched[k];
            EXPECT_TRUE(possible[k]) << k << ": " << text;
        }
    }
    for (std::size_t k = 0; k < MailTriage::kDeadlinePatterns; ++k) EXPECT_GT(matched[k], 0) << k;
    // Every weekday match ends at "요일" with at most six units before it, the window it is sought in.
    const Regex weekday(R"((이번\s?주|다음\s?주|차주)?\s?([월화수목금토일])요일)", RegexFlags::CaseInsensitive);
    for (const std::string text : {"다음 주 금요일", "이번주  월요일", "차주 일요일요일", "다음\u3000주\u2003화요일"}) {
        const RegexSubject subject(text);
        for (const RegexMatch& match : weekday.findAll(subject).matches) {
            EXPECT_LE(match.range.end - match.range.start, 8u) << text;
            EXPECT_EQ(subject.units().substr(match.range.end - 2, 2), u"요일") << text;
        }
    }
}

TEST(MailDeadlines, DaysCountCalendarDaysAcrossAChangeOfClock) {
    const test::ScopedTimeZone zone("America/New_York");
    // 2024-03-10 has 23 hours in New York.
    const auto saturday = *MailTriage::parseDate("2024-03-09 23:59");
    const auto monday = *MailTriage::parseDate("2024-03-11 00:01");
    EXPECT_EQ(MailTriage::daysBetween(saturday, monday), 2);
    EXPECT_EQ(MailTriage::daysBetween(monday, saturday), -2);
    EXPECT_EQ(MailTriage::daysBetween(*MailTriage::parseDate("2024-03-09 23:59"),
                                      *MailTriage::parseDate("2024-03-10 00:01")),
              1);
    EXPECT_EQ(MailTriage::daysBetween(saturday, *MailTriage::parseDate("2024-03-09 00:00")), 0);
    EXPECT_EQ(deadline("내일까지", "2024-03-09"), "2024-03-10");
    EXPECT_EQ(deadline("within 2 days", "2024-03-09"), "2024-03-11");
    EXPECT_EQ(deadline("11/3", "2024-11-02"), "2024-11-03");
    EXPECT_EQ(MailTriage::dayString(*MailTriage::parseDate("2025-01-06T03:00:00Z")), "2025-01-05");
    const test::ScopedTimeZone seoul("Asia/Seoul");
    EXPECT_EQ(MailTriage::dayString(*MailTriage::parseDate("2025-01-06T03:00:00Z")), "2025-01-06");
}

TEST(MailAnalysis, LinksPhrasesAndSenders) {
    EXPECT_EQ(MailTriage::urls("see (https://a.com/x) \"http://b.kr\" HTTP://c.com https://a.com/x"),
              (Strings{"https://a.com/x", "http://b.kr", "https://a.com/x"}));
    EXPECT_EQ(MailTriage::phishHits("비밀번호 … 비밀번호 … PASSWORD"), 2);
    EXPECT_EQ(MailTriage::phishHits("gift card 상품권 당첨"), 3);
    EXPECT_EQ(MailTriage::senderDomain("Kim <Kim@Example.COM>"), "example.com");
    EXPECT_EQ(MailTriage::senderDomain("a@ > "), std::nullopt);
    EXPECT_EQ(MailTriage::senderDomain("none"), std::nullopt);
    EXPECT_EQ(MailTriage::senderMismatch("PayPal Support <help@paypa1-secure.com>"),
              "발신 이름(paypal)과 주소(paypa1-secure.com)가 다름");
    EXPECT_EQ(MailTriage::senderMismatch("PayPal <service@paypal.com>"), std::nullopt);
    EXPECT_EQ(MailTriage::senderMismatch("paypal@evil.com"), std::nullopt);
    EXPECT_EQ(MailTriage::senderMismatch("네이버 고객센터 <a@navr.help>"), "발신 이름(네이버)과 주소(navr.help)가 다름");
}

TEST(MailAnalysis, OwnTextSentencesQuestionsRequests) {
    EXPECT_EQ(MailTriage::ownText("keep\n  > quoted\nalso\n-- \nsignature"), "keep\nalso");
    EXPECT_EQ(MailTriage::ownText("a\n2024년 5월 3일 (금) 김민수 작성:\nold"), "a");
    EXPECT_EQ(MailTriage::ownText("a\nOn Mon, Bob wrote:\nold"), "a");
    EXPECT_EQ(MailTriage::sentences("Wait... what\n> skip\nOn x wrote:\n좋아요？ 네"),
              (Strings{"Wait.", ".", ".", "what", "좋아요？", "네"}));
    // A link's dots and query mark, and a number's point, end no sentence: a newsletter's links
    // are no questions.
    EXPECT_EQ(MailTriage::sentences("Read it at http://x.com/r.php?id=1. Rate 3.75% now! See www.a.kr/b?c.\n"
                                    "Go to https://x.com/?q=1?"),
              (Strings{"Read it at http://x.com/r.php?id=1.", "Rate 3.75% now!", "See www.a.kr/b?c.",
                       "Go to https://x.com/?q=1?"}));
    EXPECT_TRUE(
        MailTriage::extractQuestions("Unsubscribe: <http://list.example.com/options.cgi?u=a>").empty());
    const std::string longQuestion(200, 'q');
    EXPECT_EQ(MailTriage::extractQuestions("회의 가능할까\n" + longQuestion + "?\n1?\n2?\n3?\n4?\n5?"),
              (Strings{"회의 가능할까", std::string(160, 'q'), "1?", "2?", "3?"}));
    EXPECT_EQ(MailTriage::extractQuestions("I was wondering about it. Fine."), (Strings{"I was wondering about it."}));
    EXPECT_EQ(MailTriage::extractRequests("감사합니다, 검토 부탁드립니다. 자료 보내 주셔서 감사합니다. 검토 부탁드립니다. "
                                          "참고 바랍니다. Please send it."),
              (Strings{"검토 부탁드립니다.", "Please send it."}));
}

TEST(MailAnalysis, OneReadingOfTheTextAgreesWithEachPart) {
    const std::vector<std::string> bodies = {
        "",
        "안녕하세요.\n검토 부탁드립니다. 회의 가능할까요?\n> 이전 질문?\n-- \n서명",
        "1?\n2?\n3?\n4?\n5?\n6? 보내 주세요. 해 주세요. 부탁합니다. 검토 바랍니다. Please do. Could you?",
        "Hi Bob,\nI was wondering if you could send the file. Thanks!\nOn Mon, Bob wrote:\nold?",
        std::string(300, 'a') + "?",
    };
    for (const std::string& body : bodies) {
        InboxMessage m;
        m.subject = "제목";
        m.body = body;
        const MailTriage::MessageText read = MailTriage::readMessageText(m);
        EXPECT_EQ(read.questions, MailTriage::extractQuestions(body)) << body;
        EXPECT_EQ(read.requests, MailTriage::extractRequests(body)) << body;
        EXPECT_EQ(read.summary, MailTriage::summarize(m)) << body;
    }
}

TEST(MailAnalysis, SummaryLanguageAndAmounts) {
    InboxMessage m;
    m.subject = "제목";
    m.body = "안녕하세요.\n민수님,\n짧은말.\n";
    EXPECT_EQ(MailTriage::summarize(m), "제목");
    m.body = "안녕하세요. " + std::string(91, 'a') + ".";
    EXPECT_EQ(MailTriage::summarize(m), std::string(88, 'a') + "…");
    EXPECT_FALSE(MailTriage::isEnglish(std::string(20, 'a')));
    EXPECT_TRUE(MailTriage::isEnglish(std::string(21, 'a')));
    EXPECT_FALSE(MailTriage::isEnglish(std::string(21, 'a') + "가나다라마바사"));
    EXPECT_TRUE(MailTriage::isEnglish(std::string(22, 'a') + "가나다라마바사"));
}

TEST(MailAnalysis, AmountScannerAgreesWithThePattern) {
    const Regex amount(R"([0-9][0-9,]*\s?원|\$\s?[0-9][0-9,.]*|[0-9][0-9,.]*\s?(usd|krw|달러|만원))",
                       RegexFlags::CaseInsensitive);
    const Strings pieces = {"1", "0", ",", ".", " ", "\t", "원", "만원", "만", "달러", "$", "usd", "USD", "Krw", "u", "s",
                            "d", "ſ", "a", "가", "\u00A0"};
    std::mt19937 random(11);
    for (int round = 0; round < 30000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 10);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        ASSERT_EQ(MailTriage::hasAmount(text), amount.contains(text).value()) << text;
    }
    EXPECT_FALSE(MailTriage::hasAmount(std::string(20000, '1') + "x원"));
}

InboxMessage mail(std::string from, std::string subject, std::string body, std::string to = "") {
    InboxMessage m;
    m.id = "1";
    m.from = std::move(from);
    m.to = std::move(to);
    m.subject = std::move(subject);
    m.body = std::move(body);
    m.channel = "mail";
    return m;
}

TEST(MailRules, CategoriesAndPriorities) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    const ISOTime::Instant now = localNoon("2025-01-10");
    struct Case {
        std::string name;
        InboxMessage message;
        std::string category;
        std::int64_t priority;
        bool needsReply;
        Strings reasons;
        Strings vip = {};
        Strings me = {};
    };
    InboxMessage dated = mail("a@x.kr", "보고", "내일 확인 부탁드립니다.");
    dated.date = localNoon("2025-01-08");
    const std::vector<Case> cases = {
        {"two phrases", mail("a@x.kr", "", "비밀번호와 카드 정보를 확인하세요. gift card"), "fyi", 20, false, {}},
        {"phishing", mail("a@x.kr", "", "비밀번호와 카드 정보 gift card 즉시"), "phishing", 70, false, {"피싱 신호 3개"}},
        {"brand mismatch", mail("PayPal <a@evil.com>", "", "hello there"), "fyi", 20, false, {}},
        {"brand mismatch and a signal", mail("PayPal <a@evil.com>", "", "지금 바로"), "phishing", 70, false,
         {"피싱 신호 3개"}},
        {"newsletter asking", mail("news@x.com", "Weekly", "How are you?"), "newsletter", 10, false, {"수신 거부 문구"}},
        {"vip newsletter", mail("boss@x.com", "", "unsubscribe"), "newsletter", 20, false, {"수신 거부 문구", "중요 발신자"},
         {"BOSS"}},
        {"automated sender", mail("noreply@x.com", "", "Can you check?"), "notification", 15, false, {"자동 발신 주소"}},
        {"automated wording with a request", mail("a@x.kr", "배송 완료", "확인 부탁드립니다."), "action", 60, true,
         {"요청 1건"}},
        {"invoice", mail("a@x.kr", "청구서", "이번 달 30,000원입니다."), "payment", 50, false, {"금액이 적힌 결제·청구"}},
        {"urgent invoice", mail("a@x.kr", "invoice", "urgent $30"), "urgent", 85, false, {"긴급 표현"}},
        {"sharing", mail("a@x.kr", "[공유] 자료", "첨부합니다."), "fyi", 20, false, {"공유·안내"}},
        {"strong deadline passed", mail("a@x.kr", "", "1월 9일까지 보내 주세요."), "urgent", 95, true,
         {"마감 임박", "마감 지남"}},
        {"dated message", dated, "action", 70, true, {"요청 1건", "마감 지남"}},
        {"everything", mail("vip@x.com", "", "긴급: 오늘 가능할까요?", "me@x.com"), "urgent", 100, true, {"긴급 표현", "중요 발신자"},
         {"vip"}, {"", "me@x.com"}},
        {"meeting", mail("a@x.kr", "", "Zoom link inside"), "meeting", 55, true, {"일정·회의"}},
        {"question", mail("a@x.kr", "", "잘 지내시나요?"), "reply", 50, true, {"질문 1개"}},
        {"nothing", mail("a@x.kr", "", "그냥 소식"), "fyi", 20, false, {}},
        {"empty entries", mail("a@x.kr", "", "그냥 소식"), "fyi", 20, false, {}, {""}, {""}},
        {"payment words and amount", mail("a@x.kr", "", "결제 금액 5만원"), "payment", 50, false, {"결제·청구"}},
    };
    for (const Case& c : cases) {
        const TriageResult r = MailTriage::triage(c.message, c.me, c.vip, now);
        EXPECT_EQ(r.category, c.category) << c.name;
        EXPECT_EQ(r.priority, c.priority) << c.name;
        EXPECT_EQ(r.needsReply, c.needsReply) << c.name;
        EXPECT_EQ(r.reasons, c.reasons) << c.name;
        EXPECT_EQ(r.warnings.empty(), r.category != "phishing") << c.name;
        EXPECT_FALSE(r.draft) << c.name;
    }
    const TriageResult phishing = MailTriage::triage(cases[1].message, {}, {}, now);
    EXPECT_EQ(phishing.warnings, (Strings{"계정·돈을 요구하는 말", "시간 압박"}));
    const TriageResult links = MailTriage::triage(
        mail("보안팀 <a@bank.kr>", "", "비밀번호 재인증: http://1.2.3.4/login 계정이 정지됩니다 http://verify-me.com/a"), {},
        {}, now);
    EXPECT_EQ(links.warnings, (Strings{"계정·돈을 요구하는 말", "링크 클릭 유도", "링크 주소가 발신 도메인과 다름", "정지·압류 위협",
                                       "링크에서 비밀번호 입력 요구", "확인·인증을 내세운 주소", "수상한 주소"}));
    const TriageResult ceo = MailTriage::triage(
        mail("김 대표 <ceo.kim@gmail.com>", "", "비밀로 해 주세요. 상품권 구매 부탁해요. invoice.exe 첨부"), {}, {}, now);
    EXPECT_EQ(ceo.warnings, (Strings{"계정·돈을 요구하는 말", "비밀 유지 요구", "임원 이름에 개인 메일 주소", "실행 파일 첨부"}));
    EXPECT_EQ(MailTriage::triage(mail("", "Hello", std::string(30, 'a')), {}, {}, now).language, "en");
}

// The literal runs of a pattern, in order: the pieces its matches are made of.
std::vector<std::string> literalPieces(std::string_view pattern) {
    std::vector<std::string> pieces;
    std::string piece;
    auto end = [&] {
        if (!piece.empty()) pieces.push_back(piece);
        piece.clear();
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            const char e = pattern[++i];
            if (e == 's') piece += ' ';
            else if (e == 'd') piece += '7';
            else if (e != 'b') piece += e;
        } else if (c == '[') {
            const std::size_t close = pattern.find(']', i + 2);
            const std::string_view set = pattern.substr(i + 1, close - i - 1);
            if (set[0] == '^') {
                piece += 'x';
            } else {
                std::size_t next = 0;
                Unicode::decodeNext(set, next);
                piece.append(set.substr(0, next));
            }
            i = close;
        } else if (c == '{') {
            i = pattern.find('}', i);
        } else if (std::string_view("|()?*+^$.").find(c) != std::string_view::npos) {
            end();
        } else {
            piece += c;
        }
    }
    end();
    return pieces;
}

TEST(MailRules, LiteralPretestsNeverHideAMatch) {
    // Every rule is made on first use.
    InboxMessage m;
    m.from = "a@b.c";
    m.body = "https://x.example 확인 부탁드립니다. 회의 가능할까요?";
    (void)MailTriage::triage(m, {}, {}, {1736000000, 0});
    const std::vector<const MailText::Rule*> rules = MailText::Rule::all();
    ASSERT_FALSE(rules.empty());
    std::mt19937 random(11);
    const std::vector<std::string> glue = {"", " ", "", "\n", "x", "24", ".", "  "};
    for (const MailText::Rule* rule : rules) {
        const std::vector<std::string> pieces = literalPieces(rule->source());
        ASSERT_FALSE(pieces.empty()) << rule->source();
        const Regex bare(rule->source(), RegexFlags::CaseInsensitive);
        int matched = 0;
        for (int trial = 0; trial < 1500; ++trial) {
            // Runs of neighbouring pieces rebuild the pattern's alternatives; some pieces dropped.
            std::string text;
            const std::size_t start = random() % pieces.size();
            const std::size_t length = 1 + random() % 6;
            for (std::size_t k = start; k < std::min(pieces.size(), start + length); ++k) {
                if (k != start && random() % 3 == 0) continue;
                text += glue[random() % glue.size()];
                text += pieces[k];
            }
            if (random() % 4 == 0) text = Unicode::toUpper(text);
            if (random() % 5 == 0) {
                std::string folded;
                for (char c : text) {
                    if (c == 's' || c == 'S') folded += "\u017F";
                    else if (c == 'k' || c == 'K') folded += "\u212A";
                    else folded += c;
                }
                text = folded;
            }
            if (!bare.contains(RegexSubject(text)).value_or(false)) continue;
            ++matched;
            EXPECT_TRUE(rule->mayMatch(Unicode::foldCase(text))) << rule->source() << "\n  " << text;
        }
        EXPECT_GT(matched, 0) << rule->source();
    }
}

TEST(MailRules, HostileInputsEndQuickly) {
    const ISOTime::Instant now{1736000000, 0};
    std::string words;
    while (words.size() < 56 * 1024) words += "가는 ";
    const std::vector<std::string> bodies = {std::string(20000, '1'), std::string(20000, '['), words,
                                             "http://" + std::string(20000, 'v') + "verify", std::string(20000, '$')};
    for (const std::string& body : bodies) {
        const TriageResult r = MailTriage::triage(mail("a@x", "s", body), {}, {}, now);
        EXPECT_FALSE(r.category.empty());
    }
}

TEST(MailReplies, Drafts) {
    TriageResult r;
    r.category = "fyi";
    r.language = "en";
    InboxMessage m = mail("<a@x.com>", "", "");
    EXPECT_EQ(MailTriage::draftReply(m, r, std::nullopt, "formal"),
              "Hi there,\n\nThanks for your message.\n\nBest regards,");
    r.category = "meeting";
    r.questions = {"When?"};
    r.requests = {"When?", "Send it."};
    r.deadline = "2024-05-03";
    m.from = "Bob <b@x.com>";
    m.subject = "Plan";
    EXPECT_EQ(MailTriage::draftReply(m, r, std::string("Sounds good"), "casual"),
              "Hi Bob,\n\nThanks for your message about \"Plan\".\nSounds good.\n- When? → [answer]\n"
              "- Send it. → [I will … / done]\nI will get back to you by 2024-05-03.\n\nBest regards,");
    EXPECT_EQ(MailTriage::draftReply(m, r, std::string(""), "casual"),
              "Hi Bob,\n\nThanks for your message about \"Plan\".\n- When? → [answer]\n- Send it. → [I will … / done]\n"
              "I am available at [time]. Does that work for you?\nI will get back to you by 2024-05-03.\n\nBest regards,");
    r.language = "ko";
    r.category = "payment";
    r.questions = {};
    r.requests = {"입금 부탁드립니다."};
    m.from = "민수 <m@x.kr>";
    m.subject = "";
    EXPECT_EQ(MailTriage::draftReply(m, r, std::nullopt, "formal"),
              "민수님, 안녕하세요.\n\n보내 주신 메일 잘 받았습니다.\n- 입금 부탁드립니다. → [처리 계획]\n"
              "금액과 계좌 정보를 확인한 뒤 처리하겠습니다.\n5월 3일까지 회신드리겠습니다.\n\n감사합니다.");
    m.channel = "chat";
    EXPECT_EQ(MailTriage::draftReply(m, r, std::string("내일 보낼게요"), "formal"),
              "민수님, 확인했어요.\n내일 보낼게요\n- 입금 부탁드립니다. → [처리 계획]");
    m.from = "";
    r.category = "meeting";
    r.deadline.reset();
    EXPECT_EQ(MailTriage::draftReply(m, r, std::nullopt, "x"), "네, 확인했어요.\n- 입금 부탁드립니다. → [처리 계획]\n[가능한 시간] 어때요?");
    r.category = "phishing";
    EXPECT_EQ(MailTriage::draftReply(m, r, std::string("ok"), "formal"), "");
    EXPECT_EQ(MailTriage::shortDay("2024-05-03"), "5월 3일");
    EXPECT_EQ(MailTriage::shortDay("2024-12"), "2024-12");
    EXPECT_EQ(MailTriage::shortDay("2024-x-03"), "2024-x-03");
}

class ScriptedWriter final : public ReplyWriter {
public:
    mutable std::vector<std::string> drafts;
    std::string reply(const InboxMessage& message, const TriageResult& triage, const std::optional<std::string>&,
                      std::string_view, std::string_view draft) const override {
        EXPECT_FALSE(triage.draft);
        drafts.emplace_back(draft);
        if (message.id == "fails") throw std::runtime_error("down");
        if (message.id == "blank") return " \n ";
        return "better " + message.id;
    }
};

TEST(MailPipeline, RunSortsStablyAndAsksTheWriter) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    std::vector<InboxMessage> messages = {mail("a@x", "", "그냥 소식"), mail("b@x", "", "검토 부탁드립니다."),
                                          mail("c@x", "", "확인 부탁드립니다."), mail("d@x", "", "회신 부탁드립니다.")};
    messages[0].id = "plain";
    messages[1].id = "fails";
    messages[2].id = "blank";
    messages[3].id = "ok";
    const ScriptedWriter writer;
    const auto results = MailTriage::run(messages, {}, {}, localNoon("2025-01-10"), true, std::nullopt, "formal", &writer);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].id, "fails");
    EXPECT_EQ(results[1].id, "blank");
    EXPECT_EQ(results[2].id, "ok");
    EXPECT_EQ(results[3].id, "plain");
    EXPECT_EQ(writer.drafts.size(), 3u);
    EXPECT_EQ(*results[0].draft, writer.drafts[0]);
    EXPECT_EQ(*results[1].draft, writer.drafts[1]);
    EXPECT_EQ(*results[2].draft, "better ok");
    EXPECT_FALSE(results[3].draft);
    const auto withIntent = MailTriage::run(messages, {}, {}, localNoon("2025-01-10"), true, std::string(), "formal", nullptr);
    EXPECT_TRUE(withIntent[3].draft);
}

}  // namespace
}  // namespace yelto
