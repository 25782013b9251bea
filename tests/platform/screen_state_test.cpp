#include "platform/screen_state.h"

#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "platform/atspi_tree.h"
#include "platform/x11_capture.h"
#include "support/desktop_session.h"

namespace yelto {
namespace {

using test::DesktopSession;

const UIElement* find(const ScreenStateResult& r, std::string_view role, std::string_view text) {
    for (const auto& e : r.elements)
        if (e.role == role && e.text == text) return &e;
    return nullptr;
}

std::string dump(const ScreenStateResult& r) { return r.text(); }

class ScreenStateRead : public test::FormWindowSuite {
protected:
    // The application registers on the accessibility bus on its own time after it maps.
    static ScreenStateResult readWhenRegistered(std::optional<bool> ocr, std::int64_t max = 250) {
        ScreenStateResult r;
        for (int attempt = 0; attempt < 100; ++attempt) {
            r = ScreenState::read(WindowQuery::id(form_), ocr, max, ComputeChoice::cpu);
            if (!r.elements.empty() || max <= 0) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return r;
    }
};

TEST_F(ScreenStateRead, ListsTheFormAndHidesThePassword) {
    const ScreenStateResult r = readWhenRegistered(std::nullopt);
    EXPECT_TRUE(r.accessibility);
    EXPECT_EQ(r.app, "Yelto-fixture");
    EXPECT_EQ(r.windowTitle, "Form Window");
    EXPECT_EQ(r.windowId, form_);

    const UIElement* button = find(r, "button", "Press me");
    ASSERT_NE(button, nullptr) << dump(r);
    EXPECT_GE(button->x, 0);
    EXPECT_GE(button->y, 0);
    EXPECT_LE(button->x + button->width, r.width);
    EXPECT_LE(button->y + button->height, r.height);
    EXPECT_GT(button->width, 1);
    EXPECT_NE(find(r, "field", "hello entry"), nullptr) << dump(r);
    EXPECT_NE(find(r, "checkbox", "Remember me"), nullptr) << dump(r);
    EXPECT_NE(find(r, "text", "Fixture label text"), nullptr) << dump(r);
    EXPECT_NE(find(r, "text", "QUARTERLY REPORT"), nullptr) << dump(r);
    const auto secure = std::count_if(r.elements.begin(), r.elements.end(), [](const UIElement& e) {
        return e.role == "secure_field" && e.text == "암호 (값 숨김)";
    });
    EXPECT_EQ(secure, 1) << dump(r);
    EXPECT_EQ(r.text().find("s3cret"), std::string::npos);
    // The tree holds plenty of text, so no OCR.
    EXPECT_FALSE(r.ocrLines.has_value());
}

TEST_F(ScreenStateRead, OCRWhenAskedAndLimitsFromTheCaller) {
    const ScreenStateResult withOCR = readWhenRegistered(true);
    ASSERT_TRUE(withOCR.ocrLines.has_value());
    const auto& lines = *withOCR.ocrLines;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("QUARTERLY REPORT") != std::string::npos;
    })) << withOCR.text();
    EXPECT_FALSE(withOCR.elements.empty());

    const ScreenStateResult one = readWhenRegistered(false, 1);
    EXPECT_EQ(one.elements.size(), 1u);
    EXPECT_FALSE(one.ocrLines.has_value());
    for (const std::int64_t max : {std::int64_t{0}, std::int64_t{-3}}) {
        const ScreenStateResult none =
            ScreenState::read(WindowQuery::id(form_), false, max, ComputeChoice::cpu);
        EXPECT_TRUE(none.elements.empty()) << max;
    }
    const ScreenStateResult huge = readWhenRegistered(false, INT64_MAX);
    EXPECT_FALSE(huge.elements.empty());
}

