#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/tool.h"
#include "guard/hook_gate.h"
#include "guard/hook_protocol.h"

// YeltoHooks: the agent-hook entry behind `yelto hook`: whether hooks are on, the gate over the
// full tool list, the time limit of each stage and the client's reply.
namespace yelto::YeltoHooks {

// What one whole stage may take, in seconds: prompt 6, pre 3, post 4, stop 10.
double stageLimit(HookStage stage);

// The gate's caller over a tool list: the first tool of a name, run within the limit; an
// unknown name, a failure or a late result give nothing.
HookToolCall callerOver(const ToolList& tools);

// The reply text for one event, "" for none; never fails. Empty at once when YELTO_HOOK is
// exactly "off" or the switch of the data directory is off; else the gate runs over the tools
// buildTools gives, its state in "hooks" under the data directory, within the stage limit. At
// pre an event that is not one whole JSON object, or a failure, is refused (asked with
// YELTO_HOOK_ASK=1); the other stages then print nothing.
std::string run(HookStage stage, HookClient client, std::string_view input,
                const std::function<ToolList()>& buildTools);
// The same over this machine's tools, each built at the gate's first call of it.
std::string run(HookStage stage, HookClient client, std::string_view input);

// `yelto hook`: reads standard input to its end (keeping at most 32 MiB; a larger event reads as
// not JSON), prints the reply and a line feed when there is one, and ends the process with
// status 0. Nothing goes to standard error. A watchdog ends the process silently at the stage
// limit plus one second, whatever still runs, and once the event is read the gate's stage limit
// is the watchdog's too: a late gate ends the process with no reply, as run gives none.
[[noreturn]] void command(HookStage stage, HookClient client);

}  // namespace yelto::YeltoHooks
