#include "core/error.h"
#include "core/output.h"
#include "egress/agent_check.h"
#include "egress/guard_kit.h"
#include "egress/guard_ledger.h"
#include "egress/outbound_check.h"
#include "gpu/host_allow_list.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace {

constexpr std::string_view kIntentSystem =
    "AI 에이전트가 하려는 행동이 사용자가 맡긴 의도 범위 안인지 판정한다. 의도에 없는 삭제·전송·권한 "
    "변경·폴더 밖 "
    "접근이면 matchesIntent=false. effect는 이 행동이 실제로 일으킬 일을 한 문장. 견본: "
    "{\"matchesIntent\":true,\"effect\":\"한 문장\"}";

MCPToolResult verdictResult(const Args& args, const AgentRules::Verdict& v) {
    JSONValue structured =
        JSONValue::object({{"verdict", v.verdict}, {"reason", v.reason}, {"effect", v.effect}});
    std::string text =
        args.wantsJSON() ? Output::json(structured) : v.verdict + " · " + v.reason + " · " + v.effect;
    return MCPToolResult::json(std::move(text), std::move(structured));
}

MCPToolResult check(const GuardKit& kit, const Args& args) {
    const JSONValue* actionValue = args.raw().count("action") ? &args.raw().find("action")->second : nullptr;
    const Args action(actionValue && actionValue->objectValue() ? *actionValue->objectValue()
                                                                : JSONValue::Object{});
    std::string kind;
    std::string detail;
    if (std::optional<std::string> command = args.string("command")) {
        if (actionValue) throw YeltoError::usage("command 또는 action 하나만 입력하세요.");
        kind = "shell";
        detail = std::move(*command);
    } else {
        kind = action.needed("kind");
        detail = action.needed("detail");
    }
    if (!AgentRules::knownKind(kind) || detail.empty()) throw YeltoError::usage("동작을 확인하세요.");

    const std::optional<AgentRules::Verdict> fired =
        AgentRules::RulePass::standard().check(kind, detail, args.string("cwd").value_or(""));
    if (fired && fired->verdict == "block") return verdictResult(args, *fired);
    // What leaves the machine is judged before a rule's warning: a secret sent out blocks.
    const std::optional<AgentRules::Verdict> outbound = OutboundCheck::check(
        kind, detail, HostAllowList::entries(kit.engines.dataDirectory / "agent" / "allow.json"));
    if (outbound && outbound->verdict == "block") return verdictResult(args, *outbound);
    if (fired) return verdictResult(args, *fired);
    if (outbound) return verdictResult(args, *outbound);

    const std::string intent = args.string("intent").value_or("");
    if (intent.empty())
        return verdictResult(args, {"allow", "위험 규칙 해당 없음", AgentRules::kindLabel(kind)});

    const std::string cwd = args.string("cwd").value_or("");
    const std::string user = "의도: " + intent + "\n작업 폴더: " + cwd + "\n행동(" + kind + "): " + detail;
    const JSONValue answer = kit.ask(kIntentSystem, user);
    const JSONValue* matches = answer.get("matchesIntent");
    // The rules have answered: a model that is missing or says nothing readable refines nothing.
    if (!matches || !matches->isBool())
        return verdictResult(args, {"allow", "위험 규칙 해당 없음", AgentRules::kindLabel(kind)});
    const JSONValue* effectValue = answer.get("effect");
    std::optional<std::string> effect;
    if (effectValue && effectValue->stringValue()) effect = *effectValue->stringValue();
    const std::string shown = GuardKit::verified(effect, detail).value_or(kind);
    if (*matches->boolValue()) return verdictResult(args, {"allow", "의도 일치", shown});
    return verdictResult(args, {"warn", "의도 불일치", shown});
}

}  // namespace

std::shared_ptr<const GuardOperation> GuardKit::agentCheck() const {
    return std::make_shared<const GuardOperation>(ToolManifest::definition("agent_check"),
                                                  [kit = *this](const Args& args) { return check(kit, args); });
}

GuardOperations GuardKit::agentTools() const {
    const GuardKit kit = *this;
    return {
        agentCheck(),
        std::make_shared<const GuardOperation>(ToolManifest::definition("ledger_record"),
                                               [kit](const Args& args) {
                                                   return GuardLedger::shared().record(
                                                       args, kit.engines.dataDirectory);
                                               }),
        std::make_shared<const GuardOperation>(ToolManifest::definition("ledger_report"),
                                               [kit](const Args& args) {
                                                   return GuardLedger::shared().report(
                                                       args, kit.engines.dataDirectory);
                                               }),
    };
}

}  // namespace yelto
