#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "egress/agent_check.h"

namespace yelto {

// What an agent's action would carry off the machine: a secret bound for a host that is not
// loopback blocks, personal data alone warns. Actions that stay local (file work, commands that
// reach no host) carry nothing off.
namespace OutboundCheck {

// Whether the action sends its text to a host that is not loopback: every HTTP request and mail
// unless all its targets are loopback, and a shell command that names a transfer tool or a URL
// with a target that is not loopback.
bool leavesMachine(std::string_view kind, std::string_view detail);

// "block · 비밀값 전송 · 외부로 비밀 전송" when the detail holds a secret (or its scan could not
// finish) and leaves the machine for a host that is neither loopback nor in allowedHosts (the
// entries of HostAllowList; a mail always counts as such), "warn · 개인정보 전송 · 외부로
// 개인정보 전송" when it holds personal data (resident, card or account numbers, phone numbers,
// e-mail addresses) besides the mail's own recipient, whatever its hosts, else nothing.
std::optional<AgentRules::Verdict> check(std::string_view kind, std::string_view detail,
                                         const std::vector<std::string>& allowedHosts = {});

}  // namespace OutboundCheck

}  // namespace yelto
