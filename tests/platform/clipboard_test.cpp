#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "core/scoped_env.h"
#include "platform/image_source.h"
#include "support/ocr_fixtures.h"
#include "support/test_support.h"
#include "support/xvfb.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.c_str()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    free(reply);
    return a;
}

// Owns the CLIPBOARD selection and offers the given MIME types with their bytes, as a
// desktop application that copied an image would.
class SelectionOwner {
public:
    SelectionOwner(const std::string& display, std::vector<std::pair<std::string, std::string>> offers)
        : offers_(std::move(offers)) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) {
            ADD_FAILURE() << "cannot connect to " << display;
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screen->root_visual, 0, nullptr);
        clipboard_ = atom(c_, "CLIPBOARD");
        targets_ = atom(c_, "TARGETS");
        for (const auto& offer : offers_) atoms_.push_back(atom(c_, offer.first));
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        // A round trip: the server has made us the owner before anyone asks.
        free(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr));
        thread_ = std::thread([this] { serve(); });
    }
    ~SelectionOwner() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(c_);
    }

private:
    void serve() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            free(event);
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_atom_t property = request.property ? request.property : request.target;
        if (request.target == targets_) {
            std::vector<xcb_atom_t> list{targets_};
            list.insert(list.end(), atoms_.begin(), atoms_.end());
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, list.size(),
                                list.data());
        } else {
            property = XCB_NONE;
            for (std::size_t i = 0; i < atoms_.size(); ++i)
                if (atoms_[i] == request.target) {
                    property = request.property ? request.property : request.target;
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                        offers_[i].second.size(), offers_[i].second.data());
                }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c_);
    }

    std::vector<std::pair<std::string, std::string>> offers_;
    std::vector<xcb_atom_t> atoms_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0, targets_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ClipboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        xvfb_ = std::make_unique<test::Xvfb>();
        dir_ = std::make_unique<TempDir>();
        // Three pictures told apart by their size.
        test::renderText(dir_->file("a.png"), 100, 50, {{"png", 5, 5, 20}});
        test::renderText(dir_->file("b.tif"), 60, 30, {{"tif", 5, 5, 12}});
        test::renderText(dir_->file("c.jpg"), 80, 40, {{"jpg", 5, 5, 12}});
        test::renderText(dir_->file("file copy.png"), 90, 45, {{"file", 5, 5, 12}});
    }
    static void TearDownTestSuite() {
        dir_.reset();
        xvfb_.reset();
    }
    void SetUp() override {
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        env_.set("DISPLAY", xvfb_->display());
        env_.unset("WAYLAND_DISPLAY");
    }
    static std::string bytes(const std::string& name) { return test::readFile(dir_->file(name)); }
    static std::string path(const std::string& name) { return dir_->file(name); }

    static std::unique_ptr<test::Xvfb> xvfb_;
    static std::unique_ptr<TempDir> dir_;
    test::ScopedEnv env_;
};
std::unique_ptr<test::Xvfb> ClipboardTest::xvfb_;
std::unique_ptr<TempDir> ClipboardTest::dir_;

YeltoError clipboardError() {
    try {
        ImageSource::loadClipboard();
    } catch (const YeltoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return YeltoError::failed("");
}

TEST_F(ClipboardTest, ImageCopiedWithXclipIsRead) {
    // xclip stays behind to serve the selection, holding its output streams open.
    ProcessOptions options;
    options.captureOutput = false;
    const auto r = Process::run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", path("a.png")}, options);
    ASSERT_EQ(r.status, 0);
    const Picture p = ImageSource::loadClipboard();
    EXPECT_EQ(p.width, 100);
    EXPECT_EQ(p.height, 50);
}

TEST_F(ClipboardTest, TypesAreTriedPngThenTiffThenJpegThenFiles) {
    const std::string fileURL = "file://" + dir_->path() + "/file%20copy.png" + "\r\n";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> offers;
        int width;
    };
    const std::vector<Case> cases = {
        {"png before tiff", {{"image/tiff", bytes("b.tif")}, {"image/png", bytes("a.png")}}, 100},
        {"tiff before jpeg", {{"image/jpeg", bytes("c.jpg")}, {"image/tiff", bytes("b.tif")}}, 60},
        {"jpeg before files", {{"text/uri-list", fileURL}, {"image/jpeg", bytes("c.jpg")}}, 80},
        {"a copied file", {{"text/plain", "x"}, {"text/uri-list", fileURL}}, 90},
    };
    for (const auto& c : cases) {
        const SelectionOwner owner(xvfb_->display(), c.offers);
        EXPECT_EQ(ImageSource::loadClipboard().width, c.width) << c.name;
    }
}

TEST_F(ClipboardTest, FailuresNameWhatWasWrong) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> offers;
        YeltoError error;
    };
    const std::string notes = dir_->write("notes.txt", "plain text");
    const std::vector<Case> cases = {
        // Undecodable PNG data fails even with good TIFF data beside it.
        {"bad png", {{"image/png", "not a png"}, {"image/tiff", bytes("b.tif")}},
         YeltoError::failed("이미지로 읽을 수 없는 데이터입니다.")},
        {"copied text only", {{"UTF8_STRING", "hello"}, {"text/plain", "hello"}},
         YeltoError::notFound("클립보드에 이미지가 없습니다.")},
        {"copied non-image file", {{"text/uri-list", "file://" + notes + "\n"}},
         YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + notes)},
        {"copied missing file", {{"text/uri-list", "file:///no/such/yelto.png\n"}},
         YeltoError::notFound("파일이 없습니다: /no/such/yelto.png")},
    };
    for (const auto& c : cases) {
        const SelectionOwner owner(xvfb_->display(), c.offers);
        EXPECT_EQ(clipboardError(), c.error) << c.name;
    }
}

TEST_F(ClipboardTest, CopiedTextReplacesTheClipboard) {
    Clipboard::copy("인식한 글자\nsecond line");
    EXPECT_EQ(test::settledClipboard("인식한 글자\nsecond line"), "인식한 글자\nsecond line");
    EXPECT_EQ(clipboardError(), YeltoError::notFound("클립보드에 이미지가 없습니다."));
}

TEST(ClipboardWithoutDisplay, FailsWithTheCause) {
    test::ScopedEnv env;
    env.unset("DISPLAY");
    env.unset("WAYLAND_DISPLAY");
    EXPECT_EQ(clipboardError(), YeltoError::failed("클립보드를 읽을 수 없습니다: 디스플레이가 없습니다 (DISPLAY, WAYLAND_DISPLAY)."));
    Clipboard::copy("nothing happens");  // never fails
}

}  // namespace
}  // namespace yelto
