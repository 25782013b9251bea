// eye_look and eye_find on this machine's eye source, over a GTK window on a private desktop.

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "eye/eye_tools.h"
#include "eye/screen_eye_source.h"
#include "platform/eye_source_linux.h"
#include "support/desktop_session.h"
#include "text/text_features.h"

namespace yelto {
namespace {

const JSONValue::Array& elementsOf(const MCPToolResult& r) {
    return *r.structured->get("elements")->arrayValue();
}

std::int64_t integer(const JSONValue& object, std::string_view key) {
    return static_cast<std::int64_t>(*object.get(key)->numberValue());
}

class EyeOnLinux : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop_.ready()) << desktop_.problem(); }

    test::DesktopSession desktop_;
    ToolList tools_ = ZovoRedav::eyeTools(std::make_shared<ScreenEyeSource>(LinuxEyeSource::screen()),
                                          std::make_shared<HashEmbedder>());
};

TEST_F(EyeOnLinux, LooksAndFindsInAGtkWindow) {
    const std::uint32_t id = desktop_.openWindow({"--title", "Eye Fixture", "--x", "30", "--y", "40"});
    ASSERT_NE(id, 0u);
    const MCPTool& look = *tools_[0];
    const MCPTool& find = *tools_[1];

    const MCPToolResult json = look.call({{"window", "Eye Fixture"}, {"format", "json"}});
    ASSERT_TRUE(json.structured);
    EXPECT_EQ(*json.structured->get("window_id"), JSONValue(id));
    EXPECT_EQ(*json.structured->get("accessibility"), JSONValue(true));
    const JSONValue& frame = *json.structured->get("frame");
    const std::int64_t left = integer(frame, "x"), top = integer(frame, "y");
    const std::int64_t right = left + integer(frame, "width"), bottom = top + integer(frame, "height");

    const JSONValue::Array& elements = elementsOf(json);
    ASSERT_FALSE(elements.empty());
    bool button = false, entry = false, password = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const JSONValue& e = elements[i];
        EXPECT_EQ(integer(e, "id"), static_cast<std::int64_t>(i + 1));
        // Screen points: every click point lies in the window.
        const std::int64_t cx = integer(e, "x") + integer(e, "width") / 2,
                           cy = integer(e, "y") + integer(e, "height") / 2;
        EXPECT_TRUE(left <= cx && cx <= right && top <= cy && cy <= bottom) << *writeJSON(e);
        const std::string& role = *e.get("role")->stringValue();
        const std::string& text = *e.get("text")->stringValue();
        button |= role == "button" && text == "Press me";
        entry |= role == "field" && text.find("hello entry") != std::string::npos;
        password |= role == "secure_field";
    }
    EXPECT_TRUE(button);
    EXPECT_TRUE(entry);
    EXPECT_TRUE(password);
    EXPECT_EQ(json.content.find("s3cret-PW-9"), std::string::npos);

    // The first look by number compares with the look by title: the same window.
    const std::string unchanged = look.call({{"window", JSONValue(id)}, {"changes_only", true}}).content;
    EXPECT_NE(
        unchanged.find("] Eye Fixture · 바뀐 것 없음 (요소 " + std::to_string(elements.size()) + "개)\n"),
        std::string::npos)
        << unchanged;

    const MCPToolResult found =
        find.call({{"query", "Press me button"}, {"window", "Eye Fixture"}, {"format", "json"}});
    const JSONValue& best = (*found.structured->get("matches")->arrayValue())[0];
    EXPECT_EQ(*best.get("role"), JSONValue("button"));
    EXPECT_EQ(*best.get("text"), JSONValue("Press me"));
    EXPECT_TRUE(left <= integer(best, "cx") && integer(best, "cx") <= right);
}

TEST_F(EyeOnLinux, OCRLinesLandOnTheirElements) {
    const std::uint32_t id =
        desktop_.openWindow({"--title", "Eye OCR", "--x", "60", "--y", "20", "--width", "420"});
    ASSERT_NE(id, 0u);
    const MCPToolResult r = (*tools_[0]).call({{"window", JSONValue(id)}, {"ocr", true}, {"format", "json"}});
    // Read by OCR too, the heading stays one element: its OCR line lies on the label.
    int headings = 0;
    for (const JSONValue& e : elementsOf(r))
        if (TextFeatures::normalize(*e.get("text")->stringValue()) == "quarterly report") ++headings;
    EXPECT_EQ(headings, 1) << r.text;
    EXPECT_EQ(r.content.find("s3cret"), std::string::npos);

    // A window without text: OCR runs by itself and finds nothing.
    const std::uint32_t plain =
        desktop_.openWindow({"--title", "Eye Plain", "--kind", "plain", "--x", "500", "--y", "20"});
    ASSERT_NE(plain, 0u);
    const MCPToolResult empty = (*tools_[0]).call({{"window", "Eye Plain"}, {"format", "json"}});
    EXPECT_TRUE(elementsOf(empty).empty()) << empty.text;
}

TEST_F(EyeOnLinux, MissingWindowIsNotFound) {
    try {
        (*tools_[0]).call({{"window", "no such window anywhere"}});
        ADD_FAILURE() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
    }
}

}  // namespace
}  // namespace yelto
