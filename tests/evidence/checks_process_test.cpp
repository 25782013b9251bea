#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "support/mcp_client.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

// `YELTO_GPU=1 yelto mcp` as a new user meets done_proof, counterexample_hunt and api_facts, in
// front of a model server, over a project with real make, python3 and git.
class ChecksMCPProcess : public ::testing::Test {
protected:
    ChecksMCPProcess() {
        work.write("tests/test_a.py", "def test_a():\n    assert 1 + 1 == 2\n\n\nif __name__ == '__main__':\n    test_a()\n");
        work.write("config.yaml", "# timeout: 30\ntimeout: 300\n");
        work.write("sum.py", "import json, sys\nxs = json.load(sys.stdin)\nprint(xs[0] + sum(xs[1:]))\n");
        work.write("acme/__init__.py", "def fetch(url, timeout=None, retries=3):\n    return url\n");
        work.write("node_modules/somelib/package.json", "{\"name\":\"somelib\",\"version\":\"2.0.0\"}");
        work.write("node_modules/somelib/index.d.ts", "export declare function useId(): string;\n");
        work.write("Makefile", "all:\n\tnosuch_build_tool_x --all && echo built\n");
        test::runProcess({"/usr/bin/git", "init", "-q", work.path()});
        test::lendToJail(work.path());
        project = work.path();
    }

    std::string run(test::ChildProcess& mcp, const std::string& tool, const std::string& arguments) {
        return test::callText(mcp, ++id, tool, arguments);
    }

    test::TempDir work, data, home;
    std::string project;
    int id = 0;
};

TEST_F(ChecksMCPProcess, WithTheStandIn) {
    test::StandInModelServer model;
    model.whenUserSays("make 빌드", R"({"checks":[{"kind":"command_ok","target":"make"},
                                       {"kind":"command_ok","target":"git status"}]})");
    model.whenUserSays("입력(JSON, 표준 입력으로 들어감): []", R"({"output":0})");
    model.whenUserSays("명세: 정수", R"({"cases":[{"input":[],"expected":0,"property":"empty_list"},
                                               {"input":[1,2,3],"expected":6}]})");
    test::ChildProcess mcp({test::yeltoBinary(), "mcp", "--no-warmup"},
                           {{"YELTO_DATA_DIR", data.path()},
                            {"YELTO_GPU", "1"},
                            {"YELTO_GPU_URL", model.url()},
                            {"HOME", home.path()}});

    const std::string done =
        run(mcp, "done_proof", R"({"task":"pytest tests/test_a.py 통과","report":"끝","project":")" + project + "\"}");
    EXPECT_TRUE(done.starts_with("완료 확인\n- ✓ command_ok pytest tests/test_a.py: ")) << done;
    EXPECT_NE(done.find("성공("), std::string::npos) << done;
    EXPECT_EQ(run(mcp, "done_proof",
                  R"({"task":"config.yaml에 timeout: 30 을 넣어라","report":"넣었습니다","project":")" + project + "\"}"),
              "거짓 완료 의심: 실패 1개\n- ✗ file_contains config.yaml \"timeout: 30\": 글을 찾지 못함");
    const std::string build =
        run(mcp, "done_proof", R"({"task":"make 빌드","report":"됐습니다","project":")" + project + "\"}");
    EXPECT_TRUE(build.starts_with("확인된 조건은 통과, 일부 미확인\n- ? command_ok make: 환경 오류로 미확인(2): "))
        << build;
    EXPECT_NE(build.find("- ✓ command_ok git status: 성공("), std::string::npos) << build;

    const std::string hunt = run(mcp, "counterexample_hunt",
                                 R"({"spec":"정수 리스트의 합, 빈 리스트는 0","command":"python3 sum.py","project":")" +
                                     project + "\"}");
    EXPECT_TRUE(hunt.starts_with("반례 1개 / 2개 시도\n- [empty_list] 입력 [] → 기대 0 · 실제 error: ")) << hunt;
    EXPECT_NE(hunt.find("IndexError: list index out of range"), std::string::npos) << hunt;

    const std::string python = run(
        mcp, "api_facts",
        R"j({"code":"import acme\nacme.fetch('u', timeout=3, retry=2)\nacme.fech('u')","project":")j" + project + "\"}");
    EXPECT_TRUE(python.starts_with("문제 2개 (python)\n- bad_keyword: acme.fetch (retry) → 후보: retries\n"
                                   "- missing: acme.fech (fech) → 후보: fetch\n환경: "))
        << python;
    EXPECT_NE(python.find("os=Linux "), std::string::npos) << python;
    EXPECT_EQ(python.find("macos="), std::string::npos) << python;
    const std::string node = run(mcp, "api_facts",
                                 R"({"language":"node","project":")" + project +
                                     R"(","code":"import { usId } from 'somelib'"})");
    EXPECT_TRUE(node.starts_with("문제 1개 (node)\n- missing: somelib.usId → 후보: useId\n환경: ")) << node;

    EXPECT_EQ(run(mcp, "counterexample_hunt", R"({"spec":"s"})"), "spec과 command가 필요합니다.");
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

}  // namespace
}  // namespace yelto
