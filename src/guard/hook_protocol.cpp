#include "guard/hook_protocol.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/files.h"
#include "core/output.h"
#include "core/utf8.h"
#include "text/command_rules.h"

namespace yelto {

namespace {

// Only the end of a transcript is read: the last answer is there.
constexpr std::size_t kTranscriptTailBytes = 400000;

const std::string* stringAt(const JSONValue& object, std::string_view key) {
    const JSONValue* value = object.get(key);
    return value ? value->stringValue() : nullptr;
}

const bool* boolAt(const JSONValue& object, std::string_view key) {
    const JSONValue* value = object.get(key);
    return value ? value->boolValue() : nullptr;
}

// The first of the keys that holds a string.
const std::string* firstString(const JSONValue& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const std::string* s = stringAt(object, key)) return s;
    return nullptr;
}

std::string currentFolder() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string() : here.string();
}

std::string readCwd(const JSONValue& event) {
    if (const std::string* cwd = stringAt(event, "cwd"); cwd && !cwd->empty()) return *cwd;
    if (const JSONValue* paths = event.get("workspacePaths")) {
        if (const JSONValue::Array* list = paths->arrayValue(); list && !list->empty())
            if (const std::string* first = list->front().stringValue()) return *first;
    }
    return currentFolder();
}

const JSONValue* toolInput(const JSONValue& event) {
    const JSONValue* input = event.get("tool_input");
    if (!input) {
        if (const JSONValue* call = event.get("toolCall")) input = call->get("args");
    }
    return input && input->isObject() ? input : nullptr;
}

// An argument vector is judged as the shell would run it: the script of [sh, -c, script],
// else every element quoted, so ["bash","-lc","rm -rf ~"] is not read as harmless words.
std::string readCommand(const JSONValue& event) {
    const JSONValue* input = toolInput(event);
    if (!input) return {};
    if (const std::string* command = firstString(*input, {"command", "CommandLine", "cmd"})) return *command;
    // A patch tool's text (Codex's apply_patch): the files it names are judged like file_path.
    if (const std::string* patch = firstString(*input, {"patch", "input"});
        patch && patch->find("*** Begin Patch") != std::string::npos)
        return *patch;
    std::vector<std::string> argv;
    if (const JSONValue* command = input->get("command")) {
        if (const JSONValue::Array* parts = command->arrayValue()) {
            for (const JSONValue& part : *parts)
                if (const std::string* text = part.stringValue()) argv.push_back(*text);
        }
    }
    return argv.empty() ? std::string() : CommandRules::commandLineOf(argv);
}

// A command the tool runs in a folder of its own (Codex's workdir, Gemini's directory) is judged
// as the shell would run it there: cd FOLDER && command.
std::string inItsFolder(const JSONValue& event, std::string command, std::string_view cwd) {
    const JSONValue* input = toolInput(event);
    if (command.empty() || !input) return command;
    const std::string* folder = firstString(*input, {"workdir", "directory", "dir_path"});
    if (!folder || folder->empty() || *folder == "." || *folder == cwd) return command;
    return "cd " + CommandRules::shellQuoted(*folder) + " && " + command;
}

std::string readFilePath(const JSONValue& event) {
    const JSONValue* input = toolInput(event);
    if (!input) return {};
    const std::string* path =
        firstString(*input, {"file_path", "notebook_path", "absolute_path", "filePath", "TargetFile", "path"});
    return path ? *path : std::string();
}

std::string readURL(const JSONValue& event) {
    const JSONValue* input = toolInput(event);
    if (!input) return {};
    const std::string* url = firstString(*input, {"url", "Url", "URL", "uri"});
    return url ? *url : std::string();
}

std::string readToolText(const JSONValue& event) {
    std::string text;
    for (std::string_view key : {"tool_response", "tool_output", "result"}) {
        if (const JSONValue* value = event.get(key)) {
            text = HookInput::flatten(value);
            break;
        }
    }
    if (const std::string* error = stringAt(event, "error"); error && !error->empty()) {
        text += '\n';
        text += *error;
    }
    return text;
}

