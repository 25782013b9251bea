#include "code/commit_draft_tool.h"

#include <utility>

#include "code/claim_corpus.h"
#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/korean_particle.h"
#include "core/ordered_json.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

namespace {

std::vector<std::string> polisherFacts(const CommitDraft& draft) {
    std::vector<std::string> facts = draft.body;
    std::size_t contexts = 0;
    for (const DiffFile& file : draft.files)
        for (const std::string& context : file.contexts) {
            if (contexts == 5) return facts;
            facts.push_back("문맥: " + context);
            ++contexts;
        }
    return facts;
}

}  // namespace

const std::string& LocalPolisher::instructions() {
    static const std::string text = "너는 커밋 메시지 편집자다. 사실 목록만 보고 제목 한 줄을 쓴다. 없는 내용을 지어내지 않는다.";
    return text;
}

std::string LocalPolisher::prompt(const std::vector<std::string>& facts, std::string_view draft,
                                  std::string_view language) {
    std::string out = language == "en" ? "영어 명령형" : "한국어 명사형(…추가, …수정)";
    out += "으로 50자 안의 제목 한 줄만 출력해. 타입 접두어(feat: 등)는 쓰지 마.\n초안: ";
    out += draft;
    out += "\n사실:\n";
    for (std::size_t i = 0; i < facts.size(); ++i) {
        if (i) out += "\n";
        out += facts[i];
    }
    return out;
}

std::string LocalPolisher::subject(const std::vector<std::string>& facts, std::string_view draft,
                                   std::string_view language) const {
    const std::string reply = model_->respond(instructions(), prompt(facts, draft, language));
    for (std::string_view line : ClaimLines::split(reply))
        if (!line.empty()) return std::string(Unicode::trimSpaces(line));
    return "";
}

CommitDraftTool::CommitDraftTool(std::shared_ptr<const TextPolisher> polisher)
    : definition_(ToolManifest::definition("commit_draft")), polisher_(std::move(polisher)) {}

std::string CommitDraftTool::json(const CommitDraft& draft) {
    OrderedJSON out;
    out.open('{').key("type").string(draft.type);
    if (draft.scope) out.key("scope").string(*draft.scope);
    out.key("subject").string(draft.subject).key("body").strings(draft.body).key("prBody").string(draft.prBody);
    out.key("files").open('[');
    for (const DiffFile& f : draft.files) {
        out.open('{').key("path").string(f.path);
        if (f.oldPath) out.key("oldPath").string(*f.oldPath);
        out.key("status").string(f.status).key("added").number(f.added).key("removed").number(f.removed);
        out.key("contexts").strings(f.contexts).key("newSymbols").strings(f.newSymbols);
        out.key("removedSymbols").strings(f.removedSymbols).key("binary").boolean(f.binary).close('}');
    }
    out.close(']').key("secrets").open('[');
    for (const SecretHit& hit : draft.secrets) out.open('{').key("path").string(hit.path).key("kind").string(hit.kind).close('}');
    out.close(']').close('}');
    return out.take();
}

MCPToolResult CommitDraftTool::call(const JSONValue::Object& arguments) const {
    // A pasted diff may run to megabytes: it is read in place, and only the small arguments go
    // through the reader.
    JSONValue::Object small;
    const std::string* pasted = nullptr;
    for (const auto& [key, value] : arguments) {
        if (key != "diff") {
            small.emplace(key, value);
        } else if (!value.isNull()) {
            pasted = value.stringValue();
            if (!pasted) throw YeltoError::usage(Particle::attach("diff", ArgsText::string));
        }
    }
    const Args args(std::move(small));
    std::string fromRepo;
    if (!pasted) {
        const std::optional<std::string> repo = args.path("repo");
        if (!repo) throw YeltoError::usage("diff 또는 repo가 필요합니다.");
        fromRepo = CommitWriter::gitDiff(expandTilde(*repo), true);
    }
    const std::string_view diff = pasted ? std::string_view(*pasted) : std::string_view(fromRepo);
    if (Unicode::trimWhitespace(diff).empty()) throw YeltoError::usage("바뀐 내용이 없습니다.");
    const std::string language =
        args.string("language").value_or(std::string(ToolDefaults::commitDraft::kLanguage));
    const std::optional<std::string> hint = args.string("hint");

    CommitDraft draft = CommitWriter::draft(diff, language, hint);
    if (polisher_) {
        std::string reply;
        try {
            reply = polisher_->subject(polisherFacts(draft), draft.subject, language);
        } catch (...) {
            // The rule-based subject stands whatever went wrong with the model.
            reply.clear();
        }
        if (!reply.empty() && Unicode::graphemeCount(reply) <= kMaxPolishedCharacters) {
            const std::string head = draft.type + (draft.scope ? "(" + *draft.scope + "): " : ": ");
            draft.subject = reply.starts_with(head) ? reply : head + reply;
        }
    }

    if (args.wantsJSON()) {
        std::string text = json(draft);
        std::optional<JSONValue> structured = parseJSON(text);
        if (!structured) throw YeltoError::failed("초안을 JSON으로 쓸 수 없습니다.");
        return MCPToolResult::json(std::move(text), std::move(*structured));
    }
    std::string text;
    if (!draft.secrets.empty()) {
        // In the draft's language, as the draft itself is.
        const bool english = language == "en";
        text = english ? "⚠ Possible secret: " : "⚠ 비밀값 의심: ";
        for (std::size_t i = 0; i < draft.secrets.size(); ++i) {
            if (i) text += ", ";
            text += CommitWriter::secretKindName(draft.secrets[i].kind, english) + " (" + draft.secrets[i].path + ")";
        }
        text += "\n\n";
    }
    text += draft.message();
    if (args.boolean("pr").value_or(ToolDefaults::commitDraft::kPr)) text += "\n\n---\n" + draft.prBody;
    return MCPToolResult::text(std::move(text));
}

}  // namespace yelto
