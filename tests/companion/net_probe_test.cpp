#include "companion/net_probe.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cstring>
#include <thread>

#include "support/test_support.h"

namespace yelto {
namespace {

const std::string wirecheck = std::string(YELTO_HELPERS_DIR) + "/wirecheck";

template <typename T>
std::string bytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string padded(std::string bytes) {
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, '\0');
    return bytes;
}

std::string message(std::uint16_t type, const std::string& body, std::uint16_t flags = NLM_F_MULTI) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + body.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    return padded(bytesOf(header) + body);
}

std::string attribute(std::uint16_t type, const std::string& payload) {
    rtattr header{};
    header.rta_len = static_cast<std::uint16_t>(sizeof(rtattr) + payload.size());
    header.rta_type = type;
    return padded(bytesOf(header) + payload);
}

std::string link(int index, unsigned flags) {
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = flags;
    return message(RTM_NEWLINK, bytesOf(info));
}

std::string route(unsigned char family, unsigned char prefix, unsigned char type, const std::string& attributes) {
    rtmsg r{};
    r.rtm_family = family;
    r.rtm_dst_len = prefix;
    r.rtm_type = type;
    r.rtm_table = RT_TABLE_MAIN;
    return message(RTM_NEWROUTE, bytesOf(r) + attributes);
}

std::string oif(int index) { return attribute(RTA_OIF, bytesOf(index)); }

std::string multipath(std::initializer_list<int> links) {
    std::string hops;
    for (int index : links) {
        rtnexthop hop{};
        hop.rtnh_len = sizeof hop;
        hop.rtnh_ifindex = index;
        hops += bytesOf(hop);
    }
    return attribute(RTA_MULTIPATH, hops);
}

const std::string done = message(NLMSG_DONE, std::string(4, '\0'));
constexpr unsigned upRunning = IFF_UP | IFF_RUNNING;

TEST(NetProbe, CannedDumps) {
    struct Case {
        const char* name;
        std::string bytes;
        bool satisfied;
    };
    const std::vector<Case> cases = {
        {"nothing", link(1, IFF_UP | IFF_RUNNING | IFF_LOOPBACK) + done, false},
        {"IPv4 default over a running link", link(2, upRunning) + route(AF_INET, 0, RTN_UNICAST, oif(2)) + done, true},
        {"IPv6 default", link(3, upRunning) + route(AF_INET6, 0, RTN_UNICAST, oif(3)) + done, true},
        {"link up without carrier", link(2, IFF_UP) + route(AF_INET, 0, RTN_UNICAST, oif(2)) + done, false},
        {"link down", link(2, IFF_RUNNING) + route(AF_INET, 0, RTN_UNICAST, oif(2)) + done, false},
        {"not a default route", link(2, upRunning) + route(AF_INET, 24, RTN_UNICAST, oif(2)) + done, false},
        {"unreachable default", link(2, upRunning) + route(AF_INET, 0, RTN_UNREACHABLE, oif(2)) + done, false},
        {"route through an unknown link", link(2, upRunning) + route(AF_INET, 0, RTN_UNICAST, oif(9)) + done, false},
        {"a multipath hop", link(2, IFF_UP) + link(4, upRunning) + route(AF_INET, 0, RTN_UNICAST, multipath({2, 4})) + done,
         true},
        {"multipath, all hops down", link(2, IFF_UP) + route(AF_INET, 0, RTN_UNICAST, multipath({2, 5})) + done, false},
    };
    for (const Case& c : cases) {
        NetProbe::DumpState state;
        NetProbe::parse(c.bytes, state);
        EXPECT_TRUE(state.done) << c.name;
        EXPECT_FALSE(state.failed) << c.name;
        EXPECT_EQ(NetProbe::satisfied(state), c.satisfied) << c.name;
    }
}

TEST(NetProbe, InterruptedErrorsAndTruncation) {
    NetProbe::DumpState interrupted;
    NetProbe::parse(message(RTM_NEWLINK, bytesOf(ifinfomsg{}), NLM_F_MULTI | NLM_F_DUMP_INTR) + done, interrupted);
    EXPECT_TRUE(interrupted.interrupted);

    NetProbe::DumpState error;
    NetProbe::parse(message(NLMSG_ERROR, std::string(20, '\0')), error);
    EXPECT_TRUE(error.failed);

    const std::string whole = link(2, upRunning) + route(AF_INET, 0, RTN_UNICAST, oif(2)) + done;
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        NetProbe::DumpState state;
        NetProbe::parse(std::string_view(whole).substr(0, cut), state);  // never reads past the cut
        EXPECT_FALSE(state.done);
    }
    NetProbe::DumpState shortLink;
    NetProbe::parse(message(RTM_NEWLINK, "ab") + done, shortLink);
    EXPECT_TRUE(shortLink.failed);
}

TEST(NetProbe, OutputLine) {
    EXPECT_EQ(NetProbe::line(false, true), R"({"constrained":false,"expensive":false,"status":"satisfied"})");
    EXPECT_EQ(NetProbe::line(true, false), R"({"constrained":false,"expensive":true,"status":"unsatisfied"})");
}

