#include "productivity/inbox_triage_tool.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"
#include "core/text_decoder.h"
#include "core/utf8.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/bounded_text.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
    {"phishing", "⚠ 피싱 의심"}, {"urgent", "긴급"},   {"action", "할 일"},       {"meeting", "일정"},
    {"payment", "결제"},         {"reply", "답장"},    {"fyi", "참고"},           {"notification", "알림"},
    {"newsletter", "뉴스레터"},
};

std::optional<std::string_view> label(std::string_view category) {
    for (const auto& [name, text] : kLabels)
        if (name == category) return text;
    return std::nullopt;
}

ISOTime::Instant currentTime() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return {nanos / 1'000'000'000, static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

// The messages of "text", else of the file at "path". A mail or mbox file that is not UTF-8 is
// read from its bytes, so that each message and part decodes in its own charset: one legacy
// message must not turn the whole file into one guessed encoding.
std::vector<InboxMessage> inputMessages(const Args& args) {
    if (args.string("text")) return MailTriage::parse(args.textOrFile());
    std::string bytes = args.fileBytes();
    if (!utf8::isValid(bytes) && MailTriage::isMailFile(bytes)) return MailTriage::parse(bytes);
    DecodedText decoded = TextDecoder::decode(std::move(bytes));
    ReadingNotes::report(decoded);
    return MailTriage::parse(decoded.text);
}

}  // namespace

namespace MailTriage {

std::vector<TriageResult> run(const std::vector<InboxMessage>& messages, const std::vector<std::string>& me,
                              const std::vector<std::string>& vip, ISOTime::Instant now, bool draft,
                              const std::optional<std::string>& intent, std::string_view tone,
                              const ReplyWriter* writer) {
    std::vector<TriageResult> results;
    results.reserve(messages.size());
    for (const InboxMessage& message : messages) {
        TriageResult r = triage(message, me, vip, now);
        if (draft && (intent || r.needsReply) && r.category != "phishing") {
            std::string text = draftReply(message, r, intent, tone);
            if (writer) {
                try {
                    std::string better = writer->reply(message, r, intent, tone, text);
                    if (!Unicode::trimWhitespace(better).empty()) text = std::move(better);
                } catch (...) {
                    // The rule-based draft stands; a writer's failure is not the caller's.
                }
            }
            r.draft = std::move(text);
        }
        results.push_back(std::move(r));
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const TriageResult& a, const TriageResult& b) { return a.priority > b.priority; });
    return results;
}

std::string render(const std::vector<TriageResult>& results) {
    std::string out = "받은 글 " + std::to_string(results.size()) + "개: ";
    bool firstCount = true;
    for (const auto& row : kLabels) {
        const auto n = std::count_if(results.begin(), results.end(),
                                     [&](const TriageResult& r) { return r.category == row.first; });
        if (n == 0) continue;
        if (!firstCount) out += ", ";
        out += std::string(row.second) + " " + std::to_string(n);
        firstCount = false;
    }
    const auto replies =
        std::count_if(results.begin(), results.end(), [](const TriageResult& r) { return r.needsReply; });
    out += "\n답할 것 " + std::to_string(replies) + "개\n";
    for (const TriageResult& r : results) {
        out += "\n[" + std::string(label(r.category).value_or(r.category)) + "] " + std::to_string(r.priority) + "점";
        if (r.deadline) out += " · 마감 " + *r.deadline;
        const std::string name = displayName(r.from);
        out += " · " + (name.empty() ? std::string("(발신자 없음)") : name);
        if (!r.subject.empty()) out += " · " + r.subject;
        out += "\n  " + r.summary;
        if (!r.warnings.empty()) {
            out += "\n  경고: ";
            for (std::size_t i = 0; i < r.warnings.size(); ++i) out += (i ? ", " : "") + r.warnings[i];
            out += ". 링크를 누르지 마세요.";
        }
        for (const std::string& q : r.questions) out += "\n  질문: " + q;
        for (const std::string& request : r.requests)
            if (std::find(r.questions.begin(), r.questions.end(), request) == r.questions.end())
                out += "\n  요청: " + request;
        if (r.draft) {
            out += "\n  초안:";
            std::size_t start = 0;
            const std::string_view draft = *r.draft;
            while (true) {
                const std::size_t lf = draft.find('\n', start);
                out += "\n    ";
                out += draft.substr(start, lf == std::string_view::npos ? lf : lf - start);
                if (lf == std::string_view::npos) break;
                start = lf + 1;
            }
        }
    }
    return out;
}

}  // namespace MailTriage

InboxTriageTool::InboxTriageTool(std::shared_ptr<const ReplyWriter> writer)
    : definition_(ToolManifest::definition("inbox_triage")), writer_(std::move(writer)) {}

MCPToolResult InboxTriageTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    std::vector<InboxMessage> messages;
    const auto given = arguments.find("messages");
    if (given != arguments.end() && given->second.isArray()) {
        messages = MailTriage::messages(*given->second.arrayValue());
    } else {
        messages = inputMessages(args);
    }
    if (messages.empty()) throw YeltoError::usage("읽을 메시지가 없습니다.");
    const std::vector<std::string> me = args.strings("me").value_or(std::vector<std::string>{});
    const std::vector<std::string> vip = args.strings("vip").value_or(std::vector<std::string>{});
    const bool draft = args.boolean("draft").value_or(ToolDefaults::inboxTriage::kDraft);
    const std::optional<std::string> intent = args.string("intent");
    const std::string tone = args.string("tone").value_or(std::string(ToolDefaults::inboxTriage::kTone));
    const bool drafts = draft || intent.has_value();

    std::vector<TriageResult> results =
        MailTriage::run(messages, me, vip, currentTime(), drafts, intent, tone, writer_.get());
    const std::int64_t limit = args.integer("limit").value_or(ToolDefaults::inboxTriage::kLimit);
    // A negative count cannot take the first results.
    if (limit < 0) throw YeltoError::usage(Particle::attach("limit", ArgsText::integer));
    if (results.size() > static_cast<std::uint64_t>(limit)) results.resize(static_cast<std::size_t>(limit));

    // A subject or summary line can be a megabyte long in hostile mail: lines are cut with a marker.
    if (!args.wantsJSON()) return MCPToolResult::text(BoundedText::boundReply(MailTriage::render(results)));
    JSONValue array = JSONValue::array();
    for (const TriageResult& r : results) array.push(MailTriage::toJSON(r));
    std::string text = encoded(array);
    JSONValue structured = parseJSON(text).value_or(std::move(array));
    // Structured content is an object; the list goes under a name of its own.
    return MCPToolResult::json(std::move(text), JSONValue::object({{"messages", std::move(structured)}}));
}

}  // namespace yelto
