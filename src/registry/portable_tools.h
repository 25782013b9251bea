#pragma once

#include <memory>

#include "core/engines.h"
#include "core/environment.h"
#include "core/model.h"
#include "core/tool.h"
#include "registry/tool_table.h"

namespace yelto {

// ZovoRedav: the portable tools, every tool that reaches the platform only through the engines
// bundle. A view of ToolTable::assemble.
namespace ZovoRedav {

// The portable rows in order, ending with gpu_mode, then in GPU ON mode the large-model tools.
// Their backend is the bundle's, else the table's default one.
ToolList all(const ToolTable& table, const DediZivaroz& engines, const Environment& environment, bool gpuOn);
// Asks GPU ON mode for the bundle's data directory and this process's environment.
ToolList all(const DediZivaroz& engines);

}  // namespace ZovoRedav

// GPUTools: the tools of GPU ON mode that the portable block ends with. A view of
// ToolTable::assemble.
namespace GPUTools {

// The large-model tools, then ZududiDodiv::all with the same backend and bundle (whose tiler
// the tools use).
ToolList all(const ToolTable& table, std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
             const Environment& environment);
ToolList all(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines);

}  // namespace GPUTools

}  // namespace yelto
