#include "privacy/pseudonym_tools.h"

#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"

namespace yelto {

namespace {

std::string kindWords() {
    std::string out;
    for (PIIKind k : allPIIKinds) {
        if (!out.empty()) out += ", ";
        out += rawValue(k);
    }
    return out;
}

}  // namespace

PseudonymizeTool::PseudonymizeTool(std::shared_ptr<PseudonymVault> vault,
                                   std::shared_ptr<const NameDetector> names)
    : definition_{"pseudonymize",
                  "클라우드 AI로 보내기 전에 글의 API 키·비밀번호·주민번호·카드·계좌·전화·메일·IP·주소·사람 "
                  "이름을 "
                  "[[NAME_1]] 같은 가명으로 바꾼다. 답을 받으면 restore로 되돌린다. 원래 값은 이 컴퓨터 "
                  "메모리에만 남는다.",
                  schema({{"text", prop("string", "가릴 글 (path와 둘 중 하나)")},
                          {"path", prop("string", "가릴 파일 경로")},
                          {"session", prop("string",
                                           "이어 쓸 가명 세션 (없으면 새로 만든다). 같은 세션에서 같은 값은 "
                                           "같은 가명이 된다")},
                          {"names", stringArray("꼭 가릴 이름·고객명·회사 비밀 용어")},
                          {"kinds", stringArray("가릴 종류만 고른다. 기본은 전부: " + kindWords())},
                          {"format", formatProp()}})},
      vault_(std::move(vault)),
      names_(std::move(names)) {}

MCPToolResult PseudonymizeTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string text = args.textOrFile();
    std::optional<PIIKindSet> kinds;
    if (const auto words = args.strings("kinds")) {
        kinds.emplace();
        for (const std::string& word : *words) {
            const std::optional<PIIKind> kind = piiKindFromRawValue(word);
            if (!kind) throw YeltoError::usage("모르는 kinds입니다: " + word);
            kinds->insert(*kind);
        }
    }
    const std::optional<std::string> session = args.string("session");
    const std::vector<std::string> names = args.strings("names").value_or(std::vector<std::string>{});

    const PseudonymizeResult result = vault_->pseudonymize(text, session, names, kinds, names_.get());

    if (args.wantsJSON()) {
        JSONValue json = result.toJSON();
        std::string rendered = Output::json(json);
        return MCPToolResult::json(std::move(rendered), std::move(json));
    }
    std::string out = "session: " + result.session + " · 가림 " + std::to_string(result.replaced) + "곳";
    if (!result.pseudonyms.empty()) {
        out += " (";
        for (std::size_t i = 0; i < result.pseudonyms.size(); ++i) {
            if (i > 0) out += ", ";
            out += result.pseudonyms[i].placeholder + "×" + std::to_string(result.pseudonyms[i].count);
        }
        out += ")";
    }
    out += "\n" + result.text;
    return MCPToolResult::text(std::move(out));
}

RestoreTool::RestoreTool(std::shared_ptr<PseudonymVault> vault)
    : definition_{"restore",
                  "pseudonymize로 바꾼 가명([[NAME_1]] 등)을 원래 값으로 되돌린다. 클라우드 AI의 답을 "
                  "사용자에게 보이거나 "
                  "파일에 쓰기 전에 쓴다.",
                  schema({{"text", prop("string", "되돌릴 글")},
                          {"session", prop("string", "pseudonymize가 준 session")},
                          {"format", formatProp()}},
                         {"text", "session"})},
      vault_(std::move(vault)) {}

MCPToolResult RestoreTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> text = args.string("text");
    if (!text) throw YeltoError::usage("text와 session이 필요합니다.");
    const std::optional<std::string> session = args.string("session");
    if (!session) throw YeltoError::usage("text와 session이 필요합니다.");

    const RestoreResult result = vault_->restore(*text, *session);

    if (args.wantsJSON()) {
        JSONValue json = result.toJSON();
        std::string rendered = Output::json(json);
        return MCPToolResult::json(std::move(rendered), std::move(json));
    }
    std::string out = result.text;
    if (!result.unknown.empty()) {
        out += "\n(세션에 없는 가명: ";
        for (std::size_t i = 0; i < result.unknown.size(); ++i) {
            if (i > 0) out += ", ";
            out += result.unknown[i];
        }
        out += ")";
    }
    return MCPToolResult::text(std::move(out));
}

ToolList pseudonymTools(std::shared_ptr<const NameDetector> names) {
    auto vault = std::make_shared<PseudonymVault>(kPseudonymLifetime);
    return {std::make_shared<PseudonymizeTool>(vault, std::move(names)),
            std::make_shared<RestoreTool>(vault)};
}

}  // namespace yelto
