#include "platform/x11_capture.h"

#include <netdb.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/korean_particle.h"
#include "core/scope_exit.h"
#include "core/utf8.h"
#include "platform/x_connection.h"
#include "text/unicode.h"

namespace yelto::ScreenCapture {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Titles longer than this many bytes are cut; a window server property can be far longer.
constexpr std::uint32_t kMaxPropertyWords = 16384;
// After redirecting a window the application repaints it; the picture is taken once painting
// has paused this long, or at the latest after kMaxRepaintWait.
constexpr auto kRepaintQuiet = 60ms;
constexpr auto kMaxRepaintWait = 1500ms;
constexpr auto kFirstPaintWait = 400ms;

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

// An X server that is there but refuses yelto.
[[noreturn]] void noScreen(std::string_view detail) {
    throw YeltoError::permissionDenied(permissionText() + "\n(세부: " + std::string(detail) + ")");
}

// No X server to ask: there is no access to grant, so this is no permission failure.
[[noreturn]] void noDisplay(std::string_view detail) {
    throw YeltoError::failed(noDisplayText() + "\n(세부: " + std::string(detail) + ")");
}

// Whether a stream socket to the address connects within two seconds.
bool connects(int family, const sockaddr* address, socklen_t length) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool connected = ::connect(fd, address, length) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::poll(&waiting, 1, 2000) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return connected;
}

bool connectsToLocalSocket(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

bool connectsToTCP(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool connected = false;
    for (const addrinfo* a = found; a && !connected; a = a->ai_next)
        connected = connects(a->ai_family, a->ai_addr, a->ai_addrlen);
    ::freeaddrinfo(found);
    return connected;
}

// Whether an X server listens where the display name points, in the places libxcb tries: the
// local socket (abstract, then the file) and TCP port 6000 + the display number. It tells a
// server that refused the connection from one that is not there.
bool displayAnswers(const char* name) {
    char* host = nullptr;
    int number = 0;
    int screen = 0;
    if (!xcb_parse_display(name, &host, &number, &screen)) return false;
    const std::string hostName = host ? host : "";
    std::free(host);
    if (number < 0 || number > 59535) return false;
    const bool local = hostName.empty() || hostName == "unix";
    if (local) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (connectsToLocalSocket(socket, true) || connectsToLocalSocket(socket, false)) return true;
    }
    if (hostName == "unix") return false;
    return connectsToTCP(hostName.empty() ? "localhost" : hostName, 6000 + number);
}

[[noreturn]] void captureFailed(std::string_view detail) {
    throw YeltoError::failed("화면을 찍지 못했습니다: " + std::string(detail));
}

std::string xError(const xcb_generic_error_t* error) {
    return "X 오류 " + std::to_string(error ? error->error_code : 0);
}

std::string latin1ToUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) utf8::append(out, static_cast<unsigned char>(c));
    return out;
}

std::string hostName() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
}

// The short name the kernel keeps for a local process.
std::optional<std::string> processName(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!file || !std::getline(file, name) || name.empty()) return std::nullopt;
    return utf8::sanitize(name);
}

