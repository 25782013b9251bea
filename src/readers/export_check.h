#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/json.h"
#include "core/model.h"

namespace yelto::ExportCheck {

// One placeholder of the restore map and its label.
struct Removed {
    std::string placeholder;
    std::string kind;
    friend bool operator==(const Removed&, const Removed&) = default;
};

struct Result {
    std::string safeText;
    std::vector<Removed> removed;  // placeholders in code point order
    std::int64_t leaksFixed = 0;
    bool modelUsed = false;
    std::int64_t restoreKeys = 0;

    // {"leaks_fixed", "model_used", "removed": [{"kind", "placeholder"}], "restore_keys", "safe_text"}
    JSONValue json() const;
};

// Placeholder to hidden value.
using RestoreMap = std::map<std::string, std::string>;

struct Checked {
    Result result;
    RestoreMap map;
};

// The label of a kind word: "name" gives "이름", the secret kinds "비밀", other words their first
// six characters without spaces ("기밀" when blank).
std::string label(std::string_view kind);

// Hides what the scanner, the names and the model find behind numbered placeholders and, with a
// model, rewrites the text down to the purpose. Fails only when the model call fails.
Checked run(std::string_view text, std::string_view purpose, const std::vector<std::string>& extraNames,
            const NameDetector* names, const GPUBackend* backend);

// Puts the hidden values back in one pass, the longest placeholder first at each position.
std::string restore(std::string_view text, const RestoreMap& map);

// Replaces the values of the table (value to placeholder) in one pass: at each position the
// longest value wins and replaced text is never searched again.
std::string maskAll(std::string_view text, const std::map<std::string, std::string>& values);

// The system text of the model pass.
std::string systemPrompt();

}  // namespace yelto::ExportCheck
