#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_parser.h"
#include "core/error.h"
#include "l10n/l10n.h"
#include "l10n/table.h"

namespace yelto::test {

// The English usage texts of the command line, and one Korean text to show that messages
// follow the current language.
inline const std::map<std::string, std::string, std::less<>>& usageTexts() {
    static const std::map<std::string, std::string, std::less<>> files = {
        {"en",
         "cli.usage.badArgument\t%1$@ doesn't accept this argument: %2$@\n"
         "cli.usage.compressOneFile\tcompress takes only one file.\n"
         "cli.usage.connect\tUsage: yelto connect <claude|codex|gemini> [--dry-run]\n"
         "cli.usage.device\t--device must be one of ane, gpu, cpu, auto, all: %@\n"
         "cli.usage.display\t--display must be a number of 1 or more: %@\n"
         "cli.usage.gpu\tUsage: yelto gpu <on|off|status|start> [--port 8765] [--preload big,embed]\n"
         "cli.usage.hook\tUsage: yelto hook <prompt|pre|post|stop> [--client claude|codex|gemini]\n"
         "cli.usage.lang\t--lang example: ko-KR,en-US\n"
         "cli.usage.language\tUsage: yelto language [system|en|ko|ja|zh-Hans|de|fr|es]\n"
         "cli.usage.minConfidence\t--min-confidence must be between 0 and 1: %@\n"
         "cli.usage.mockMCP\tUsage: yelto mock-mcp <spec.json>\n"
         "cli.usage.needsValue\t%@ needs a value.\n"
         "cli.usage.nonNegative\t%1$@ must be a whole number of 0 or more: %2$@\n"
         "cli.usage.ocrManyInputs\tChoose only one: an image file, --clipboard, or --screen.\n"
         "cli.usage.ocrNoInput\tChoose what to read: an image file, --clipboard, or --screen.\n"
         "cli.usage.region\t--region is x,y,width,height in points. Example: --region 0,0,800,600\n"
         "cli.usage.renderHTML\tUsage: yelto render-html <file.html> --width 1280 [--height 900] --out "
         "<image.png> [--dark] [--long-text] [--overwrite]\n"
         "cli.usage.saveOnlyCapture\t--save works only when reading the screen or clipboard.\n"
         "cli.usage.timemachine\tUsage: yelto timemachine record [--every 30]\n"
         "cli.usage.unknownCommand\tUnknown command: %@. See `yelto help`.\n"
         "cli.usage.unknownOption\tUnknown option: %@\n"
         "cli.usage.windowConflict\t--window can't be combined with --region or --display.\n"},
        {"ko", "cli.usage.badArgument\t%1$@ 명령은 이 인자를 받지 않습니다: %2$@\n"},
    };
    return files;
}

// Parses with the usage texts above, in English unless a test forces another language.
class CommandParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::useTable(&table_);
        L10n::setForced(YeltoLanguage::en);
    }
    void TearDown() override {
        L10n::setForced(std::nullopt);
        L10n::useTable(nullptr);
    }

    static Command parse(const std::vector<std::string>& arguments) {
        return CommandParser::parse(arguments);
    }

    template <class Case>
    static Case parseAs(const std::vector<std::string>& arguments) {
        const Command command = parse(arguments);
        const Case* found = command.get<Case>();
        EXPECT_TRUE(found) << "another case, index " << command.value.index();
        return found ? *found : Case{};
    }

    // The message of the usage error the arguments give; "" when they parse.
    static std::string usageMessage(const std::vector<std::string>& arguments) {
        try {
            parse(arguments);
        } catch (const YeltoError& error) {
            EXPECT_EQ(error.kind(), YeltoError::Kind::Usage) << error.message();
            return error.message();
        }
        return "";
    }

private:
    L10nTable table_ = L10nTable::fromSources(usageTexts());
};

}  // namespace yelto::test
