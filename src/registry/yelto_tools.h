#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/engines.h"
#include "core/environment.h"
#include "core/tool.h"
#include "registry/tool_table.h"

// YeltoTools: the registry of this machine, the whole tool list and what serves it.
namespace yelto::YeltoTools {

// The engines bundle of this machine: the hashing embedder ("hash-ngram-256") as the model-free
// embedder, no name detector, the default data directory, no large-model backend, the image
// tiler (LinuxTiler), and the local-model cache verifier ("local-judge") in GPU ON mode. Built anew on every call.
DediZivaroz platformEngines();

// Builds the ordered tool list anew: new tools, new stores. The built-in tools, the portable
// block less replacedOnPlatform(), then the platform tools (in GPU ON mode ending with its
// six). Reads settings.json once for GPU ON mode and does no other I/O; never fails.
ToolList all();
// The same over a given bundle, GPU ON mode asked for its data directory.
ToolList all(const DediZivaroz& engines);
// The same over any order table and environment: ToolTable::assemble in the modes they give.
// With `only`, just the tools of those names, as all() would have them.
ToolList assemble(const ToolTable& table, const DediZivaroz& engines, const Environment& environment,
                  std::set<std::string, std::less<>> only = {});
// The tools of these names as all() has them, building no other row.
ToolList named(std::set<std::string, std::less<>> names);

// The portable tools whose platform versions the platform block builds instead.
const std::set<std::string, std::less<>>& replacedOnPlatform();

// The server instructions handed to clients on initialize: fourteen lines, no final line feed.
const std::string& instructions();
// The same naming only the tools `served` admits (a clause about another tool is left out, and
// a heading left with no line under it).
std::string instructions(const std::function<bool(std::string_view)>& served);
// The same naming only tools of this list.
std::string instructions(const ToolList& tools);

// Prepares engines before their first use so the first requests find them ready. Blocks; every
// failure is dropped.
void warmUp();
// Runs the steps in order, dropping any failure of a step.
void warmUp(std::span<const std::function<void()>> steps);
// warmUp() on a detached thread of lowered priority; returns at once and never delays a request.
void startWarmUp();

}  // namespace yelto::YeltoTools
