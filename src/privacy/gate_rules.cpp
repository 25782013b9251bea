#include "privacy/gate_rules.h"

#include "privacy/secret_scanner.h"

namespace yelto::GateRules {

CommandRules::Context context(std::string workspace, std::string home) {
    CommandRules::Context context{std::move(workspace), std::move(home)};
    // A scan stopped by its limits, or one that failed, counts as a secret found: the text was
    // not shown clean.
    context.holdsSecret = [](std::string_view text) {
        try {
            return !SecretScanner::scan(RegexSubject(text)).clean();
        } catch (...) {
            return true;
        }
    };
    return context;
}

}  // namespace yelto::GateRules
