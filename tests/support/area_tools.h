#pragma once

// The tools of one area or one judged list as the system builds them: the manifest rows of that
// area or list, each built by the registry's own factory in GPU ON mode, in list order. A test
// of a family takes its tools from here instead of keeping its own list of them. A test program
// that includes this links yelto_registry.

#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "core/engines.h"
#include "core/environment.h"
#include "core/model.h"
#include "core/tool.h"
#include "manifest/tool_manifest.h"
#include "registry/tool_table.h"

namespace yelto::test {

namespace detail {

inline ToolList builtRows(const std::function<bool(const ToolManifest::Row&)>& wanted,
                          std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines) {
    // A name with a row in two blocks (a boost row before a judged one) is told apart by block.
    std::set<std::pair<std::string_view, ToolBlock>> rows;
    for (const ToolManifest::Row& row : ToolManifest::rows())
        if (wanted(row)) rows.emplace(row.name, row.block);
    static const Environment environment;
    const ToolContext context{engines, environment, std::move(backend), false};
    ToolList out;
    for (const ToolRow& row : ToolTable::standard().rows) {
        if (!row.factory) continue;
        bool needed = false;
        for (std::string_view name : row.names) needed = needed || rows.contains({name, row.block});
        if (!needed) continue;
        for (auto& tool : row.factory(context))
            if (rows.contains({tool->definition().name, row.block})) out.push_back(std::move(tool));
    }
    return out;
}

}  // namespace detail

// The tools whose rows name this area ("power", "logic", …).
inline ToolList areaTools(std::string_view area, std::shared_ptr<const GPUBackend> backend = nullptr,
                          const DediZivaroz& engines = {}) {
    return detail::builtRows([&](const ToolManifest::Row& row) { return row.area == area; }, std::move(backend),
                             engines);
}

// The tools of one judged list ("guard", "workday", …).
inline ToolList judgedTools(std::string_view judged, std::shared_ptr<const GPUBackend> backend = nullptr,
                            const DediZivaroz& engines = {}) {
    return detail::builtRows([&](const ToolManifest::Row& row) { return row.judged == judged; },
                             std::move(backend), engines);
}

// The tool of that name among an area's rows, built alone; null when the area builds none.
inline std::shared_ptr<const MCPTool> areaTool(std::string_view area, std::string_view name,
                                               std::shared_ptr<const GPUBackend> backend = nullptr,
                                               const DediZivaroz& engines = {}) {
    ToolList tools = detail::builtRows(
        [&](const ToolManifest::Row& row) { return row.area == area && row.name == name; }, std::move(backend),
        engines);
    return tools.empty() ? nullptr : tools.front();
}

}  // namespace yelto::test
