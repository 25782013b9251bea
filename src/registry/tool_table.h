#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/environment.h"
#include "core/model.h"
#include "core/tool.h"
#include "manifest/tool_manifest.h"

namespace yelto {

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

// A large-model backend the caller chose (possibly null), or none chosen. A plain pair rather
// than an optional shared_ptr, which GCC 12 misreports as maybe uninitialised in Release.
struct ChosenBackend {
    bool chosen = false;
    std::shared_ptr<const GPUBackend> backend;

    ChosenBackend() = default;
    ChosenBackend(std::shared_ptr<const GPUBackend> b) : chosen(true), backend(std::move(b)) {}
};

// The modes a tool list is built for.
struct ToolModes {
    bool gpuOn = false;
    bool onDeviceModel = false;
    // Judged tools below the quality bar are kept.
    bool experimental = false;
    // The backend of GPU ON rows; the table's gpuBackend() when absent.
    ChosenBackend backend = {};
    // When not empty, only the rows that yield one of these names are built, and only the tools
    // of these names kept: a caller that needs two tools does not build a hundred and seventy.
    std::set<std::string, std::less<>> only = {};
};

// The order of the whole tool list and what fills it. Tests build their own with fake
// factories; the registry uses standard(), whose rows come from the tool manifest.
struct ToolTable {
    static constexpr ToolBlock kAllBlocks[] = {ToolBlock::builtIn, ToolBlock::portable,    ToolBlock::largeModel,
                                               ToolBlock::boost,   ToolBlock::judged,      ToolBlock::platform,
                                               ToolBlock::platformGPU};

    std::vector<ToolRow> rows;
    // Names measured below the quality bar of the judged lists.
    std::set<std::string, std::less<>> belowBar;
    // Portable tools left out of a list that holds the platform block, which builds them again.
    std::set<std::string, std::less<>> replacedOnPlatform;
    // Whether the on-device model is available, given whether GPU ON mode is on.
    std::function<bool(bool gpuOn)> onDeviceModel;
    // The large-model backend of GPU ON mode when the bundle has none; may yield null.
    std::function<std::shared_ptr<const GPUBackend>(const Environment&)> defaultBackend;

    // The backend of GPU ON rows: the bundle's, else the default one, else none.
    std::shared_ptr<const GPUBackend> gpuBackend(const DediZivaroz& engines,
                                                 const Environment& environment) const;

    // The one assembler: the tools of the given blocks in table order, each factory called once,
    // new tools and stores every time. Rows without a factory yield nothing, and so do GPU ON
    // blocks unless gpuOn, and rows whose requirement the modes do not meet. Among the boost and
    // judged blocks the first tool of a name wins, and names below the bar go unless
    // experimental; a portable tool named in replacedOnPlatform goes when the platform block is
    // among the blocks.
    ToolList assemble(const ToolModes& modes, const DediZivaroz& engines, const Environment& environment,
                      std::span<const ToolBlock> blocks = kAllBlocks) const;

    // The system's own table, built once.
    static const ToolTable& standard();
    // The manifest's rows with the registry's factories; generated.
    static std::vector<ToolRow> manifestRows();
};

}  // namespace yelto
