// The rule pass of agent_check over any detail of each kind: a verdict is always one of the
// known ones, and a POST target list reads without failing.

#include <cstddef>
#include <cstdint>

#include "egress/agent_check.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    for (const char* kind : {"shell", "file", "http", "email"}) {
        const auto verdict = AgentRules::RulePass::standard().check(kind, input);
        if (verdict && verdict->verdict != "block" && verdict->verdict != "warn")
            fuzz::fail("a rule that allows");
        if (!verdict && std::string_view(kind) == "email") fuzz::fail("mail that passes every rule");
    }
    (void)AgentRules::onlyLoopbackTargets(AgentRules::normalised(input));
    return 0;
}
