#include "guard/injection_scan_tool.h"

#include <string>

#include "core/args.h"
#include "core/output.h"
#include "guard/injection_firewall.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace {

constexpr std::size_t kFindingsListed = 8;

std::string label(const std::string& verdict) {
    if (verdict == "malicious") return "위험";
    if (verdict == "suspicious") return "의심";
    return "깨끗함";
}

}  // namespace

InjectionScanTool::InjectionScanTool() : definition_(ToolManifest::definition("injection_scan")) {}

MCPToolResult InjectionScanTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string text = args.textOrFile();
    if (args.wantsJSON()) {
        const InjectionReport report = InjectionFirewall::scan(text);
        JSONValue json = report.toJSON();
        std::string rendered = Output::json(json);
        return MCPToolResult::json(std::move(rendered), std::move(json));
    }

    const bool includeText = args.boolean("include_text").value_or(ToolDefaults::injectionScan::kIncludeText);
    const InjectionReport report = InjectionFirewall::scan(text);
    std::string out = "판정: " + label(report.verdict) + " (점수 " + Output::decimal(report.score) + ")";
    for (std::size_t i = 0; i < report.findings.size() && i < kFindingsListed; ++i) {
        const InjectionFinding& finding = report.findings[i];
        out += "\n- " + finding.technique + " " + Output::decimal(finding.severity);
        if (finding.layer) out += " [" + *finding.layer + "]";
        out += ": " + finding.excerpt;
    }
    if (includeText) out += "\n--- 정리한 글 ---\n" + report.sanitized;
    return MCPToolResult::text(std::move(out));
}

}  // namespace yelto
