#include "platform/atspi_tree.h"

#include <atspi/atspi.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/utf8.h"

namespace yelto {

namespace {

using Clock = std::chrono::steady_clock;

// A call that took this long failed by its timeout, not by an answer.
constexpr auto kUnansweredAfter = std::chrono::milliseconds(Atspi::kCallTimeoutMs * 9 / 10);
// Text read from a field's Text interface in pieces of this many characters, and no more than
// kMaxValueCharacters in all: only the first 300 characters are ever shown.
constexpr gint kValueChunk = 2048;
constexpr gint kMaxValueCharacters = 65536;

struct GFree {
    void operator()(void* p) const { g_free(p); }
};

struct Unref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// Shared by every node of one application: once one call has timed out, the application
// is not asked again, so a hung program costs one timeout rather than one per element.
struct Application {
    bool unresponsive = false;
};

// Runs one call; a call that reports an error after about the timeout marks the application.
template <class F>
auto ask(Application& app, F&& call) {
    GError* error = nullptr;
    const auto start = Clock::now();
    auto value = call(&error);
    if (error) {
        if (Clock::now() - start >= kUnansweredAfter) app.unresponsive = true;
        g_error_free(error);
        return decltype(value){};
    }
    return value;
}

bool isText(AtspiRole role) {
    switch (role) {
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
        case ATSPI_ROLE_CAPTION:
        case ATSPI_ROLE_PARAGRAPH:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_SPIN_BUTTON:
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_TERMINAL:
        case ATSPI_ROLE_COMBO_BOX:
        case ATSPI_ROLE_TABLE_CELL:
        case ATSPI_ROLE_TABLE_ROW_HEADER:
        case ATSPI_ROLE_HEADING:
            return true;
        default:
            return false;
    }
}

// Embedded-object characters stand for child elements, which the walk reads on their own.
std::string withoutObjectMarks(std::string text) {
    static constexpr std::string_view mark = "\xEF\xBF\xBC";
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(mark, start)) != std::string::npos; start = at + mark.size())
        out.append(text, start, at - start);
    out.append(text, start);
    return out;
}

class AtspiNode final : public AccessibleNode {
public:
    AtspiNode(AtspiAccessible* accessible, std::shared_ptr<Application> app)
        : accessible_(accessible), app_(std::move(app)) {}

    std::optional<std::string> stringAttribute(std::string_view name) const override {
        if (app_->unresponsive) return std::nullopt;
        if (name == "AXRole") {
            const auto ax = Atspi::axRole(role(), editable());
            if (!ax) return std::nullopt;
            return std::string(*ax);
        }
        if (name == "AXTitle")
            return owned(
                ask(*app_, [&](GError** e) { return atspi_accessible_get_name(accessible_.get(), e); }));
        if (name == "AXDescription")
            return owned(ask(
                *app_, [&](GError** e) { return atspi_accessible_get_description(accessible_.get(), e); }));
        if (name == "AXValue") return value();
        return std::nullopt;
    }

    std::optional<bool> booleanAttribute(std::string_view name) const override {
        const AtspiStateType state = name == "AXEnabled"   ? ATSPI_STATE_ENABLED
                                     : name == "AXFocused" ? ATSPI_STATE_FOCUSED
                                                           : ATSPI_STATE_INVALID;
        if (state == ATSPI_STATE_INVALID) return std::nullopt;
        const Ref<AtspiStateSet> states = stateSet();
        if (!states || atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT)) return std::nullopt;
        return atspi_state_set_contains(states.get(), state) != 0;
    }

    std::optional<Rect> frame() const override {
        if (app_->unresponsive) return std::nullopt;
        const Ref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible_.get()));
        if (!component) return std::nullopt;
        std::unique_ptr<AtspiRect, GFree> rect(ask(*app_, [&](GError** e) {
            return atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, e);
        }));
        if (!rect) return std::nullopt;
        return Rect{static_cast<double>(rect->x), static_cast<double>(rect->y),
                    static_cast<double>(rect->width), static_cast<double>(rect->height)};
    }

    std::size_t childCount() const override {
        if (app_->unresponsive) return 0;
        const gint count =
            ask(*app_, [&](GError** e) { return atspi_accessible_get_child_count(accessible_.get(), e); });
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }

    std::unique_ptr<AccessibleNode> child(std::size_t index) const override {
        if (app_->unresponsive || index > static_cast<std::size_t>(G_MAXINT)) return nullptr;
        AtspiAccessible* child = ask(*app_, [&](GError** e) {
            return atspi_accessible_get_child_at_index(accessible_.get(), static_cast<gint>(index), e);
        });
        if (!child) return nullptr;
        return std::make_unique<AtspiNode>(child, app_);
    }

