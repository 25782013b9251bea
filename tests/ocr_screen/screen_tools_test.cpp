#include "ocr_screen/screen_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_parser.h"
#include "core/error.h"
#include "core/output.h"
#include "support/desktop_session.h"
#include "support/tool_errors.h"
#include "ocr_screen/ocr_runner.h"
#include "ocr_screen/ocr_tools.h"

namespace yelto {
namespace {

using test::DesktopSession;

using test::callError;

JSONValue region(double x, double y, double width, double height) {
    return JSONValue::object({{"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The target ocr_screen captures for its arguments, with a blank capture in place of the screen.
class OCRScreenArguments : public ::testing::Test {
protected:
    OCRScreenTool tool_{[this](const CaptureTarget& target) {
        targets_.push_back(target);
        return CapturedImage{Picture::blank(40, 20), "display:1"};
    }};
    std::vector<CaptureTarget> targets_;
};

TEST_F(OCRScreenArguments, ChoosesTheTarget) {
    const Rect r{-5, -2, 30, 40};
    const struct {
        JSONValue::Object args;
        CaptureTarget target;
    } cases[] = {
        {{}, CaptureTarget::display()},
        {{{"display", 2}}, CaptureTarget::display(2)},
        {{{"region", region(-5, -2, 30, 40)}}, CaptureTarget::region(r)},
        {{{"region", region(-5, -2, 30, 40)}, {"display", 2}}, CaptureTarget::region(r, 2)},
        {{{"window", "Notes"}, {"region", region(-5, -2, 30, 40)}},
         CaptureTarget::window(WindowQuery::match("Notes"))},
        {{{"window", 77}}, CaptureTarget::window(WindowQuery::id(77))},
        {{{"window", "77"}}, CaptureTarget::window(WindowQuery::id(77))},
        {{{"window", "front"}}, CaptureTarget::window(WindowQuery::front())},
        {{{"target", "front"}, {"window", "Notes"}}, CaptureTarget::window(WindowQuery::front())},
        {{{"target", "display"}, {"window", "Notes"}}, CaptureTarget::display()},
    };
    for (const auto& c : cases) {
        targets_.clear();
        const MCPToolResult result = tool_.call(c.args);
        ASSERT_EQ(targets_.size(), 1u) << Output::json(JSONValue(c.args));
        EXPECT_EQ(targets_.front(), c.target) << Output::json(JSONValue(c.args));
        EXPECT_EQ(result.content, "(글자 없음)");
    }
}

TEST_F(OCRScreenArguments, RefusesBadTargetsBeforeCapturing) {
    const YeltoError badRegion = YeltoError::usage("region은 {x, y, width, height} (양수)입니다.");
    const struct {
        JSONValue::Object args;
        YeltoError error;
    } cases[] = {
        {{{"region", nullptr}}, badRegion},
        {{{"target", "region"}}, badRegion},
        {{{"region", region(0, 0, 0, 10)}}, badRegion},
        {{{"region", region(0, 0, 10, -1)}}, badRegion},
        {{{"region", JSONValue::object({{"x", 0}, {"y", 0}, {"width", "10"}, {"height", 10}})}}, badRegion},
        {{{"region", JSONValue::object({{"x", 0}, {"y", 0}, {"width", 10}})}}, badRegion},
        {{{"region", region(0, 0, HUGE_VAL, 10)}}, badRegion},
        {{{"region", region(-HUGE_VAL, 0, 10, 10)}}, badRegion},
        {{{"target", "Display"}}, YeltoError::usage("모르는 target입니다: Display")},
        {{{"target", "window"}}, YeltoError::usage("target이 window면 window가 필요합니다.")},
        {{{"device", "npu"}}, YeltoError::usage("device는 ane, gpu, cpu, auto, all 중 하나입니다.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callError(tool_, c.args), c.error) << Output::json(JSONValue(c.args));
    EXPECT_EQ(callError(tool_, {{"window", 7.5}}).kind(), YeltoError::Kind::Usage);
    EXPECT_TRUE(targets_.empty());
}

ScreenStateResult sampleState() {
    ScreenStateResult r;
    r.app = "Notes";
    r.windowTitle = "Todo";
    r.windowId = 412;
    r.width = 800;
    r.height = 600;
    r.accessibility = true;
    r.elements.push_back(UIElement{"button", "OK", 10, 20, 60, 24, std::nullopt, true});
    r.elapsedMs = 7;
    return r;
}

TEST(ScreenStateToolTest, PassesTheQueryAndRenders) {
    struct Call {
        WindowQuery query;
        std::optional<bool> ocr;
        std::int64_t max;
        ComputeChoice device;
    };
    std::vector<Call> calls;
    const ScreenStateTool tool(
        [&](const WindowQuery& q, std::optional<bool> ocr, std::int64_t max, ComputeChoice d) {
            calls.push_back({q, ocr, max, d});
            return sampleState();
        });
    const MCPToolResult text = tool.call({});
    EXPECT_EQ(text.content, "[Notes] Todo (800x600)\n- button: OK @10,20 (포커스)");
    EXPECT_FALSE(text.structured.has_value());
    tool.call({{"window", 77}, {"ocr", false}, {"max_elements", -3}});
    tool.call({{"window", "Notes"}, {"ocr", true}, {"max_elements", 5}});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].query, WindowQuery::front());
    EXPECT_EQ(calls[0].ocr, std::nullopt);
    EXPECT_EQ(calls[0].max, 250);
    EXPECT_EQ(calls[0].device, ComputeChoice::ane);
    EXPECT_EQ(calls[1].query, WindowQuery::id(77));
    EXPECT_EQ(calls[1].ocr, false);
    EXPECT_EQ(calls[1].max, -3);
    EXPECT_EQ(calls[2].query, WindowQuery::match("Notes"));
    EXPECT_EQ(calls[2].ocr, true);

    const MCPToolResult json = tool.call({{"format", "json"}});
    ASSERT_TRUE(json.structured.has_value());
    EXPECT_EQ(json.content, Output::json(*json.structured));
    EXPECT_EQ(json.structured->get("window_id")->numberValue()
                  ? *json.structured->get("window_id")->numberValue()
                  : 0,
              412);
    EXPECT_EQ(json.structured->get("ocr_lines"), nullptr);
    EXPECT_EQ(callError(tool, {{"max_elements", "many"}}).kind(), YeltoError::Kind::Usage);
}

TEST(ListWindowsToolTest, TableOrJSON) {
    const ListWindowsTool tool([] {
        return std::vector<WindowInfo>{{412, "Notes", "Todo", 800, 600}, {7, "Finder", "", 1200, 700}};
    });
    EXPECT_EQ(tool.call({}).content, "412\tNotes — Todo\t(800x600)\n7\tFinder\t(1200x700)");
    const MCPToolResult json = tool.call({{"format", "json"}});
    ASSERT_TRUE(json.structured.has_value());
    const JSONValue* windows = json.structured->get("windows");
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(json.content, Output::json(*windows));
    EXPECT_EQ(json.content.front(), '[');
}

// The commands and the default engines on a private desktop with the GTK form.
class ScreenCommandsOnDesktop : public test::FormWindowSuite {};

TEST_F(ScreenCommandsOnDesktop, WindowsAndDisplays) {
    EXPECT_EQ(ScreenCommands::windows(false),
              std::to_string(form_) + "\tYelto-fixture — Form Window\t(360x300)");
    const std::string json = ScreenCommands::windows(true);
    EXPECT_TRUE(contains(json, "\"title\" : \"Form Window\"") || contains(json, "\"title\": \"Form Window\""))
        << json;
    EXPECT_EQ(ScreenCommands::displays(false), "1\t640x480 pt, 1x\t주 디스플레이");
    EXPECT_TRUE(contains(ScreenCommands::displays(true), "\"main\""));
    EXPECT_EQ(ListWindowsTool().call({}).content, ScreenCommands::windows(false));
}

TEST_F(ScreenCommandsOnDesktop, ScreenStateJSONListsTheFormWithoutThePassword) {
    const Command command = CommandParser::parse({"screen-state", "--json"});
    const auto& state = std::get<Command::ScreenState>(command.value);
    std::string out;
    // The application registers on the accessibility bus on its own time after it maps.
    for (int attempt = 0; attempt < 100 && !contains(out, "Press me"); ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out = ScreenCommands::screenState(state);
    }
    const auto value = parseJSON(out);
    ASSERT_TRUE(value.has_value()) << out;
    EXPECT_EQ(*value->get("accessibility")->boolValue(), true);
    std::vector<std::string> roles;
    for (const JSONValue& e : *value->get("elements")->arrayValue())
        roles.push_back(*e.get("role")->stringValue() + ":" + *e.get("text")->stringValue());
    for (const std::string expected : {"button:Press me", "field:hello entry", "secure_field:암호 (값 숨김)",
                                       "checkbox:Remember me", "text:Fixture label text"})
        EXPECT_NE(std::find(roles.begin(), roles.end(), expected), roles.end()) << expected << "\n" << out;
    EXPECT_FALSE(contains(out, "s3cret")) << out;
    EXPECT_EQ(value->get("ocr_lines"), nullptr);

    const std::string text = ScreenCommands::screenState(
        std::get<Command::ScreenState>(CommandParser::parse({"screen-state", "--window", "Form"}).value));
    EXPECT_EQ(text.rfind("[Yelto-fixture] Form Window (360x300)\n", 0), 0u) << text;
    EXPECT_FALSE(contains(text, "s3cret"));
}

TEST_F(ScreenCommandsOnDesktop, OCRReadsTheFrontWindow) {
    const CommandOutput output = OCRCommands::run(CommandParser::parseOCR({"--window", "front"}));
    ASSERT_TRUE(output.out.has_value());
    EXPECT_TRUE(contains(*output.out, "QUARTERLY REPORT")) << *output.out;
    EXPECT_TRUE(output.remarks.empty());

    const MCPToolResult tool = OCRScreenTool().call({{"target", "front"}, {"format", "json"}});
    ASSERT_TRUE(tool.structured.has_value());
    EXPECT_EQ(*tool.structured->get("source")->stringValue(),
              "window:" + std::to_string(form_) + " Yelto-fixture — Form Window");
    EXPECT_TRUE(contains(tool.content, "QUARTERLY REPORT"));
}

}  // namespace
}  // namespace yelto
