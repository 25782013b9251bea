#include "guard/hook_state.h"

#include <unicode/uchar.h>

#include <cstddef>
#include <map>

#include "core/files.h"
#include "core/sha256.h"
#include "core/store.h"
#include "privacy/secret_scanner.h"
#include "text/bounded_text.h"
#include "text/unicode.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kIDCharacters = 80;
// File names end at 255 bytes; the name adds "hook-", ".json" and ".lock" around the id.
constexpr std::size_t kIDBytes = 200;
constexpr std::size_t kMaxSteps = 12;
constexpr std::size_t kRecentSteps = 6;
constexpr std::size_t kRepeatedFailures = 3;
constexpr std::size_t kStepCharacters = 300;
constexpr std::size_t kRequestCharacters = 4000;

bool keptInID(char32_t cp) {
    if (cp == U'-') return true;
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The last n characters of a text; only its end is segmented when it is long.
std::string_view lastCharacters(std::string_view text, std::size_t n) {
    constexpr std::size_t kWindowBytes = kStepCharacters * 32;
    std::string_view window = text;
    if (text.size() > kWindowBytes) {
        std::size_t start = text.size() - kWindowBytes;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        window = text.substr(start);
    }
    std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(window);
    // A window that starts mid-text is trusted only well away from its cut start.
    if (window.size() != text.size() && bounds.size() <= n + 2) {
        window = text;
        bounds = Unicode::graphemeBoundaries(window);
    }
    const std::size_t clusters = bounds.size() - 1;
    if (clusters <= n) return window;
    return window.substr(bounds[clusters - n]);
}

// Secrets are masked before a text is cut to its kept part: a cut through one would leave a piece
// the scanner no longer knows. The window is far larger than any key block and bounds the scan.
constexpr std::size_t kMaskWindowBytes = 64 * 1024;

std::string maskedStart(std::string_view text) {
    const std::string masked = SecretScanner::mask(BoundedText::prefix(text, kMaskWindowBytes));
    return std::string(Unicode::graphemePrefix(masked, kStepCharacters));
}

std::string maskedEnd(std::string_view text) {
    const std::string masked = SecretScanner::mask(BoundedText::suffix(text, kMaskWindowBytes));
    return std::string(lastCharacters(masked, kStepCharacters));
}

bool isFailure(std::string_view output) {
    // The failure words are ASCII or caseless Hangul, so ASCII lowering finds what full
    // lowering finds.
    std::string lower(output);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view word : {"error", "failed", "fatal", "exception", "not found", "오류", "실패"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::optional<std::string> repeatedFailure(const JSONValue::Array& steps) {
    std::map<std::string, std::size_t> failures;
    std::size_t most = 0;
    const std::size_t from = steps.size() > kRecentSteps ? steps.size() - kRecentSteps : 0;
    for (std::size_t i = from; i < steps.size(); ++i) {
        const JSONValue* ok = steps[i].get("ok");
        if (!ok || !ok->boolValue() || *ok->boolValue()) continue;
        const JSONValue* command = steps[i].get("c");
        const std::string key = command && command->stringValue() ? *command->stringValue() : std::string();
        most = std::max(most, ++failures[key]);
    }
    if (most < kRepeatedFailures) return std::nullopt;
    return "Yelto 헛돎 감지: 같은 명령이 최근 " + std::to_string(most) +
           "번 실패했습니다. 같은 시도를 되풀이하지 말고 원인을 다시 보세요(Yelto verify_loop·log_digest로 로그 "
           "원인을 줄여 볼 수 있습니다).";
}

}  // namespace

HookSessionStore::HookSessionStore(const fs::path& stateDirectory, std::string_view sessionID)
    : directory_(stateDirectory), file_(stateURL(stateDirectory, sessionID)) {}

std::string HookSessionStore::sanitizedID(std::string_view sessionID) {
    std::string mapped;
    mapped.reserve(sessionID.size());
    Unicode::forEachCodePoint(sessionID, [&](char32_t cp, std::size_t start, std::size_t length) {
        if (keptInID(cp) && cp != U'\uFFFD')
            mapped.append(sessionID.substr(start, length));
        else
            mapped += '_';
    });
    return std::string(BoundedText::prefix(Unicode::graphemePrefix(mapped, kIDCharacters), kIDBytes));
}

fs::path HookSessionStore::stateURL(const fs::path& stateDirectory, std::string_view sessionID) {
    return stateDirectory / ("hook-" + sanitizedID(sessionID) + ".json");
}

JSONValue::Object HookSessionStore::read() const {
    const auto state = JSONStore::load<JSONValue::Object>(file_, [](const JSONValue& value) {
        return value.isObject() ? std::optional(*value.objectValue()) : std::nullopt;
    });
    return state ? *state : JSONValue::Object{};
}

void HookSessionStore::underLock(const std::function<void()>& change) const {
    try {
        createPrivateDirectories(directory_);
        const FileLock lock(fs::path(file_.string() + ".lock"));
        change();
    } catch (...) {
        // The next event finds the older (or no) state.
    }
}

void HookSessionStore::save(const JSONValue::Object& state) const {
    try {
        JSONStore::save(JSONValue(state), file_);
    } catch (...) {
    }
}

std::string HookSessionStore::promptDigest(std::string_view prompt) {
    return SHA256::hex(Unicode::nfc(prompt));
}

bool HookSessionStore::samePrompt(const JSONValue::Object& state, std::string_view prompt) {
    if (auto digest = state.find("prompt_sha256"); digest != state.end() && digest->second.stringValue())
        return *digest->second.stringValue() == promptDigest(prompt);
    if (auto stored = state.find("prompt"); stored != state.end() && stored->second.stringValue())
        return Unicode::nfcEqual(*stored->second.stringValue(), prompt);
    return false;
}

std::string HookSessionStore::request(const JSONValue::Object& state) {
    if (auto kept = state.find("request"); kept != state.end() && kept->second.stringValue())
        return *kept->second.stringValue();
    if (auto stored = state.find("prompt"); stored != state.end() && stored->second.stringValue())
        return SecretScanner::mask(*stored->second.stringValue());
    return {};
}

std::string HookSessionStore::workspace(const JSONValue::Object& state) {
    if (auto kept = state.find("workspace"); kept != state.end() && kept->second.stringValue())
        return *kept->second.stringValue();
    return {};
}

void HookSessionStore::startTurn(std::string_view prompt, std::string_view workspace, std::string_view request) const {
    // Masked whole before the cut, so no piece of a secret is left where the cut fell.
    const std::string masked = SecretScanner::mask(BoundedText::prefix(request.empty() ? prompt : request, kMaskWindowBytes));
    JSONValue::Object state{{"prompt_sha256", JSONValue(promptDigest(prompt))},
                            {"request", JSONValue(Unicode::graphemePrefix(masked, kRequestCharacters))},
                            {"steps", JSONValue::array()}};
    underLock([&] {
        // The session's folder is the one it began in: a later prompt given after the agent
        // moved elsewhere does not move the workspace with it.
        const std::string kept = HookSessionStore::workspace(read());
        if (!kept.empty())
            state["workspace"] = JSONValue(kept);
        else if (!workspace.empty())
            state["workspace"] = JSONValue(workspace);
        save(state);
    });
}

std::optional<std::string> HookSessionStore::recordStep(const HookInput& event) const {
    std::optional<std::string> message;
    underLock([&] {
        JSONValue::Object state = read();
        // Files of earlier versions kept the prompt itself: only its digest and masked copy stay.
        if (auto stored = state.find("prompt"); stored != state.end()) {
            if (stored->second.stringValue() && !state.contains("prompt_sha256"))
                state["prompt_sha256"] = JSONValue(promptDigest(*stored->second.stringValue()));
            if (!state.contains("request")) state["request"] = JSONValue(request(state));
            state.erase("prompt");
        }
        JSONValue::Array steps;
        if (auto found = state.find("steps"); found != state.end() && found->second.isArray())
            steps = *found->second.arrayValue();
        steps.push_back(JSONValue::object({
            {"c", JSONValue(maskedStart(event.command))},
            {"ok", JSONValue(!isFailure(event.toolText))},
            {"o", JSONValue(maskedEnd(event.toolText))},
        }));
        if (steps.size() > kMaxSteps) steps.erase(steps.begin(), steps.end() - kMaxSteps);
        message = repeatedFailure(steps);
        state["steps"] = JSONValue(std::move(steps));
        save(state);
    });
    return message;
}

}  // namespace yelto
