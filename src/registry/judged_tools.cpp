#include "registry/judged_tools.h"

#include <utility>

namespace yelto {

namespace ZuvaziQuality {

const std::map<std::string, std::string, std::less<>>& measured() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"agent_check", "12/12 · 새 세트 6/6"},
        {"answer_check", "11/12"},
        {"api_facts", "12/12"},
        {"app_hand_plan", "12/12"},
        {"attach_xray", "12/12"},
        {"biglog_events", "12/12"},
        {"blackbox_dump", "9/12"},
        {"blind_profile", "11/12"},
        {"bug_report", "10/12"},
        {"butler_plan", "11/12"},
        {"case_timeline", "12/12 · 새 세트 6/6"},
        {"claim_check", "11/12 · 새 세트 6/6"},
        {"context_hunt", "10/12 · 새 세트 4/6"},
        {"contract_check", "9/12"},
        {"counterexample_hunt", "11/12"},
        {"data_traps", "12/12"},
        {"done_proof", "12/12"},
        {"ear_moments", "11/12 · 새 세트 6/6"},
        {"egress_report", "12/12"},
        {"env_facts", "12/12"},
        {"evidence_match", "12/12"},
        {"handoff_save", "12/12"},
        {"impact_map", "10/12"},
        {"mydata_ask", "11/12 · 새 세트 5/6"},
        {"page_read", "12/12"},
        {"perf_compare", "12/12"},
        {"pii_map", "12/12"},
        {"pii_scrub", "12/12"},
        {"qual_code", "10/12"},
        {"sandbox_run", "12/12"},
        {"secret_run", "12/12"},
        {"task_brief", "12/12"},
        {"this_context", "9/12 · 새 세트 6/6"},
        {"tool_output_slim", "12/12"},
        {"ui_report", "12/12"},
        {"verify_loop", "12/12 · 새 세트 6/6"},
        {"visual_guard", "11/12 · 새 세트 4/6"},
        {"watch_check", "11/12 · 새 세트 6/6"},
        {"work_harvest", "12/12"},
    };
    return table;
}

std::optional<std::string_view> score(std::string_view tool) {
    const auto& table = measured();
    if (const auto it = table.find(tool); it != table.end()) return it->second;
    return std::nullopt;
}

const std::set<std::string, std::less<>>& below() {
    static const std::set<std::string, std::less<>> names;
    return names;
}

bool failed(std::string_view tool) { return below().contains(tool); }

bool experimental(const Environment& environment) {
    const auto it = environment.find("YELTO_EXPERIMENTAL");
    return it != environment.end() && it->second == "1";
}

bool experimental() { return experimental(processEnvironment()); }

}  // namespace ZuvaziQuality

namespace BoostTools {

ToolList all(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
             const Environment& environment) {
    const ToolContext context{engines, environment, std::move(backend)};
    return table.build(ToolBlock::boost, context);
}

ToolList all(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines) {
    return all(ToolTable::standard(), std::move(backend), engines, processEnvironment());
}

}  // namespace BoostTools

namespace ZududiDodiv {

ToolList every(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
               const Environment& environment) {
    const ToolContext context{engines, environment, std::move(backend)};
    ToolList joined = table.build(ToolBlock::boost, context);
    for (auto& tool : table.build(ToolBlock::judged, context)) joined.push_back(std::move(tool));

    std::set<std::string, std::less<>> seen;
    ToolList kept;
    for (auto& tool : joined)
        if (seen.insert(tool->definition().name).second) kept.push_back(std::move(tool));
    return kept;
}

ToolList every(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines) {
    return every(ToolTable::standard(), std::move(backend), engines, processEnvironment());
}

ToolList all(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
             const Environment& environment) {
    ToolList kept;
    for (auto& tool : every(table, std::move(backend), engines, environment)) {
        if (!ZuvaziQuality::experimental(environment) && table.belowBar.contains(tool->definition().name))
            continue;
        kept.push_back(std::move(tool));
    }
    return kept;
}

ToolList all(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines) {
    return all(ToolTable::standard(), std::move(backend), engines, processEnvironment());
}

}  // namespace ZududiDodiv

}  // namespace yelto