struct Rectangle {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    std::int64_t right() const { return x + width; }
    std::int64_t bottom() const { return y + height; }
    bool intersects(const Rectangle& o) const {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    bool inside(const Rectangle& o) const {
        return x >= o.x && y >= o.y && right() <= o.right() && bottom() <= o.bottom();
    }
};

// One connection to the X server with the atoms and extensions the capture uses.
class X11 {
public:
    X11() {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            if (wayland && *wayland) noDisplay("Wayland 세션에 XWayland가 없습니다 (DISPLAY가 비어 있음)");
            noDisplay("DISPLAY가 설정되지 않았습니다");
        }
        const std::string shown = "X11 화면 " + Unicode::echoed(display);
        int screenNumber = 0;
        c_ = XConnection::connect(display, &screenNumber);
        // A failed connection is an object too; the destructor does not run for a throwing
        // constructor, so it is closed here.
        auto disconnect = [&] {
            if (c_) xcb_disconnect(c_);
            c_ = nullptr;
        };
        if (const int error = c_ ? xcb_connection_has_error(c_) : XCB_CONN_ERROR; error != 0) {
            disconnect();
            if (error == XCB_CONN_CLOSED_INVALID_SCREEN) noDisplay(shown + "의 스크린이 없습니다");
            // The library tells neither a refusal nor an absent server apart from other errors.
            if (error == XCB_CONN_ERROR && displayAnswers(display))
                noScreen(Particle::attach(shown, "이 연결을 거부했습니다"));
            noDisplay(shown + "에 연결할 수 없습니다");
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            disconnect();
            noDisplay(shown + "의 스크린이 없습니다");
        }
        screen_ = it.data;
        root_ = screen_->root;
        const auto cookies = xcb_ewmh_init_atoms(c_, &ewmh_);
        ewmhReady_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
        wmState_ = atom("WM_STATE");
    }
    ~X11() {
        if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
        if (c_) xcb_disconnect(c_);
    }
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    xcb_connection_t* c() const { return c_; }
    xcb_window_t root() const { return root_; }
    const xcb_screen_t& screen() const { return *screen_; }
    Rectangle rootRect() const { return {0, 0, screen_->width_in_pixels, screen_->height_in_pixels}; }

    // Whether the root window's pixels can be read.
    bool canReadRoot() const {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, 1, 1, ~0u), &error));
        std::free(error);
        return reply != nullptr;
    }

    // The client window the window manager names active, none without one.
    std::optional<xcb_window_t> activeWindow() const {
        xcb_window_t window = XCB_NONE;
        if (!ewmhReady_ ||
            !xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, 0), &window, nullptr) ||
            window == XCB_NONE)
            return std::nullopt;
        return window;
    }

    ShareableContent content() const {
        ShareableContent content;
        content.displays = displays();
        const auto [clients, frontToBack] = clientWindows();
        content.frontToBack = frontToBack;
        content.windows = describe(clients);
        return content;
    }

    // The direct child of the root that holds the window (the window manager's frame, or the
    // window itself).
    std::optional<xcb_window_t> toplevel(xcb_window_t window) const {
        xcb_window_t current = window;
        for (int guard = 0; guard < 64; ++guard) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(c_, xcb_query_tree(c_, current), nullptr));
            if (!tree) return std::nullopt;
            if (tree->parent == root_ || tree->parent == XCB_NONE) return current;
            current = tree->parent;
        }
        return std::nullopt;
    }

    // Whether no mapped window above the toplevel covers any part of the area (root coordinates).
    bool unobscured(xcb_window_t top, const Rectangle& area) const {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        int index = -1;
        for (int i = 0; i < count; ++i)
            if (children[i] == top) index = i;
        if (index < 0) return false;
        std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> above;
        for (int i = index + 1; i < count; ++i)
            above.emplace_back(xcb_get_window_attributes(c_, children[i]), xcb_get_geometry(c_, children[i]));
        bool clear = true;
        for (const auto& [attributesCookie, geometryCookie] : above) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c_, attributesCookie, nullptr));
            Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, geometryCookie, nullptr));
            if (!clear || !attributes || !geometry) continue;
            if (attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                continue;
            const Rectangle box{geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                                geometry->height + 2 * geometry->border_width};
            if (box.intersects(area)) clear = false;
        }
        return clear;
    }

    // Where the window's (0, 0) lies in another window's coordinates.
    std::optional<std::pair<std::int64_t, std::int64_t>> offset(xcb_window_t window, xcb_window_t in) const {
        Reply<xcb_translate_coordinates_reply_t> reply(
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, in, 0, 0), nullptr));
        if (!reply) return std::nullopt;
        return std::make_pair<std::int64_t, std::int64_t>(reply->dst_x, reply->dst_y);
    }

    xcb_visualid_t windowVisual(xcb_window_t window) const {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        return attributes ? attributes->visual : screen_->root_visual;
    }

    // The pixels of an area of a drawable as red, green, blue.
    Picture read(xcb_drawable_t drawable, const Rectangle& area, xcb_visualid_t visual) const {
        if (area.width <= 0 || area.height <= 0 || area.width > 32767 || area.height > 32767)
            captureFailed("영역 크기가 X11의 한계를 넘습니다");
        if (auto picture = readShared(drawable, area, visual)) return std::move(*picture);
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(area.x),
                          static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(area.height), ~0u),
            &error));
        if (!reply) {
            const std::string detail = xError(error);
            std::free(error);
            captureFailed(detail);
        }
        return convert(xcb_get_image_data(reply.get()),
                       static_cast<std::size_t>(xcb_get_image_data_length(reply.get())), reply->depth, area,
                       visual);
    }

