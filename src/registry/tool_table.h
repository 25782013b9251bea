#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/environment.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// Where a row's tools stand in the tool list.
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

// What a factory is given.
struct ToolContext {
    const DediZivaroz& engines;
    const Environment& environment;
    // The large-model backend for GPU ON rows; null for other rows and while no client exists.
    std::shared_ptr<const GPUBackend> backend = nullptr;
    // Whether the on-device language model answers; chooses adapters of platform rows.
    bool onDeviceModel = false;
};

// Builds the tools of one row: new tools and, where the row shares one, a new store.
using ToolFactory = std::function<ToolList(const ToolContext&)>;

// One row of the order table: the names its factory yields, in order. A row without a
// factory (its tools are not built yet) yields nothing.
struct ToolRow {
    ToolBlock block;
    std::vector<std::string_view> names;
    ToolFactory factory = {};
    ToolRequirement requirement = ToolRequirement::none;
};

// The order of the whole tool list and what fills it. Tests build their own with fake
// factories; the registry uses standard().
struct ToolTable {
    std::vector<ToolRow> rows;
    // Names measured below the quality bar of the judged lists.
    std::set<std::string, std::less<>> belowBar;
    // Whether the on-device model is available, given whether GPU ON mode is on.
    std::function<bool(bool gpuOn)> onDeviceModel;
    // The large-model backend of GPU ON mode when the bundle has none; may yield null.
    std::function<std::shared_ptr<const GPUBackend>(const Environment&)> defaultBackend;

    // The backend of GPU ON rows: the bundle's, else the default one, else none.
    std::shared_ptr<const GPUBackend> gpuBackend(const DediZivaroz& engines,
                                                 const Environment& environment) const;

    // The rows of one block in table order, each factory called once; rows without a factory,
    // and rows whose requirement the context does not meet, yield nothing.
    ToolList build(ToolBlock block, const ToolContext& context) const;

    // The system's own table, built once.
    static const ToolTable& standard();
};

}  // namespace yelto
