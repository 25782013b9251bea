#include "logic/logic_tools.h"

#include "logic/claim_finder.h"
#include "text/unicode.h"

namespace yelto {

AnswerCheckTool::AnswerCheckTool() : LogicTool("answer_check") {}

JSONValue AnswerCheckTool::run(const LogicCall& call) const {
    const std::string project = call.requiredPath("project");
    return ClaimFinder::run(project, call.requiredText("answer"));
}

std::string AnswerCheckTool::text(const JSONValue& value) const {
    const JSONValue* claims = value.isObject() ? value.get("claims") : nullptr;
    if (!claims || !claims->isArray()) return LogicTools::render(value);
    std::vector<std::string> missing, found;
    for (const JSONValue& claim : *claims->arrayValue()) {
        if (!claim.isObject()) continue;
        const auto field = [&](const char* key) {
            const JSONValue* v = claim.get(key);
            return v && v->isString() ? std::string(Unicode::graphemePrefix(*v->stringValue(), 200)) : std::string();
        };
        const JSONValue* exists = claim.get("exists");
        const bool there = exists && exists->isBool() && *exists->boolValue();
        std::string line = (there ? "✓ " : "✗ ") + field("kind") + " " + field("claim");
        if (there && !field("file").empty()) line += " (" + field("file") + ")";
        if (const JSONValue* near = claim.get("suggestions"); !there && near && near->isArray() && !near->arrayValue()->empty()) {
            line += " → 후보";
            for (const JSONValue& s : *near->arrayValue())
                if (s.isString()) line += " " + std::string(Unicode::graphemePrefix(*s.stringValue(), 200));
        }
        (there ? found : missing).push_back(std::move(line));
    }
    std::string out = "주장 " + std::to_string(missing.size() + found.size()) + "건, 없음 " +
                      std::to_string(missing.size()) + "건";
    if (const JSONValue* actual = value.get("actualVersion"); actual && actual->isString())
        out += ", 실제 버전 " + *actual->stringValue();
    for (const std::string& line : missing) out += "\n" + line;
    for (const std::string& line : found) out += "\n" + line;
    return out;
}

}  // namespace yelto
