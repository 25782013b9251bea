#include "egress/guard_kit.h"

#include <exception>

#include "text/json_repair.h"
#include "text/regex.h"

namespace yelto {

GuardOperation::GuardOperation(MCPToolDefinition definition, Run run)
    : definition_(std::move(definition)), run_(std::move(run)) {}

namespace {

std::optional<std::string> modelReply(const GPUBackend& backend, std::string system, std::string user,
                                      std::int64_t maxTokens) {
    const std::vector<ChatMessage> messages = {
        ChatMessage::system(std::move(system) + std::string(kGuardModelSuffix)),
        ChatMessage::user(std::move(user))};
    const GenerateOptions options("big", maxTokens, 0, 1, false);
    try {
        return backend.complete(messages, options);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

JSONValue GuardKit::ask(std::string_view system, std::string_view user) const {
    if (!backend) return JSONValue();
    const std::optional<std::string> reply =
        modelReply(*backend, std::string(system), std::string(user), 384);
    if (!reply) return JSONValue();
    std::optional<JSONValue> value = JSONRepair::repair(*reply).value;
    return value ? std::move(*value) : JSONValue();
}

std::optional<JSONValue> GuardKit::extraJSON(std::string_view instruction, std::string_view question,
                                             std::string_view material) const {
    if (!backend) return std::nullopt;
    std::string user = "질문: ";
    user += question;
    user += "\n자료:\n";
    user += material;
    const std::optional<std::string> reply =
        modelReply(*backend, std::string(instruction), std::move(user), 2048);
    if (!reply) return std::nullopt;
    return JSONRepair::repair(*reply).value;
}

std::optional<std::string> GuardKit::verified(const std::optional<std::string>& quote,
                                              std::string_view source) {
    if (!quote || quote->empty()) return std::nullopt;
    static const Regex digits(R"(\d+)");
    const RegexSubject subject(*quote);
    const RegexScan scan = digits.findAll(subject, RegexFindOptions{.groups = false});
    // A scan cut short could hide a number; the quote is then not shown.
    if (!scan.complete()) return std::nullopt;
    for (const RegexMatch& match : scan.matches)
        if (source.find(subject.slice(match.range)) == std::string_view::npos) return std::nullopt;
    return quote;
}

JSONValue records(const std::vector<std::string>& fields, const JSONValue::Object& extra) {
    JSONValue::Object properties;
    for (const std::string& field : fields) properties[field] = prop("string", field);
    for (const auto& [name, value] : extra) properties[name] = value;
    return JSONValue::object({{"type", "array"}, {"items", schema(std::move(properties), fields)}});
}

}  // namespace yelto
