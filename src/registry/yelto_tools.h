#pragma once

#include "core/tool.h"

namespace yelto::YeltoTools {

// Builds the ordered tool list anew: new tools, new stores. Does no file or network I/O.
ToolList all();

}  // namespace yelto::YeltoTools
