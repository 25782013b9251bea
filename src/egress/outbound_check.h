#pragma once

#include <optional>
#include <string_view>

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

// "block · 비밀값 전송 · 외부로 비밀 전송" when the detail holds a secret and leaves the machine
// (or its scan could not finish), "warn · 개인정보 전송 · 외부로 개인정보 전송" when it holds
// personal data (resident, card or account numbers, phone numbers, e-mail addresses) besides
// the mail's own recipient, else nothing.
std::optional<AgentRules::Verdict> check(std::string_view kind, std::string_view detail);

}  // namespace OutboundCheck

}  // namespace yelto
