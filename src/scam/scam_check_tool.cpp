#include "scam/scam_check_tool.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "core/text_decoder.h"
#include "manifest/tool_manifest.h"
#include "productivity/mail_triage.h"
#include "scam/scam_check.h"
#include "text/bounded_text.h"

namespace yelto {

const MCPToolDefinition& ScamCheckTool::definition() const {
    static const MCPToolDefinition& definition = ToolManifest::definition("scam_check");
    return definition;
}

namespace {

// The text to judge: "text" as given, else the file at "path"; a saved mail (.eml) is judged by
// its subject and decoded body, where its raw form would hide a base64 or quoted-printable body.
std::string messageOf(const Args& args) {
    if (args.string("text")) return args.textOrFile();
    std::string bytes = args.fileBytes();
    if (MailTriage::looksLikeEML(bytes)) {
        const std::vector<InboxMessage> mails = MailTriage::parse(bytes);
        if (!mails.empty()) {
            const InboxMessage& mail = mails.front();
            return mail.subject.empty() ? mail.body : mail.subject + "\n" + mail.body;
        }
    }
    DecodedText decoded = TextDecoder::decode(std::move(bytes));
    ReadingNotes::report(decoded);
    return std::move(decoded.text);
}

}  // namespace

MCPToolResult ScamCheckTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string message = messageOf(args);
    const std::optional<std::string> sender = args.string("sender");

    const std::string_view judged = ScamCheck::cutAtCharacterBoundary(message, kMaxTextBytes);
    const bool truncated = judged.size() < message.size();
    const ScamCheckResult result = ScamCheck::check(judged, sender);

    JSONValue value = result.toJSON();
    if (truncated) value["truncated"] = true;
    std::string json = Output::json(value);
    std::optional<JSONValue> decoded = parseJSON(json);
    if (!decoded) throw YeltoError::failed("검사 결과를 JSON으로 읽을 수 없습니다.");

    std::string text;
    if (args.wantsJSON()) {
        text = std::move(json);
    } else {
        // A message of thousands of links would make a line of them all: lines are cut with a marker.
        text = BoundedText::boundReply(ScamCheck::render(result));
        if (truncated) text += "\n참고: 본문이 1MiB를 넘어 앞 1MiB만 검사했습니다.";
    }
    return MCPToolResult::json(std::move(text), std::move(*decoded));
}

}  // namespace yelto
