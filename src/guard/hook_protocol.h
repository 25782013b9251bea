#pragma once

// The hook protocol: stages, clients, what an agent's hook sends and the verdict it gets.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace yelto {

// The agent-hook stage and client; their raw values are the words the command line uses.
enum class HookStage { prompt, pre, post, stop };
enum class HookClient { claude, codex, gemini, agy };

constexpr std::string_view rawValue(HookStage stage) {
    switch (stage) {
        case HookStage::prompt:
            return "prompt";
        case HookStage::pre:
            return "pre";
        case HookStage::post:
            return "post";
        case HookStage::stop:
            return "stop";
    }
    return "prompt";
}

constexpr std::string_view rawValue(HookClient client) {
    switch (client) {
        case HookClient::claude:
            return "claude";
        case HookClient::codex:
            return "codex";
        case HookClient::gemini:
            return "gemini";
        case HookClient::agy:
            return "agy";
    }
    return "claude";
}

// Exact, case-sensitive matches only.
constexpr std::optional<HookStage> hookStageFromRawValue(std::string_view text) {
    for (HookStage stage : {HookStage::prompt, HookStage::pre, HookStage::post, HookStage::stop})
        if (rawValue(stage) == text) return stage;
    return std::nullopt;
}

constexpr std::optional<HookClient> hookClientFromRawValue(std::string_view text) {
    for (HookClient client : {HookClient::claude, HookClient::codex, HookClient::gemini, HookClient::agy})
        if (rawValue(client) == text) return client;
    return std::nullopt;
}

// One client event, read leniently from any client's spelling: a value of an unexpected JSON
// type counts as absent, never as an error.
struct HookInput {
    std::string sessionID = "default";
    std::string cwd;
    std::string prompt;
    std::string toolName;
    // An argument vector as one command line (the script of sh -c); a command the tool runs in
    // another folder (workdir, directory, dir_path) follows "cd FOLDER && ". A patch tool's
    // patch text ("*** Begin Patch" …) stands here too.
    std::string command;
    std::string filePath;  // the file a tool writes, edits or reads
    std::string url;       // the page a tool fetches
    std::string toolText;  // the tool's output flattened, with an error text appended
    std::string lastMessage;
    bool stopHookActive = false;
    std::string transcriptPath;
    bool interactive = false;  // the client says a person is there to answer a question

    // Whether the bytes are one whole JSON object: an event cut short or not JSON is not.
    static bool isEvent(std::string_view bytes);

    // Never fails: bytes that are not a JSON object read as an empty object. cwd defaults to
    // the process's current folder.
    static HookInput fromJSON(std::string_view bytes);

    // A tool output as text: numbers in their shortest form with ".0" after whole ones, arrays
    // one element per line, objects by their preferred text members, else all members in key
    // order. Absent (null pointer) and null give "".
    static std::string flatten(const JSONValue* value);

    // The last assistant answer in a transcript file (JSON Lines), read from its last
    // 400,000 bytes; "" when there is none or the file cannot be read.
    static std::string lastAssistantText(std::string_view transcriptPath);

    friend bool operator==(const HookInput&, const HookInput&) = default;
};

// The gate's decision for one event.
struct HookVerdict {
    std::optional<std::string> block;
    std::optional<std::string> ask;
    std::optional<std::string> context;
    std::optional<std::string> originalResult;  // the tool output, where a client replaces it
    bool interactive = false;  // a question can be put to a person (Gemini)
    // The question stands for a refusal the user may lift: a client that cannot ask refuses.
    // Otherwise it is a warning put as a question, and such a client lets the tool run with the
    // question as its warning (a gate that cannot ask runs what the rules only ask about).
    bool mustAgree = false;

    // No block, no ask and no non-empty context; originalResult does not count.
    bool isEmpty() const;

    // The reply in the client's dialect for the stage: one compact JSON line with sorted keys,
    // or "" when nothing is to be printed. A client without a question of its own (Codex; Gemini
    // unless interactive) gets a question that must be agreed to as a refusal carrying it, and
    // any other question as a warning; a warning before a tool runs never reads as an allow (agy
    // asks, Gemini shows it as a system message). Codex and Gemini show a refusal's reason only
    // as a system message, so one stands beside each of their refusals.
    std::string render(HookStage stage, HookClient client) const;

    friend bool operator==(const HookVerdict&, const HookVerdict&) = default;
};

}  // namespace yelto