TEST_F(ScreenStateRead, FlagsAndTheWindowLookupErrors) {
    const ScreenStateResult r = readWhenRegistered(false);
    // GTK gives a new window's first button the focus.
    const UIElement* button = find(r, "button", "Press me");
    ASSERT_NE(button, nullptr) << dump(r);
    EXPECT_EQ(button->focused, true) << dump(r);
    EXPECT_FALSE(button->enabled.has_value());
    const UIElement* unavailable = find(r, "button", "Not now");
    ASSERT_NE(unavailable, nullptr) << dump(r);
    EXPECT_EQ(unavailable->enabled, false);
    EXPECT_FALSE(unavailable->focused.has_value());
    EXPECT_NE(r.text().find("- button: Not now @"), std::string::npos);
    EXPECT_NE(r.text().find(" (비활성)"), std::string::npos);

    EXPECT_THROW(ScreenState::read(WindowQuery::id(1), false, 250, ComputeChoice::cpu), YeltoError);
    try {
        ScreenState::read(WindowQuery::match("no such window"), false, 250, ComputeChoice::cpu);
        ADD_FAILURE();
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
    }
}

// A bare X window names no process: there is no tree to read, so OCR decides alone.
TEST_F(ScreenStateRead, WindowWithoutAProcessFallsBackToOCR) {
    xcb_connection_t* c = xcb_connect(desktop_->display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t white = screen->white_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 400, 300, 120, 90, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &white);
    const std::string name = "Bare";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, name.size(),
                        name.data());
    xcb_map_window(c, w);
    xcb_flush(c);
    std::optional<ContentWindow> found;
    for (int i = 0; i < 100 && !found; ++i) {
        try {
            found = ScreenCapture::window(WindowQuery::id(w), ScreenCapture::shareableContent());
        } catch (const YeltoError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->owningApplication.has_value());

    const ScreenStateResult quiet = ScreenState::read(WindowQuery::id(w), false, 250, ComputeChoice::cpu);
    EXPECT_EQ(quiet.app, "?");
    EXPECT_EQ(quiet.windowTitle, "Bare");
    EXPECT_TRUE(quiet.elements.empty());
    EXPECT_FALSE(quiet.ocrLines.has_value());
    const ScreenStateResult decided =
        ScreenState::read(WindowQuery::id(w), std::nullopt, 250, ComputeChoice::cpu);
    EXPECT_TRUE(decided.ocrLines.has_value());
    xcb_disconnect(c);
}

TEST(AtspiRoles, MapToTheNamesTheToolsMatchOn) {
    const struct {
        AtspiRole role;
        bool editable;
        std::optional<std::string_view> expected;
    } cases[] = {
        {ATSPI_ROLE_PUSH_BUTTON, false, "AXButton"},
        {ATSPI_ROLE_LABEL, false, "AXStaticText"},
        {ATSPI_ROLE_ENTRY, false, "AXTextField"},
        {ATSPI_ROLE_PASSWORD_TEXT, false, "AXSecureTextField"},
        {ATSPI_ROLE_TEXT, false, "AXTextArea"},
        {ATSPI_ROLE_CHECK_BOX, false, "AXCheckBox"},
        {ATSPI_ROLE_RADIO_BUTTON, false, "AXRadioButton"},
        {ATSPI_ROLE_COMBO_BOX, false, "AXPopUpButton"},
        {ATSPI_ROLE_COMBO_BOX, true, "AXComboBox"},
        {ATSPI_ROLE_LINK, false, "AXLink"},
        {ATSPI_ROLE_HEADING, false, "AXHeading"},
        {ATSPI_ROLE_PAGE_TAB, false, "AXTab"},
        {ATSPI_ROLE_IMAGE, false, "AXImage"},
        {ATSPI_ROLE_TABLE_CELL, false, "AXCell"},
        {ATSPI_ROLE_MENU_ITEM, false, "AXMenuItem"},
        {ATSPI_ROLE_PANEL, false, std::nullopt},
        {ATSPI_ROLE_FRAME, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ax = Atspi::axRole(c.role, c.editable);
        EXPECT_EQ(ax, c.expected) << c.role;
        if (ax) {
            EXPECT_TRUE(ScreenState::roleNames().count(*ax)) << *ax;
        }
    }
}

}  // namespace
}  // namespace yelto
