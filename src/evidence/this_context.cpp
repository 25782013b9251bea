#include "evidence/this_context.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "tool_kit/mask.h"
#include "tool_kit/text_helpers.h"
#include "evidence/model_reply.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

namespace ThisContext {

namespace {

constexpr std::string_view kPrompt =
    "사용자 요청 속 '이거·저거·이 오류'가 가리키는 대상을 아래 후보 조각에서 고른다. 관계없는 조각은 쓰지 "
    "않는다. quote는 조각 원문 그대로 짧게. JSON만. 견본: {\"target\":\"한 문장\",\"use\":[\"terminal\"],\"quote\":\"원문\"}";
constexpr std::string_view kScreenPrompt =
    "화면에서 오류 메시지·선택되거나 강조된 부분·경고 창의 글을 보이는 그대로 적어라. 설명은 붙이지 마라.";

constexpr std::int64_t kTokens = 300;
constexpr std::int64_t kScreenTokens = 500;

struct Piece {
    std::string kind;
    std::string text;
};

std::string suffix(std::string_view text, std::size_t count) {
    const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(text);
    const std::size_t clusters = bounds.size() - 1;
    if (clusters <= count) return std::string(text);
    return std::string(text.substr(bounds[clusters - count]));
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += separator;
        out += lines[i];
    }
    return out;
}

std::vector<Piece> gather(const Input& input, const GPUBackend& backend) {
    std::vector<Piece> pieces;
    if (input.selection && !Unicode::trimWhitespace(*input.selection).empty())
        pieces.push_back({"selection", EvidenceModel::prefix(*input.selection, 6000)});
    if (input.terminal && !input.terminal->empty()) {
        const std::vector<std::string> lines = VidazoZido::errorLines(*input.terminal, 2, 60);
        pieces.push_back({"terminal", lines.empty() ? suffix(*input.terminal, 1500) : joined(lines, "\n")});
    }
    if (input.clipboard && !input.clipboard->empty() && (!input.selection || *input.clipboard != *input.selection))
        pieces.push_back({"clipboard", EvidenceModel::prefix(*input.clipboard, 4000)});
    if (input.screenshot) {
        const std::filesystem::path image = resolvedImage(*input.screenshot);
        std::error_code error;
        if (std::filesystem::exists(image, error)) {
            std::string seen;
            try {
                seen = backend.see({image}, kScreenPrompt, kScreenTokens);
            } catch (const std::exception&) {
                seen.clear();
            }
            if (!seen.empty()) pieces.push_back({"screen", std::move(seen)});
        }
    }
    if (input.windowTitle && !input.windowTitle->empty())
        pieces.push_back({"window", input.app ? *input.app + " — " + *input.windowTitle : *input.windowTitle});
    if (!input.files.empty()) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < input.files.size() && i < 8; ++i) {
            // The last component of "a/b/" is "b", as a folder someone opened is named.
            std::string_view path = input.files[i];
            while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
            names.push_back(path == "/" ? "/" : std::filesystem::path(path).filename().string());
        }
        pieces.push_back({"files", joined(names, ", ")});
    }
    return pieces;
}

}  // namespace

JSONValue Chip::json() const {
    return JSONValue::object({{"kind", kind}, {"chars", chars}, {"preview", preview}, {"used", used}});
}

JSONValue Result::json() const {
    JSONValue::Array list;
    for (const Chip& c : chips) list.push_back(c.json());
    JSONValue::Object out{{"target", target},     {"chips", JSONValue(std::move(list))},
                          {"bundle", bundle},     {"masked", masked},
                          {"blocked_app", blockedApp}, {"model_used", modelUsed}};
    if (quote) out["quote"] = *quote;
    return JSONValue(std::move(out));
}

const std::vector<std::string>& privateApps() {
    // Linux's keyring managers are listed after the macOS names; matching more only blocks more.
    static const std::vector<std::string> apps = {
        "1Password", "Keychain Access", "키체인 접근", "Bitwarden", "LastPass", "Messages", "메시지",
        "KakaoTalk", "카카오톡",       "토스",       "Toss",      "KB스타뱅킹", "신한 SOL", "우리WON",
        "하나원큐",  "카카오뱅크",     "Wallet",     "은행",      "뱅킹",      "Seahorse", "Passwords and Keys",
        "암호 및 키", "KeePassXC"};
    return apps;
}

