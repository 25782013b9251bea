// Build step: turns the tool manifest (src/manifest/data/tools.json) into code.
//
//   yelto_tool_manifest_gen manifest <tools.json> <out .cpp> [<out defaults .h>]
//       the rows of ToolManifest::rows(), each definition as compact JSON, and the arguments'
//       defaults as constants (ToolDefaults)
//   yelto_tool_manifest_gen registry <tools.json> <out .cpp> <out .h>
//       the registry's order table with its factories, and the header declaring them; the
//       factory of a row that names its class is written here, and a row that needs the
//       large-model backend yields nothing without one
//
// Fails, writing nothing, on a malformed row: an unknown field, block, requirement or list, a
// block out of order, a name twice in one block (or in two blocks where no rule joins them), a
// factory whose rows are not consecutive or span two blocks, a description without a schema, an
// unknown or unused fragment, an own check of an undeclared argument, a default that does not fit
// or that its description does not say.
//
// Before the schema is written out, each {"$fragment": name} becomes the named shared fragment and
// each "$default" leaves its property, its value taking the place of "{default}" in the
// description: what tools/list shows carries neither.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "codegen.h"
#include "core/json.h"

using namespace yelto;

namespace {

const std::vector<std::string> kBlocks = {"builtIn",  "portable", "largeModel", "boost",
                                          "judged",   "platform", "platformGPU"};
const std::set<std::string> kJudgedLists = {"boost", "power", "workday", "guard", "rules"};
const std::set<std::string> kFields = {
    "name",        "area",        "block",     "factory", "requirement", "judged",
    "score",       "belowBar",    "group",     "title",   "catalogue",   "replacesPortable",
    "description", "inputSchema", "ownChecks", "needs",   "class",       "header"};
// What a factory may take from its context, and where the context holds it.
const std::map<std::string, std::string, std::less<>> kNeeds = {
    {"backend", "context.backend"},
    {"dataDirectory", "context.engines.dataDirectory"},
    {"embedder", "context.engines.embedder"},
    {"names", "context.engines.names"}};
// The rules an own check may name, and the SchemaRule each one stands for.
const std::map<std::string, std::string, std::less<>> kRules = {
    {"type", "Type"}, {"enum", "Enum"}, {"bounds", "Bounds"}, {"required", "Required"}};
constexpr std::string_view kDefaultMark = "{default}";

// One argument's default: its constant's C++ type and value.
struct Default {
    std::string argument, type, value;
};

struct Row {
    std::string name, area;
    std::size_t block = 0;
    std::string factory, requirement, judged, score, group, title;
    bool belowBar = false, replacesPortable = false;
    std::string definition;  // compact JSON or ""
    std::vector<std::pair<std::string, std::string>> ownChecks;  // argument, SchemaRule expression
    std::vector<Default> defaults;
    std::vector<std::string> needs;  // in the order the tool's constructor takes them
    std::string className, header;   // set when the generator writes the factory
};

using Fragments = JSONValue::Object;

std::string literal(std::string_view text) {
    std::string out;
    Codegen::appendLiteral(out, text);
    return out;
}

[[noreturn]] void fail(std::size_t index, const std::string& name, const std::string& what) {
    throw std::runtime_error("row " + std::to_string(index + 1) + (name.empty() ? "" : " (" + name + ")") +
                             ": " + what);
}

std::string text(const JSONValue& row, std::string_view key, std::size_t index, const std::string& name,
                 const std::regex* pattern = nullptr) {
    const JSONValue* value = row.get(key);
    if (!value) return {};
    if (!value->isString() || value->stringValue()->empty())
        fail(index, name, std::string(key) + " must be a non-empty string");
    if (pattern && !std::regex_match(*value->stringValue(), *pattern))
        fail(index, name, std::string(key) + " is malformed: " + *value->stringValue());
    return *value->stringValue();
}

bool flag(const JSONValue& row, std::string_view key, std::size_t index, const std::string& name) {
    const JSONValue* value = row.get(key);
    if (!value) return false;
    if (!value->isBool()) fail(index, name, std::string(key) + " must be true or false");
    return *value->boolValue();
}

// The value with each {"$fragment": name} replaced by that fragment; names used go into used.
JSONValue expanded(const JSONValue& value, const Fragments& fragments, std::set<std::string>& used,
                   std::size_t index, const std::string& name) {
    if (const JSONValue::Array* items = value.arrayValue()) {
        JSONValue out = JSONValue::array();
        for (const JSONValue& item : *items) out.push(expanded(item, fragments, used, index, name));
        return out;
    }
    const JSONValue::Object* members = value.objectValue();
    if (!members) return value;
    if (const JSONValue* reference = value.get("$fragment")) {
        const std::string* key = reference->stringValue();
        if (!key || members->size() != 1) fail(index, name, "a fragment reference holds only the fragment's name");
        const auto it = fragments.find(*key);
        if (it == fragments.end()) fail(index, name, "unknown fragment \"" + *key + "\"");
        used.insert(*key);
        return it->second;
    }
    JSONValue out = JSONValue::object();
    for (const auto& [key, member] : *members) out[key] = expanded(member, fragments, used, index, name);
    return out;
}

// Whether a "$" key (a manifest directive) or a default mark ("{default}", "{default.<case>}") is
// left anywhere in the value.
bool holdsDirective(const JSONValue& value) {
    if (const std::string* text = value.stringValue())
        return text->find(kDefaultMark) != std::string::npos || text->find("{default.") != std::string::npos;
    if (const JSONValue::Array* items = value.arrayValue())
        return std::any_of(items->begin(), items->end(), holdsDirective);
    if (const JSONValue::Object* members = value.objectValue())
        return std::any_of(members->begin(), members->end(),
                           [](const auto& member) { return member.first.starts_with("$") || holdsDirective(member.second); });
    return false;
}

// The C++ type and value of a default, or "" when the value does not fit the property's type.
std::pair<std::string, std::string> constant(const JSONValue& value, std::string_view type) {
    if (type == "boolean" && value.isBool()) return {"bool", *value.boolValue() ? "true" : "false"};
    if (type == "string" && value.isString()) return {"std::string_view", literal(*value.stringValue())};
    const double* number = value.numberValue();
    if (!number) return {};
    if (type == "number") return {"double", *writeJSON(value)};
    if (type == "integer" && *number == std::floor(*number) && std::abs(*number) < 9.0e15)
        return {"std::int64_t", std::to_string(static_cast<std::int64_t>(*number))};
    return {};
}

// Writes shown at every mark of the description; fails when the description has none.
std::string putDefault(std::string said, std::string_view mark, std::string_view shown, std::size_t index,
                       const std::string& name, const std::string& argument) {
    if (said.find(mark) == std::string::npos)
        fail(index, name, "the description of " + argument + " does not say " + std::string(mark));
    for (std::size_t p = said.find(mark); p != std::string::npos; p = said.find(mark, p + shown.size()))
        said.replace(p, mark.size(), shown);
    return said;
}

// Takes each top-level property's "$default" out of the schema, writing its value where the
// description says "{default}". "$defaultText" words the value as the description says it ("200만"
// for 2000000); "$casedDefaults" {case: value} gives an argument one more default per case, written at
// "{default.<case>}" and emitted as k<Argument><Case>.
std::vector<Default> takeDefaults(JSONValue& schema, std::size_t index, const std::string& name) {
    static const std::regex casePattern("[a-z][a-z0-9_]*");
    std::vector<Default> out;
    JSONValue::Object* properties = schema.get("properties") ? schema["properties"].objectValue() : nullptr;
    if (!properties) return out;
    for (auto& [argument, property] : *properties) {
        JSONValue::Object* members = property.objectValue();
        if (!members || !members->contains("$default")) continue;
        const JSONValue* type = property.get("type");
        const std::string typeName = type && type->isString() ? *type->stringValue() : "";
        const JSONValue* description = property.get("description");
        std::string said = description && description->stringValue() ? *description->stringValue() : "";

        const JSONValue& given = members->at("$default");
        const auto [cppType, value] = constant(given, typeName);
        if (cppType.empty()) fail(index, name, "the default of " + argument + " does not fit its type");
        std::string shown = given.isString() ? *given.stringValue() : *writeJSON(given);
        if (const auto worded = members->find("$defaultText"); worded != members->end()) {
            if (!worded->second.isString() || worded->second.stringValue()->empty())
                fail(index, name, "the $defaultText of " + argument + " must be a non-empty string");
            shown = *worded->second.stringValue();
        }
        said = putDefault(std::move(said), kDefaultMark, shown, index, name, argument);
        out.push_back({argument, cppType, value});

        if (const auto cased = members->find("$casedDefaults"); cased != members->end()) {
            const JSONValue::Object* cases = cased->second.objectValue();
            if (!cases || cases->empty())
                fail(index, name, "the $casedDefaults of " + argument + " must map cases to values");
            for (const auto& [key, caseValue] : *cases) {
                if (!std::regex_match(key, casePattern))
                    fail(index, name, "the $casedDefaults of " + argument + " name a malformed case: " + key);
                const auto [caseType, caseConstant] = constant(caseValue, typeName);
                if (caseType.empty())
                    fail(index, name, "the " + key + " default of " + argument + " does not fit its type");
                const std::string caseShown =
                    caseValue.isString() ? *caseValue.stringValue() : *writeJSON(caseValue);
                said = putDefault(std::move(said), "{default." + key + "}", caseShown, index, name, argument);
                out.push_back({argument + "_" + key, caseType, caseConstant});
            }
        }
        members->erase("$default");
        members->erase("$defaultText");
        members->erase("$casedDefaults");
        property["description"] = said;
    }
    return out;
}

// "dryRun": ["required"] or "path": "all" beside the schema, as SchemaRule expressions.
std::vector<std::pair<std::string, std::string>> ownChecks(const JSONValue* value, const JSONValue& schema,
                                                           std::size_t index, const std::string& name) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!value) return out;
    const JSONValue::Object* members = value->objectValue();
    if (!members || members->empty()) fail(index, name, "ownChecks must map arguments to their rules");
    const JSONValue* properties = schema.get("properties");
    for (const auto& [argument, rules] : *members) {
        if (!properties || !properties->get(argument))
            fail(index, name, "ownChecks names " + argument + ", which the schema does not declare");
        std::string expression;
        if (rules.isString() && *rules.stringValue() == "all") expression = "SchemaRule::All";
        const JSONValue::Array* list = rules.arrayValue();
        for (const JSONValue& rule : list ? *list : JSONValue::Array{}) {
            const auto known = rule.isString() ? kRules.find(*rule.stringValue()) : kRules.end();
            if (known == kRules.end()) fail(index, name, "own check of " + argument + ": unknown rule");
            expression += (expression.empty() ? "SchemaRule::" : " | SchemaRule::") + known->second;
        }
        if (expression.empty())
            fail(index, name, "own check of " + argument + ": \"all\" or a list of type, enum, bounds, required");
        out.emplace_back(argument, expression);
    }
    return out;
}