void appendLine(std::string& out, const std::string& piece) {
    if (piece.empty()) return;
    if (!out.empty()) out += '\n';
    out += piece;
}

// The text of an assistant record's content: its text blocks, else a plain string.
std::string contentText(const JSONValue& message) {
    const JSONValue* content = message.get("content");
    if (!content) return {};
    std::string text;
    if (const JSONValue::Array* blocks = content->arrayValue()) {
        bool first = true;
        for (const JSONValue& block : *blocks) {
            const std::string* type = stringAt(block, "type");
            const std::string* blockText = stringAt(block, "text");
            if (!type || *type != "text" || !blockText) continue;
            if (!first) text += '\n';
            text += *blockText;
            first = false;
        }
    }
    if (text.empty()) {
        if (const std::string* plain = content->stringValue()) text = *plain;
    }
    return text;
}

// The answer one transcript line gives, or "".
std::string answerOfLine(std::string_view line) {
    if (line.find("\"PLANNER_RESPONSE\"") != std::string_view::npos) {
        if (const auto record = parseJSON(line); record && record->isObject()) {
            const std::string* source = stringAt(*record, "source");
            const std::string* content = stringAt(*record, "content");
            if (source && *source == "MODEL" && content && !content->empty()) return *content;
        }
    }
    if (line.find("\"assistant\"") == std::string_view::npos) return {};
    const auto record = parseJSON(line);
    if (!record || !record->isObject()) return {};
    const JSONValue* member = record->get("message");
    const JSONValue& message = member ? *member : *record;
    const std::string* role = message.isObject() ? stringAt(message, "role") : nullptr;
    const std::string* type = stringAt(*record, "type");
    const bool assistant = (role && *role == "assistant") || (type && *type == "assistant");
    if (!assistant) return {};
    return contentText(message);
}

