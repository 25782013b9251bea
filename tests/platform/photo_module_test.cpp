// `yelto` and the photo module: the face detector's and EXIF reader's C++ libraries load with
// the module on the first photo, never at start, and a missing module is a failure that names it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/photo_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},)"
    R"("clientInfo":{"name":"t","version":"1"}}})"
    "\n";

struct Reply {
    std::string line;    // the tools/call answer
    std::string errors;  // standard error (the loader's trace under LD_DEBUG)
};

// best_cut_folder over the folder by the given program, with its LD_DEBUG=files trace.
Reply bestCut(const std::string& program, const test::TempDir& dir, const std::string& folder) {
    test::ChildProcess child({program, "mcp", "--no-warmup"}, {{"YELTO_DATA_DIR", dir.file("data")}, {"LD_DEBUG", "files"}});
    child.write(kInitialize);
    child.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"best_cut_folder","arguments":{"folder":")" +
                folder + "\"}}}\n");
    Reply reply;
    while (const auto line = child.readLine(std::chrono::seconds(120))) {
        if (line->find(R"("id":1,)") != std::string::npos) {
            reply.line = *line;
            break;
        }
    }
    child.closeInput();
    child.waitForExit(std::chrono::seconds(30));
    reply.errors = child.errors();
    return reply;
}

// A folder with one of dlib's example photos; empty (and the test skipped) without them.
std::string burst(const test::TempDir& dir) {
    const std::string photo = test::kDlibFaces + "/2008_002470.jpg";
    if (!std::filesystem::exists(photo)) return "";
    std::filesystem::create_directories(dir.file("burst"));
    std::filesystem::copy_file(photo, dir.file("burst/a.jpg"));
    return dir.file("burst");
}

TEST(PhotoModule, StartUpMapsNoneOfItsLibrariesAndTheFirstPhotoLoadsIt) {
    const test::ProcessOutput version = test::runProcess({YELTO_BINARY, "version"}, "", {{"LD_DEBUG", "files"}});
    ASSERT_EQ(version.status, 0) << version.err;
    for (const char* library : {"yelto_photo.so", "libdlib", "libexiv2", "libopencv_objdetect", "libprotobuf"})
        EXPECT_EQ(version.err.find(library), std::string::npos) << library << " is loaded at start";

    test::TempDir dir;
    const std::string folder = burst(dir);
    if (folder.empty()) GTEST_SKIP() << "dlib's example faces (libdlib-dev docs) are not installed";
    const Reply reply = bestCut(YELTO_BINARY, dir, folder);
    EXPECT_NE(reply.line.find(R"("isError":false)"), std::string::npos) << reply.line;
    EXPECT_NE(reply.line.find("총 1장"), std::string::npos) << reply.line;
    EXPECT_NE(reply.errors.find("yelto_photo.so"), std::string::npos);
    EXPECT_NE(reply.errors.find("libdlib"), std::string::npos);
}

TEST(PhotoModule, MissingModuleIsAFailureNamingIt) {
    test::TempDir dir;
    const std::string folder = burst(dir);
    if (folder.empty()) GTEST_SKIP() << "dlib's example faces (libdlib-dev docs) are not installed";
    // The program alone in a folder of its own: nothing beside it.
    std::filesystem::create_directories(dir.file("bin"));
    const std::string program = dir.file("bin/yelto");
    std::filesystem::copy_file(YELTO_BINARY, program);
    const Reply reply = bestCut(program, dir, folder);
    EXPECT_NE(reply.line.find(R"("isError":true)"), std::string::npos) << reply.line;
    EXPECT_NE(reply.line.find("사진 모듈을 불러올 수 없습니다: " + dir.file("bin/yelto_photo.so")), std::string::npos)
        << reply.line;
}

}  // namespace
}  // namespace yelto
