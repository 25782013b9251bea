#include "model/mymodel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/error.h"
#include "core/output.h"
#include "gpu/http_gpu_backend.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using Example = MyModel::Example;

// A scripted backend that also trains, logging what it was asked.
class TrainingBackend final : public test::ScriptedGPUBackend, public GPUTrainer {
public:
    struct TrainCall {
        std::string name;
        fs::path dataDirectory;
        std::string base;
        std::int64_t iterations = 0;
    };

    JSONValue train(std::string_view name, const fs::path& dataDirectory, std::string_view base,
                    std::int64_t iterations) const override {
        std::lock_guard guard(lock_);
        trains_.push_back({std::string(name), dataDirectory, std::string(base), iterations});
        return JSONValue::object({{"status", "started"}, {"iters", iterations}});
    }
    JSONValue trainStatus(std::string_view name) const override {
        return JSONValue::object(
            {{"name", name}, {"state", "done"}, {"loss", JSONValue::array({1.5, 0.25})}});
    }
    std::vector<TrainCall> trains() const {
        std::lock_guard guard(lock_);
        return trains_;
    }

private:
    mutable std::mutex lock_;
    mutable std::vector<TrainCall> trains_;
};

JSONValue examplesArgument(const std::vector<Example>& examples) {
    JSONValue::Array items;
    for (const auto& e : examples)
        items.push_back(JSONValue::object({{"input", e.input}, {"output", e.output}}));
    return JSONValue(std::move(items));
}

std::vector<Example> numbered(std::size_t count, std::string_view prefix = "in") {
    std::vector<Example> out;
    for (std::size_t i = 1; i <= count; ++i)
        out.push_back({std::string(prefix) + std::to_string(i), "out" + std::to_string(i)});
    return out;
}

std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<fs::path> asideCopies(const fs::path& directory) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().starts_with("examples.jsonl.bad-")) out.push_back(entry.path());
    return out;
}

struct Fixture {
    test::TempDir dir;
    std::shared_ptr<TrainingBackend> backend = std::make_shared<TrainingBackend>();
    MyModelTool tool{backend, dir.path()};
    MyModel model{"m", dir.path()};

    MCPToolResult call(JSONValue::Object arguments) const { return tool.call(arguments); }
    MCPToolResult add(const std::vector<Example>& examples) const {
        return call({{"action", "add"}, {"name", "m"}, {"examples", examplesArgument(examples)}});
    }
};

YeltoError errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const YeltoError& error) {
        return error;
    }
    return YeltoError::failed("(no error)");
}

TEST(MyModel, NameRule) {
    test::TempDir dir;
    for (const char* good : {"a", "Model-1_x", "ABC", "0"})
        EXPECT_NO_THROW(MyModel(good, dir.path())) << good;
    for (const char* bad : {"", "a b", "a/b", "a.b", "..", "모델", "a\n"}) {
        const YeltoError error = errorOf([&] { MyModel(bad, dir.path()); });
        EXPECT_EQ(error, YeltoError::usage("이름은 영문·숫자·-·_만 씁니다.")) << bad;
    }
    EXPECT_EQ(MyModel("m", dir.path()).directory(), fs::path(dir.path()) / "mymodel" / "m");
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "mymodel"));
}

TEST(MyModel, AddMergesByInputKeepsWhiteSpaceAndSkipsBlankItems) {
    Fixture f;
    EXPECT_EQ(f.add({{"a", "1"}, {"b", "2"}}).content, "2개를 더했습니다. 모두 2개.");
    // An equal input replaces in place; the count says items given, not items stored.
    EXPECT_EQ(f.add({{"a", "1'"}, {"a", "1''"}, {" x ", "  "}, {"\t", "y"}, {"c", "\n"}}).content,
              "5개를 더했습니다. 모두 3개.");
    EXPECT_EQ(f.model.examples(), (std::vector<Example>{{"a", "1''"}, {"b", "2"}, {"c", "\n"}}));
    EXPECT_EQ(linesOf(f.model.examplesFile().string()),
              (std::vector<std::string>{R"({"input":"a","output":"1''"})", R"({"input":"b","output":"2"})",
                                        R"({"input":"c","output":"\n"})"}));
    EXPECT_EQ(f.call({{"action", "list"}, {"name", "m"}}).content, "예시 3개");
}

TEST(MyModel, InputsEqualUnderNFCAreTheSameInput) {
    Fixture f;
    f.add({{"caf\u00e9", "1"}});
    f.add({{"cafe\u0301", "2"}});
    EXPECT_EQ(f.model.examples(), (std::vector<Example>{{"cafe\u0301", "2"}}));
}

