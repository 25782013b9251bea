#include "repair/test_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "tool_kit/jail.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using namespace TestFactory;
using PatchTournament::OutputScan;

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TestFactoryReplies, Extract) {
    struct Case {
        std::string reply;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"보세요.\n```python\nimport m\n\ndef test_a():\n    assert m.f()\n```\n끝.",
         "import m\n\ndef test_a():\n    assert m.f()\n"},
        {"  ```\nx\n``` \n", "x\n"},
        {"```js\nx\n```js\ny\n```\n", "x\n```js\ny\n"},
        {"```\nx\n", std::nullopt},
        {"```\n \n\t\n```", std::nullopt},
        {"no fence", std::nullopt},
        {"```\r\na\r\nb\r\n```", "a\nb\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(extract(c.reply), c.code) << c.reply;
}

TEST(TestFactoryReplies, IdentifyNamesAndKeys) {
    struct Case {
        std::string code;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"@Test func emptyInput() {\n}", {"emptyInput"}},
        {"@Test(\"x\") func emptyInput() {\n}", {"emptyInput"}},
        {"func testParse() throws {\n}", {"testParse"}},
        {"fn test_overflow() {\n}", {"test_overflow"}},
        {"it('rejects null', () => {\n})", {"rejects null"}},
        {"#[test]\nfn test_x() {}\n# def test_hidden():\n// def test_gone():", {"test_x"}},
        {"test_run()\n  test_other( )", {"test_run", "test_other"}},
        {"def helper():\n    pass", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(identify(c.code).names, c.names) << c.code;
    // Names, spacing outside quotes and comment lines do not change the key; quoted text does.
    const std::string a = identify("def test_a():\n    assert f('x y') == 1\n").key;
    EXPECT_EQ(identify("# note\ndef   test_b():\n  assert f('x y')==1\n// c\n").key, a);
    EXPECT_NE(identify("def test_a():\n    assert f('x  y') == 1\n").key, a);
    EXPECT_EQ(a, "def_():assertf('x y')==1");
}

TEST(TestFactoryReplies, TokenMatchesThePlainFormOnRandomInput) {
    const Regex plain(R"("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|\S)");
    std::mt19937 random(7);
    const std::string alphabet = "ab \"'\\\n\t가";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            const std::size_t k = random() % 9;
            text += k == 8 ? std::string("가") : std::string(1, alphabet[k]);
        }
        const RegexScan x = tokenPattern().findAll(text), y = plain.findAll(text);
        ASSERT_EQ(x.matches.size(), y.matches.size()) << text;
        for (std::size_t i = 0; i < x.matches.size(); ++i) ASSERT_EQ(x.matches[i].range, y.matches[i].range) << text;
    }
    // A long string is one token without running into the stack limit.
    const std::string longString = "\"" + std::string(1 << 16, 'a') + "\"";
    const RegexScan scan = tokenPattern().findAll(longString);
    EXPECT_TRUE(scan.complete()) << static_cast<int>(scan.status);
    EXPECT_EQ(scan.matches.size(), 1u);
}

TEST(TestFactoryReplies, PrepareDropsDuplicatesAndRenamesTakenNames) {
    const Prepared p = prepare({"```\ndef test_empty():\n    assert f() == 0\n```",
                                "```\ndef test_empty():\n    assert f('') == 0\n```",
                                "```\ndef test_empty():\n    assert test_empty_list() or f(1) == 2\n# test_empty\n```",
                                "prose",
                                "```\ndef test_x():\n    assert f() == 0\n```",
                                "```\nit('a b', () => {})\n```", "```\nit('a b', () => {1})\n```"});
    EXPECT_EQ(p.duplicates, 1);
    EXPECT_EQ(p.withoutCode, (std::vector<std::int64_t>{3}));
    ASSERT_EQ(p.jobs.size(), 5u);
    EXPECT_EQ(p.jobs[1].code, "def test_empty_c1():\n    assert f('') == 0\n");
    EXPECT_EQ(p.jobs[2].code, "def test_empty_c2():\n    assert test_empty_list() or f(1) == 2\n# test_empty_c2\n");
    EXPECT_EQ(p.jobs[2].names, (std::vector<std::string>{"test_empty_c2"}));
    EXPECT_EQ(p.jobs[4].names, (std::vector<std::string>{"a b"}));
}

