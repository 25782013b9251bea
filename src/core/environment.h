#pragma once

#include <functional>
#include <map>
#include <string>

namespace yelto {

// A process environment: variable name to value.
using Environment = std::map<std::string, std::string, std::less<>>;

// A copy of this process's environment as it is now. An entry without "=" is skipped.
Environment processEnvironment();

}  // namespace yelto