// A cut at the start of the tail may fall inside a character: its continuation bytes go.
std::string_view dropLeadingContinuation(std::string_view bytes) {
    std::size_t skip = 0;
    while (skip < 3 && skip < bytes.size() && (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80) ++skip;
    return bytes.substr(skip);
}

JSONValue eventObject(std::string_view name, std::initializer_list<std::pair<const std::string, JSONValue>> rest) {
    JSONValue inner = JSONValue::object(rest);
    inner["hookEventName"] = JSONValue(name);
    return inner;
}

std::string_view claudeEventName(HookStage stage) {
    switch (stage) {
        case HookStage::prompt:
            return "UserPromptSubmit";
        case HookStage::pre:
            return "PreToolUse";
        case HookStage::post:
            return "PostToolUse";
        case HookStage::stop:
            return "Stop";
    }
    return "";
}

JSONValue claudeReply(const HookVerdict& v, const std::optional<std::string>& c, HookStage stage, bool codex) {
    JSONValue reply = JSONValue::object();
    if (stage == HookStage::pre) {
        JSONValue inner = eventObject(claudeEventName(stage), {});
        if (v.block) {
            inner["permissionDecision"] = JSONValue("deny");
            inner["permissionDecisionReason"] = JSONValue(*v.block);
            if (codex) reply["systemMessage"] = JSONValue(*v.block);
        } else if (v.ask && codex && v.mustAgree) {
            // Codex has no question: a refusal the user could have lifted stays a refusal.
            inner["permissionDecision"] = JSONValue("deny");
            inner["permissionDecisionReason"] = JSONValue(*v.ask);
            reply["systemMessage"] = JSONValue(*v.ask);
        } else if (v.ask && codex) {
            // A warning put as a question runs, with the question as its warning.
            inner["additionalContext"] = JSONValue(c ? *v.ask + "\n" + *c : *v.ask);
        } else if (v.ask) {
            inner["permissionDecision"] = JSONValue("ask");
            inner["permissionDecisionReason"] = JSONValue(*v.ask);
        } else if (c) {
            inner["additionalContext"] = JSONValue(*c);
        }
        reply["hookSpecificOutput"] = std::move(inner);
        return reply;
    }
    if (v.block) {
        reply["decision"] = JSONValue("block");
        reply["reason"] = JSONValue(*v.block);
        // Codex shows a blocked prompt only as "hook: UserPromptSubmit Blocked".
        if (codex && stage == HookStage::prompt) reply["systemMessage"] = JSONValue(*v.block);
    } else if (c && stage != HookStage::stop) {
        reply["hookSpecificOutput"] = eventObject(claudeEventName(stage), {{"additionalContext", JSONValue(*c)}});
    }
    return reply;
}

JSONValue geminiReply(const HookVerdict& v, const std::optional<std::string>& c, HookStage stage) {
    JSONValue reply = JSONValue::object();
    // Gemini shows no refusal's reason on its screen: a system message carries it.
    if (v.block) {
        reply["decision"] = JSONValue("deny");
        reply["reason"] = JSONValue(*v.block);
        reply["systemMessage"] = JSONValue(*v.block);
        return reply;
    }
    if (v.ask && stage == HookStage::pre && (v.interactive || v.mustAgree)) {
        // A question in headless Gemini waits for an answer nobody gives: refused instead.
        reply["decision"] = JSONValue(v.interactive ? "ask" : "deny");
        reply["reason"] = JSONValue(*v.ask);
        if (!v.interactive) reply["systemMessage"] = JSONValue(*v.ask);
        return reply;
    }
    if (v.ask) reply["systemMessage"] = JSONValue(c && stage == HookStage::pre ? *v.ask + "\n" + *c : *v.ask);
    else if (c && stage == HookStage::pre) reply["systemMessage"] = JSONValue(*c);
    if (c && (stage == HookStage::prompt || stage == HookStage::post)) {
        const std::string_view name = stage == HookStage::prompt ? "BeforeAgent" : "AfterTool";
        reply["hookSpecificOutput"] = eventObject(name, {{"additionalContext", JSONValue(*c)}});
    }
    return reply;
}

JSONValue agyReply(const HookVerdict& v, const std::optional<std::string>& c, HookStage stage) {
    JSONValue reply = JSONValue::object();
    switch (stage) {
        case HookStage::prompt:
            if (v.block) {
                reply["injectSteps"] = JSONValue::array(
                    {JSONValue::object({{"errorMessage", JSONValue::object({{"userMessage", JSONValue(*v.block)}})}})});
                reply["terminationBehavior"] = JSONValue("terminate");
            } else if (c) {
                reply["injectSteps"] = JSONValue::array(
                    {JSONValue::object({{"systemMessage", JSONValue::object({{"systemMessage", JSONValue(*c)}})}})});
            }
            break;
        case HookStage::pre: {
            // A warning asks: a flagged command never reads as allowed.
            const char* decision = v.block ? "deny" : v.ask || c ? "ask" : nullptr;
            const std::optional<std::string>& reason = v.block ? v.block : v.ask ? v.ask : c;
            if (decision) {
                reply["decision"] = JSONValue(decision);
                reply["reason"] = JSONValue(*reason);
            }
            break;
        }
        case HookStage::post:
            if (c && v.originalResult) {
                reply["overwriteResult"] = JSONValue("⟦" + *c + "⟧\n\n" + *v.originalResult);
            }
            break;
        case HookStage::stop:
            if (v.block) {
                reply["decision"] = JSONValue("continue");
                reply["reason"] = JSONValue(*v.block);
            }
            break;
    }
    return reply;
}

}  // namespace

bool HookInput::isEvent(std::string_view bytes) {
    const std::optional<JSONValue> parsed = parseJSON(bytes);
    return parsed && parsed->isObject();
}