private:
    xcb_atom_t atom(std::string_view name) const {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    std::vector<ContentDisplay> displays() const {
        std::vector<ContentDisplay> list;
        const xcb_query_extension_reply_t* randr =
            XConnection::extensionData(c_, XConnection::Extension::randr);
        Reply<xcb_randr_query_version_reply_t> version;
        if (randr && randr->present)
            version.reset(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            Reply<xcb_randr_get_monitors_reply_t> monitors(
                xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
            Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
                xcb_randr_get_screen_resources_current_reply(
                    c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr));
            if (monitors) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t& m = *it.data;
                    ContentDisplay d;
                    const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(it.data);
                    d.displayID = m.nOutput > 0 ? outputs[0] : m.name;
                    d.width = m.width;
                    d.height = m.height;
                    d.frame = Rect{static_cast<double>(m.x), static_cast<double>(m.y),
                                   static_cast<double>(m.width), static_cast<double>(m.height)};
                    d.main = m.primary != 0;
                    if (m.nOutput > 0 && resources) d.pixelWidth = modeWidth(outputs[0], *resources);
                    list.push_back(d);
                }
            }
        }
        if (list.empty()) {
            ContentDisplay d;
            d.displayID = root_;
            d.width = screen_->width_in_pixels;
            d.height = screen_->height_in_pixels;
            d.frame = Rect{0, 0, static_cast<double>(d.width), static_cast<double>(d.height)};
            d.pixelWidth = d.width;
            list.push_back(d);
        }
        // One display is the main one: the primary monitor, or else the first.
        bool seen = false;
        for (auto& d : list) {
            d.main = d.main && !seen;
            seen = seen || d.main;
        }
        if (!seen) list.front().main = true;
        return list;
    }

    std::optional<std::int64_t> modeWidth(
        xcb_randr_output_t output, const xcb_randr_get_screen_resources_current_reply_t& resources) const {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            c_, xcb_randr_get_output_info(c_, output, resources.config_timestamp), nullptr));
        if (!info || info->crtc == XCB_NONE) return std::nullopt;
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            c_, xcb_randr_get_crtc_info(c_, info->crtc, resources.config_timestamp), nullptr));
        if (!crtc || crtc->mode == XCB_NONE) return std::nullopt;
        const auto* modes = xcb_randr_get_screen_resources_current_modes(&resources);
        const int count = xcb_randr_get_screen_resources_current_modes_length(&resources);
        const bool turned =
            (crtc->rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
        for (int i = 0; i < count; ++i)
            if (modes[i].id == crtc->mode) return turned ? modes[i].height : modes[i].width;
        return std::nullopt;
    }

    bool hasWMState(xcb_window_t window) const {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, wmState_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        return reply && reply->type != XCB_NONE;
    }

    // The first window at or below `window` (breadth first, a few levels) that carries WM_STATE.
    std::optional<xcb_window_t> clientBelow(xcb_window_t window, int depth) const {
        if (hasWMState(window)) return window;
        if (depth == 0) return std::nullopt;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = count - 1; i >= 0; --i)
            if (auto found = clientBelow(children[i], depth - 1)) return found;
        return std::nullopt;
    }

    // The client windows and the window numbers front to back: the window manager's stacking
    // list when there is one, else the root's children in stacking order.
    std::pair<std::vector<xcb_window_t>, std::vector<std::uint32_t>> clientWindows() const {
        std::vector<xcb_window_t> clients;
        if (ewmhReady_) {
            xcb_ewmh_get_windows_reply_t list;
            if (xcb_ewmh_get_client_list_stacking_reply(&ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, 0),
                                                        &list, nullptr)) {
                clients.assign(list.windows, list.windows + list.windows_len);
                xcb_ewmh_get_windows_reply_wipe(&list);
                std::reverse(clients.begin(), clients.end());
                return {clients, std::vector<std::uint32_t>(clients.begin(), clients.end())};
            }
        }
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
        if (!tree) return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::unordered_set<xcb_window_t> seen;
        for (int i = count - 1; i >= 0; --i) {
            std::optional<xcb_window_t> client = clientBelow(children[i], 3);
            if (!client && ordinaryToplevel(children[i])) client = children[i];
            if (client && seen.insert(*client).second) clients.push_back(*client);
        }
        return {clients, std::vector<std::uint32_t>(clients.begin(), clients.end())};
    }

    // Without a window manager nothing sets WM_STATE: a mapped, named root child that is not a
    // menu or tooltip (override-redirect) counts as a client.
    bool ordinaryToplevel(xcb_window_t window) const {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        if (!attributes || attributes->override_redirect ||
            attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT ||
            attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            return false;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr));
        if (reply && reply->type != XCB_NONE) return true;
        reply.reset(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        return reply && reply->type != XCB_NONE;
    }

    // Every request for all windows goes out before the first answer is awaited.
    std::vector<ContentWindow> describe(const std::vector<xcb_window_t>& clients) const {
        struct Cookies {
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t position;
            xcb_get_property_cookie_t wmClass, wmName, machine, netName, pid, type, state;
        };
        std::vector<Cookies> cookies;
        cookies.reserve(clients.size());
        for (const xcb_window_t w : clients) {
            Cookies k{};
            k.attributes = xcb_get_window_attributes(c_, w);
            k.geometry = xcb_get_geometry(c_, w);
            k.position = xcb_translate_coordinates(c_, w, root_, 0, 0);
            k.wmClass = xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kMaxPropertyWords);
            k.wmName =
                xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyWords);
            k.machine =
                xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
            if (ewmhReady_) {
                k.netName =
                    xcb_get_property(c_, 0, w, ewmh_._NET_WM_NAME, ewmh_.UTF8_STRING, 0, kMaxPropertyWords);
                k.pid = xcb_get_property(c_, 0, w, ewmh_._NET_WM_PID, XCB_ATOM_CARDINAL, 0, 1);
                k.type = xcb_get_property(c_, 0, w, ewmh_._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 0, 64);
                k.state = xcb_get_property(c_, 0, w, ewmh_._NET_WM_STATE, XCB_ATOM_ATOM, 0, 64);
            }
            cookies.push_back(k);
        }

        const std::string host = hostName();
        std::vector<ContentWindow> windows;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const Cookies& k = cookies[i];
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c_, k.attributes, nullptr));
            Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, k.geometry, nullptr));
            Reply<xcb_translate_coordinates_reply_t> position(
                xcb_translate_coordinates_reply(c_, k.position, nullptr));
            Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c_, k.wmClass, nullptr));
            Reply<xcb_get_property_reply_t> wmName(xcb_get_property_reply(c_, k.wmName, nullptr));
            Reply<xcb_get_property_reply_t> machine(xcb_get_property_reply(c_, k.machine, nullptr));
            Reply<xcb_get_property_reply_t> netName, pid, type, state;
            if (ewmhReady_) {
                netName.reset(xcb_get_property_reply(c_, k.netName, nullptr));
                pid.reset(xcb_get_property_reply(c_, k.pid, nullptr));
                type.reset(xcb_get_property_reply(c_, k.type, nullptr));
                state.reset(xcb_get_property_reply(c_, k.state, nullptr));
            }
            // Only windows that are shown count, as the window server's on-screen content.
            if (!attributes || !geometry || !position || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            const auto atoms = [](const Reply<xcb_get_property_reply_t>& r) {
                std::vector<xcb_atom_t> list;
                if (r && r->format == 32) {
                    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
                    list.assign(data, data + xcb_get_property_value_length(r.get()) / 4);
                }
                return list;
            };
            const auto types = atoms(type);
            const auto states = atoms(state);
            const auto has = [](const std::vector<xcb_atom_t>& list, xcb_atom_t a) {
                return a != XCB_NONE && std::find(list.begin(), list.end(), a) != list.end();
            };
            if (ewmhReady_ && has(types, ewmh_._NET_WM_WINDOW_TYPE_DESKTOP)) continue;

            ContentWindow w;
            w.windowID = clients[i];
            w.frame = Rect{static_cast<double>(position->dst_x), static_cast<double>(position->dst_y),
                           static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
            w.windowLayer = ewmhReady_ && has(types, ewmh_._NET_WM_WINDOW_TYPE_DOCK) ? 1 : 0;
            w.isOnScreen = !(ewmhReady_ && has(states, ewmh_._NET_WM_STATE_HIDDEN));
            w.title = title(netName, wmName);

            std::optional<std::int32_t> processID;
            if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
                std::uint32_t value = 0;
                std::memcpy(&value, xcb_get_property_value(pid.get()), 4);
                // A process number only means something on the machine that runs the program.
                const std::string client = text(machine);
                if (value > 0 && value <= 0x7fffffff && (client.empty() || client == host))
                    processID = static_cast<std::int32_t>(value);
            }
            std::string app = className(wmClass);
            if (app.empty() && processID) app = processName(*processID).value_or("");
            if (!app.empty() || processID)
                w.owningApplication = ContentWindow::Application{app.empty() ? "?" : app, processID};
            windows.push_back(std::move(w));
        }
        return windows;
    }

    static std::string text(const Reply<xcb_get_property_reply_t>& r) {
        if (!r || r->format != 8) return {};
        std::string bytes(static_cast<const char*>(xcb_get_property_value(r.get())),
                          static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
        if (const auto nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
        return bytes;
    }

    // WM_CLASS holds the instance and the class, each ended by a zero byte.
    static std::string className(const Reply<xcb_get_property_reply_t>& r) {
        if (!r || r->format != 8) return {};
        const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(r.get())),
                                     static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
        const auto first = bytes.find('\0');
        if (first == std::string_view::npos) return {};
        std::string_view rest = bytes.substr(first + 1);
        if (const auto end = rest.find('\0'); end != std::string_view::npos) rest = rest.substr(0, end);
        return latin1ToUTF8(rest);
    }

    std::string title(const Reply<xcb_get_property_reply_t>& netName,
                      const Reply<xcb_get_property_reply_t>& wmName) const {
        if (netName && netName->type == ewmh_.UTF8_STRING) {
            const std::string name = text(netName);
            if (!name.empty()) return utf8::sanitize(name);
        }
        if (!wmName || wmName->format != 8) return {};
        const std::string name = text(wmName);
        if (ewmhReady_ && wmName->type == ewmh_.UTF8_STRING) return utf8::sanitize(name);
        if (wmName->type == XCB_ATOM_STRING || name.find('\x1b') == std::string::npos)
            return latin1ToUTF8(name);
        // Compound text with escape sequences: what reads as UTF-8 stays, the rest is replaced.
        return utf8::sanitize(name);
    }

    std::optional<Picture> readShared(xcb_drawable_t drawable, const Rectangle& area,
                                      xcb_visualid_t visual) const {
        const xcb_query_extension_reply_t* shm = XConnection::extensionData(c_, XConnection::Extension::shm);
        if (!shm || !shm->present) return std::nullopt;
        const std::size_t size =
            static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * 4;
        const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return std::nullopt;
        void* memory = ::shmat(id, nullptr, SHM_RDONLY);
        if (memory == reinterpret_cast<void*>(-1)) {
            ::shmctl(id, IPC_RMID, nullptr);
            return std::nullopt;
        }
        const ScopeExit detachMemory([&] { ::shmdt(memory); });
        const xcb_shm_seg_t segment = xcb_generate_id(c_);
        std::optional<Picture> picture;
        xcb_generic_error_t* error = xcb_request_check(c_, xcb_shm_attach_checked(c_, segment, id, 0));
        const ScopeExit freeError([&] { std::free(error); });
        // Marked for removal once both sides have attached, so nothing outlives this call.
        ::shmctl(id, IPC_RMID, nullptr);
        if (!error) {
            const ScopeExit detachSegment([&] { xcb_shm_detach(c_, segment); });
            Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                c_,
                xcb_shm_get_image(c_, drawable, static_cast<std::int16_t>(area.x),
                                  static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                                  static_cast<std::uint16_t>(area.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                  segment, 0),
                &error));
            if (reply && reply->size <= size)
                picture = convert(static_cast<const std::uint8_t*>(memory), reply->size, reply->depth, area,
                                  visual);
        }
        return picture;
    }

    Picture convert(const std::uint8_t* data, std::size_t length, std::uint8_t depth, const Rectangle& area,
                    xcb_visualid_t visualID) const {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        int bitsPerPixel = 0, pad = 32;
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == depth) {
                bitsPerPixel = it.data->bits_per_pixel;
                pad = it.data->scanline_pad;
            }
        const xcb_visualtype_t* visual = findVisual(visualID, depth);
        if (!visual || (bitsPerPixel != 32 && bitsPerPixel != 24 && bitsPerPixel != 16))
            captureFailed("지원하지 않는 픽셀 형식입니다 (깊이 " + std::to_string(depth) + ")");

        const auto width = static_cast<std::size_t>(area.width);
        const auto height = static_cast<std::size_t>(area.height);
        const std::size_t rowBits = width * static_cast<std::size_t>(bitsPerPixel);
        const std::size_t stride = (rowBits + static_cast<std::size_t>(pad) - 1) /
                                   static_cast<std::size_t>(pad) * static_cast<std::size_t>(pad) / 8;
        if (length < stride * height) captureFailed("화면이 보낸 그림이 잘렸습니다");

        const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        const std::size_t bytes = static_cast<std::size_t>(bitsPerPixel) / 8;
        struct Channel {
            std::uint32_t mask;
            int shift = 0;
            std::uint32_t max = 0;
        };
        auto channel = [](std::uint32_t mask) {
            Channel c{mask};
            if (!mask) return c;
            while (!((mask >> c.shift) & 1u)) ++c.shift;
            c.max = mask >> c.shift;
            return c;
        };
        const Channel red = channel(visual->red_mask), green = channel(visual->green_mask),
                      blue = channel(visual->blue_mask);
        auto scaled = [](const Channel& c, std::uint32_t pixel) -> std::uint8_t {
            if (!c.max) return 0;
            const std::uint32_t v = (pixel & c.mask) >> c.shift;
            return static_cast<std::uint8_t>(c.max == 255 ? v : v * 255 / c.max);
        };

        Picture picture;
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.channels = 3;
        picture.pixels.resize(width * height * 3);
        std::uint8_t* out = picture.pixels.data();
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* row = data + y * stride;
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t* p = row + x * bytes;
                std::uint32_t pixel = 0;
                for (std::size_t b = 0; b < bytes; ++b)
                    pixel |= static_cast<std::uint32_t>(p[lsb ? b : bytes - 1 - b]) << (8 * b);
                *out++ = scaled(red, pixel);
                *out++ = scaled(green, pixel);
                *out++ = scaled(blue, pixel);
            }
        }
        return picture;
    }

    const xcb_visualtype_t* findVisual(xcb_visualid_t id, std::uint8_t depth) const {
        const xcb_visualtype_t* fallback = nullptr;
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                const bool trueColor = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                                       v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
                if (!trueColor) continue;
                if (v.data->visual_id == id) return v.data;
                if (!fallback && d.data->depth == depth) fallback = v.data;
            }
        return fallback;
    }

    xcb_connection_t* c_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    mutable xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    xcb_atom_t wmState_ = XCB_NONE;
};

