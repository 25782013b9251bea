#include "cli/facade.h"

#include "l10n/l10n.h"

namespace yelto::Yelto {

namespace {

// Fixed English in every language, like the command words themselves.
constexpr std::string_view kModelLine =
    "  yelto gpu model [gemma|zuvazi]     GPU ON big model (gemma 20GB, needs 32GB+ of GPU memory or RAM / "
    "zuvazi 12GB)\n";
constexpr std::string_view kHookUsage =
    "  yelto hook <prompt|pre|post|stop> [--client claude|codex|gemini]\n";
// The column where the descriptions of the help's two-line entries start.
constexpr std::size_t kDescriptionColumn = 37;

void insertBefore(std::string& text, std::string_view anchor, std::string_view line) {
    if (const std::size_t at = text.find(anchor); at != std::string::npos) text.insert(at, line);
}

}  // namespace

std::string help(YeltoLanguage language) {
    std::string text = L10n::format("cli.help", {std::string(version)}, language);
    insertBefore(text, "  yelto gpu start", kModelLine);

    std::string hookLines(kHookUsage);
    hookLines.append(kDescriptionColumn, ' ');
    hookLines += L10n::format("cli.help.hook", {}, language);
    hookLines += '\n';
    insertBefore(text, "  yelto daemon", hookLines);
    return text;
}

std::string help() { return help(L10n::current()); }

}  // namespace yelto::Yelto