TEST(MyModel, AddWithoutAWellFormedItemIsAUsageErrorAndWritesNothing) {
    Fixture f;
    for (const JSONValue& examples :
         {JSONValue(), JSONValue("x"),
          JSONValue::array({JSONValue::object({{"input", "a"}}), JSONValue(1),
                            JSONValue::object({{"input", "a"}, {"output", 2}})})}) {
        JSONValue::Object arguments{{"action", "add"}, {"name", "m"}};
        if (!examples.isNull()) arguments["examples"] = examples;
        EXPECT_EQ(errorOf([&] { f.tool.call(arguments); }),
                  YeltoError::usage("examples에 {input, output}을 넣으세요."));
    }
    EXPECT_FALSE(fs::exists(f.model.examplesFile()));
}

TEST(MyModel, LineSeparatorsInsideValuesSurviveTheNextAdd) {
    Fixture f;
    const std::vector<Example> tricky{{"a\u2028b", "c\u2029d"}, {"e\u0085f", "g\vh\fi\rj"}};
    f.add(tricky);
    f.add({{"z", "1"}});
    std::vector<Example> expected = tricky;
    expected.push_back({"z", "1"});
    EXPECT_EQ(f.model.examples(), expected);
}

TEST(MyModel, UndecodableLinesAreSkippedAndKeptAsideBeforeTheNextAdd) {
    Fixture f;
    fs::create_directories(f.model.directory());
    const std::string original = std::string(R"({"input":"a","output":"1"})") + "\n" + "not json\n" +
                                 R"({"input":"b"})" + "\n\n" + "{\"input\":\"\xff\",\"output\":\"x\"}\r\n" +
                                 R"({"input":"c","output":"3","extra":true})" + "\r\n";
    std::ofstream(f.model.examplesFile(), std::ios::binary) << original;

    EXPECT_EQ(f.call({{"action", "list"}, {"name", "m"}}).content, "예시 2개");
    EXPECT_TRUE(asideCopies(f.model.directory()).empty());  // reading moves nothing

    EXPECT_EQ(f.add({{"d", "4"}}).content, "1개를 더했습니다. 모두 3개.");
    EXPECT_EQ(f.model.examples(), (std::vector<Example>{{"a", "1"}, {"c", "3"}, {"d", "4"}}));
    const auto aside = asideCopies(f.model.directory());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0].string()), original);

    // A clean file is replaced without another copy.
    f.add({{"e", "5"}});
    EXPECT_EQ(asideCopies(f.model.directory()).size(), 1u);
}

