#pragma once

#include <filesystem>
#include <memory>

#include "code/code_map.h"
#include "core/args.h"
#include "core/engines.h"
#include "core/tool.h"

namespace yelto {

// The "root" argument of the code map tools: the given folder ("~" expanded), else the current
// folder, standardized. notFound "폴더가 없습니다: " + the root as written when it is no folder.
std::filesystem::path rootURL(const Args& args);

// code_where: where in a repository a described thing lives, as file and line.
class CodeWhereTool final : public MCPTool {
public:
    explicit CodeWhereTool(std::shared_ptr<CodeMap> map);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<CodeMap> map_;
};

// code_index: builds a root's index or brings it up to date, and reports the counts.
class CodeIndexTool final : public MCPTool {
public:
    explicit CodeIndexTool(std::shared_ptr<CodeMap> map);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<CodeMap> map_;
};

// code_outline: one file's symbols with their lines, or where a symbol is defined.
class CodeOutlineTool final : public MCPTool {
public:
    explicit CodeOutlineTool(std::shared_ptr<CodeMap> map);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<CodeMap> map_;
};

namespace ZovoRedav {

// code_where, code_index and code_outline, sharing one new code map over the bundle's embedder
// (the 256-slot hashing embedder when it has none) and data directory. Does no I/O.
ToolList codeMapTools(const DediZivaroz& engines);

}  // namespace ZovoRedav

}  // namespace yelto