TEST(TestFactoryRuns, Classify) {
    struct Case {
        std::optional<int> status;
        std::string log;
        Status expected;
        std::vector<std::string> assertions;
    };
    const Case cases[] = {
        {0, "collected 0 items\n", Status::broken, {}},
        {1, "Ran 0 tests\n", Status::broken, {}},
        {0, "AssertionError\n", Status::pass, {}},
        {1, "AssertionError: x\nModuleNotFoundError: No module named 'm'\n", Status::broken, {}},
        {1, "FAIL: test_x (m.T)\nok\r\nAssertionError: 1 != 2\n", Status::fail,
         {"FAIL: test_x (m.T)", "AssertionError: 1 != 2"}},
        {1, "Segmentation fault\n", Status::broken, {}},
        {1, "error: boom\u2028x", Status::fail, {"error: boom"}},
        {std::nullopt, "AssertionError\n", Status::broken, {}},
    };
    for (const Case& c : cases) {
        OutputScan scan = outputScan();
        for (char ch : c.log) scan.feed(std::string_view(&ch, 1));
        scan.finish();
        const Trial t = TestFactory::classify(c.status, scan);
        EXPECT_EQ(t.status, c.expected) << c.log;
        EXPECT_EQ(t.assertions, c.assertions) << c.log;
    }
    OutputScan many = outputScan();
    for (int i = 0; i < 25; ++i) many.feed("assert " + std::string(i == 0 ? 800 : 1, 'x') + "\n\n");
    many.finish();
    const Trial t = TestFactory::classify(1, many);
    ASSERT_EQ(t.assertions.size(), 20u);
    EXPECT_EQ(t.assertions[0].size(), 500u);
    EXPECT_EQ(std::count(t.tail.begin(), t.tail.end(), '\n'), 24);

    OutputScan timeout = outputScan();
    timeout.feed("a\n" + std::string(10000, 'z'));
    timeout.finish();
    const Trial late = TestFactory::classify(std::nullopt, timeout);
    EXPECT_EQ(late.tail, "시간 초과\n" + std::string(4000, 'z'));
}

TEST(TestFactoryVotes, Verdicts) {
    EXPECT_EQ(verdict("계산...\n판정: 테스트 오류"), "오류");
    EXPECT_EQ(verdict("판정: 버그"), "버그");
    EXPECT_EQ(verdict("아무 말"), "버그");
    EXPECT_EQ(verdict("판정: 버그 (테스트 오류 아님)"), "오류");
    EXPECT_EQ(verdict(""), "버그");
    EXPECT_EQ(verdict("판정: 버그\n오류 없음"), "버그");
}

// Scratch folders go to a private temporary folder, so a test can see that none is left.
class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        oldTmp_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", tmp_.path().c_str(), 1);
        project_ = fs::path(dir_.path()) / "demo";
        put(project_ / "calc.py", "def add(a, b):\n    \"\"\"두 수의 합\"\"\"\n    return a - b\n");
        request_.project = project_;
        request_.file = "calc.py";
        request_.testPath = "test_gen.py";
        request_.testCommand = "/usr/bin/python3 -m unittest test_gen";
        request_.n = 3;
        request_.refs = 1;
        if (!Jail::usable()) containment_.settings.jailed = false;
        backend_.onGenerate([](const test::GenerateRequest& r) -> std::optional<std::vector<std::string>> {
            const std::string system = r.content("system");
            if (system.starts_with("기준 구현"))
                return std::vector<std::string>{"```python\ndef add(a, b):\n    \"\"\"두 수의 합\"\"\"\n    return a + b\n```"};
            if (system.starts_with("너는 테스트 심판")) return std::vector<std::string>{"계산\n판정: 버그"};
            return std::nullopt;
        });
    }
    void TearDown() override {
        if (oldTmp_)
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    static std::string unitTest(const std::string& name, const std::string& check) {
        return "```python\nimport unittest\nfrom calc import add\n\nclass T(unittest.TestCase):\n    def " + name +
               "(self):\n        " + check + "\n```";
    }
    bool tempEmpty() const { return fs::is_empty(fs::path(tmp_.path())); }

    test::TempDir tmp_, dir_;
    std::optional<std::string> oldTmp_;
    fs::path project_;
    test::ScriptedGPUBackend backend_;
    Request request_;
    PatchTournament::Containment containment_;
};