// The window's pixels from its off-screen pixmap. A window manager that composites keeps every
// window redirected; otherwise the window is redirected for the moment of the capture and
// read once its application has repainted it.
std::optional<Picture> fromPixmap(const X11& x, xcb_window_t client, xcb_window_t top,
                                  const Rectangle& size) {
    xcb_connection_t* c = x.c();
    const xcb_query_extension_reply_t* composite =
        XConnection::extensionData(c, XConnection::Extension::composite);
    if (!composite || !composite->present) return std::nullopt;
    Reply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    if (!version || (version->major_version == 0 && version->minor_version < 2)) return std::nullopt;
    const auto inTop = x.offset(client, top);
    if (!inTop) return std::nullopt;
    const Rectangle area{inTop->first, inTop->second, size.width, size.height};
    const xcb_visualid_t visual = x.windowVisual(top);

    auto readPixmap = [&]() -> std::optional<Picture> {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        if (xcb_generic_error_t* error =
                xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top, pixmap))) {
            std::free(error);
            return std::nullopt;
        }
        const ScopeExit freePixmap([&] { xcb_free_pixmap(c, pixmap); });
        return x.read(pixmap, area, visual);
    };

    // Already redirected: naming the pixmap succeeds.
    if (auto picture = readPixmap()) return picture;

    const xcb_query_extension_reply_t* damageExtension =
        XConnection::extensionData(c, XConnection::Extension::damage);
    const bool damageUsable = damageExtension && damageExtension->present;
    xcb_damage_damage_t damage = XCB_NONE;
    if (damageUsable) {
        Reply<xcb_damage_query_version_reply_t> dv(
            xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        if (dv) {
            damage = xcb_generate_id(c);
            xcb_damage_create(c, damage, top, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        }
    }
    const ScopeExit destroyDamage([&] {
        if (damage) xcb_damage_destroy(c, damage);
        xcb_flush(c);
    });
    if (xcb_generic_error_t* error = xcb_request_check(
            c, xcb_composite_redirect_window_checked(c, top, XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
        std::free(error);
        return std::nullopt;
    }
    const ScopeExit unredirect(
        [&] { xcb_composite_unredirect_window(c, top, XCB_COMPOSITE_REDIRECT_AUTOMATIC); });

    // The parts that windows above covered are exposed now; wait until the application has
    // painted them and then paused.
    const auto start = Clock::now();
    auto lastPaint = std::optional<Clock::time_point>();
    const std::uint8_t damageEvent = damage ? damageExtension->first_event + XCB_DAMAGE_NOTIFY : 0;
    while (damage) {
        const auto now = Clock::now();
        if (now - start >= kMaxRepaintWait) break;
        if (lastPaint && now - *lastPaint >= kRepaintQuiet) break;
        if (!lastPaint && now - start >= kFirstPaintWait) break;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == damageEvent) {
                lastPaint = Clock::now();
                xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
            }
            std::free(event);
        }
        xcb_flush(c);
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, 10);
        if (xcb_connection_has_error(c)) break;
    }
    return readPixmap();
}

