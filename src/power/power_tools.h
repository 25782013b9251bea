#pragma once

#include <filesystem>
#include <memory>

#include "core/model.h"
#include "core/tool.h"

namespace yelto::PowerTools {

// The ten power tools in registry order: the four watch tools, the three big-data tools,
// blackbox_dump, page_read and mydata_ask.
ToolList all(std::shared_ptr<const GPUBackend> backend, const std::filesystem::path& dataDirectory);

}  // namespace yelto::PowerTools