HookInput HookInput::fromJSON(std::string_view bytes) {
    const std::optional<JSONValue> parsed = parseJSON(bytes);
    const JSONValue event = parsed && parsed->isObject() ? *parsed : JSONValue::object();

    HookInput input;
    if (const std::string* id = firstString(event, {"session_id", "conversationId"})) input.sessionID = *id;
    input.cwd = readCwd(event);
    if (const std::string* prompt = firstString(event, {"prompt", "lastUserInput"})) input.prompt = *prompt;
    if (const std::string* name = stringAt(event, "tool_name")) {
        input.toolName = *name;
    } else if (const JSONValue* call = event.get("toolCall")) {
        if (const std::string* callName = stringAt(*call, "name")) input.toolName = *callName;
    }
    input.command = inItsFolder(event, readCommand(event), input.cwd);
    input.filePath = readFilePath(event);
    input.url = readURL(event);
    if (const bool* interactive = boolAt(event, "interactive")) input.interactive = *interactive;
    input.toolText = readToolText(event);
    if (const std::string* last = firstString(event, {"last_assistant_message", "prompt_response"}))
        input.lastMessage = *last;
    if (const bool* active = boolAt(event, "stop_hook_active")) {
        input.stopHookActive = *active;
    } else if (const bool* continuing = boolAt(event, "continuationActive")) {
        input.stopHookActive = *continuing;
    }
    if (const std::string* path = firstString(event, {"transcript_path", "transcriptPath"}))
        input.transcriptPath = *path;
    return input;
}

std::string HookInput::flatten(const JSONValue* value) {
    if (!value) return {};
    switch (value->kind()) {
        case JSONValue::Kind::Null:
            return {};
        case JSONValue::Kind::Bool:
            return *value->boolValue() ? "true" : "false";
        case JSONValue::Kind::Number:
            return Output::decimal(*value->numberValue());
        case JSONValue::Kind::String:
            return *value->stringValue();
        case JSONValue::Kind::Array: {
            std::string out;
            for (const JSONValue& element : *value->arrayValue()) appendLine(out, flatten(&element));
            return out;
        }
        case JSONValue::Kind::Object:
            break;
    }
    const std::string stderrText = flatten(value->get("stderr"));
    for (std::string_view key : {"llmContent", "content", "text", "output", "stdout", "result"}) {
        const JSONValue* member = value->get(key);
        if (!member) continue;
        std::string out = flatten(member);
        if (out.empty() && stderrText.empty()) continue;
        appendLine(out, stderrText);
        return out;
    }
    std::string out;
    for (const auto& [key, member] : *value->objectValue()) appendLine(out, flatten(&member));
    return out;
}

std::string HookInput::lastAssistantText(std::string_view transcriptPath) {
    if (transcriptPath.empty()) return {};
    std::string bytes;
    try {
        bytes = readFileTail(expandTilde(transcriptPath), kTranscriptTailBytes);
    } catch (...) {
        return {};
    }
    const std::string_view text =
        bytes.size() < kTranscriptTailBytes ? std::string_view(bytes) : dropLeadingContinuation(bytes);
    if (!utf8::isValid(text)) return {};
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t lineFeed = text.rfind('\n', end - 1);
        const std::size_t start = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty()) {
            std::string answer = answerOfLine(line);
            if (!answer.empty()) return answer;
        }
        if (lineFeed == std::string_view::npos) break;
        end = lineFeed;
    }
    return {};
}

bool HookVerdict::isEmpty() const { return !block && !ask && (!context || context->empty()); }

std::string HookVerdict::render(HookStage stage, HookClient client) const {
    if (isEmpty()) return {};
    const std::optional<std::string> c = context && !context->empty() ? context : std::nullopt;
    JSONValue reply;
    switch (client) {
        case HookClient::claude:
        case HookClient::codex:
            reply = claudeReply(*this, c, stage, client == HookClient::codex);
            break;
        case HookClient::gemini:
            reply = geminiReply(*this, c, stage);
            break;
        case HookClient::agy:
            reply = agyReply(*this, c, stage);
            break;
    }
    if (!reply.objectValue() || reply.objectValue()->empty()) return {};
    return writeJSON(reply).value_or(std::string());
}

}  // namespace yelto
