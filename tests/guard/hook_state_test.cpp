#include "guard/hook_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "privacy/secret_scanner.h"
#include "support/test_support.h"

using namespace yelto;
namespace fs = std::filesystem;

namespace {

HookInput shellStep(std::string command, std::string output, std::string session = "s") {
    HookInput input;
    input.sessionID = std::move(session);
    input.toolName = "Bash";
    input.command = std::move(command);
    input.toolText = std::move(output);
    return input;
}

const JSONValue::Array& stepsOf(const JSONValue::Object& state) {
    static const JSONValue::Array none;
    const auto found = state.find("steps");
    return found != state.end() && found->second.isArray() ? *found->second.arrayValue() : none;
}

}  // namespace

TEST(HookSessionState, SanitisesTheSessionIdentifierIntoAFileName) {
    const std::string hundred(100, 'x');
    std::string longKorean;
    for (int i = 0; i < 90; ++i) longKorean += "가";  // 270 bytes
    const struct {
        std::string id;
        std::string name;
    } cases[] = {
        {"a/b c", "hook-a_b_c.json"},
        {"", "hook-.json"},
        {"세션-1", "hook-세션-1.json"},
        {"../../etc", "hook-______etc.json"},
        {"e\u0301x", "hook-e\u0301x.json"},
        {hundred, "hook-" + std::string(80, 'x') + ".json"},
        // 80 characters would pass 200 bytes: 66 syllables fit.
        {longKorean, "hook-" + longKorean.substr(0, 66 * 3) + ".json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HookSessionStore::stateURL("/state", c.id), fs::path("/state") / c.name) << c.id;
}

TEST(HookSessionState, RecordsStepsAndSpotsARepeatedFailure) {
    test::TempDir dir;
    const HookSessionStore store(dir.path(), "s");
    const std::string message3 =
        "Yelto 헛돎 감지: 같은 명령이 최근 3번 실패했습니다. 같은 시도를 되풀이하지 말고 원인을 다시 보세요(Yelto "
        "verify_loop·log_digest로 로그 원인을 줄여 볼 수 있습니다).";
    struct Step {
        std::string command;
        std::string output;
        std::optional<std::string> message;
    };
    const struct {
        std::string name;
        std::vector<Step> steps;
    } cases[] = {
        {"three of one command",
         {{"make", "Error 1", {}}, {"ls", "ok", {}}, {"make", "build failed", {}}, {"make", "fatal: x", message3}}},
        {"three different commands", {{"a", "error", {}}, {"b", "error", {}}, {"c", "error", {}}}},
        {"oldest failure out of the last six",
         {{"make", "error", {}},
          {"make", "error", {}},
          {"x1", "ok", {}},
          {"x2", "ok", {}},
          {"x3", "ok", {}},
          {"x4", "ok", {}},
          {"make", "error", {}}}},
        {"words that count as failure",
         {{"t", "0 errors", {}}, {"t", "파일을 찾을 수 없음: 오류", {}}, {"t", "Exception raised", message3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.startTurn("p");
        for (const Step& step : c.steps) EXPECT_EQ(store.recordStep(shellStep(step.command, step.output)), step.message);
    }
    store.startTurn("p");
    for (int i = 0; i < 3; ++i) store.recordStep(shellStep("make", "error"));
    EXPECT_NE(store.recordStep(shellStep("make", "error"))->find("최근 4번"), std::string::npos);
}

TEST(HookSessionState, KeepsTwelveStepsWithBoundedTexts) {
    test::TempDir dir;
    const HookSessionStore store(dir.path(), "s");
    store.startTurn("the prompt");
    std::string longOutput(1000, 'o');
    longOutput += "가나다";
    for (int i = 1; i <= 13; ++i) store.recordStep(shellStep("cmd" + std::to_string(i) + std::string(400, 'c'), longOutput));
    const JSONValue::Object state = store.read();
    EXPECT_EQ(HookSessionStore::request(state), "the prompt");
    EXPECT_TRUE(HookSessionStore::samePrompt(state, "the prompt"));
    const JSONValue::Array& steps = stepsOf(state);
    ASSERT_EQ(steps.size(), 12u);
    const std::string first = *steps.front().get("c")->stringValue();
    EXPECT_EQ(first.substr(0, 5), "cmd2c");
    EXPECT_EQ(first.size(), 300u);
    const std::string output = *steps.back().get("o")->stringValue();
    EXPECT_EQ(output, std::string(297, 'o') + "가나다");
    EXPECT_EQ(*steps.back().get("ok")->boolValue(), true);

    struct stat st {};
    ASSERT_EQ(::stat(store.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
}

// A secret that the cut to 300 characters would split is masked whole first: no piece of it is
// kept.
TEST(HookSessionState, ASecretAtTheCutIsMaskedBeforeTheCut) {
    test::TempDir dir;
    const HookSessionStore store(dir.path(), "s");
    const std::string token = "ghp_1234567890abcdefghijklmnopqrstuvwxyzAB";
    const std::string body = "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gunVTLw7onLRnrq0";
    std::string key = "-----BEGIN RSA PRIVATE KEY-----\n";
    for (int i = 0; i < 20; ++i) key += body + "\n";
    key += "-----END RSA PRIVATE KEY-----\n";
    store.recordStep(shellStep(std::string(280, 'c') + " " + token, "cat id_rsa\n" + key));
    const JSONValue::Object state = store.read();
    const JSONValue::Array& steps = stepsOf(state);
    ASSERT_EQ(steps.size(), 1u);
    const std::string command = *steps.front().get("c")->stringValue();
    const std::string output = *steps.front().get("o")->stringValue();
    EXPECT_EQ(command.find("ghp_"), std::string::npos) << command;
    EXPECT_EQ(output.find(body.substr(0, 20)), std::string::npos) << output;
    EXPECT_EQ(output.find("END RSA PRIVATE KEY"), std::string::npos) << output;
}

TEST(HookSessionState, UndecodableStateReadsAsEmptyAndIsMovedAside) {
    for (const std::string content : {"[1,2]", "garbage{"}) {
        test::TempDir dir;
        const HookSessionStore store(dir.path() + "/hooks", "s");
        fs::create_directories(dir.path() + "/hooks");
        const std::string file = store.file().string();
        { std::FILE* f = std::fopen(file.c_str(), "w"); std::fputs(content.c_str(), f); std::fclose(f); }
        EXPECT_TRUE(store.read().empty()) << content;
        store.recordStep(shellStep("ls", "ok"));
        const JSONValue::Object state = store.read();
        EXPECT_EQ(state.size(), 1u) << content;
        EXPECT_EQ(stepsOf(state).size(), 1u);
        bool asideFound = false;
        for (const auto& entry : fs::directory_iterator(dir.path() + "/hooks"))
            if (entry.path().filename().string().starts_with("hook-s.json.bad-")) asideFound = test::readFile(entry.path()) == content;
        EXPECT_TRUE(asideFound) << content;
    }
}

TEST(HookSessionState, ProcessesAppendingAtOnceKeepEveryStep) {
    test::TempDir dir;
    const HookSessionStore store(dir.path(), "shared");
    store.startTurn("p");
    constexpr int kWriters = 4;
    constexpr int kSteps = 3;  // 12 in all: every one must stay
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int s = 0; s < kSteps; ++s)
                store.recordStep(shellStep("w" + std::to_string(w) + "-" + std::to_string(s), "ok", "shared"));
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
    }
    std::set<std::string> commands;
    const JSONValue::Object state = store.read();
    for (const JSONValue& step : stepsOf(state)) commands.insert(*step.get("c")->stringValue());
    EXPECT_EQ(commands.size(), static_cast<std::size_t>(kWriters * kSteps));
}

TEST(HookTimeout, GivesTheResultOrNothingAndLetsTheLoserRunOn) {
    EXPECT_EQ(withHookTimeout<int>(5, [] { return 7; }), 7);
    EXPECT_EQ(withHookTimeout<int>(-1, [] { return 7; }).value_or(7), 7);  // may win the race at 0 s

    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    const std::optional<int> late = withHookTimeout<int>(0.05, [finished, release] {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *finished = true;
        return 1;
    });
    EXPECT_FALSE(late);
    *release = true;
    while (!*finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // A negative limit is 0: an operation that waits is never waited for.
    auto hold = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(withHookTimeout<int>(-5, [hold] {
        while (!*hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }));
    *hold = true;
    EXPECT_FALSE(withHookTimeout<int>(1, []() -> int { throw std::runtime_error("x"); }));
}

// The request is kept for the relevance check with every secret masked, beside the digest that
// knows the same prompt again and the workspace the prompt was given in; never the prompt as given.
TEST(HookSessionState, KeepsTheRequestMaskedAndTheWorkspace) {
    const std::string password = "S3cretPassw0rd";
    const std::string token = "ghp_1234567890abcdefghijklmnopqrstuvwxyzAB";
    const struct {
        std::string why;
        std::string prompt;
        std::string request;  // what the state keeps of it
    } cases[] = {
        {"plain prompt", "fix the flaky login test", "fix the flaky login test"},
        {"credentials in a URL", "migrate postgres://admin:" + password + "@db.internal:5432/prod now", ""},
        {"a token", "push with " + token, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir dir;
        const HookSessionStore store(dir.path() + "/hooks", "s");
        for (const bool afterStep : {false, true}) {
            store.startTurn(c.prompt, "/home/u/proj");
            if (afterStep)
                store.recordStep(shellStep("git push https://x:" + token + "@github.com/o/r", "remote: " + token));
            const std::string file = test::readFile(store.file().string());
            EXPECT_EQ(file.find(password), std::string::npos) << file;
            EXPECT_EQ(file.find(token), std::string::npos) << file;
            const JSONValue::Object state = store.read();
            EXPECT_FALSE(state.contains("prompt")) << file;
            EXPECT_EQ(*state.at("prompt_sha256").stringValue(), HookSessionStore::promptDigest(c.prompt));
            const std::string request = HookSessionStore::request(state);
            if (!c.request.empty()) {
                EXPECT_EQ(request, c.request);
            }
            EXPECT_EQ(request, SecretScanner::mask(c.prompt));
            EXPECT_EQ(HookSessionStore::workspace(state), "/home/u/proj");
            EXPECT_TRUE(HookSessionStore::samePrompt(state, c.prompt));
            EXPECT_FALSE(HookSessionStore::samePrompt(state, c.prompt + "!"));
            struct stat st {};
            ASSERT_EQ(::stat(store.file().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            ASSERT_EQ(::stat((dir.path() + "/hooks").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
    // Prompts equal under NFC are the same prompt.
    EXPECT_EQ(HookSessionStore::promptDigest("caf\u00e9"), HookSessionStore::promptDigest("cafe\u0301"));
    // A later prompt given after the agent moved elsewhere keeps the session's folder.
    test::TempDir dir;
    const HookSessionStore store(dir.path(), "s");
    store.startTurn("first", "/home/u/proj");
    store.startTurn("second", "/home/u");
    EXPECT_EQ(HookSessionStore::workspace(store.read()), "/home/u/proj");
    EXPECT_EQ(HookSessionStore::request(store.read()), "second");
}

TEST(HookSessionState, OlderFilesAreReadAndRewrittenWithTheMaskedRequestOnly) {
    const std::string prompt = "deploy with sk-proj-Ab3dEf6hIj9lMn2pQr5tUv8x";
    const struct {
        std::string why;
        std::string content;
    } cases[] = {
        {"the prompt itself", R"({"prompt":")" + prompt + R"(","steps":[{"c":"ls","ok":true,"o":"a"}]})"},
        {"a masked request beside the digest",
         R"({"prompt_sha256":")" + HookSessionStore::promptDigest(prompt) +
             R"(","request":"deploy with [비밀값]","steps":[{"c":"ls","ok":true,"o":"a"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir dir;
        const HookSessionStore store(dir.path(), "s");
        fs::create_directories(dir.path());
        {
            std::FILE* f = std::fopen(store.file().c_str(), "w");
            std::fputs(c.content.c_str(), f);
            std::fclose(f);
        }
        JSONValue::Object state = store.read();
        EXPECT_TRUE(HookSessionStore::samePrompt(state, prompt));
        EXPECT_EQ(HookSessionStore::request(state), "deploy with [비밀값]");

        store.recordStep(shellStep("make", "ok"));
        const std::string file = test::readFile(store.file().string());
        EXPECT_EQ(file.find("sk-proj-"), std::string::npos) << file;
        state = store.read();
        EXPECT_FALSE(state.contains("prompt"));
        EXPECT_EQ(HookSessionStore::request(state), "deploy with [비밀값]");
        EXPECT_TRUE(HookSessionStore::samePrompt(state, prompt));
        EXPECT_EQ(stepsOf(state).size(), 2u);  // the steps of the older file stay
    }
}
