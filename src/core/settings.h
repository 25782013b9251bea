#pragma once

#include <filesystem>
#include <functional>

#include "core/json.h"

namespace yelto {

// settings.json in the data directory: one JSON object shared by every writer.
namespace YeltoSettings {

// The settings object; a missing, unreadable, malformed or non-object file reads as empty.
// Never fails.
JSONValue::Object read(const std::filesystem::path& dataDirectory);

// Re-reads the file under a lock held beside it, applies the mutation and writes the whole
// object back atomically (pretty, sorted keys), so concurrent writers keep each other's keys.
// A malformed existing file is moved aside before it is replaced. Fails with YeltoError::failed
// when the folder cannot be made, the file cannot be read (other than missing) or written, or
// the object cannot be serialised; nothing is written then.
void update(const std::filesystem::path& dataDirectory,
            const std::function<void(JSONValue::Object&)>& mutation);

}  // namespace YeltoSettings

// The tool server's on/off switch, key "enabled" of the settings.
namespace YeltoSwitch {

// Read afresh on every call. false/0 is off, true/1 is on, anything else (or nothing) is on.
bool isEnabled(const std::filesystem::path& dataDirectory);

void set(bool enabled, const std::filesystem::path& dataDirectory);

}  // namespace YeltoSwitch

}  // namespace yelto
