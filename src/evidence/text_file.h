#pragma once

#include <cstddef>
#include <string>

namespace yelto::EvidenceFiles {

// The most bytes one file argument of these tools may hold.
inline constexpr std::size_t kMaxTextBytes = std::size_t{256} << 20;

// The whole file a caller named ("~" expanded), through the safe reader, strictly UTF-8. A
// missing file, a folder, FIFO or device, an over-large file or bytes that are not UTF-8 fail
// with a YeltoError naming the path as given.
std::string readText(const std::string& given);

}  // namespace yelto::EvidenceFiles
