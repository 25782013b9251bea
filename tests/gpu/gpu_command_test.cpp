#include "gpu/gpu_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "l10n/l10n.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

constexpr std::uint64_t GiB = GPUMode::kGiB;

class GPUCommandTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setForced(YeltoLanguage::en); }
    void TearDown() override { L10n::setForced(std::nullopt); }

    GPUCommand::Context context(std::uint64_t memory = 16 * GiB) {
        return {dir.path(), environment, memory, [this](std::string_view line) { lines.emplace_back(line); }};
    }
    int run(std::string_view action, std::optional<GPUMode::Preset> model = std::nullopt,
            std::uint64_t memory = 16 * GiB, std::int64_t port = 8765, std::string_view preload = "") {
        lines.clear();
        return GPUCommand::run(action, port, preload, model, context(memory));
    }

    // A stand-in for the server's Python: records its arguments and YELTO_GPU_MODEL, exits with 7.
    void installFakeServer(const std::string& script =
                               "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                               "printf '%s' \"$YELTO_GPU_MODEL\" > \"$(dirname \"$0\")/model\"\n"
                               "exit 7\n") {
        const std::string python = dir.write("gpu/venv/bin/python", "#!/bin/sh\n" + script);
        ::chmod(python.c_str(), 0755);
        dir.write("gpu/yelto_gpu_server.py", "# server\n");
    }

    test::TempDir dir;
    Environment environment;
    std::vector<std::string> lines;
};

TEST_F(GPUCommandTest, OnAndOffStoreTheModeAndSaySo) {
    EXPECT_EQ(run("on"), 0);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "GPU ON option: on. Restart any AI that uses Yelto MCP to refresh its tool list."});
    EXPECT_TRUE(GPUMode::isOn(dir.path(), {}));
    EXPECT_EQ(run("off"), 0);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "GPU ON option: off. Restart any AI that uses Yelto MCP to refresh its tool list."});
    EXPECT_FALSE(GPUMode::isOn(dir.path(), {}));

    L10n::setForced(YeltoLanguage::ko);
    run("on");
    EXPECT_EQ(lines, std::vector<std::string>{
                         "GPU ON 옵션: 켜짐. Yelto MCP를 쓰는 AI를 다시 시작해야 도구 목록이 바뀝니다."});
}

TEST_F(GPUCommandTest, OnFailsWhenTheSettingsCannotBeWritten) {
    dir.write("blocked", "a file where the data directory should be");
    GPUCommand::Context blocked = context();
    blocked.dataDirectory = dir.file("blocked");
    EXPECT_THROW(GPUCommand::run("on", 8765, "", std::nullopt, blocked), YeltoError);
}

TEST_F(GPUCommandTest, StatusWithTheServerUp) {
    test::StandInModelServer server;
    server.setLoaded({"big"});
    environment["YELTO_GPU_URL"] = server.url();
    run("on");
    EXPECT_EQ(run("status"), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "GPU model: zuvazi (max 12GB)",
                         "GPU ON option: on",
                         "GPU server: On · " + server.url() + " · Models: big",
                     }));
    ASSERT_EQ(server.requestsTo("health").size(), 1u);
}

TEST_F(GPUCommandTest, StatusWithoutAServerIsNotAnError) {
    const test::ClosedPort closed;
    environment["YELTO_GPU_URL"] = closed.url();
    EXPECT_EQ(run("status", std::nullopt, 64 * GiB), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "GPU model: gemma (max 20GB)",
                         "GPU ON option: off",
                         "GPU server: off (yelto gpu start)",
                     }));
}

TEST_F(GPUCommandTest, StatusLetsTheEnvironmentDecideTheMode) {
    const test::ClosedPort closed;
    environment["YELTO_GPU_URL"] = closed.url();
    run("on");
    environment["YELTO_GPU"] = "OFF";
    run("status");
    EXPECT_EQ(lines.at(1), "GPU ON option: off");
}

TEST_F(GPUCommandTest, StatusCountsAReplyThatIsNotHealthAsOff) {
    test::StandInModelServer server;
    server.reply("health", test::StandInReply::raw(200, "<html>another program</html>"));
    environment["YELTO_GPU_URL"] = server.url();
    run("status");
    EXPECT_EQ(lines.at(2), "GPU server: off (yelto gpu start)");
}

