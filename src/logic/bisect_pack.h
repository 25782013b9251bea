#pragma once

#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "logic/sandbox_run.h"

namespace yelto {

// Finds the first commit between a good and a bad revision at which a test command fails, in a
// detached worktree under a scratch folder (the user's working copy is left alone), and packs
// its hash, subject, change statistics and the first 300 lines of its patch.
namespace BisectPack {

// Dry run: {"dryRun": true, "good", "bad", "command"}; otherwise {"hash", "title", "stat",
// "diff"}. Every git call and every test run is bounded by timeout seconds; git runs no hooks.
// The test command runs in the jail of the containment (the worktree writable, no network), in
// the checkout's copy of the project folder (a revision without it is skipped), and is tried at
// both ends first: a good end that fails, a bad end that passes, or a test that times out is a
// usage error saying so, never a first bad commit. Status 125 skips a commit, 1 to 127 mark it
// bad, anything else stops the search, as in git's own bisect run. Once the worktree exists,
// bisect reset, worktree removal and removal of the scratch folder run on every way out.
JSONValue run(std::string_view project, std::string_view good, std::string_view bad, std::string_view command,
              std::int64_t timeout, bool dryRun, const SandboxRun::Containment& containment = {});

}  // namespace BisectPack

}  // namespace yelto
