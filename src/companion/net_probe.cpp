#include "companion/net_probe.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/file_descriptor.h"

namespace yelto::NetProbe {

namespace {

using Clock = std::chrono::steady_clock;

// Reads a header of type T at offset, or none when it does not fit; copied, so any alignment of
// the input is fine.
template <typename T>
std::optional<T> at(std::string_view bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Walks rtattr records in bytes, calling visit(type, payload).
template <typename Visit>
bool attributes(std::string_view bytes, Visit visit) {
    std::size_t offset = 0;
    while (offset + sizeof(rtattr) <= bytes.size()) {
        const auto attribute = at<rtattr>(bytes, offset);
        if (attribute->rta_len < sizeof(rtattr) || attribute->rta_len > bytes.size() - offset) return false;
        visit(attribute->rta_type & NLA_TYPE_MASK, bytes.substr(offset + sizeof(rtattr), attribute->rta_len - sizeof(rtattr)));
        offset += align4(attribute->rta_len);
    }
    return true;
}

void parseLink(std::string_view body, DumpState& state) {
    const auto info = at<ifinfomsg>(body, 0);
    if (!info) {
        state.failed = true;
        return;
    }
    state.links.push_back({info->ifi_index, (info->ifi_flags & IFF_UP) != 0, (info->ifi_flags & IFF_RUNNING) != 0});
}

void parseRoute(std::string_view body, DumpState& state) {
    const auto route = at<rtmsg>(body, 0);
    if (!route) {
        state.failed = true;
        return;
    }
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return;
    DefaultRoute found{route->rtm_table, {}};
    const bool wellFormed = attributes(body.substr(NLMSG_ALIGN(sizeof(rtmsg)) <= body.size() ? NLMSG_ALIGN(sizeof(rtmsg)) : body.size()),
                                       [&](unsigned type, std::string_view payload) {
        if (type == RTA_TABLE) {
            if (const auto table = at<std::uint32_t>(payload, 0)) found.table = *table;
        } else if (type == RTA_OIF) {
            if (const auto index = at<std::int32_t>(payload, 0)) found.links.push_back(*index);
        } else if (type == RTA_MULTIPATH) {
            std::size_t offset = 0;
            while (const auto hop = at<rtnexthop>(payload, offset)) {
                if (hop->rtnh_len < sizeof(rtnexthop) || hop->rtnh_len > payload.size() - offset) break;
                found.links.push_back(hop->rtnh_ifindex);
                offset += align4(hop->rtnh_len);
            }
        }
    });
    if (!wellFormed) state.failed = true;
    state.routes.push_back(std::move(found));
}

}  // namespace

void parse(std::string_view bytes, DumpState& state) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const auto header = at<nlmsghdr>(bytes, offset);
        if (!header || header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > bytes.size() - offset) {
            state.failed = true;
            return;
        }
        if (header->nlmsg_flags & NLM_F_DUMP_INTR) state.interrupted = true;
        const std::string_view body =
            bytes.substr(offset + NLMSG_HDRLEN, header->nlmsg_len > NLMSG_HDRLEN ? header->nlmsg_len - NLMSG_HDRLEN : 0);
        switch (header->nlmsg_type) {
        case NLMSG_DONE:
            state.done = true;
            return;
        case NLMSG_ERROR:
            state.failed = true;
            return;
        case RTM_NEWLINK:
            parseLink(body, state);
            break;
        case RTM_NEWROUTE:
            parseRoute(body, state);
            break;
        default:
            break;
        }
        offset += align4(header->nlmsg_len);
    }
}

bool satisfied(const DumpState& state) {
    for (const DefaultRoute& route : state.routes)
        for (int index : route.links)
            for (const Link& link : state.links)
                if (link.index == index && link.up && link.running) return true;
    return false;
}

namespace {

int remainingMilliseconds(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Sends one dump request and reads its answer into state; false on a socket failure or timeout.
bool request(int fd, std::uint16_t type, std::uint32_t sequence, DumpState& state, Clock::time_point deadline) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } message{};
    message.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    message.header.nlmsg_type = type;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = sequence;
    message.body.rtgen_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, message.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    alignas(nlmsghdr) static thread_local char buffer[32768];
    while (!state.done && !state.failed) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, remainingMilliseconds(deadline)) <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        parse(std::string_view(buffer, static_cast<std::size_t>(n)), state);
    }
    return !state.failed;
}

}  // namespace

std::optional<DumpState> dump(Clock::time_point deadline) {
    const FileDescriptor sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (sock.get() < 0) return std::nullopt;
    std::uint32_t sequence = 1;
    while (Clock::now() < deadline) {
        DumpState links;
        if (!request(sock.get(), RTM_GETLINK, sequence++, links, deadline)) return std::nullopt;
        DumpState routes;
        if (!request(sock.get(), RTM_GETROUTE, sequence++, routes, deadline)) return std::nullopt;
        if (links.interrupted || routes.interrupted) continue;
        links.routes = std::move(routes.routes);
        return links;
    }
    return std::nullopt;
}

bool metered(Clock::time_point deadline) {
    // Without an address and without the standard socket there is no bus to ask; sd-bus (loaded
    // on its first call) would only fail to connect.
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if ((!address || !*address) && ::access("/run/dbus/system_bus_socket", F_OK) != 0) return false;
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    std::uint32_t value = 0;
    bool result = false;
    if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                       "org.freedesktop.DBus.Properties", "Get") >= 0 &&
        sd_bus_message_set_auto_start(call, 0) >= 0 &&
        sd_bus_message_append(call, "ss", "org.freedesktop.NetworkManager", "Metered") >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left > 0 && sd_bus_call(bus, call, static_cast<std::uint64_t>(left), nullptr, &reply) >= 0 &&
            sd_bus_message_read(reply, "v", "u", &value) >= 0)
            result = value == 1 || value == 3;
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return result;
}

std::string line(bool expensive, bool isSatisfied) {
    return std::string("{\"constrained\":false,\"expensive\":") + (expensive ? "true" : "false") + ",\"status\":\"" +
           (isSatisfied ? "satisfied" : "unsatisfied") + "\"}";
}

std::string probe() {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    const std::optional<DumpState> state = dump(deadline);
    if (!state) return "{}";
    return line(metered(deadline), satisfied(*state));
}

}  // namespace yelto::NetProbe
