#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "media/best_cut_folder_tool.h"
#include "support/photo_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(MediaGoldenCalls, File) {
    test::TempDir dir;
    const std::string burst = dir.file("burst");
    std::filesystem::create_directories(burst);
    std::filesystem::create_directories(dir.file("empty"));
    const auto exif = [](const char* time) {
        return JSONValue::object({{"DateTimeOriginal", time}, {"OffsetTimeOriginal", "+09:00"}, {"Make", "Canon"}});
    };
    test::writePhoto(burst + "/b1.jpg", JSONValue::object({{"width", 1200}, {"height", 900}, {"exif", exif("2025:03:14 09:30:05")}}));
    test::writePhoto(burst + "/b2.jpg", JSONValue::object({{"width", 1200}, {"height", 900}, {"blur", 6},
                                                           {"exif", exif("2025:03:14 09:30:06")}}));
    std::ofstream(burst + "/notes.txt") << "memo";
    ToolList tools = {std::make_shared<BestCutFolderTool>()};
    test::GoldenCalls::run(test::goldenCallsFile("media"), std::move(tools),
                           {{"dir", std::filesystem::canonical(dir.path()).string()}});
}

}  // namespace
}  // namespace yelto
