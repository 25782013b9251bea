#pragma once

#include <string>

#include "table/table.h"

namespace yelto::TableKit {

// A few Korean lines: "<rows>행 <columns>열", then per column its type, blanks, distinct values,
// the range of its numbers or dates and its three most frequent values.
std::string profile(const Table& table);

}  // namespace yelto::TableKit
