#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// wirecheck: the network path state from one rtnetlink dump and NetworkManager's Metered.
namespace NetProbe {

struct Link {
    int index = 0;
    bool up = false;
    bool running = false;
};

struct DefaultRoute {
    unsigned table = 0;
    std::vector<int> links;  // RTA_OIF, or every hop of RTA_MULTIPATH
};

// What a dump's messages told so far.
struct DumpState {
    std::vector<Link> links;
    std::vector<DefaultRoute> routes;  // unicast routes with a prefix length of 0, any family
    bool done = false;                 // NLMSG_DONE seen
    bool interrupted = false;          // a message carried NLM_F_DUMP_INTR: dump again
    bool failed = false;               // NLMSG_ERROR or a malformed message
};

// Reads one buffer of netlink messages (RTM_NEWLINK, RTM_NEWROUTE, NLMSG_DONE, NLMSG_ERROR)
// into state. Bytes of any form are safe.
void parse(std::string_view bytes, DumpState& state);

// Whether a default route leaves through a link that is up and running.
bool satisfied(const DumpState& state);

// One dump of links and then routes over a NETLINK_ROUTE socket, dumped again while
// interrupted; none when netlink is unusable or the deadline passes.
std::optional<DumpState> dump(std::chrono::steady_clock::time_point deadline);

// NetworkManager's Metered property over the system bus without starting it: true for 1
// (yes) and 3 (guess yes), false for anything else, no NetworkManager or the deadline.
bool metered(std::chrono::steady_clock::time_point deadline);

// The output line: {"constrained":false,"expensive":…,"status":"satisfied|unsatisfied"}.
std::string line(bool expensive, bool isSatisfied);
// The whole probe within 2 s; "{}" when the dump gave nothing.
std::string probe();

}  // namespace NetProbe

}  // namespace yelto
