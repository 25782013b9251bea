#include "cli/facade.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "l10n/l10n.h"
#include "l10n/table.h"

namespace yelto {
namespace {

const std::string kModelLine =
    "  yelto gpu model [gemma|zuvazi]     GPU ON big model (gemma 20GB, needs 32GB+ of GPU memory or RAM / "
    "zuvazi 12GB)\n";
const std::string kHookUsage = "  yelto hook <prompt|pre|post|stop> [--client claude|codex|gemini]\n";

std::string hookLines(std::string_view description) {
    return kHookUsage + std::string(37, ' ') + std::string(description) + "\n";
}

class InstalledTable {
public:
    using Files = std::map<std::string, std::string, std::less<>>;
    explicit InstalledTable(const Files& files) : table_(L10nTable::fromSources(files)) {
        L10n::useTable(&table_);
    }
    ~InstalledTable() { L10n::useTable(nullptr); }

private:
    L10nTable table_;
};

TEST(YeltoHelp, InsertsTheModelAndHookLinesBeforeTheirAnchors) {
    const InstalledTable table(InstalledTable::Files{
        {"en",
         "cli.help\tyelto %@\\n  yelto daemon [--plist]  D\\n  yelto gpu start  S\\nend\\n\n"
         "cli.help.hook\tHOOK\n"}});
    EXPECT_EQ(Yelto::help(YeltoLanguage::en), "yelto 0.1.0\n" + hookLines("HOOK") +
                                                  "  yelto daemon [--plist]  D\n" + kModelLine +
                                                  "  yelto gpu start  S\nend\n");
}

TEST(YeltoHelp, LeavesOutALineWhoseAnchorIsMissing) {
    const InstalledTable table(InstalledTable::Files{
        {"en", "cli.help\tyelto %@ only\\n  yelto gpu <on|off>\\n\ncli.help.hook\tHOOK\n"}});
    EXPECT_EQ(Yelto::help(YeltoLanguage::en), "yelto 0.1.0 only\n  yelto gpu <on|off>\n");
}

TEST(YeltoHelp, BuiltInEnglishAndKoreanTexts) {
    const std::string english = Yelto::help(YeltoLanguage::en);
    EXPECT_TRUE(english.starts_with("yelto 0.1.0 — ")) << english;
    EXPECT_NE(english.find(kModelLine + "  yelto gpu start"), std::string::npos);
    EXPECT_NE(english.find(hookLines("AI hook gate (reads hook JSON from stdin)") + "  yelto daemon"),
              std::string::npos);
    EXPECT_TRUE(english.ends_with("\n"));

    // Korean: the model line stays English, the hook description is the Korean text.
    const std::string korean = Yelto::help(YeltoLanguage::ko);
    const std::string koreanHook = L10n::format("cli.help.hook", {}, YeltoLanguage::ko);
    ASSERT_NE(koreanHook, "AI hook gate (reads hook JSON from stdin)");
    EXPECT_NE(korean.find(kModelLine + "  yelto gpu start"), std::string::npos);
    EXPECT_NE(korean.find(hookLines(koreanHook) + "  yelto daemon"), std::string::npos);
}

}  // namespace
}  // namespace yelto
