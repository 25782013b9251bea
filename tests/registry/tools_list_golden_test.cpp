#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/environment.h"
#include "registry/tool_table.h"
#include "registry/yelto_tools.h"
#include "server/mcp_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The reply to tools/list in each mode, byte for byte the checked-in file. With
// YELTO_UPDATE_GOLDEN=1 the files are written instead, for a change that means to alter the list.
struct Mode {
    const char* file;
    bool gpuOn;
    bool experimental;
    std::optional<bool> onDeviceModel;  // the table's own rule when absent
};

class ToolsListGolden : public ::testing::TestWithParam<Mode> {};

TEST_P(ToolsListGolden, ReplyIsTheCheckedInFile) {
    const Mode& mode = GetParam();
    test::TempDir dir;
    DediZivaroz engines = YeltoTools::platformEngines();
    engines.dataDirectory = dir.path();
    ToolTable table = ToolTable::standard();
    if (mode.onDeviceModel) table.onDeviceModel = [&](bool) { return *mode.onDeviceModel; };
    const Environment environment{{"YELTO_GPU", mode.gpuOn ? "1" : "0"},
                                  {"YELTO_EXPERIMENTAL", mode.experimental ? "1" : "0"}};
    const MCPServer server("yelto", "0", std::nullopt, YeltoTools::assemble(table, engines, environment));
    const std::optional<std::string> reply = server.handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    ASSERT_TRUE(reply);

    const std::string path = std::string(YELTO_SOURCE_DIR) + "/tests/registry/golden/" + mode.file;
    if (const char* update = std::getenv("YELTO_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *reply << "\n";
        GTEST_SKIP() << "wrote " << path;
    }
    EXPECT_EQ(*reply + "\n", test::readFile(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(Modes, ToolsListGolden,
                         ::testing::Values(Mode{"gpu-off-exp0.json", false, false, std::nullopt},
                                           Mode{"gpu-off-exp1.json", false, true, std::nullopt},
                                           Mode{"gpu-on-exp0.json", true, false, std::nullopt},
                                           Mode{"gpu-on-exp1.json", true, true, std::nullopt},
                                           // The on-device model adds prompt_evolve.
                                           Mode{"gpu-off-exp0-model.json", false, false, true},
                                           Mode{"gpu-on-exp0-nomodel.json", true, false, false}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             if (name.ends_with("-model") || name.ends_with("-nomodel")) name.resize(name.rfind('-'));
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             if (info.param.onDeviceModel) name += *info.param.onDeviceModel ? "_model" : "_nomodel";
                             return name;
                         });

}  // namespace
}  // namespace yelto