Picture captureWindow(const X11& x, const ContentWindow& window) {
    const Rectangle onScreen{static_cast<std::int64_t>(window.frame.x),
                             static_cast<std::int64_t>(window.frame.y),
                             ScreenCapture::pixelSize(window.frame.width, 1.0),
                             ScreenCapture::pixelSize(window.frame.height, 1.0)};
    const auto top = x.toplevel(window.windowID);
    if (!top) captureFailed("창 " + std::to_string(window.windowID) + "번을 읽을 수 없습니다");
    // Nothing above it and wholly on the screen: the screen shows exactly the window.
    if (onScreen.inside(x.rootRect()) && x.unobscured(*top, onScreen))
        return x.read(x.root(), onScreen, x.screen().root_visual);
    if (auto picture = fromPixmap(x, window.windowID, *top, onScreen)) return std::move(*picture);
    // No off-screen copy to be had: the visible part of the screen where the window is.
    const Rectangle root = x.rootRect();
    const std::int64_t left = std::max(onScreen.x, root.x), topEdge = std::max(onScreen.y, root.y);
    const std::int64_t right = std::min(onScreen.right(), root.right()),
                       bottom = std::min(onScreen.bottom(), root.bottom());
    if (right <= left || bottom <= topEdge) captureFailed("창이 화면 밖에 있습니다");
    return x.read(x.root(), Rectangle{left, topEdge, right - left, bottom - topEdge}, x.screen().root_visual);
}

