// The hook event reader and the verdict renderer: any bytes read as an event without failing, and
// a verdict made of the event's texts renders, for every stage and client, as "" or one line of
// JSON that reads back as an object.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.h"
#include "fuzz_input.h"
#include "guard/hook_protocol.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const HookInput event = HookInput::fromJSON(fuzz::text(data, size));
    HookVerdict verdict;
    if (!event.prompt.empty()) verdict.block = event.prompt;
    if (!event.command.empty()) verdict.ask = event.command;
    verdict.context = event.toolText;
    verdict.originalResult = event.lastMessage;
    for (HookStage stage : {HookStage::prompt, HookStage::pre, HookStage::post, HookStage::stop})
        for (HookClient client : {HookClient::claude, HookClient::codex, HookClient::gemini, HookClient::agy}) {
            const std::string reply = verdict.render(stage, client);
            if (reply.empty()) continue;
            if (reply.find('\n') != std::string::npos) fuzz::fail("reply spans lines");
            const auto parsed = parseJSON(reply);
            if (!parsed || !parsed->isObject()) fuzz::fail("reply is not a JSON object");
        }
    return 0;
}