std::vector<Row> parseManifest(const std::string& source) {
    JSONParseError error;
    const std::optional<JSONValue> document = parseJSON(source, &error);
    if (!document) throw std::runtime_error("not JSON: " + error.message);
    if (!document->isArray()) throw std::runtime_error("the manifest must be an array of rows");

    static const std::regex namePattern("[a-z][a-z0-9_]*");
    static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    // A leading {"fragments": {name: property schema, …}} holds the properties rows share.
    const JSONValue::Array& elements = *document->arrayValue();
    const bool hasFragments = !elements.empty() && elements.front().get("fragments");
    const JSONValue::Object* fragments = hasFragments ? elements.front().get("fragments")->objectValue() : nullptr;
    if (hasFragments && (!fragments || elements.front().objectValue()->size() != 1))
        throw std::runtime_error("the leading fragments entry must hold only an object of fragments");
    static const Fragments kNoFragments;
    if (!fragments) fragments = &kNoFragments;
    // A fragment may state its default: each row it is used in then gives its tool that constant.
    for (const auto& [key, fragment] : *fragments) {
        const JSONValue::Object* members = fragment.objectValue();
        const bool plain = members && std::all_of(members->begin(), members->end(), [](const auto& member) {
                               if (member.first == "$default" || member.first == "description") return true;
                               return !member.first.starts_with("$") && !holdsDirective(member.second);
                           });
        if (!plain) throw std::runtime_error("fragment " + key + " must be a plain property schema");
    }
    std::set<std::string> usedFragments;

    std::vector<Row> rows;
    for (const JSONValue& value : std::span(elements).subspan(hasFragments ? 1 : 0)) {
        const std::size_t index = rows.size();
        if (!value.isObject()) fail(index, "", "not an object");
        for (const auto& [key, member] : *value.objectValue())
            if (!kFields.contains(key)) fail(index, "", "unknown field " + key);
        Row row;
        row.name = text(value, "name", index, "", &namePattern);
        if (row.name.empty()) fail(index, "", "no name");
        const std::string block = text(value, "block", index, row.name);
        const auto at = std::find(kBlocks.begin(), kBlocks.end(), block);
        if (at == kBlocks.end()) fail(index, row.name, "unknown block \"" + block + "\"");
        row.block = static_cast<std::size_t>(at - kBlocks.begin());
        row.area = text(value, "area", index, row.name, &namePattern);
        row.factory = text(value, "factory", index, row.name, &identifier);
        row.requirement = text(value, "requirement", index, row.name);
        if (!row.requirement.empty() && row.requirement != "onDeviceModel")
            fail(index, row.name, "unknown requirement \"" + row.requirement + "\"");
        row.judged = text(value, "judged", index, row.name);
        if (!row.judged.empty() && !kJudgedLists.contains(row.judged))
            fail(index, row.name, "unknown judged list \"" + row.judged + "\"");
        if (!row.judged.empty() != (block == "boost" || block == "judged"))
            fail(index, row.name, "a judged list belongs to the boost and judged blocks, and only there");
        row.score = text(value, "score", index, row.name);
        row.belowBar = flag(value, "belowBar", index, row.name);
        if ((!row.score.empty() || row.belowBar) && row.judged.empty())
            fail(index, row.name, "a score or the quality bar needs a judged list");
        row.group = text(value, "group", index, row.name, &identifier);
        row.title = text(value, "title", index, row.name);
        const bool catalogue = value.get("catalogue") ? flag(value, "catalogue", index, row.name) : true;
        if (catalogue == row.group.empty())
            fail(index, row.name, "a catalogued row names its group; only catalogue: false leaves it out");
        if (row.group.empty() != row.title.empty()) fail(index, row.name, "group and title go together");
        row.replacesPortable = flag(value, "replacesPortable", index, row.name);
        if (row.replacesPortable && block != "platform")
            fail(index, row.name, "only a platform row replaces a portable tool");
        static const std::regex headerPattern("[a-z_][a-z0-9_]*/[a-z0-9_]+\\.h");
        row.className = text(value, "class", index, row.name, &identifier);
        row.header = text(value, "header", index, row.name, &headerPattern);
        if (row.className.empty() != row.header.empty())
            fail(index, row.name, "class and header go together");
        if (const JSONValue* needs = value.get("needs")) {
            const JSONValue::Array* list = needs->arrayValue();
            if (!list) fail(index, row.name, "needs must be a list");
            for (const JSONValue& need : *list) {
                if (!need.isString() || !kNeeds.contains(*need.stringValue()))
                    fail(index, row.name, "unknown need: needs are backend, dataDirectory, embedder, names");
                if (std::find(row.needs.begin(), row.needs.end(), *need.stringValue()) != row.needs.end())
                    fail(index, row.name, "a need is named twice");
                row.needs.push_back(*need.stringValue());
            }
        }
        if ((!row.needs.empty() || !row.className.empty()) && row.factory.empty())
            fail(index, row.name, "needs and class belong to a row with a factory");
        // Only GPU ON rows are given the backend; elsewhere the row would yield nothing.
        const bool gpuBlock =
            block == "largeModel" || block == "boost" || block == "judged" || block == "platformGPU";
        if (std::find(row.needs.begin(), row.needs.end(), "backend") != row.needs.end() && !gpuBlock)
            fail(index, row.name, "only a GPU ON row needs the backend");

        const JSONValue* description = value.get("description");
        const JSONValue* written = value.get("inputSchema");
        if (!description != !written) fail(index, row.name, "description and inputSchema go together");
        if (description) {
            if (!description->isString()) fail(index, row.name, "description must be a string");
            JSONValue schema = expanded(*written, *fragments, usedFragments, index, row.name);
            const JSONValue* type = schema.get("type");
            if (!schema.isObject() || !type || !type->isString() || *type->stringValue() != "object")
                fail(index, row.name, "inputSchema must be an object schema");
            row.defaults = takeDefaults(schema, index, row.name);
            if (holdsDirective(schema) || holdsDirective(*description))
                fail(index, row.name, "a \"$\" key or " + std::string(kDefaultMark) + " is left where it has no meaning");
            row.ownChecks = ownChecks(value.get("ownChecks"), schema, index, row.name);
            row.definition = *writeJSON(JSONValue::object({{"description", *description}, {"inputSchema", schema}}));
        } else if (value.get("ownChecks")) {
            fail(index, row.name, "ownChecks bend a schema the row does not have");
        }
        if (!row.factory.empty() && row.definition.empty())
            fail(index, row.name, "a built tool needs its description and inputSchema");
        if (!rows.empty() && row.block < rows.back().block)
            fail(index, row.name, "block " + block + " after block " + kBlocks[rows.back().block]);
        rows.push_back(std::move(row));
    }

    for (const auto& [key, fragment] : *fragments)
        if (!usedFragments.contains(key)) throw std::runtime_error("fragment " + key + " is used by no row");

    // A factory's rows are consecutive and in one block; names repeat only where a rule joins them.
    std::map<std::string, std::size_t> factoryEnd;
    std::map<std::string, std::vector<std::size_t>> blocksOf;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (!row.factory.empty()) {
            const auto it = factoryEnd.find(row.factory);
            if (it != factoryEnd.end() && (it->second + 1 != i || rows[it->second].block != row.block))
                fail(i, row.name, "factory " + row.factory + " is named by rows that are not consecutive");
            if (it != factoryEnd.end() && rows[it->second].needs != row.needs)
                fail(i, row.name, "rows of factory " + row.factory + " name different needs");
            if (it != factoryEnd.end() && (!row.className.empty() || !rows[it->second].className.empty()))
                fail(i, row.name,
                     "a generated factory builds one row; factory " + row.factory + " names more");
            factoryEnd[row.factory] = i;
        }
        auto& blocks = blocksOf[row.name];
        for (const std::size_t other : blocks) {
            if (other == row.block) fail(i, row.name, "the name occurs twice in block " + kBlocks[row.block]);
            const bool boostAndJudged = kBlocks[other] == "boost" && kBlocks[row.block] == "judged";
            const bool replaced = kBlocks[other] == "portable" && row.replacesPortable;
            if (!boostAndJudged && !replaced) fail(i, row.name, "the name occurs in another block");
            if (rows[i].group != [&] {
                    for (const Row& r : rows)
                        if (r.name == row.name) return r.group;
                    return std::string();
                }())
                fail(i, row.name, "rows of one name file it under different groups");
        }
        blocks.push_back(row.block);
        if (row.replacesPortable && blocks.size() == 1)
            fail(i, row.name, "replacesPortable without a portable row of the same name");
    }
    return rows;
}