Rectangle pixels(const ContentDisplay& display, const Rect& points) {
    const auto left = static_cast<std::int64_t>(std::floor(display.frame.x + points.x));
    const auto top = static_cast<std::int64_t>(std::floor(display.frame.y + points.y));
    return {left, top, ScreenCapture::pixelSize(points.width, 1.0),
            ScreenCapture::pixelSize(points.height, 1.0)};
}

// The display area inside the root window, so a rounded size never reads past its edge.
Rectangle within(const Rectangle& area, const Rectangle& bounds) {
    const std::int64_t left = std::clamp(area.x, bounds.x, bounds.right() - 1);
    const std::int64_t top = std::clamp(area.y, bounds.y, bounds.bottom() - 1);
    return {left, top, std::max<std::int64_t>(1, std::min(area.right(), bounds.right()) - left),
            std::max<std::int64_t>(1, std::min(area.bottom(), bounds.bottom()) - top)};
}

}  // namespace

bool hasPermission() {
    try {
        const X11 x;
        return x.canReadRoot();
    } catch (const YeltoError&) {
        return false;
    }
}

ShareableContent shareableContent() {
    const X11 x;
    if (!x.canReadRoot()) noScreen("루트 창을 읽을 수 없습니다");
    return x.content();
}

std::vector<DisplayInfo> displays() { return displays(shareableContent()); }

