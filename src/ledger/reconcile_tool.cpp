#include "ledger/reconcile_tool.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "ledger/reconcile.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/bounded_text.h"
#include "text/unicode.h"

namespace yelto {

namespace {

bool holdsLineBreak(std::string_view text) {
    bool found = false;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp == U'\n' || cp == U'\r' || cp == U'\v' || cp == U'\f' || cp == 0x85 || cp == 0x2028 || cp == 0x2029)
            found = true;
    });
    return found;
}

// A side's table text: an array as JSON text, an object through text or path, a string as text
// when it looks like a table and as a file path otherwise.
std::string sourceText(const Args& args, std::string_view key) {
    const auto it = args.raw().find(key);
    if (it != args.raw().end()) {
        if (it->second.isArray()) return Output::json(it->second);
        if (const JSONValue::Object* object = it->second.objectValue()) return Args(*object).textOrFile();
    }
    const std::optional<std::string> text = args.string(key);
    if (!text) throw YeltoError::usage(Particle::attach(key, "가 필요합니다."));
    const std::string_view trimmed = Unicode::trimWhitespace(*text);
    if (trimmed.starts_with('[') || trimmed.starts_with('{') || text->find(',') != std::string::npos ||
        holdsLineBreak(*text))
        return *text;
    return Args(JSONValue::Object{{"path", JSONValue(*text)}}).textOrFile();
}

std::string joinedRows(const std::vector<Reconcile::Entry>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(entries[i].row) + "행";
    }
    return out;
}

std::string answerText(const Reconcile::Report& report) {
    std::vector<std::string> lines;
    lines.push_back("대조 " + std::to_string(report.matched.size()) + "건 · 미결 장부 " +
                    std::to_string(report.unmatchedLedger.size()) + "건 · 미결 입금 " +
                    std::to_string(report.unmatchedBank.size()) + "건");
    for (const Reconcile::Match& match : report.matched) {
        std::string line;
        for (std::size_t i = 0; i < match.ledger.size(); ++i) {
            if (i) line += ", ";
            line += match.ledger[i].id;
        }
        line += " ↔ 입금 " + joinedRows(match.bank) + " · " + match.reason;
        if (match.fee >= 1) line += " " + std::to_string(match.fee) + "원";
        // std::round takes halves away from zero.
        line += " (" + std::to_string(static_cast<long long>(std::round(match.confidence * 100))) + "%)";
        lines.push_back(std::move(line));
    }
    for (const Reconcile::Entry& e : report.unmatchedLedger)
        lines.push_back("미결 장부 " + e.id + " " + e.name + " " + std::to_string(e.amount) + "원");
    for (const Reconcile::Entry& e : report.unmatchedBank)
        lines.push_back("미결 입금 " + std::to_string(e.row) + "행 " + e.name + " " + std::to_string(e.amount) + "원");
    for (const auto& pair : report.suspicious) lines.push_back("중복 입금 의심 " + joinedRows(pair));
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

}  // namespace

ReconcileTool::ReconcileTool() : definition_(ToolManifest::definition("reconcile")) {}

MCPToolResult ReconcileTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string ledger = sourceText(args, "ledger");
    const std::string bank = sourceText(args, "bank");
    const std::int64_t window =
        args.integer("date_window_days").value_or(ToolDefaults::reconcile::kDateWindowDays);
    const std::int64_t tolerance =
        args.integer("fee_tolerance").value_or(ToolDefaults::reconcile::kFeeTolerance);
    const Reconcile::Report report = Reconcile::run(ledger, bank, window, tolerance);
    JSONValue structured = Reconcile::toJSON(report);
    // One line per match and leftover: the text is bounded, the structured report is whole.
    std::string text =
        args.wantsJSON() ? Output::json(structured) : BoundedText::boundReply(answerText(report));
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