const char* kHeader = "// Generated from tools.json by yelto_tool_manifest_gen; edit the manifest, not this file.\n";

std::string manifestSource(const std::vector<Row>& rows) {
    std::string out = kHeader;
    out += "#include \"manifest/tool_manifest.h\"\n\nusing namespace std::string_view_literals;\n\n"
           "namespace yelto::ToolManifest {\n\nnamespace {\n\n";
    // The arguments each row's tool checks itself, one array per row that has any.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].ownChecks.empty()) continue;
        out += "constexpr OwnCheck kOwnChecks" + std::to_string(i) + "[] = {";
        for (std::size_t j = 0; j < rows[i].ownChecks.size(); ++j)
            out += (j > 0 ? ", {" : "{") + literal(rows[i].ownChecks[j].first) + ", " + rows[i].ownChecks[j].second + "}";
        out += "};\n";
    }
    out += "\nconstexpr Row kRows[] = {\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        out += "    {" + literal(row.name) + ", " + literal(row.area) + ", ToolBlock::" + kBlocks[row.block] +
               ", " + literal(row.factory) + ", ToolRequirement::" +
               (row.requirement.empty() ? "none" : row.requirement) + ", " + literal(row.judged) + ", " +
               literal(row.score) + ", " + (row.belowBar ? "true" : "false") + ", " + literal(row.group) +
               ", " + literal(row.title) + ", " + (row.replacesPortable ? "true" : "false") + ",\n     " +
               literal(row.definition) + ",\n     " +
               (row.ownChecks.empty() ? std::string("{}") : "kOwnChecks" + std::to_string(i)) + "},\n";
    }
    out += "};\n\n}  // namespace\n\nstd::span<const Row> rows() { return kRows; }\n\n"
           "}  // namespace yelto::ToolManifest\n";
    return out;
}

