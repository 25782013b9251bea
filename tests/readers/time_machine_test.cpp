#include "readers/time_machine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/error.h"
#include "readers/timemachine_tools.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

// Sets TZ for the scope and restores what was there.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
    }
    ~ZoneScope() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(TimeMachineNames, FollowTheSystemZone) {
    // 2025-03-04 00:05:07 UTC.
    const std::time_t t = 1741046707;
    struct Case {
        const char* zone;
        const char* day;
        const char* label;
        const char* image;
    } cases[] = {
        {"UTC0", "2025-03-04", "2025-03-04 00:05", "2025-03-04/000507.png"},
        {"PST8", "2025-03-03", "2025-03-03 16:05", "2025-03-03/160507.png"},
        {"KST-9", "2025-03-04", "2025-03-04 09:05", "2025-03-04/090507.png"},
    };
    for (const auto& c : cases) {
        ZoneScope zone(c.zone);
        EXPECT_EQ(TimeMachine::day(t), c.day) << c.zone;
        EXPECT_EQ(TimeMachine::label(t), c.label) << c.zone;
        EXPECT_EQ(TimeMachine::imageURL(t, "/d"), fs::path("/d/timemachine") / c.image) << c.zone;
    }
    EXPECT_EQ(TimeMachine::index("2025-03-04", nullptr, "/d").file(), fs::path("/d/timemachine/2025-03-04.json"));
}

TEST(TimeMachineSkip, ExcludedAppsAndShortText) {
    struct Case {
        std::optional<std::string> app;
        const char* text;
        bool skip;
    } cases[] = {
        {"Bitwarden", "plenty of text here", true},
        {"bitwarden", "abc", false},
        {"bitwarden", "ab", true},
        {"1Password", "", true},
        {"키체인 접근", "본문 내용", true},
        {"KeePassXC", "Database: work.kdbx", true},
        {"org.keepassxc.KeePassXC", "Database", true},
        {"Seahorse", "Passwords and Keys", true},
        {"org.gnome.seahorse.Application", "login", true},
        {"keepassxc", "Database", false},
        {std::nullopt, " ab \n", true},
        {std::nullopt, "abc", false},
        {std::nullopt, "가나다", false},
        {std::nullopt, " 가나 \n\t", true},
        {"Mail", "e\u0301e\u0301", true},  // two characters, four code points
        {"Mail", "\u00a0\u3000xy\u2028", true},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeMachine::shouldSkip(c.app, c.text), c.skip) << c.app.value_or("-") << "|" << c.text;
}

TEST(TimeMachineDays, JsonFilesNewestFirst) {
    test::TempDir data;
    EXPECT_TRUE(TimeMachine::days(data.path(), 7).empty());
    data.write("timemachine/2025-01-02.json", "{}");
    data.write("timemachine/2025-01-03.json", "{}");
    data.write("timemachine/2025-01-03/120000.png", "x");
    data.write("timemachine/notes.txt", "x");
    data.write("timemachine/2025-01-03.json.lock", "");
    using V = std::vector<std::string>;
    EXPECT_EQ(TimeMachine::days(data.path(), 7), (V{"2025-01-03", "2025-01-02"}));
    EXPECT_EQ(TimeMachine::days(data.path(), 1), (V{"2025-01-03"}));
    EXPECT_EQ(TimeMachine::days(data.path(), 0), V{});
    EXPECT_EQ(TimeMachine::days(data.path(), -3), V{});
    data.write("timemachine/x.json", "{}");
    EXPECT_EQ(TimeMachine::days(data.path(), 7), (V{"x", "2025-01-03", "2025-01-02"}));
}

Moment screen(double time, std::string label, std::optional<std::string> app, std::optional<std::string> window,
              std::string text, std::optional<std::string> image = std::nullopt) {
    return Moment{"screen", time, std::move(label), std::move(app), std::move(window), std::move(text), std::nullopt,
                  std::move(image)};
}

struct History {
    test::TempDir data;
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();

    void add(const std::string& day, std::vector<Moment> moments) const {
        TimeMachine::index(day, backend, data.path()).add(moments);
    }
};

TEST(TimeMachineAsk, MergesDaysByScoreStably) {
    History h;
    // Three days of five moments; the rerank score is the number in the moment's text.
    const char* days[] = {"2025-03-01", "2025-03-02", "2025-03-03"};
    int n = 0;
    for (const char* day : days) {
        std::vector<Moment> moments;
        for (int i = 0; i < 5; ++i, ++n) {
            const int score = (n * 7) % 15;  // all different: 0..14
            moments.push_back(screen(n, std::string(day) + " " + std::to_string(i), "App", "W", "s" + std::to_string(score)));
        }
        h.add(day, moments);
    }
    h.backend->onRerank([](std::string_view, const std::vector<std::string>& documents) {
        std::vector<double> scores;
        for (const auto& d : documents) scores.push_back(std::stod(d.substr(d.rfind('s') + 1)));
        return scores;
    });
    h.backend->reply({"답"});
    const auto answer = TimeMachine::ask("견적서", 7, 5, h.backend, h.data.path());
    ASSERT_EQ(answer.hits.size(), 5u);
    std::vector<std::string> texts;
    for (const auto& hit : answer.hits) texts.push_back(hit.moment.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"s14", "s13", "s12", "s11", "s10"}));
    EXPECT_EQ(answer.answer, "답");
    // Newest day first, one search a day.
    const auto reranks = h.backend->rerankLog();
    ASSERT_EQ(reranks.size(), 3u);
    EXPECT_NE(reranks[0].documents[0].find("s"), std::string::npos);

    // Equal scores keep the order of collection: the newer day wins.
    h.backend->onRerank([](std::string_view, const std::vector<std::string>& documents) {
        return std::vector<double>(documents.size(), 1.0);
    });
    const auto tied = TimeMachine::ask("견적서", 2, 1, h.backend, h.data.path());
    ASSERT_EQ(tied.hits.size(), 1u);
    EXPECT_EQ(tied.hits[0].moment.label.substr(0, 10), "2025-03-03");

    // days below 1 search one day; k below 1 is the search's error.
    const std::size_t before = h.backend->rerankLog().size();
    TimeMachine::ask("견적서", -3, 5, h.backend, h.data.path());
    EXPECT_EQ(h.backend->rerankLog().size() - before, 1u);
    EXPECT_EQ(test::errorOf([&] { TimeMachine::ask("견적서", 7, 0, h.backend, h.data.path()); }).message(), "검색어가 필요합니다.");
    EXPECT_EQ(test::errorOf([&] { TimeMachine::ask("  ", 7, 5, h.backend, h.data.path()); }).message(), "검색어가 필요합니다.");
}