private:
    static std::optional<std::string> owned(gchar* text) {
        if (!text) return std::nullopt;
        std::string value = utf8::sanitize(text);
        g_free(text);
        return value;
    }

    AtspiRole role() const {
        if (!role_)
            role_ = ask(*app_, [&](GError** e) { return atspi_accessible_get_role(accessible_.get(), e); });
        return *role_;
    }

    Ref<AtspiStateSet> stateSet() const {
        if (app_->unresponsive) return nullptr;
        return Ref<AtspiStateSet>(atspi_accessible_get_state_set(accessible_.get()));
    }

    bool editable() const {
        if (role() != ATSPI_ROLE_COMBO_BOX) return false;
        const Ref<AtspiStateSet> states = stateSet();
        return states && atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE);
    }

    // The text a text-bearing element shows. A password field's text is never asked for.
    std::optional<std::string> value() const {
        const AtspiRole r = role();
        if (r == ATSPI_ROLE_PASSWORD_TEXT || !isText(r)) return std::nullopt;
        const Ref<AtspiText> text(atspi_accessible_get_text_iface(accessible_.get()));
        if (!text) return std::nullopt;
        const gint count =
            ask(*app_, [&](GError** e) { return atspi_text_get_character_count(text.get(), e); });
        if (count <= 0) return std::nullopt;
        std::string value;
        for (gint start = 0; start < count && start < kMaxValueCharacters; start += kValueChunk) {
            const gint end = std::min(count, start + kValueChunk);
            const auto piece =
                owned(ask(*app_, [&](GError** e) { return atspi_text_get_text(text.get(), start, end, e); }));
            if (!piece) break;
            value += *piece;
            // Past the leading blanks, 4 KB already hold more than can be shown.
            const std::size_t first = value.find_first_not_of(" \t\r\n");
            if (first != std::string::npos && value.size() - first >= 4 * 1024) break;
        }
        return withoutObjectMarks(std::move(value));
    }

    Ref<AtspiAccessible> accessible_;
    std::shared_ptr<Application> app_;
    mutable std::optional<AtspiRole> role_;
};

// Connects once; later calls only tell whether that worked.
AtspiAccessible* desktop() {
    static AtspiAccessible* const root = []() -> AtspiAccessible* {
        const int status = atspi_init();
        if (status != 0 && status != 1) return nullptr;
        if (!atspi_get_a11y_bus()) return nullptr;
        atspi_set_timeout(Atspi::kCallTimeoutMs, Atspi::kCallTimeoutMs);
        // The library's default cache stays on: its event handlers read cached states, and
        // without the cache they would call out from inside a dispatch, which deadlocks.
        return atspi_get_desktop(0);
    }();
    return root;
}

}  // namespace

namespace Atspi {

std::unique_lock<std::mutex> lock() {
    static std::mutex mutex;
    return std::unique_lock<std::mutex>(mutex);
}

bool available() {
    AtspiAccessible* root = desktop();
    if (!root) return false;
    // Nobody runs a main loop for the library: the change events that keep its cache true are
    // handled here, before a read, with a bound in case an application floods the bus.
    for (int i = 0; i < 100000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    GError* error = nullptr;
    atspi_accessible_get_child_count(root, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

std::optional<std::string_view> axRole(int atspiRole, bool editable) {
    switch (static_cast<AtspiRole>(atspiRole)) {
        case ATSPI_ROLE_PUSH_BUTTON:
            return "AXButton";
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return "AXCheckBox";
        case ATSPI_ROLE_PUSH_BUTTON_MENU:
            return "AXMenuButton";
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
        case ATSPI_ROLE_CAPTION:
        case ATSPI_ROLE_PARAGRAPH:
            return "AXStaticText";
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_SPIN_BUTTON:
            return "AXTextField";
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_TERMINAL:
            return "AXTextArea";
        case ATSPI_ROLE_PASSWORD_TEXT:
            return "AXSecureTextField";
        case ATSPI_ROLE_COMBO_BOX:
            return editable ? "AXComboBox" : "AXPopUpButton";
        case ATSPI_ROLE_CHECK_BOX:
            return "AXCheckBox";
        case ATSPI_ROLE_RADIO_BUTTON:
            return "AXRadioButton";
        case ATSPI_ROLE_MENU:
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
        case ATSPI_ROLE_TEAROFF_MENU_ITEM:
            return "AXMenuItem";
        case ATSPI_ROLE_LINK:
            return "AXLink";
        case ATSPI_ROLE_HEADING:
            return "AXHeading";
        case ATSPI_ROLE_PAGE_TAB:
            return "AXTab";
        case ATSPI_ROLE_IMAGE:
        case ATSPI_ROLE_ICON:
            return "AXImage";
        case ATSPI_ROLE_TABLE_CELL:
        case ATSPI_ROLE_TABLE_ROW_HEADER:
            return "AXCell";
        case ATSPI_ROLE_TABLE_COLUMN_HEADER:
            return "AXButton";
        default:
            return std::nullopt;
    }
}

}  // namespace Atspi

namespace ScreenState {

std::unique_ptr<AccessibleNode> findAXWindow(std::int32_t pid, const Rect& frame, std::string_view title) {
    AtspiAccessible* root = desktop();
    if (!root || pid <= 0) return nullptr;
    GError* error = nullptr;
    const gint apps = atspi_accessible_get_child_count(root, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    for (gint i = 0; i < apps; ++i) {
        const Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(root, i, &error));
        if (error) {
            g_error_free(error);
            error = nullptr;
            continue;
        }
        if (!app) continue;
        const guint appPid = atspi_accessible_get_process_id(app.get(), &error);
        if (error) {
            g_error_free(error);
            error = nullptr;
            continue;
        }
        if (appPid != static_cast<guint>(pid)) continue;

        auto shared = std::make_shared<Application>();
        const AtspiNode application(static_cast<AtspiAccessible*>(g_object_ref(app.get())), shared);
        std::vector<std::unique_ptr<AccessibleNode>> windows;
        const std::size_t count = application.childCount();
        for (std::size_t w = 0; w < count && !shared->unresponsive; ++w)
            if (auto node = application.child(w)) windows.push_back(std::move(node));
        const auto best = bestWindow(windows, frame, title);
        if (!best) return nullptr;
        return std::move(windows[*best]);
    }
    return nullptr;
}

}  // namespace ScreenState

}  // namespace yelto
