// Build step: turns the tool manifest (src/manifest/data/tools.json) into code.
//
//   yelto_tool_manifest_gen manifest <tools.json> <out .cpp>
//       the rows of ToolManifest::rows(), each definition as compact JSON
//   yelto_tool_manifest_gen registry <tools.json> <out .cpp> <out .h>
//       the registry's order table with its factories, and the header declaring them
//
// Fails, writing nothing, on a malformed row: an unknown field, block, requirement or list, a
// block out of order, a name twice in one block (or in two blocks where no rule joins them), a
// factory whose rows are not consecutive or span two blocks, a description without a schema.

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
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
const std::set<std::string> kFields = {"name",  "area",  "block",     "factory",          "requirement",
                                       "judged", "score", "belowBar",  "group",            "title",
                                       "catalogue",       "replacesPortable", "description", "inputSchema"};

struct Row {
    std::string name, area;
    std::size_t block = 0;
    std::string factory, requirement, judged, score, group, title;
    bool belowBar = false, replacesPortable = false;
    std::string definition;  // compact JSON or ""
};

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

std::vector<Row> parseManifest(const std::string& source) {
    JSONParseError error;
    const std::optional<JSONValue> document = parseJSON(source, &error);
    if (!document) throw std::runtime_error("not JSON: " + error.message);
    if (!document->isArray()) throw std::runtime_error("the manifest must be an array of rows");

    static const std::regex namePattern("[a-z][a-z0-9_]*");
    static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    std::vector<Row> rows;
    for (const JSONValue& value : *document->arrayValue()) {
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

        const JSONValue* description = value.get("description");
        const JSONValue* schema = value.get("inputSchema");
        if (!description != !schema) fail(index, row.name, "description and inputSchema go together");
        if (description) {
            if (!description->isString()) fail(index, row.name, "description must be a string");
            const JSONValue* type = schema->get("type");
            if (!schema->isObject() || !type || !type->isString() || *type->stringValue() != "object")
                fail(index, row.name, "inputSchema must be an object schema");
            row.definition =
                *writeJSON(JSONValue::object({{"description", *description}, {"inputSchema", *schema}}));
        }
        if (!row.factory.empty() && row.definition.empty())
            fail(index, row.name, "a built tool needs its description and inputSchema");
        if (!rows.empty() && row.block < rows.back().block)
            fail(index, row.name, "block " + block + " after block " + kBlocks[rows.back().block]);
        rows.push_back(std::move(row));
    }

    // A factory's rows are consecutive and in one block; names repeat only where a rule joins them.
    std::map<std::string, std::size_t> factoryEnd;
    std::map<std::string, std::vector<std::size_t>> blocksOf;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (!row.factory.empty()) {
            const auto it = factoryEnd.find(row.factory);
            if (it != factoryEnd.end() && (it->second + 1 != i || rows[it->second].block != row.block))
                fail(i, row.name, "factory " + row.factory + " is named by rows that are not consecutive");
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

std::string literal(std::string_view text) {
    std::string out;
    Codegen::appendLiteral(out, text);
    return out;
}

const char* kHeader = "// Generated from tools.json by yelto_tool_manifest_gen; edit the manifest, not this file.\n";

std::string manifestSource(const std::vector<Row>& rows) {
    std::string out = kHeader;
    out += "#include \"manifest/tool_manifest.h\"\n\nusing namespace std::string_view_literals;\n\n"
           "namespace yelto::ToolManifest {\n\nnamespace {\n\nconstexpr Row kRows[] = {\n";
    for (const Row& row : rows) {
        out += "    {" + literal(row.name) + ", " + literal(row.area) + ", ToolBlock::" + kBlocks[row.block] +
               ", " + literal(row.factory) + ", ToolRequirement::" +
               (row.requirement.empty() ? "none" : row.requirement) + ", " + literal(row.judged) + ", " +
               literal(row.score) + ", " + (row.belowBar ? "true" : "false") + ", " + literal(row.group) +
               ", " + literal(row.title) + ", " + (row.replacesPortable ? "true" : "false") + ",\n     " +
               literal(row.definition) + "},\n";
    }
    out += "};\n\n}  // namespace\n\nstd::span<const Row> rows() { return kRows; }\n\n"
           "}  // namespace yelto::ToolManifest\n";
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

std::string registrySource(const std::vector<Row>& rows, const std::string& headerName) {
    std::string out = kHeader;
    out += "#include \"" + headerName + "\"\n\nusing namespace std::string_view_literals;\n\n"
           "namespace yelto {\n\nstd::vector<ToolRow> ToolTable::manifestRows() {\n    return {\n";
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        if (!rows[i].factory.empty())
            while (end < rows.size() && rows[end].factory == rows[i].factory) ++end;
        out += "        {ToolBlock::" + kBlocks[rows[i].block] + ", {";
        for (std::size_t j = i; j < end; ++j) out += (j > i ? ", " : "") + literal(rows[j].name);
        out += "}, ";
        out += rows[i].factory.empty() ? std::string("{}") : "ToolFactories::" + rows[i].factory;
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
    if (!((mode == "manifest" && argc == 4) || (mode == "registry" && argc == 5))) {
        std::cerr << "usage: yelto_tool_manifest_gen manifest <tools.json> <out .cpp>\n"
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
            Codegen::writeWhole(argv[3], manifestSource(rows));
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
