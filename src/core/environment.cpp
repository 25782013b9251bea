#include "core/environment.h"

#include <string_view>

extern char** environ;

namespace yelto {

Environment processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        // The first of two entries with one name wins, as getenv reads them.
        environment.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return environment;
}

}  // namespace yelto