std::vector<WindowInfo> windows() { return windows(shareableContent()); }

std::optional<std::uint32_t> activeWindow() {
    const X11 x;
    return x.activeWindow();
}

CapturedImage capture(const CaptureTarget& target) {
    const X11 x;
    if (!x.canReadRoot()) noScreen("루트 창을 읽을 수 없습니다");
    const ShareableContent content = x.content();

    if (const auto* d = std::get_if<CaptureTarget::Display>(&target.value)) {
        const ContentDisplay shown = display(d->number, content);
        const Rectangle area =
            within(pixels(shown, Rect{0, 0, shown.frame.width, shown.frame.height}), x.rootRect());
        return {x.read(x.root(), area, x.screen().root_visual),
                "display:" + std::to_string(d->number.value_or(1))};
    }
    if (const auto* r = std::get_if<CaptureTarget::Region>(&target.value)) {
        const ContentDisplay shown = display(r->display, content);
        const Rect clipped = clipRegion(r->rect, shown);
        const Rectangle area = within(pixels(shown, clipped), x.rootRect());
        return {x.read(x.root(), area, x.screen().root_visual), regionLabel(clipped)};
    }
    const ContentWindow found = window(std::get<CaptureTarget::Window>(target.value).query, content);
    return {captureWindow(x, found), windowLabel(info(found))};
}

}  // namespace yelto::ScreenCapture