// "long_digest" as "longDigest", "chunk_tokens" as "ChunkTokens" (upper first when asked).
std::string camel(std::string_view name, bool upperFirst) {
    std::string out;
    bool upper = upperFirst;
    for (const char c : name) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

// ToolDefaults::<tool>::k<Argument>: the default each description states, for the tool to read.
std::string defaultsHeader(const std::vector<Row>& rows) {
    std::map<std::string, std::map<std::string, Default>> tools;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const Default& d : rows[i].defaults) {
            auto [at, added] = tools[camel(rows[i].name, false)].emplace(camel(d.argument, true), d);
            if (!added && (at->second.type != d.type || at->second.value != d.value))
                fail(i, rows[i].name, "two rows of the name give " + d.argument + " different defaults");
        }
    }
    std::string out = kHeader;
    out += "#pragma once\n\n#include <cstdint>\n#include <string_view>\n\n"
           "// The arguments' defaults, as each tool's description states them.\n"
           "namespace yelto::ToolDefaults {\n\nusing namespace std::string_view_literals;\n";
    for (const auto& [tool, defaults] : tools) {
        out += "\nnamespace " + tool + " {\n";
        for (const auto& [argument, d] : defaults)
            out += "inline constexpr " + d.type + " k" + argument + " = " + d.value + ";\n";
        out += "}  // namespace " + tool + "\n";
    }
    out += "\n}  // namespace yelto::ToolDefaults\n";
    return out;
}

