#pragma once

#include <memory>

#include "core/tool.h"
#include "testkit/user_swarm.h"

namespace yelto {

// user_swarm: simulated users send real requests to a test API and the run's report comes back.
class UserSwarmTool final : public MCPTool {
public:
    explicit UserSwarmTool(std::shared_ptr<const SwarmTransport> transport);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // Every argument: the call's own texts for wrong kinds, fractions and ranges come first.
    std::span<const OwnCheck> ownChecks() const override { return kOwnChecks; }

private:
    static constexpr OwnCheck kOwnChecks[] = {{"base_url"}, {"endpoints"}, {"path"},  {"users"},
                                              {"iterations"}, {"seed"},    {"format"}};
    std::shared_ptr<const SwarmTransport> transport_;
    MCPToolDefinition definition_;
};

}  // namespace yelto
