#pragma once

#include <string>
#include <string_view>

#include "core/version.h"
#include "l10n/language.h"

namespace yelto::Yelto {

// The help text of the command line: "cli.help" filled with the version, with the GPU model
// line put before "  yelto gpu start" and the hook lines before "  yelto daemon" (each left out
// when its anchor is missing). Built anew on every call.
std::string help(YeltoLanguage language);
// In the current interface language.
std::string help();

}  // namespace yelto::Yelto