std::string factoriesHeader(const std::vector<Row>& rows) {
    std::string out = kHeader;
    out += "#pragma once\n\n#include \"registry/tool_table.h\"\n\n"
           "// The factories the manifest names; the registry defines each.\n"
           "namespace yelto::ToolFactories {\n\n";
    std::set<std::string> declared;
    for (const Row& row : rows)
        if (!row.factory.empty() && declared.insert(row.factory).second)
            out += "ToolList " + row.factory + "(const ToolContext& context);\n";
    out += "\n}  // namespace yelto::ToolFactories\n";
    return out;
}

bool needsBackend(const Row& row) {
    return std::find(row.needs.begin(), row.needs.end(), "backend") != row.needs.end();
}

// The factory of a row that names its class: the class built from the row's needs.
std::string generatedFactory(const Row& row) {
    // A class built from nothing leaves the context unnamed, or the parameter would be unused.
    std::string out =
        "ToolList " + row.factory + "(const ToolContext&" + (row.needs.empty() ? "" : " context") + ") {\n";
    if (needsBackend(row)) out += "    if (!context.backend) return {};\n";
    out += "    return {std::make_shared<" + row.className + ">(";
    for (std::size_t i = 0; i < row.needs.size(); ++i) out += (i > 0 ? ", " : "") + kNeeds.at(row.needs[i]);
    out += ")};\n}\n\n";
    return out;
}

