#pragma once

#include <string>

#include "text/command_rules.h"

// The shared command rules as every gate applies them: beside the workspace and the home, the
// one secret scanner tells a secret's value in a URL or a text the rules read.
namespace yelto::GateRules {

CommandRules::Context context(std::string workspace = {}, std::string home = {});

}  // namespace yelto::GateRules
