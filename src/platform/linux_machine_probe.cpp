#include "platform/linux_machine_probe.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

#include "platform/x_connection.h"

namespace yelto {

namespace {

// sysfs attributes are a line of a few bytes; more is not an attribute we know.
constexpr std::size_t kAttributeBytes = 128;

std::optional<std::string> attribute(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    char buffer[kAttributeBytes];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

std::optional<long long> integerAttribute(const std::filesystem::path& file) {
    const std::optional<std::string> text = attribute(file);
    if (!text || text->empty()) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// Entries of a sysfs class folder, sorted by name; empty when it cannot be listed.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// now×100/full when both are whole numbers and full is at least 1.
std::optional<int> ratio(const std::filesystem::path& supply, const char* now, const char* full) {
    const std::optional<long long> current = integerAttribute(supply / now);
    const std::optional<long long> maximum = integerAttribute(supply / full);
    if (!current || !maximum || *maximum < 1 || *current < 0 || *current > 9'000'000'000'000'000LL / 100)
        return std::nullopt;
    return static_cast<int>(std::min<long long>(*current * 100 / *maximum, 1'000'000));
}

int thermalRank(std::string_view name) {
    if (name == "critical") return 3;
    if (name == "serious") return 2;
    if (name == "fair") return 1;
    return 0;
}

double realtimeSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

LinuxMachineProbe::Power LinuxMachineProbe::power(const std::filesystem::path& sysfsRoot) {
    Power power;
    bool mainsOnline = false;
    bool discharging = false;
    for (const std::filesystem::path& supply : entries(sysfsRoot / "class" / "power_supply")) {
        const std::optional<std::string> type = attribute(supply / "type");
        if (!type) continue;
        if (*type != "Battery") {
            if (attribute(supply / "online") == "1") mainsOnline = true;
            continue;
        }
        // Mice, keyboards and headsets report their own batteries with scope Device.
        if (attribute(supply / "scope") == "Device") continue;
        if (attribute(supply / "status") == "Discharging") discharging = true;
        std::optional<int> percent = ratio(supply, "energy_now", "energy_full");
        if (!percent) percent = ratio(supply, "charge_now", "charge_full");
        if (!percent) {
            const std::optional<long long> capacity = integerAttribute(supply / "capacity");
            if (capacity && *capacity >= 0 && *capacity <= 1'000'000) percent = static_cast<int>(*capacity);
        }
        if (percent) power.batteryPercent = percent;
    }
    power.onBattery = !mainsOnline && discharging;
    return power;
}

std::string LinuxMachineProbe::thermal(const std::filesystem::path& sysfsRoot) {
    std::string worst = "nominal";
    for (const std::filesystem::path& zone : entries(sysfsRoot / "class" / "thermal")) {
        if (zone.filename().string().rfind("thermal_zone", 0) != 0) continue;
        const std::optional<long long> temperature = integerAttribute(zone / "temp");
        if (!temperature) continue;
        for (int trip = 0; trip < 64; ++trip) {
            const std::string prefix = "trip_point_" + std::to_string(trip);
            const std::optional<std::string> type = attribute(zone / (prefix + "_type"));
            if (!type) break;
            const std::optional<long long> limit = integerAttribute(zone / (prefix + "_temp"));
            // Unset trips read 0 or below (often -273200); they mean no limit.
            if (!limit || *limit <= 0 || *temperature < *limit) continue;
            std::string verdict;
            if (*type == "critical" || *type == "hot")
                verdict = "critical";
            else if (*type == "passive")
                verdict = "serious";
            else if (*type == "active")
                verdict = "fair";
            if (thermalRank(verdict) > thermalRank(worst)) worst = verdict;
        }
    }
    return worst;
}

std::optional<double> LinuxMachineProbe::screenSaverIdle() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* connection = XConnection::connect(display, &screenNumber);
    std::optional<double> idle;
    if (!xcb_connection_has_error(connection)) {
        const xcb_query_extension_reply_t* extension =
            XConnection::extensionData(connection, XConnection::Extension::screenSaver);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        if (extension && extension->present && screens.rem) {
            xcb_screensaver_query_info_reply_t* reply = xcb_screensaver_query_info_reply(
                connection, xcb_screensaver_query_info(connection, screens.data->root), nullptr);
            if (reply) {
                idle = reply->ms_since_user_input / 1000.0;
                std::free(reply);
            }
        }
    }
    xcb_disconnect(connection);
    return idle;
}

std::optional<double> LinuxMachineProbe::logindIdle() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return std::nullopt;
    std::optional<double> idle;
    sd_bus_set_method_call_timeout(bus, 500'000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int hint = 0;
    std::uint64_t since = 0;
    if (sd_bus_get_property_trivial(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "IdleHint", &error, 'b', &hint) >= 0) {
        sd_bus_error_free(&error);
        if (!hint) {
            idle = 0.0;
        } else if (sd_bus_get_property_trivial(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "IdleSinceHint", &error, 't',
                                               &since) >= 0) {
            idle = std::max(0.0, realtimeSeconds() - static_cast<double>(since) / 1e6);
        }
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return idle;
}

MachineState LinuxMachineProbe::state() const {
    const Power supply = power(options_.sysfsRoot);
    std::optional<double> idle;
    if (options_.askDisplay) idle = screenSaverIdle();
    if (!idle && options_.askLogind) idle = logindIdle();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    const int hour = localtime_r(&now, &local) ? local.tm_hour : 0;
    return {supply.onBattery, supply.batteryPercent, thermal(options_.sysfsRoot), idle.value_or(0), hour};
}

}  // namespace yelto
