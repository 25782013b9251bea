#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "core/environment.h"
#include "core/json.h"
#include "manifest/tool_manifest.h"
#include "registry/tool_table.h"
#include "registry/yelto_tools.h"
#include "server/mcp_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The reply to tools/list in each mode, byte for byte the checked-in file once the file's line
// breaks are taken out: the file puts each tool on a line of its own, so a change to one tool is
// a change to one line. With YELTO_UPDATE_GOLDEN=1 the files are written instead, for a change
// that means to alter the list.
struct Mode {
    const char* file;
    bool gpuOn;
    bool experimental;
    std::optional<bool> onDeviceModel;  // the table's own rule when absent
};

// The reply with a line break after the tools' opening bracket and after each tool. Compact JSON
// holds no raw line break, so these are the only ones; nothing when the tools, written again one
// by one, are not exactly the reply's bytes.
std::optional<std::string> oneToolPerLine(const std::string& reply) {
    const std::optional<JSONValue> parsed = parseJSON(reply);
    const JSONValue* result = parsed ? parsed->get("result") : nullptr;
    const JSONValue* tools = result ? result->get("tools") : nullptr;
    constexpr std::string_view kOpening = R"("tools":[)";
    const std::size_t open = reply.find(kOpening);
    if (!tools || !tools->isArray() || open == std::string::npos) return std::nullopt;
    std::size_t at = open + kOpening.size();
    std::string out = reply.substr(0, at) + "\n";
    for (const JSONValue& tool : *tools->arrayValue()) {
        if (out.back() != '\n') {
            if (reply.compare(at, 1, ",") != 0) return std::nullopt;
            out += ",\n";
            ++at;
        }
        const std::optional<std::string> text = writeJSON(tool);
        if (!text || reply.compare(at, text->size(), *text) != 0) return std::nullopt;
        out += *text;
        at += text->size();
    }
    return out + "\n" + reply.substr(at) + "\n";
}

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
    const std::optional<std::string> lines = oneToolPerLine(*reply);
    ASSERT_TRUE(lines) << "the tools written one by one are not the reply";

    const std::string path = std::string(YELTO_SOURCE_DIR) + "/tests/registry/golden/" + mode.file;
    if (const char* update = std::getenv("YELTO_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *lines;
        GTEST_SKIP() << "wrote " << path;
    }
    std::string file = test::readFile(path);
    EXPECT_EQ(file, *lines) << path;
    std::erase(file, '\n');
    EXPECT_EQ(file, *reply) << path;
}

// Each listed tool shows its manifest row and nothing else: the row of its name that the list
// takes, a platform row that replaces the portable one, else the first (a boost row before the
// judged row it shadows).
TEST_P(ToolsListGolden, EveryListedToolIsItsManifestRow) {
    const Mode& mode = GetParam();
    const JSONValue file = *parseJSON(test::readFile(std::string(YELTO_SOURCE_DIR) + "/tests/registry/golden/" + mode.file));
    const JSONValue::Array& tools = *file.get("result")->get("tools")->arrayValue();
    ASSERT_FALSE(tools.empty());
    for (const JSONValue& tool : tools) {
        const std::string name = *tool.get("name")->stringValue();
        SCOPED_TRACE(name);
        std::optional<ToolBlock> block;
        for (const ToolManifest::Row& row : ToolManifest::rows())
            if (row.name == name && !row.definition.empty() && (!block || row.replacesPortable)) block = row.block;
        ASSERT_TRUE(block);
        const MCPToolDefinition& definition = ToolManifest::definition(name, *block);
        EXPECT_EQ(tool, JSONValue::object({{"name", definition.name},
                                           {"description", definition.description},
                                           {"inputSchema", definition.inputSchema}}));
    }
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