TEST(MyModel, AnExamplesFileThatCannotBeReadFailsTheAddAndWritesNothing) {
    Fixture f;
    // A folder where the file should be cannot be read (also by root).
    fs::create_directories(f.model.examplesFile() / "inner");
    const YeltoError error = errorOf([&] { f.add({{"a", "1"}}); });
    EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
    EXPECT_NE(error.message().find("examples.jsonl"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(f.model.examplesFile() / "inner"));
    EXPECT_TRUE(asideCopies(f.model.directory()).empty());
    // Reading for list and train fails the same way instead of reporting no examples.
    EXPECT_EQ(errorOf([&] { f.call({{"action", "list"}, {"name", "m"}}); }).kind(), YeltoError::Kind::Failed);
    EXPECT_EQ(errorOf([&] {
                  f.call({{"action", "train"}, {"name", "m"}});
              }).kind(),
              YeltoError::Kind::Failed);
    EXPECT_FALSE(fs::exists(f.model.trainDirectory()));
}

TEST(MyModel, ConcurrentAddsInOneProcessLoseNothing) {
    Fixture f;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                f.model.add({{"t" + std::to_string(t) + "-" + std::to_string(i), "o"}});
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(f.model.examples().size(), 80u);
}

TEST(MyModel, ConcurrentAddsFromSeveralProcessesLoseNothing) {
    Fixture f;
    f.model.add({{"seed", "o"}});
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                const MyModel model("m", f.dir.path());
                for (int i = 0; i < 15; ++i)
                    model.add({{"p" + std::to_string(p) + "-" + std::to_string(i), "o"}});
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(f.model.examples().size(), 61u);
}

TEST(MyModel, DefaultIterations) {
    const std::pair<std::size_t, std::int64_t> cases[] = {
        {0, 60}, {90, 60}, {119, 60}, {120, 60}, {270, 135}, {1170, 585}, {1201, 600}, {1260, 600},
    };
    for (const auto& [n, iterations] : cases) EXPECT_EQ(MyModel::defaultIterations(n), iterations) << n;
}

TEST(MyModel, PrepareSplitsEveryTenthExampleForValidation) {
    struct Case {
        std::size_t examples;
        std::vector<std::string> train;  // inputs, by number
        std::vector<std::string> valid;
    };
    auto range = [](std::size_t from, std::size_t to, std::vector<std::size_t> skip = {}) {
        std::vector<std::string> out;
        for (std::size_t i = from; i <= to; ++i)
            if (std::find(skip.begin(), skip.end(), i) == skip.end()) out.push_back("in" + std::to_string(i));
        return out;
    };
    const Case cases[] = {
        {8, range(1, 8), {"in8"}},
        {10, range(1, 9), {"in10"}},
        {25, range(1, 25, {10, 20}), {"in10", "in20"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.model.add(numbered(c.examples));
        const MyModel::Split split = f.model.prepare();
        EXPECT_EQ(split, (MyModel::Split{c.train.size(), c.valid.size()})) << c.examples;
        auto inputs = [](const std::string& path) {
            std::vector<std::string> out;
            for (const auto& line : linesOf(path)) {
                const auto value = parseJSON(line);
                const JSONValue& messages = *value->get("messages");
                EXPECT_EQ(*(*messages.arrayValue())[0].get("role")->stringValue(), "user");
                EXPECT_EQ(*(*messages.arrayValue())[1].get("role")->stringValue(), "assistant");
                out.push_back(*(*messages.arrayValue())[0].get("content")->stringValue());
            }
            return out;
        };
        EXPECT_EQ(inputs((f.model.trainDirectory() / "train.jsonl").string()), c.train) << c.examples;
        EXPECT_EQ(inputs((f.model.trainDirectory() / "valid.jsonl").string()), c.valid) << c.examples;
    }
}

TEST(MyModel, TrainingFilesEscapeSlashes) {
    Fixture f;
    f.model.add(numbered(7));
    f.model.add({{"a/b", "c/d"}});
    f.model.prepare();
    EXPECT_EQ(
        linesOf((f.model.trainDirectory() / "valid.jsonl").string()),
        (std::vector<std::string>{
            R"({"messages":[{"content":"a\/b","role":"user"},{"content":"c\/d","role":"assistant"}]})"}));
    EXPECT_EQ(linesOf(f.model.examplesFile().string()).back(), R"({"input":"a/b","output":"c/d"})");
}

TEST(MyModelTool, TrainPreparesTheFilesAndStartsTheServer) {
    struct Case {
        std::size_t examples;
        std::optional<std::int64_t> iters;
        std::int64_t sent;
        std::string text;
    };
    const Case cases[] = {
        {8, std::nullopt, 60, "학습을 시작했습니다(학습 8개, 검증 1개). mymodel status로 확인하세요."},
        {300, std::nullopt, 135, "학습을 시작했습니다(학습 270개, 검증 30개). mymodel status로 확인하세요."},
        {1400, std::nullopt, 600,
         "학습을 시작했습니다(학습 1260개, 검증 140개). mymodel status로 확인하세요."},
        {10, 5000, 5000, "학습을 시작했습니다(학습 9개, 검증 1개). mymodel status로 확인하세요."},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.model.add(numbered(c.examples));
        JSONValue::Object arguments{{"action", "train"}, {"name", "m"}, {"base", "small"}};
        if (c.iters) arguments["iters"] = static_cast<long long>(*c.iters);
        const MCPToolResult result = f.call(arguments);
        EXPECT_EQ(result.content, c.text);
        EXPECT_EQ(result.structured, JSONValue::object({{"status", "started"}, {"iters", c.sent}}));
        const auto trains = f.backend->trains();
        ASSERT_EQ(trains.size(), 1u);
        EXPECT_EQ(trains[0].name, "m");
        EXPECT_EQ(trains[0].dataDirectory, f.model.trainDirectory());
        EXPECT_EQ(trains[0].base, "small");
        EXPECT_EQ(trains[0].iterations, c.sent);
    }
}

TEST(MyModelTool, TrainRefusesBeforeWritingAnything) {
    struct Case {
        const char* name;
        std::size_t examples;
        JSONValue::Object extra;
        YeltoError error;
    };
    const Case cases[] = {
        {"too few", 7, {}, YeltoError::usage("예시가 7개입니다. 8개 이상 모은 뒤 학습하세요.")},
        {"zero iters", 20, {{"iters", 0}}, YeltoError::usage("iters는 1 이상이어야 합니다.")},
        {"negative iters", 20, {{"iters", -3}}, YeltoError::usage("iters는 1 이상이어야 합니다.")},
        {"fractional iters", 20, {{"iters", 2.5}}, YeltoError::usage("iters는 정수여야 합니다.")},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.model.add(numbered(c.examples));
        JSONValue::Object arguments{{"action", "train"}, {"name", "m"}};
        arguments.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(errorOf([&] { f.call(arguments); }), c.error) << c.name;
        EXPECT_FALSE(fs::exists(f.model.trainDirectory())) << c.name;
        EXPECT_TRUE(f.backend->trains().empty()) << c.name;
    }
}

TEST(MyModelTool, TrainAndStatusNeedABackendThatTrains) {
    test::TempDir dir;
    const MyModelTool tool(std::make_shared<test::ScriptedGPUBackend>(), dir.path());
    MyModel(std::string("m"), dir.path()).add(numbered(10));
    for (const char* action : {"train", "status"}) {
        EXPECT_EQ(errorOf([&] {
                      tool.call({{"action", action}, {"name", "m"}});
                  }),
                  YeltoError::failed("이 GPU 엔진은 학습을 지원하지 않습니다."))
            << action;
    }
    EXPECT_FALSE(fs::exists(MyModel("m", dir.path()).trainDirectory()));
}

TEST(MyModelTool, StatusShowsTheServerReportPrettyPrinted) {
    Fixture f;
    const MCPToolResult result = f.call({{"action", "status"}, {"name", "m"}});
    const JSONValue report =
        JSONValue::object({{"name", "m"}, {"state", "done"}, {"loss", JSONValue::array({1.5, 0.25})}});
    EXPECT_EQ(result, MCPToolResult::json(Output::json(report), report));
}

TEST(MyModelTool, AskCompletesWithTheAdapterAndTheBase) {
    Fixture f;
    f.backend->reply({"  답 그대로 ", "둘째"});
    EXPECT_EQ(f.call({{"action", "ask"}, {"name", "m"}, {"input", "질문"}}),
              MCPToolResult::text("  답 그대로 "));
    f.call({{"action", "ask"}, {"name", "m"}, {"input", "q2"}, {"base", "big"}});

    const auto log = f.backend->generateLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].messages, (std::vector<ChatMessage>{ChatMessage::user("질문")}));
    EXPECT_EQ(log[0].options, GenerateOptions("mid", 800, 0, 1, false, std::nullopt, "m"));
    EXPECT_EQ(log[1].options.model, "big");
    EXPECT_FALSE(fs::exists(f.model.directory()));
}

TEST(MyModelTool, ArgumentErrors) {
    Fixture f;
    const std::pair<JSONValue::Object, YeltoError> cases[] = {
        {{}, YeltoError::usage("action과 name이 필요합니다.")},
        {{{"action", "list"}}, YeltoError::usage("action과 name이 필요합니다.")},
        {{{"name", "m"}}, YeltoError::usage("action과 name이 필요합니다.")},
        {{{"action", "list"}, {"name", "a b"}}, YeltoError::usage("이름은 영문·숫자·-·_만 씁니다.")},
        {{{"action", 1}, {"name", "m"}}, YeltoError::usage("action은 문자열이어야 합니다.")},
        {{{"action", "ask"}, {"name", "m"}}, YeltoError::usage("ask에는 input이 필요합니다.")},
        // An unknown action is refused rather than run as ask, after the name is checked.
        {{{"action", "anything"}, {"name", "m"}, {"input", "q"}},
         YeltoError::usage("action은 add, train, status, ask, list 중 하나입니다.")},
        {{{"action", "Ask"}, {"name", "m"}, {"input", "q"}},
         YeltoError::usage("action은 add, train, status, ask, list 중 하나입니다.")},
        {{{"action", "anything"}, {"name", "a b"}}, YeltoError::usage("이름은 영문·숫자·-·_만 씁니다.")},
        {{{"action", "ask"}, {"name", "m"}, {"base", 3}}, YeltoError::usage("base는 문자열이어야 합니다.")},
    };
    for (const auto& [arguments, expected] : cases) EXPECT_EQ(errorOf([&] { f.call(arguments); }), expected);
    EXPECT_TRUE(f.backend->generateLog().empty());
}

}  // namespace
}  // namespace yelto