std::string registrySource(const std::vector<Row>& rows, const std::string& headerName) {
    std::string out = kHeader;
    out += "#include \"" + headerName + "\"\n\n#include <memory>\n\n";
    std::set<std::string> headers;
    for (const Row& row : rows)
        if (!row.header.empty()) headers.insert(row.header);
    for (const std::string& header : headers) out += "#include \"" + header + "\"\n";
    out += (headers.empty() ? "" : "\n");
    out += "using namespace std::string_view_literals;\n\nnamespace yelto {\n\n";
    std::string generated;
    for (const Row& row : rows)
        if (!row.className.empty()) generated += generatedFactory(row);
    if (!generated.empty())
        out += "namespace ToolFactories {\n\n" + generated + "}  // namespace ToolFactories\n\n";
    out +=
        "namespace {\n\n"
        "// A row that needs the large-model backend yields nothing without one: GPU ON only.\n"
        "template <ToolList (*factory)(const ToolContext&)>\n"
        "ToolList withBackend(const ToolContext& context) {\n"
        "    return context.backend ? factory(context) : ToolList{};\n}\n\n"
        "}  // namespace\n\n"
        "std::vector<ToolRow> ToolTable::manifestRows() {\n    return {\n";
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        if (!rows[i].factory.empty())
            while (end < rows.size() && rows[end].factory == rows[i].factory) ++end;
        out += "        {ToolBlock::" + kBlocks[rows[i].block] + ", {";
        for (std::size_t j = i; j < end; ++j) out += (j > i ? ", " : "") + literal(rows[j].name);
        out += "}, ";
        const std::string factory = "ToolFactories::" + rows[i].factory;
        if (rows[i].factory.empty())
            out += "{}";
        else if (needsBackend(rows[i]) && rows[i].className.empty())
            out += "withBackend<" + factory + ">";
        else
            out += factory;
        out += ", ToolRequirement::" + (rows[i].requirement.empty() ? std::string("none") : rows[i].requirement);
        out += "},\n";
        i = end;
    }
    out += "    };\n}\n\n}  // namespace yelto\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "manifest" && (argc == 4 || argc == 5)) || (mode == "registry" && argc == 5))) {
        std::cerr << "usage: yelto_tool_manifest_gen manifest <tools.json> <out .cpp> [<out defaults .h>]\n"
                     "       yelto_tool_manifest_gen registry <tools.json> <out .cpp> <out .h>\n";
        return 2;
    }
    try {
        std::vector<Row> rows;
        try {
            rows = parseManifest(Codegen::readWhole(argv[2]));
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(std::string(argv[2]) + ": " + error.what());
        }
        if (mode == "manifest") {
            const std::string source = manifestSource(rows);
            if (argc == 5) Codegen::writeWhole(argv[4], defaultsHeader(rows));
            Codegen::writeWhole(argv[3], source);
        } else {
            const std::filesystem::path header = argv[4];
            Codegen::writeWhole(header, factoriesHeader(rows));
            Codegen::writeWhole(argv[3], registrySource(rows, "registry/" + header.filename().string()));
        }
    } catch (const std::exception& error) {
        std::cerr << "yelto_tool_manifest_gen: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
