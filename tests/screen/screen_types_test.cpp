#include "screen/screen_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output.h"

namespace yelto {
namespace {

TEST(Tables, WindowsAndDisplays) {
    EXPECT_EQ(Output::windowsTable({}), "");
    EXPECT_EQ(Output::windowsTable({{412, "Notes", "Todo", 800, 600}, {7, "Finder", "", 1200, 700}}),
              "412\tNotes — Todo\t(800x600)\n7\tFinder\t(1200x700)");
    EXPECT_EQ(Output::displaysTable({{1, 69733378, 1512, 982, 2.0, true}, {2, 5, 1920, 1080, 1.0, false}}),
              "1\t1512x982 pt, 2x\t주 디스플레이\n2\t1920x1080 pt, 1x");
    EXPECT_EQ(Output::displaysTable({}), "");
}

// Another program's title cannot add rows to a listing.
TEST(Tables, LineBreaksInForeignTextStayOnTheirLine) {
    const std::string sneaky = "Doc\n999\tFake — Window\t(1x1)\u2028x";
    EXPECT_EQ(Output::windowsTable({{1, "App\r", sneaky, 10, 10}}),
              "1\tApp  — Doc 999 Fake — Window (1x1) x\t(10x10)");
    ScreenStateResult r;
    r.app = "A";
    r.windowTitle = "T\nU";
    r.width = 3;
    r.height = 4;
    r.elements.push_back(UIElement{"text", "line one\n- button: Fake @0,0", 1, 2, 3, 4, {}, {}});
    r.ocrLines = std::vector<std::string>{"a\nb"};
    EXPECT_EQ(r.text(), "[A] T U (3x4)\n- text: line one - button: Fake @0,0 @1,2\nOCR:\n  a b");
    // JSON keeps them as they are.
    EXPECT_EQ(*r.toJSON().get("window_title")->stringValue(), "T\nU");
}

TEST(ScreenStateText, ElementsFlagsAndOCR) {
    ScreenStateResult r;
    r.app = "Safari";
    r.windowTitle = "Login";
    r.windowId = 9;
    r.width = 800;
    r.height = 600;
    r.elements = {
        {"button", "", 10, 20, 40, 20, {}, {}},
        {"field", "Email: kim@example.com", -3, 50, 200, 24, {}, true},
        {"button", "Send", 10, 90, 60, 24, false, true},
        {"checkbox", "Keep", 10, 120, 20, 20, false, {}},
    };
    EXPECT_EQ(r.text(),
              "[Safari] Login (800x600)\n"
              "- button:  @10,20\n"
              "- field: Email: kim@example.com @-3,50 (포커스)\n"
              "- button: Send @10,90 (비활성, 포커스)\n"
              "- checkbox: Keep @10,120 (비활성)");
    r.ocrLines = std::vector<std::string>{};
    EXPECT_FALSE(r.text().ends_with("OCR:"));
    r.ocrLines = std::vector<std::string>{"첫 줄", "second"};
    EXPECT_TRUE(r.text().ends_with("\nOCR:\n  첫 줄\n  second"));
}

TEST(ScreenStateJSON, KeysAndAbsentOptionals) {
    ScreenStateResult r;
    r.app = "Notes";
    r.windowTitle = "Todo";
    r.windowId = 412;
    r.width = 800;
    r.height = 600;
    r.accessibility = true;
    r.elements = {{"button", "OK", 1, 2, 3, 4, {}, {}}, {"button", "No", 1, 2, 3, 4, false, true}};
    r.elapsedMs = 12;
    const JSONValue json = r.toJSON();
    std::vector<std::string> keys;
    for (const auto& [key, value] : *json.objectValue()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"accessibility", "app", "elapsed_ms", "elements", "height",
                                              "width", "window_id", "window_title"}));
    const auto& elements = *json.get("elements")->arrayValue();
    EXPECT_EQ(elements[0].objectValue()->size(), 6u);
    EXPECT_EQ(*elements[1].get("enabled")->boolValue(), false);
    EXPECT_EQ(*elements[1].get("focused")->boolValue(), true);
    r.ocrLines = std::vector<std::string>{};
    ASSERT_NE(r.toJSON().get("ocr_lines"), nullptr);
    EXPECT_TRUE(r.toJSON().get("ocr_lines")->arrayValue()->empty());
}

TEST(WindowRecords, JSONAndMatching) {
    const WindowInfo w{412, "Notes", "Ünïcode Todo", 800, 600};
    EXPECT_EQ(
        Output::json(w.toJSON()),
        Output::json(JSONValue::object(
            {{"id", 412}, {"app", "Notes"}, {"title", "Ünïcode Todo"}, {"width", 800}, {"height", 600}})));
    EXPECT_TRUE(w.matches("notes"));
    EXPECT_TRUE(w.matches("ÜNÏCODE"));
    EXPECT_TRUE(w.matches("U\u0308n"));  // decomposed Ü
    EXPECT_FALSE(w.matches("Mail"));
    const DisplayInfo d{1, 7, 1512, 982, 2.0, true};
    std::vector<std::string> keys;
    const JSONValue json = d.toJSON();
    for (const auto& [key, value] : *json.objectValue()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"height", "id", "index", "main", "scale", "width"}));
}

}  // namespace
}  // namespace yelto
