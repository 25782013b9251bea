#include "logic/logic_tools.h"

#include <charconv>
#include <map>
#include <optional>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "logic/logic_support.h"
#include "logic/money_match.h"
#include "manifest/tool_manifest.h"
#include "tool_kit/jail.h"
#include "tool_kit/text_helpers.h"
#include "text/unicode.h"

namespace yelto {

namespace {

const std::map<std::string_view, std::string_view, std::less<>>& labels() {
    static const std::map<std::string_view, std::string_view, std::less<>> table = {
        {"rows", "행 수"},          {"columns", "열"},          {"join", "조인"},
        {"duplicates", "중복 키"},  {"key", "키"},              {"dryRun", "미리보기"},
        {"command", "명령"},        {"hash", "커밋"},           {"title", "제목"},
        {"stat", "변경량"},         {"diff", "변경"},           {"definitions", "정의"},
        {"calls", "참조"},          {"tests", "시험"},          {"docs", "문서"},
        {"config", "설정"},         {"strings", "문자열"},      {"files", "파일"},
        {"comments", "주석"},
        {"failures", "실패"},       {"cases", "실행"},          {"result", "결과"},
        {"folder", "폴더"},         {"moves", "이동"},          {"id", "복원 ID"},
        {"errors", "오류"},         {"restored", "복원"},       {"skipped", "건너뜀"},
        {"plan", "계획"},           {"blocked", "위험 버튼"},   {"missing", "미발견"},
        {"results", "검증"},        {"ok", "일치"},             {"sample", "예시"},
        {"groups", "그룹"},         {"pairs", "일치"},          {"suspects", "금액 차이"},
        {"ledgerOnly", "장부만"},   {"evidenceOnly", "증빙만"}, {"clauses", "조항"},
        {"claims", "주장"},         {"claim", "검사 대상"},     {"exists", "존재"},
        {"suggestions", "후보"},    {"kind", "종류"},           {"file", "파일"},
        {"exit_code", "종료 코드"}, {"timed_out", "시간 초과"}, {"stdout", "출력"},
        {"stderr", "오류"},         {"milliseconds", "시간(ms)"}, {"action", "동작"},
        {"value", "값"},            {"element", "요소"},        {"source", "원본"},
        {"destination", "목적지"},  {"preview", "미리 읽기"},   {"name", "이름"},
        {"dates", "날짜"},          {"risks", "위험"},          {"rule", "규칙"},
        {"evidence", "근거"},       {"date", "날짜"},           {"expression", "표현"},
        {"text", "본문"},           {"innerRows", "내부 조인 행"}, {"leftRows", "왼쪽 조인 행"},
        {"unmatched", "미연결"},    {"leftMax", "왼쪽 최대"},   {"rightMax", "오른쪽 최대"},
        {"maxProduct", "최대 곱"},  {"outliers", "이상치"},     {"mixedDates", "혼재 날짜"},
        {"mixedUnits", "혼재 단위"}, {"mixedTypes", "타입 혼재"}, {"typeRatios", "타입 비율"},
        {"variants", "표기 차이"},  {"examples", "예시"},
    };
    return table;
}

std::string numberText(double x) {
    if (Args::isInteger(JSONValue(x))) return std::to_string(static_cast<long long>(x));
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

}  // namespace

namespace LogicTools {

std::string_view label(std::string_view key) {
    const auto it = labels().find(key);
    return it == labels().end() ? key : it->second;
}

std::string brief(const JSONValue& value, int depth) {
    switch (value.kind()) {
        case JSONValue::Kind::Bool: return *value.boolValue() ? "예" : "아니요";
        case JSONValue::Kind::Null: return "없음";
        case JSONValue::Kind::Number: return numberText(*value.numberValue());
        case JSONValue::Kind::String: return std::string(Unicode::graphemePrefix(*value.stringValue(), 250));
        case JSONValue::Kind::Array: {
            const auto& items = *value.arrayValue();
            std::string out = std::to_string(items.size()) + "건 ";
            for (std::size_t i = 0; i < items.size() && i < 4; ++i) out += (i ? " · " : "") + brief(items[i], depth + 1);
            return out;
        }
        case JSONValue::Kind::Object: {
            std::string out;
            std::size_t n = 0;
            for (const auto& [key, member] : *value.objectValue()) {
                if (n++ == 12) break;
                out += (n > 1 ? ", " : "") + std::string(label(key)) + " " + brief(member, depth + 1);
            }
            return out;
        }
    }
    return {};
}

std::string render(const JSONValue& value) {
    if (!value.isObject()) return {};
    std::string out;
    for (const auto& [key, member] : *value.objectValue()) {
        if (!out.empty()) out += '\n';
        out += std::string(label(key)) + " " + VidazoZido::clip(brief(member, 1), 350, 60);
    }
    return out;
}

namespace {

// An object keyed by the file's own words (column names, key values, type names): its keys stay
// as written, never translated as labels.
std::string verbatimBrief(const JSONValue& value) {
    if (!value.isObject()) return brief(value, 1);
    std::string out;
    for (const auto& [key, member] : *value.objectValue())
        out += (out.empty() ? "" : ", ") + key + " " + brief(member, 2);
    return out;
}

std::string columnBrief(const JSONValue& report) {
    if (!report.isObject()) return brief(report, 2);
    std::string out;
    for (const auto& [key, member] : *report.objectValue())
        out += (out.empty() ? "" : ", ") + std::string(label(key)) + " " +
               (key == "typeRatios" ? verbatimBrief(member) : brief(member, 2));
    return out;
}

}  // namespace

std::string renderDataTraps(const JSONValue& value) {
    if (!value.isObject()) return {};
    std::string out;
    const auto line = [&](std::string text) {
        if (!out.empty()) out += '\n';
        out += VidazoZido::clip(text, 350, 60);
    };
    for (const auto& [key, member] : *value.objectValue()) {
        if (key == "columns" && member.isObject()) {
            for (const auto& [name, report] : *member.objectValue())
                line(std::string(label(key)) + " " + name + ": " + columnBrief(report));
        } else if (key == "columnUnits" || key == "columnMeaning" || key == "duplicates") {
            line(std::string(label(key)) + " " + verbatimBrief(member));
        } else {
            line(std::string(label(key)) + " " + brief(member, 1));
        }
    }
    return out;
}

}  // namespace LogicTools

LogicCall::LogicCall(const JSONValue::Object& raw) : arguments(raw), args(raw) {
    for (const char* key : {"timeout", "k", "window"}) {
        const auto it = arguments.find(key);
        if (it != arguments.end() && it->second.isNumber() && !Args::isInteger(it->second))
            throw YeltoError::usage("정수 범위 오류");
    }
    dryRun = args.boolean("dryRun");
    timeout = args.integer("timeout");
    k = args.integer("k");
}

namespace {

std::string present(std::optional<std::string> value, std::string_view key) {
    if (!value || value->empty()) throw YeltoError::usage(std::string(key) + " 필요");
    return std::move(*value);
}

}  // namespace

std::string LogicCall::requiredText(std::string_view key) const { return present(args.string(key), key); }

std::string LogicCall::requiredPath(std::string_view key) const { return present(args.path(key), key); }

const JSONValue::Array& LogicCall::list(std::string_view key) const {
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->second.isArray()) throw YeltoError::usage(std::string(key) + " 배열 필요");
    return *it->second.arrayValue();
}

std::vector<ButlerPlanner::Item> LogicCall::records(std::string_view key) const {
    std::vector<ButlerPlanner::Item> out;
    for (const JSONValue& element : list(key)) {
        ButlerPlanner::Item item;
        bool fits = element.isObject();
        if (fits) {
            for (const auto& [k, v] : *element.objectValue()) {
                if (!v.isString()) {
                    fits = false;
                    break;
                }
                item[k] = *v.stringValue();
            }
        }
        if (!fits) throw YeltoError::usage(std::string(key) + "의 각 항목은 값이 모두 문자열인 객체여야 합니다.");
        out.push_back(std::move(item));
    }
    return out;
}

std::optional<std::chrono::sys_seconds> LogicCall::since() const {
    const std::optional<std::string> text = args.string("since");
    if (!text) return std::nullopt;
    if (auto instant = parseISODateTime(*text)) return instant;
    if (auto day = MoneyMatch::date(*text)) return std::chrono::sys_seconds(*day);
    throw YeltoError::usage("since 날짜 오류");
}

LogicTool::LogicTool(std::string_view name) : definition_(ToolManifest::definition(name, ToolBlock::judged)) {}

MCPToolResult LogicTool::call(const JSONValue::Object& arguments) const {
    const LogicCall request(arguments);
    JSONValue value = run(request);
    std::string rendered = request.args.wantsJSON() ? Output::json(value) : text(value);
    return MCPToolResult::json(std::move(rendered), std::move(value));
}

std::string LogicTool::text(const JSONValue& value) const { return LogicTools::render(value); }

SandboxRun::Containment LogicDataTool::containment() const { return {Jail::settings(data_), data_, "bwrap", {}}; }

}  // namespace yelto
