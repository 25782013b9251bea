#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The line matching and masking of the big-log tool (BigData::logs in big_data.h).
namespace yelto::BigData {

// Bytes of a log line that take part in matching and the template.
inline constexpr std::size_t kLogLineBytes = 64 * 1024;
// Event types asked of the model, one request each.
inline constexpr std::size_t kMaxLogEvents = 40;

// Whether the line mentions an error-like word (error, fail, warn, timeout, 오류, …), in any case.
bool isErrorLine(std::string_view line);
// The line with UUIDs, clock times, 0x numbers, long hex words and digit runs each replaced by "#".
std::string logTemplate(std::string_view line);

}  // namespace yelto::BigData
