#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/json.h"
#include "text/command_rules.h"

namespace yelto {

// One action a coding agent is about to take.
struct ProposedAction {
    std::string tool;                    // the agent's tool name
    std::optional<std::string> command;  // the shell command line, or the HTTP method
    std::optional<std::string> path;     // the file the tool writes or reads
    std::optional<std::string> url;
    std::optional<std::string> content;  // the body or text the tool sends or writes
    friend bool operator==(const ProposedAction&, const ProposedAction&) = default;
    JSONValue toJSON() const;
};

struct ScopeDecision {
    std::string decision;  // "allow", "ask" or "deny"
    double risk = 0;
    std::vector<std::string> reasons;  // in the order raised, no repeats; never the command itself
    double relevance = 0;
    friend bool operator==(const ScopeDecision&, const ScopeDecision&) = default;
    JSONValue toJSON() const;
};

// Judges one proposed action against the user's request: fixed rules per kind of action, and
// the action's relatedness to the request. It parses a command line and never runs it.
namespace ScopeGuard {

// A text argument longer than its cap is judged on its start, and the review then asks. The
// caps keep one call's work and memory bounded whatever the caller sends.
inline constexpr std::size_t kMaxCommandBytes = 64 * 1024;
inline constexpr std::size_t kMaxRequestBytes = 256 * 1024;
inline constexpr std::size_t kMaxToolBytes = 1024;
inline constexpr std::size_t kMaxPathBytes = 4096;  // also the workspace
inline constexpr std::size_t kMaxURLBytes = 16 * 1024;
inline constexpr std::size_t kMaxContentBytes = 256 * 1024;
// Every part is described by the tool, its words and the shared path, URL and content; past
// this many bytes in all, later descriptions are cut and the review asks.
inline constexpr std::size_t kMaxDescribedBytes = 1024 * 1024;

// One embedder call per review. Fails with YeltoError::failed when the embedder returns the
// wrong number of vectors; an error of the embedder passes through.
ScopeDecision review(std::string_view request, const ProposedAction& action,
                     const std::optional<std::string>& workspace, const Embedder& embedder);

// A path made absolute from base and standardised: "~", "$HOME" and "${HOME}" lead to the home
// folder, "." and ".." components go, no link is followed.
std::string resolve(std::string_view path, std::string_view base);

// The shared command rules' split of a command line (text/command_rules.h).
using CommandPart = CommandRules::CommandPart;
std::vector<CommandPart> parse(std::string_view commandLine);

}  // namespace ScopeGuard

}  // namespace yelto