TEST_F(FactoryTest, TheDemoFindsTheBugAndAppliesThePassingTest) {
    backend_.reply({unitTest("test_sum", "self.assertEqual(add(2, 3), 5)"),
                    unitTest("test_zero", "self.assertEqual(add(0, 0), 0)"),
                    unitTest("test_total", "self.assertEqual(add(2, 3), 5)")});
    request_.apply = true;
    const Result result = run(backend_, request_, containment_);
    const std::string text = result.text();
    EXPECT_TRUE(text.starts_with("중복 1개 · 버그 후보 1개\n[0] fail test_sum\n")) << text;
    EXPECT_NE(text.find("AssertionError: -1 != 5"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[1] pass test_zero\n적용 경로 test_gen.py"), std::string::npos) << text;
    EXPECT_EQ(result.referenceImplementations, 1);
    EXPECT_EQ(result.rejectedTests, 0);
    ASSERT_EQ(result.suspectedBugs.size(), 1u);
    EXPECT_EQ(result.suspectedBugs[0].index, 0);
    EXPECT_NE(get(project_ / "test_gen.py").find("def test_zero(self)"), std::string::npos);
    EXPECT_EQ(get(project_ / "calc.py"), "def add(a, b):\n    \"\"\"두 수의 합\"\"\"\n    return a - b\n");
    EXPECT_TRUE(tempEmpty());

    const auto log = backend_.generateLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].content("user"),
              "소스 calc.py\ndef add(a, b):\n    \"\"\"두 수의 합\"\"\"\n    return a - b\n\n\n테스트 경로 test_gen.py\n"
              "시험 명령 /usr/bin/python3 -m unittest test_gen");
    EXPECT_EQ(log[0].options.n, 3);
    EXPECT_EQ(log[0].options.temperature, 0.8);
    EXPECT_EQ(log[1].options.temperature, 0.7);
    EXPECT_EQ(log[1].content("user"), "소스 calc.py\ndef add(a, b):\n    \"\"\"두 수의 합\"\"\"\n    return a - b\n");
    EXPECT_EQ(log[2].options.maxTokens, 500);
    EXPECT_NE(log[2].content("user").find("\n\n실패 내용\n"), std::string::npos);
}

TEST_F(FactoryTest, AMergeKeepsTheUsersSameNamedTest) {
    const std::string mine = "from calc import add\ndef test_empty():\n    assert add(1, 1) == 5, 'AssertionError'\n";
    put(project_ / "test_gen.py", mine);
    backend_.reply({"```python\nfrom calc import add\ndef test_empty():\n    assert add(0, 0) == 0\n```"});
    request_.testCommand =
        "/usr/bin/python3 -c \"import test_gen as t; [f() for n, f in sorted(vars(t).items()) if n.startswith('test')]\"";
    request_.apply = true;
    request_.n = 1;
    const Result result = run(backend_, request_, containment_);
    // Renamed in the merged text only, the user's failing test_empty still runs, so nothing is written.
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_EQ(result.candidates[0].status, Status::pass) << result.candidates[0].outputTail;
    EXPECT_EQ(result.candidates[0].testNames, (std::vector<std::string>{"test_empty"}));
    ASSERT_TRUE(result.mergeError) << result.text();
    EXPECT_TRUE(result.mergeError->starts_with("합친 테스트가 통과하지 못했습니다.\n")) << *result.mergeError;
    EXPECT_NE(result.mergeError->find("AssertionError"), std::string::npos);
    EXPECT_FALSE(result.applied);
    EXPECT_EQ(get(project_ / "test_gen.py"), mine);
    EXPECT_TRUE(tempEmpty());
}

