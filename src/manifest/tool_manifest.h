#pragma once

// The tool manifest: every tool of the system, built or not, is one row of data/tools.json, and
// the build turns that file into the rows below. The file's order is the order of tools/list.
// This area includes only core; every area with tools may include it.
//
// Adding a tool: fill its row (area, factory, needs, description, inputSchema, and ownChecks when
// call checks some arguments itself), give its class a constructor that takes
// ToolManifest::definition("<name>") and a call() that reads a stated default from
// ToolDefaults::<tool> (manifest/tool_defaults.h); name its class and header in the row for a
// generated factory, or define the factory in the registry; add its golden cases.
// data/README.md lists the fields.

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool.h"

namespace yelto {

// Where a row's tools stand in the tool list; rows come in this order.
enum class ToolBlock {
    builtIn,      // head of the list
    portable,     // the portable table, ending with gpu_mode
    largeModel,   // GPU ON: after gpu_mode
    boost,        // GPU ON: the sixteen model-judged tools, first of the judged lists
    judged,       // GPU ON: the further judged families, after the boost tools
    platform,     // tools on this machine's engines, after the portable block
    platformGPU,  // GPU ON: end of the list
};

// What a row needs beyond its block being built.
enum class ToolRequirement {
    none,
    onDeviceModel,  // left out when the on-device language model is unavailable
};

namespace ToolManifest {

struct Row {
    std::string_view name;
    std::string_view area;  // "" until the tool is built
    ToolBlock block;
    // The registry function that builds it; consecutive rows naming one factory are built by one
    // call (and may share a store). "" until the tool is built.
    std::string_view factory;
    ToolRequirement requirement;
    std::string_view judged;  // the judged list it belongs to ("boost", "power", …), or ""
    std::string_view score;   // the measurement shown beside it, or ""
    bool belowBar;            // measured below the quality bar: listed only when experimental
    std::string_view group;   // catalogue group key; "" for a tool the catalogue leaves out
    std::string_view title;   // localisation key of its catalogue title
    bool replacesPortable;    // a platform row built instead of the portable tool of its name
    // {"description": …, "inputSchema": …} as compact JSON; "" while the row has none.
    std::string_view definition;
    // The arguments whose schema rules its tool checks itself; part of its definition.
    std::span<const OwnCheck> ownChecks;
};

// Every row, in list order.
std::span<const Row> rows();

// The definition of the rows of that name that carry one, parsed on first use (a platform row
// that replaces a portable one carries the same). Throws std::logic_error when no row carries
// one or two rows carry different ones.
const MCPToolDefinition& definition(std::string_view name);
// The definition of the rows of that name in one block, for a tool whose name a row of another
// block shadows (a boost row before the judged rule tool of the same name).
const MCPToolDefinition& definition(std::string_view name, ToolBlock block);

// Names of the rows of one block, in order (the nineteen large-model tools, say).
std::vector<std::string_view> names(ToolBlock block);
// Judged tool name to its measurement text.
const std::map<std::string, std::string, std::less<>>& scores();
// Names measured below the quality bar.
const std::set<std::string, std::less<>>& belowBar();
// The portable tools the platform block builds again.
const std::set<std::string, std::less<>>& replacedOnPlatform();
// Tool name to catalogue group key, each catalogued name once.
const std::map<std::string, std::string_view, std::less<>>& groups();
// Whether the catalogue lists the tool; true for a name the manifest lacks.
bool catalogued(std::string_view name);

}  // namespace ToolManifest

}  // namespace yelto
