#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vision/photo_index.h"
#include "vision/photo_query.h"

namespace yelto::PhotoSearch {

// The photos that match a query, best first: filtered by the query's date window and face
// bounds, scored by the rare query terms they share (label confidence weighing in), quoted
// phrases and query words found in their text; hits below half the best score are dropped, then
// at most limit are kept (a negative limit keeps none). Never fails.
std::vector<PhotoHit> search(std::string_view query, const std::vector<PhotoEntry>& entries, PhotoTime now,
                             std::int64_t limit);

}  // namespace yelto::PhotoSearch