// Runs wirecheck in a new user and network namespace after the setup commands; none when
// namespaces are not permitted here.
std::optional<test::ProcessOutput> inNamespace(const std::string& setup) {
    const auto probe = test::runProcess({"/usr/bin/unshare", "-rn", "true"});
    if (probe.status != 0) return std::nullopt;
    return test::runProcess({"/usr/bin/unshare", "-rn", "sh", "-ec", setup + "\nexec " + wirecheck}, "",
                            {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
}

TEST(Wirecheck, NetworkNamespaces) {
    struct Case {
        const char* name;
        std::string setup;
        const char* status;
    };
    const std::string veth = "ip link add v0 type veth peer name v1\nip link set v0 up\n";
    const std::vector<Case> cases = {
        {"an empty namespace", "true", "unsatisfied"},
        {"loopback up, no route", "ip link set lo up", "unsatisfied"},
        {"a running veth with a default route", veth + "ip link set v1 up\nip route add default dev v0", "satisfied"},
        {"an IPv6 default route", veth + "ip link set v1 up\nip -6 route add default dev v0 2>/dev/null || "
                                         "ip route add default dev v0", "satisfied"},
        {"the default route in another table", veth + "ip link set v1 up\nip route add default dev v0 table 100",
         "satisfied"},
        {"the peer down", veth + "ip route add default dev v0", "unsatisfied"},
    };
    for (const Case& c : cases) {
        const auto run = inNamespace(c.setup);
        if (!run) GTEST_SKIP() << "unshare -rn is not permitted here: network namespaces untested";
        EXPECT_EQ(run->status, 0) << c.name << ": " << run->err;
        EXPECT_EQ(run->out, std::string(R"({"constrained":false,"expensive":false,"status":")") + c.status + "\"}\n")
            << c.name << ": " << run->err;
    }
}

// A private bus standing in for the system bus, and NetworkManager on it from python3-dbusmock.
class PrivateBus {
public:
    PrivateBus() : daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
        address_ = daemon_.readLine(std::chrono::seconds(10)).value_or("");
    }
    const std::string& address() const { return address_; }
    std::map<std::string, std::string> env() const { return {{"DBUS_SYSTEM_BUS_ADDRESS", address_}}; }

    // Waits until the name has an owner on the bus.
    bool waitFor(const std::string& name) const {
        for (int i = 0; i < 200; ++i) {
            const auto run = test::runProcess({"/usr/bin/dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                                               "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                               "string:" + name},
                                              "", env());
            if (run.out.find("boolean true") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    test::ChildProcess daemon_;
    std::string address_;
};

TEST(Wirecheck, MeteredFromNetworkManager) {
    if (test::runProcess({"/usr/bin/python3", "-c", "import dbusmock"}).status != 0)
        GTEST_SKIP() << "python3-dbusmock is missing";
    for (const auto& [metered, expensive] : std::vector<std::pair<int, bool>>{{1, true}, {3, true}, {4, false}, {2, false}}) {
        PrivateBus bus;
        ASSERT_FALSE(bus.address().empty());
        test::ChildProcess manager({"/usr/bin/python3", "-m", "dbusmock", "--system", "org.freedesktop.NetworkManager",
                                    "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager"},
                                   bus.env());
        ASSERT_TRUE(bus.waitFor("org.freedesktop.NetworkManager"));
        const auto added = test::runProcess({"/usr/bin/dbus-send", "--system", "--print-reply",
                                             "--dest=org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                             "org.freedesktop.DBus.Mock.AddProperty", "string:org.freedesktop.NetworkManager",
                                             "string:Metered", "variant:uint32:" + std::to_string(metered)},
                                            "", bus.env());
        ASSERT_EQ(added.status, 0) << added.err;
        const bool got = [&] {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
            const bool value = NetProbe::metered(std::chrono::steady_clock::now() + std::chrono::seconds(2));
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
            return value;
        }();
        EXPECT_EQ(got, expensive) << metered;
        const auto run = test::runProcess({wirecheck}, "", bus.env());
        EXPECT_NE(run.out.find(std::string("\"expensive\":") + (expensive ? "true" : "false")), std::string::npos)
            << metered << ": " << run.out;
    }
}

TEST(Wirecheck, NoNetworkManagerAndOneThatNeverAnswers) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    // Nobody owns the name, and the bus must not start anyone for it.
    const auto absent = test::runProcess({wirecheck}, "", bus.env());
    EXPECT_EQ(absent.status, 0);
    EXPECT_NE(absent.out.find("\"expensive\":false"), std::string::npos) << absent.out;

    test::ChildProcess silent({"/usr/bin/python3", "-c",
                               "import dbus, time\n"
                               "bus = dbus.SystemBus()\n"
                               "bus.request_name('org.freedesktop.NetworkManager')\n"
                               "time.sleep(60)\n"},
                              bus.env());
    ASSERT_TRUE(bus.waitFor("org.freedesktop.NetworkManager"));
    const auto run = test::runProcess({wirecheck}, "", bus.env());
    EXPECT_EQ(run.status, 0);
    // The netlink answer still stands; only the metered flag falls back.
    EXPECT_NE(run.out.find("\"expensive\":false,\"status\":"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace yelto
