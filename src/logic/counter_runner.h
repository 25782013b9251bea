#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "logic/sandbox_run.h"

namespace yelto {

// Runs one trusted command once per JSON input (its compact text and a line break on standard
// input) and reports the inputs on which it fails, exits with an error or prints something other
// than the expected value.
namespace CounterRunner {

// {"dryRun", "command", "cases": count}, or {"failures", "cases": [{index, input, failed,
// result}]}. The command runs in the jail of the containment with only its private /tmp and
// home writable. Blocks while the cases run, one after another.
JSONValue run(const std::string& command, const std::vector<JSONValue>& inputs,
              const std::optional<std::vector<JSONValue>>& expected, std::int64_t timeout, bool dryRun,
              const SandboxRun::Containment& containment);

// The pieces of the text between runs of white space (Unicode White_Space), joined by single
// blanks; white space alone gives "".
std::string squeezed(std::string_view text);

// Whether a clean run's standard output answers the expected value: as JSON (numbers by value,
// objects in any order) when it parses, else as text with white space runs made single blanks.
bool matches(const std::string& output, const JSONValue& expected);

}  // namespace CounterRunner

}  // namespace yelto