TEST(TimeMachineAsk, KeepsAMomentTheRecorderAddsDuringTheSearch) {
    History h;
    h.add("2025-03-04", {screen(1, "2025-03-04 14:05", "Mail", "견적서", "금액 330,000원")});
    // While the search embeds, the recorder adds a moment to the same day.
    h.backend->onEmbed([&](const std::vector<std::string>& texts) {
        if (texts.size() == 1 && texts[0].rfind("query: ", 0) != 0)
            TimeMachine::index("2025-03-04", nullptr, h.data.path()).add({screen(2, "2025-03-04 14:06", "Mail", "새 창", "새 장면")});
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0});
    });
    TimeMachine::ask("견적서", 1, 5, h.backend, h.data.path());
    EXPECT_EQ(TimeMachine::index("2025-03-04", nullptr, h.data.path()).moments().size(), 2u);
    struct stat st {};
    ASSERT_EQ(::stat((h.data.path() + "/timemachine/2025-03-04.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((h.data.path() + "/timemachine").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TimeMachineSearchTool, RepliesAndErrors) {
    History h;
    const TimeMachineSearchTool tool(h.backend, h.data.path());
    EXPECT_EQ(test::callError(tool, {}).message(), "query가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"query", "x"}, {"k", "5"}}).message(), "k는 정수여야 합니다.");

    const auto none = tool.call({{"query", "노란 배너 견적서 금액"}});
    EXPECT_EQ(none.content, "타임머신 기록이 없습니다. `yelto timemachine record`로 기록을 시작하세요.\n\n근거:\n");
    EXPECT_FALSE(none.isError);
    const auto noneJSON = tool.call({{"query", "x"}, {"format", "json"}});
    EXPECT_EQ(*noneJSON.structured->get("hits"), JSONValue::array());
    EXPECT_EQ(noneJSON.content, "{\n  \"answer\": \"타임머신 기록이 없습니다. `yelto timemachine record`로 기록을 시작하세요.\",\n  \"hits\": []\n}");
    EXPECT_TRUE(h.backend->generateLog().empty());

    h.add("2025-03-04", {screen(1, "2025-03-04 14:05", "Mail", "견적서", "금액 330,000원"),
                         screen(2, "2025-03-04 14:06", std::nullopt, std::nullopt, "빈 창")});
    h.backend->onRerank([](std::string_view, const std::vector<std::string>& documents) {
        std::vector<double> scores;
        for (const auto& d : documents) scores.push_back(d.find("Mail") != std::string::npos ? 2.0 : 1.0);
        return scores;
    });
    h.backend->reply({"  330,000원입니다 [2025-03-04 14:05]\n"});
    const auto found = tool.call({{"query", "견적서 금액"}});
    EXPECT_EQ(found.content, "330,000원입니다 [2025-03-04 14:05]\n\n근거:\n- [2025-03-04 14:05] Mail 견적서\n- [2025-03-04 14:06]  ");
    ASSERT_TRUE(found.structured);
    EXPECT_EQ(found.structured->get("hits")->arrayValue()->size(), 2u);
    EXPECT_EQ(test::callError(tool, {{"query", ""}}).message(), "검색어가 필요합니다.");
}

TEST(TimeMachineDigestTool, DaysNewestFirstWithCounts) {
    History h;
    const TimeMachineDigestTool tool(h.backend, h.data.path());
    EXPECT_EQ(tool.call({}).content, "기록이 없습니다.");
    const std::string image = h.data.write("shot.png", "png");
    h.add("2025-03-03", {screen(1, "a", "A", "W", "하나"), screen(2, "b", "A", "W", "둘")});
    h.add("2025-03-04", {screen(3, "c", "A", "W", "셋", image), screen(4, "d", "A", "W", "넷", h.data.file("gone.png"))});
    h.backend->replyToSee("노란 배너");
    EXPECT_EQ(tool.call({{"days", 0}}).content, "기록이 없습니다.");
    EXPECT_EQ(tool.call({{"days", -2}}).content, "기록이 없습니다.");
    const auto one = tool.call({});
    EXPECT_EQ(one.content, "2025-03-04: 설명 1개, 임베딩 2개");
    EXPECT_FALSE(one.structured);
    EXPECT_EQ(tool.call({{"days", 2}}).content, "2025-03-04: 설명 0개, 임베딩 0개\n2025-03-03: 설명 0개, 임베딩 2개");
    ASSERT_EQ(h.backend->seeLog().size(), 1u);
    EXPECT_EQ(h.backend->seeLog()[0].prompt, MomentIndex::captionPrompt);
    EXPECT_EQ(h.backend->seeLog()[0].maxTokens, 200);
    EXPECT_EQ(test::callError(tool, {{"caption_limit", "many"}}).message(), "caption_limit은 정수여야 합니다.");
}

}  // namespace
}  // namespace yelto
