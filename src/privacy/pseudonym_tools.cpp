#include "privacy/pseudonym_tools.h"

#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "manifest/tool_manifest.h"
#include "text/bounded_text.h"

namespace yelto {

namespace {

constexpr std::size_t kMaxInputBytes = std::size_t{32} << 20;

}  // namespace

PseudonymizeTool::PseudonymizeTool(std::shared_ptr<PseudonymVault> vault,
                                   std::shared_ptr<const NameDetector> names)
    : definition_(ToolManifest::definition("pseudonymize")),
      vault_(std::move(vault)),
      names_(std::move(names)) {}

MCPToolResult PseudonymizeTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    // Scanning holds several forms of the text and only the first MiB of the result is shown:
    // a larger input would cost memory and minutes for nothing the caller sees.
    const auto tooLong = [] { return YeltoError::usage("가릴 글이 너무 깁니다(최대 32MiB). 나눠서 보내세요."); };
    if (const auto size = args.fileSize(); size && *size > kMaxInputBytes) throw tooLong();
    const std::string text = args.textOrFile();
    if (text.size() > kMaxInputBytes) throw tooLong();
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

    // The client restores the answer with restore, which must give back exactly what was sent.
    PseudonymizeResult result =
        vault_->pseudonymize(text, session, names, kinds, names_.get(), PlaceholderNumbers::pastWritten);
    result.text = BoundedText::boundReply(result.text);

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
    : definition_(ToolManifest::definition("restore")),
      vault_(std::move(vault)) {}

MCPToolResult RestoreTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> text = args.string("text");
    if (!text) throw YeltoError::usage("text와 session이 필요합니다.");
    const std::optional<std::string> session = args.string("session");
    if (!session) throw YeltoError::usage("text와 session이 필요합니다.");
    if (text->size() > kMaxInputBytes)
        throw YeltoError::usage("되돌릴 글이 너무 깁니다(최대 32MiB). 나눠서 보내세요.");

    RestoreResult result = vault_->restore(*text, *session);
    result.text = BoundedText::boundReply(result.text);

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
