#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/json.h"

namespace yelto {

// Whole-file JSON state below the data directory. Holds no lock: callers serialise access.
namespace JSONStore {

// Moves a file that could not be decoded aside; errors are swallowed.
void moveUndecodable(const std::filesystem::path& file) noexcept;

// The value in the file, or nothing when it is missing or cannot be read. A file that exists
// but is not valid JSON is moved aside first, so no later save destroys it. Never fails.
std::optional<JSONValue> load(const std::filesystem::path& file);

// The decoded record; a file whose value decode rejects is moved aside too.
template <class T, class Decode>
std::optional<T> load(const std::filesystem::path& file, Decode&& decode) {
    auto value = load(file);
    if (!value) return std::nullopt;
    std::optional<T> record = std::invoke(std::forward<Decode>(decode), *value);
    if (!record) moveUndecodable(file);
    return record;
}

// Compact JSON, written atomically; folders made 0700, a new file 0600. Throws
// YeltoError::failed (a non-finite number, a folder or write failure) with nothing written.
void save(const JSONValue& value, const std::filesystem::path& file);

}  // namespace JSONStore

// State files count dates in seconds since 2001-01-01 00:00:00 UTC.
namespace ReferenceDate {

// Seconds from 1970-01-01 to 2001-01-01 (UTC).
inline constexpr double unixOffset = 978307200;

double seconds(std::chrono::system_clock::time_point time);
double now();

}  // namespace ReferenceDate

}  // namespace yelto
