#include "evidence/api_facts.h"

#include <algorithm>

#include "core/args.h"
#include "core/output.h"
#include "tool_kit/text_helpers.h"
#include "manifest/tool_manifest.h"
#include "text/regex.h"

namespace yelto {

namespace APIFacts {

namespace {

JSONValue cardJSON(const Card& card) {
    JSONValue out = JSONValue::object();
    for (const auto& [key, value] : card) out[key] = value;
    return out;
}

void addNodeSymbol(std::vector<Import>& imports, std::string_view symbol) {
    while (symbol.starts_with('.')) symbol.remove_prefix(1);
    if (symbol.empty()) return;
    const std::size_t dot = symbol.find('.');
    std::string pkg(symbol.substr(0, dot));
    std::vector<std::string> names;
    if (dot != std::string_view::npos) {
        std::string_view rest = symbol.substr(dot + 1);
        if (!rest.empty()) names.emplace_back(rest);
    }
    if (!pkg.empty()) imports.emplace_back(std::move(pkg), std::move(names));
}

}  // namespace

JSONValue Fact::json() const {
    JSONValue list = JSONValue::array();
    for (const std::string& s : suggestions) list.push(s);
    return RecordBuilder()
        .field("symbol", symbol)
        .field("status", status)
        .optional("signature", signature)
        .optional("version", version)
        .optional("detail", detail)
        .field("suggestions", std::move(list))
        .build();
}

JSONValue Result::json() const {
    JSONValue list = JSONValue::array();
    for (const Fact& fact : facts) list.push(fact.json());
    return RecordBuilder()
        .field("language", language)
        .field("facts", std::move(list))
        .field("environment", cardJSON(environment))
        .field("lockfiles", cardJSON(lockfiles))
        .field("problems", problems)
        .build();
}

std::string detectLanguage(std::string_view code) {
    if (code.find("require(") != std::string_view::npos) return "node";
    static const Regex fromImport("import\\s+.*\\s+from\\s+['\"]");
    if (fromImport.contains(code).value_or(false)) return "node";
    static const Regex pythonImport("(?m)^\\s*(import\\s+[\\w.]+|from\\s+[\\w.]+\\s+import)");
    if (pythonImport.contains(code).value_or(false)) return "python";
    return "unknown";
}

Result run(const std::optional<std::string>& code, const std::optional<std::vector<std::string>>& symbols,
           const std::optional<std::string>& project, const std::optional<std::string>& language) {
    std::optional<std::filesystem::path> folder;
    if (project) folder = VidazoZido::expand(*project);
    Result result;
    result.language = language ? *language : code ? detectLanguage(*code) : "python";

    if (result.language == "python") {
        std::vector<Call> calls = code ? pythonCalls(*code) : std::vector<Call>{};
        if (symbols)
            for (const std::string& symbol : *symbols)
                if (std::none_of(calls.begin(), calls.end(), [&](const Call& c) { return c.first == symbol; }))
                    calls.emplace_back(symbol, std::vector<std::string>{});
        result.facts = checkPython(calls, folder);
    } else if (result.language == "node" && folder) {
        std::vector<Import> imports = code ? nodeImports(*code) : std::vector<Import>{};
        if (symbols)
            for (const std::string& symbol : *symbols) addNodeSymbol(imports, symbol);
        result.facts = checkNode(imports, *folder, code.value_or(""));
    }
    result.environment = environment();
    if (folder) result.lockfiles = lockfiles(*folder);
    result.problems = std::count_if(result.facts.begin(), result.facts.end(),
                                    [](const Fact& f) { return f.status != "ok" && f.status != "unknown"; });
    return result;
}

std::string text(const Result& result) {
    std::string out = "문제 " + std::to_string(result.problems) + "개 (" + result.language + ")";
    for (const Fact& fact : result.facts) {
        if (fact.status == "ok") continue;
        out += "\n- " + fact.status + ": " + fact.symbol;
        if (fact.detail) out += " (" + *fact.detail + ")";
        if (!fact.suggestions.empty()) {
            out += " → 후보: ";
            for (std::size_t i = 0; i < fact.suggestions.size(); ++i) out += (i ? ", " : "") + fact.suggestions[i];
        }
    }
    for (const Fact& fact : result.facts) {
        if (fact.status != "ok") continue;
        out += "\n- ok: " + fact.symbol + fact.signature.value_or("");
        if (fact.version) out += " v" + *fact.version;
    }
    out += "\n환경: ";
    bool first = true;
    for (const auto& [key, value] : result.environment) {
        if (!first) out += "; ";
        first = false;
        out += key + "=" + value;
    }
    return out;
}

}  // namespace APIFacts

APIFactsTool::APIFactsTool() : definition_(ToolManifest::definition("api_facts")) {}

MCPToolResult APIFactsTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto code = args.string("code");
    const auto symbols = args.strings("symbols");
    const auto project = args.string("project");
    const auto language = args.string("language");
    const APIFacts::Result result = APIFacts::run(code, symbols, project, language);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : APIFacts::text(result);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
