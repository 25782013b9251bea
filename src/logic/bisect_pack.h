#pragma once

#include <cstdint>
#include <string_view>

#include "core/json.h"

namespace yelto {

// Finds the first commit between a good and a bad revision at which a test command fails, in a
// detached worktree under a scratch folder (the user's working copy is left alone), and packs
// its hash, subject, change statistics and the first 300 lines of its patch.
namespace BisectPack {

// Dry run: {"dryRun": true, "good", "bad", "command"}; otherwise {"hash", "title", "stat",
// "diff"}. Every git call is bounded by timeout seconds; once the worktree exists, bisect reset,
// worktree removal and removal of the scratch folder run on every way out.
JSONValue run(std::string_view project, std::string_view good, std::string_view bad, std::string_view command,
              std::int64_t timeout, bool dryRun);

}  // namespace BisectPack

}  // namespace yelto
