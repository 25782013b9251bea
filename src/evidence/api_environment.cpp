#include <array>
#include <system_error>
#include <utility>

#include "core/files.h"
#include "tool_kit/text_helpers.h"
#include "evidence/api_facts.h"
#include "evidence/check_shell.h"
#include "evidence/model_reply.h"
#include "text/unicode.h"

namespace yelto::APIFacts {

namespace {

namespace fs = std::filesystem;

constexpr double kCommandSeconds = 10;
constexpr std::int64_t kOutputLimit = 400000;
constexpr std::int64_t kValueCharacters = 120;
constexpr std::size_t kResolvedBytes = 16u << 20;

// Linux has no sw_vers, so the card has no "macos" key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCardCommands = {{
    {"os", "uname -sr"},
    {"shell", "echo $SHELL"},
    {"python3", "python3 --version 2>&1"},
    {"node", "node --version 2>&1"},
    {"swift", "swift --version 2>&1 | head -1"},
    {"git", "git --version 2>&1"},
}};

constexpr std::array<std::string_view, 11> kLockFiles = {
    "Package.resolved", "package-lock.json", "pnpm-lock.yaml", "yarn.lock",  "requirements.txt", "poetry.lock",
    "Pipfile.lock",     "uv.lock",           "Cargo.lock",     "go.sum",     "Podfile.lock"};

std::string pins(const JSONValue& resolved) {
    const JSONValue* list = resolved.get("pins");
    if (!list || !list->isArray()) {
        const JSONValue* object = resolved.get("object");
        list = object ? object->get("pins") : nullptr;
    }
    if (!list || !list->isArray()) return "";
    std::string out;
    for (const JSONValue& pin : *list->arrayValue()) {
        if (!pin.isObject()) continue;
        const JSONValue* name = pin.get("identity");
        if (!name || !name->isString()) name = pin.get("package");
        if (!name || !name->isString()) continue;
        std::string version = "?";
        if (const JSONValue* state = pin.get("state"); state && state->isObject()) {
            const JSONValue* v = state->get("version");
            const JSONValue* revision = state->get("revision");
            if (v && v->isString())
                version = *v->stringValue();
            else if (revision && revision->isString())
                version = EvidenceModel::prefix(*revision->stringValue(), 8);
        }
        if (!out.empty()) out += ", ";
        out += *name->stringValue() + " " + version;
    }
    return out;
}

}  // namespace

Card environment() {
    Card card;
    for (const auto& [key, command] : kCardCommands) {
        const ShellResult result = CheckShell::run(command, std::nullopt, kCommandSeconds, kOutputLimit);
        const std::string_view trimmed = Unicode::trimWhitespace(result.stdout);
        if (!result.ok() || trimmed.empty() || trimmed.find("not found") != std::string_view::npos) continue;
        card[std::string(key)] = EvidenceModel::prefix(trimmed, kValueCharacters);
    }
    return card;
}

Card lockfiles(const std::filesystem::path& project) {
    Card card;
    for (std::string_view name : kLockFiles) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(project / name, ec)) && !ec) card[std::string(name)] = "있음";
    }
    const auto resolved = VidazoZido::child("Package.resolved", project);
    if (!resolved) return card;
    std::string bytes;
    try {
        bytes = readFileSafely(*resolved, kResolvedBytes);
    } catch (const std::exception&) {
        return card;
    }
    const std::optional<JSONValue> value = parseJSON(bytes);
    if (!value || !value->isObject()) return card;
    if (std::string list = pins(*value); !list.empty()) card["Package.resolved"] = std::move(list);
    return card;
}

}  // namespace yelto::APIFacts
