#include "ledger/receipt_ledger_tool.h"

#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "ledger/receipt_ledger.h"
#include "manifest/tool_manifest.h"
#include "text/bounded_text.h"

namespace yelto {

namespace {

constexpr std::string_view kBadShape = "receipts 배열과 rules 객체를 확인하세요.";

[[noreturn]] void tooMany() {
    throw YeltoError::usage("receipts와 files는 합쳐 " + std::to_string(ReceiptLedgerTool::kMaxReceipts) +
                            "개 이하여야 합니다.");
}

void checkSize(const std::string& text) {
    if (text.size() > ReceiptLedgerTool::kMaxTextBytes) throw YeltoError::usage("영수증 글은 1MiB 이하여야 합니다.");
}

const JSONValue* given(const JSONValue::Object& arguments, std::string_view key) {
    const auto it = arguments.find(key);
    return it == arguments.end() || it->second.isNull() ? nullptr : &it->second;
}

std::string answerText(const ReceiptLedger::Report& report) {
    std::vector<std::string> lines;
    lines.push_back("장부 " + std::to_string(report.entries.size()) + "건 · 중복 " +
                    std::to_string(report.summary.duplicates) + "건");
    for (const auto& [month, currencies] : report.summary.monthly) {
        for (const auto& [currency, categories] : currencies) {
            std::string line = month + " " + currency + " · ";
            bool first = true;
            for (const auto& [name, sum] : categories) {
                if (!first) line += ", ";
                first = false;
                line += name + " " + sum.toString();
            }
            lines.push_back(std::move(line));
        }
    }
    for (const auto& [currency, sum] : report.summary.deductibleVAT)
        lines.push_back("공제 후보 부가세 " + currency + " " + sum.toString());
    for (std::size_t i = 0; i < report.entries.size(); ++i) {
        const auto& warnings = report.entries[i].warnings;
        if (warnings.empty()) continue;
        std::string line = std::to_string(i + 1) + "번 · ";
        for (std::size_t w = 0; w < warnings.size(); ++w) {
            if (w) line += ", ";
            line += warnings[w];
        }
        lines.push_back(std::move(line));
    }
    lines.push_back(report.csv);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

}  // namespace

ReceiptLedgerTool::ReceiptLedgerTool() : definition_(ToolManifest::definition("receipt_ledger")) {}

MCPToolResult ReceiptLedgerTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const JSONValue* rulesValue = given(arguments, "rules");
    if (rulesValue && !rulesValue->isObject()) throw YeltoError::usage(std::string(kBadShape));
    const JSONValue* receiptsValue = given(arguments, "receipts");
    if (receiptsValue && !receiptsValue->isArray()) throw YeltoError::usage(std::string(kBadShape));

    ReceiptLedger::Rules rules;
    if (rulesValue) {
        for (const auto& [keyword, name] : *rulesValue->objectValue()) {
            if (!name.isString()) throw YeltoError::usage("분류명은 문자열이어야 합니다.");
            rules.emplace(keyword, *name.stringValue());
        }
    }
    const JSONValue::Array noReceipts;
    const JSONValue::Array& receipts = receiptsValue ? *receiptsValue->arrayValue() : noReceipts;
    if (receipts.size() > kMaxReceipts) tooMany();

    // One reading of the clock serves every receipt of the call.
    const std::int64_t year = ReceiptLedger::currentYear();
    std::vector<ReceiptLedger::Entry> entries;
    entries.reserve(receipts.size());
    for (const JSONValue& element : receipts) {
        const JSONValue::Object* object = element.objectValue();
        const Args receipt(object ? *object : JSONValue::Object{});
        if (!given(receipt.raw(), "text")) throw YeltoError::usage("영수증 글이 필요합니다.");
        const std::optional<std::string> text = receipt.string("text");
        const std::optional<std::string> file = receipt.string("file");
        checkSize(*text);
        entries.push_back(ReceiptLedger::parse(*text, file, rules, year));
    }

    const std::vector<std::string> files = args.strings("files").value_or(std::vector<std::string>{});
    if (receipts.size() + files.size() > kMaxReceipts) tooMany();
    for (const std::string& path : files) {
        const std::string text = Args(JSONValue::Object{{"path", JSONValue(path)}}).textOrFile();
        checkSize(text);
        entries.push_back(ReceiptLedger::parse(text, path, rules, year));
    }
    if (entries.empty()) throw YeltoError::usage("receipts 또는 files가 필요합니다.");

    const ReceiptLedger::Report report = ReceiptLedger::ledger(entries);
    JSONValue structured = ReceiptLedger::toJSON(report);
    // The text carries the CSV of every receipt: it is bounded, the structured report is whole.
    std::string text =
        args.wantsJSON() ? Output::json(structured) : BoundedText::boundReply(answerText(report));
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