bool isPrivate(const std::optional<std::string>& app) {
    if (!app) return false;
    const std::string lowered = Unicode::toLower(*app);
    if (lowered.empty()) return false;
    return std::any_of(privateApps().begin(), privateApps().end(), [&](const std::string& name) {
        return lowered.find(Unicode::toLower(name)) != std::string::npos;
    });
}

std::filesystem::path resolvedImage(std::string_view path) {
    std::error_code error;
    return std::filesystem::absolute(VidazoZido::expand(path), error);
}

Result run(const Input& input, const GPUBackend& backend) {
    Result result;
    result.blockedApp = isPrivate(input.app);
    std::vector<Piece> pieces;
    if (!result.blockedApp) pieces = gather(input, backend);

    std::string target = input.request;
    std::optional<std::string> quote;
    std::set<std::string, std::less<>> used;
    const auto gathered = [&](std::string_view kind) {
        return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.kind == kind; });
    };
    if (!pieces.empty()) {
        std::string user = "요청: " + input.request + "\n\n";
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i) user += "\n\n";
            user += "[" + pieces[i].kind + "]\n" + EvidenceModel::prefix(pieces[i].text, 1500);
        }
        const std::string reply = EvidenceModel::ask(
            backend, {ChatMessage::system(std::string(kPrompt)), ChatMessage::user(std::move(user))}, kTokens);
        if (const std::optional<JSONValue> value = EvidenceModel::read(reply)) {
            result.modelUsed = true;
            const JSONValue* t = value->isObject() ? value->get("target") : nullptr;
            if (t && t->stringValue() && !t->stringValue()->empty()) target = *t->stringValue();
            const JSONValue* use = value->isObject() ? value->get("use") : nullptr;
            if (use && use->arrayValue())
                for (const JSONValue& u : *use->arrayValue())
                    if (u.stringValue() && gathered(*u.stringValue())) used.insert(*u.stringValue());
            const JSONValue* q = value->isObject() ? value->get("quote") : nullptr;
            if (q && q->stringValue() && !q->stringValue()->empty()) {
                for (const Piece& p : pieces)
                    if (used.contains(p.kind) && p.text.find(*q->stringValue()) != std::string::npos) {
                        quote = *q->stringValue();
                        break;
                    }
            }
        }
        if (used.empty())
            for (std::string_view kind : {"selection", "terminal", "screen", "clipboard"})
                if (gathered(kind)) {
                    used.insert(std::string(kind));
                    break;
                }
        used.insert("window");
    }

    std::string bundle = "질문: " + input.request + "\n'이거' = " + target + "\n";
    if (quote) bundle += "핵심 원문: " + *quote + "\n";
    for (const Piece& p : pieces)
        if (used.contains(p.kind)) bundle += "\n[" + p.kind + "]\n" + p.text + "\n";

    Mask::Masked maskedBundle = Mask::secrets(bundle);
    result.bundle = std::move(maskedBundle.text);
    result.masked = static_cast<std::int64_t>(maskedBundle.count);
    for (const Piece& p : pieces)
        result.chips.push_back({p.kind, static_cast<std::int64_t>(Unicode::graphemeCount(p.text)),
                                EvidenceModel::prefix(Mask::secrets(p.text).text, 80), used.contains(p.kind)});
    result.target = Mask::secrets(target).text;
    if (quote) result.quote = Mask::secrets(*quote).text;
    return result;
}

}  // namespace ThisContext

ThisContextTool::ThisContextTool(std::shared_ptr<const GPUBackend> backend)
    : definition_(ToolManifest::definition("this_context")), backend_(std::move(backend)) {}

MCPToolResult ThisContextTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    ThisContext::Input input;
    const auto request = args.string("request");
    if (!request) throw YeltoError::usage("request가 필요합니다.");
    input.request = *request;
    input.screenshot = args.path("screenshot");
    input.windowTitle = args.string("window_title");
    input.app = args.string("app");
    input.selection = args.string("selection");
    input.clipboard = args.string("clipboard");
    input.terminal = args.string("terminal");
    input.files = args.strings("files").value_or(std::vector<std::string>{});
    const ThisContext::Result result = ThisContext::run(input, *backend_);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : result.bundle;
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