TEST_F(GPUCommandTest, ModelWithoutANameListsThePresetsForThisMachine) {
    EXPECT_EQ(run("model", std::nullopt, 16 * GiB), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "선택: zuvazi · 추천: zuvazi · 컴퓨터 메모리: 16GB",
                         "gemma (GPU 메모리 최대 20GB, 컴퓨터 32GB 이상 · 이 컴퓨터에서 못 씀) — 품질과 속도 "
                         "우선, 글과 그림을 한 "
                         "모델로 처리",
                         "zuvazi (GPU 메모리 최대 12GB, 컴퓨터 16GB 이상) — 메모리 여유가 적은 컴퓨터용, "
                         "글과 그림을 한 모델로 처리",
                     }));
    run("model", std::nullopt, 8 * GiB + GiB - 1);
    EXPECT_EQ(lines.at(0), "선택: zuvazi · 추천: zuvazi · 컴퓨터 메모리: 8GB");
    EXPECT_NE(lines.at(2).find(" · 이 컴퓨터에서 못 씀)"), std::string::npos);
    environment["YELTO_GPU_MODEL"] = "gemma";
    run("model", std::nullopt, 64 * GiB);
    EXPECT_EQ(lines.at(0), "선택: gemma · 추천: gemma · 컴퓨터 메모리: 64GB");
}

TEST_F(GPUCommandTest, ModelWithANameSavesIt) {
    EXPECT_EQ(run("model", GPUMode::Preset::gemma(), 64 * GiB), 0);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "저장한 모델: gemma. GPU 서버가 켜져 있으면 다시 시작해야 적용됩니다."});
    EXPECT_EQ(GPUMode::selectedModel(dir.path(), {}, 64 * GiB).name, "gemma");
}

TEST_F(GPUCommandTest, ModelSaysWhenTheEnvironmentOverridesTheSavedChoice) {
    environment["YELTO_GPU_MODEL"] = "gemma";
    EXPECT_EQ(run("model", GPUMode::Preset::zuvazi(), 64 * GiB), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "저장한 모델: zuvazi. GPU 서버가 켜져 있으면 다시 시작해야 적용됩니다.",
                         "YELTO_GPU_MODEL 환경 변수가 저장한 모델보다 우선합니다.",
                     }));
}

TEST_F(GPUCommandTest, ModelTooBigForThisMachineFailsAndSavesNothing) {
    try {
        run("model", GPUMode::Preset::gemma(), 16 * GiB);
        FAIL();
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.exitCode(), 4);
        EXPECT_EQ(error.message(), "gemma는 컴퓨터 메모리 32GB 이상이 필요합니다(이 컴퓨터 16GB).");
    }
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("settings.json")));
}

TEST_F(GPUCommandTest, StartWithoutTheServerInstalledIsNotFound) {
    for (const bool withScript : {false, true}) {
        if (withScript) dir.write("gpu/yelto_gpu_server.py", "");
        try {
            run("start");
            FAIL();
        } catch (const YeltoError& error) {
            EXPECT_EQ(error.exitCode(), 3);
            EXPECT_EQ(error.message(),
                      "The GPU server isn't installed. Run scripts/gpu/install.sh from the repository.");
        }
    }
    // A Python that is not executable does not count either.
    dir.write("gpu/venv/bin/python", "#!/bin/sh\n");
    EXPECT_THROW(run("start"), YeltoError);
}

TEST_F(GPUCommandTest, StartRunsTheServerWithThePortAndTheModelAndPassesOnItsStatus) {
    installFakeServer();
    environment["PATH"] = "/usr/bin:/bin";
    EXPECT_EQ(run("start", std::nullopt, 16 * GiB, 9123), 7);
    EXPECT_EQ(test::readFile(dir.file("gpu/venv/bin/args")),
              dir.file("gpu/yelto_gpu_server.py") + "\n--port\n9123\n");
    EXPECT_EQ(test::readFile(dir.file("gpu/venv/bin/model")), "zuvazi");
    EXPECT_TRUE(lines.empty());

    environment["YELTO_GPU_MODEL"] = "GEMMA";
    EXPECT_EQ(run("start", std::nullopt, 16 * GiB, 8765, "big,embed"), 7);
    EXPECT_EQ(test::readFile(dir.file("gpu/venv/bin/args")),
              dir.file("gpu/yelto_gpu_server.py") + "\n--port\n8765\n--preload\nbig,embed\n");
    // The variable is replaced by the preset's own name.
    EXPECT_EQ(test::readFile(dir.file("gpu/venv/bin/model")), "gemma");
}

TEST_F(GPUCommandTest, StartReportsAServerEndedByASignal) {
    installFakeServer("kill -TERM $$\n");
    EXPECT_EQ(run("start"), 128 + 15);
}

TEST_F(GPUCommandTest, AnyOtherActionStarts) {
    installFakeServer("exit 0\n");
    EXPECT_EQ(run("begin"), 0);
}

}  // namespace
}  // namespace yelto