TEST_F(FactoryTest, AnEditDuringTheMergeRunIsNeverOverwritten) {
    const fs::path file = project_ / "test_gen.py";
    put(file, "def test_one():\n    pass\n");
    backend_.reply({"```python\ndef test_two():\n    pass\n```"});
    // Only the merged file holds both tests; its run edits the real file, as a user might meanwhile.
    request_.testCommand = "/usr/bin/python3 test_gen.py && if grep -q test_one test_gen.py && grep -q test_two "
                           "test_gen.py; then echo '# mine' >> '" + file.native() + "'; fi";
    request_.apply = true;
    request_.n = 1;
    containment_.settings.jailed = false;
    const Result result = run(backend_, request_, containment_);
    ASSERT_TRUE(result.mergeError) << result.text();
    EXPECT_EQ(*result.mergeError, "원본 파일이 바뀌어 적용하지 않았습니다: test_gen.py");
    EXPECT_FALSE(result.applied);
    EXPECT_EQ(get(file), "def test_one():\n    pass\n# mine\n");
}

TEST_F(FactoryTest, ArgumentChecks) {
    const auto message = [&](auto change) {
        Request r = request_;
        change(r);
        return test::errorOf([&] { run(backend_, r, containment_); }).message();
    };
    const std::string range = "n은 1~64, refs는 0~64, parallel과 제한 시간은 양수여야 합니다.";
    EXPECT_EQ(message([](Request& r) { r.n = 0; }), range);
    EXPECT_EQ(message([](Request& r) { r.n = 65; }), range);
    EXPECT_EQ(message([](Request& r) { r.refs = -1; }), range);
    EXPECT_EQ(message([](Request& r) { r.parallel = 0; }), range);
    EXPECT_EQ(message([](Request& r) { r.timeout = 0; }), range);
    EXPECT_EQ(message([](Request& r) { r.testCommand = "  \n"; }), "시험 명령과 테스트 경로를 확인하세요.");
    EXPECT_EQ(message([](Request& r) { r.testPath = "calc.py"; }), "시험 명령과 테스트 경로를 확인하세요.");
    // The test command passes the same gate as sandbox_run's.
    EXPECT_EQ(message([](Request& r) { r.testCommand = "echo `rm -rf ~`; true"; }),
              "위험 명령 또는 시간 범위 오류(1~600초)");
    EXPECT_EQ(message([](Request& r) { r.file = "../x.py"; }), "잘못된 경로: ../x.py");
    EXPECT_EQ(message([](Request& r) { r.file = "none.py"; }), "파일이 없습니다: none.py");
    PatchTournament::Containment missing;
    missing.program = "/nonexistent/bwrap";
    EXPECT_EQ(test::errorOf([&] { run(backend_, request_, missing); }).message(), Jail::kUnavailable);
    EXPECT_TRUE(backend_.generateLog().empty());

    const TestFactoryTool tool(std::make_shared<test::ScriptedGPUBackend>(), fs::path(dir_.path()));
    JSONValue::Object args{{"project", project_.native()}, {"file", "calc.py"}, {"test_path", "t.py"},
                           {"test_command", "true"}, {"n", 2.5}};
    EXPECT_EQ(test::callError(tool, args).message(), "n, refs, parallel은 정수여야 합니다.");
    args["n"] = 100;
    EXPECT_EQ(test::callError(tool, args).message(), range);
    args.erase("file");
    EXPECT_EQ(test::callError(tool, args).message(), "project, file, test_path, test_command가 필요합니다.");
}

}  // namespace
}  // namespace yelto
