#include "evidence/text_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// Files of several MiB are checked in stretches: a sequence across any cut still reads whole, and
// one bad byte anywhere fails the file.
TEST(EvidenceFilesReadText, LargeFilesCheckedWhole) {
    test::TempDir dir;
    std::string text;
    while (text.size() < (std::size_t{3} << 20)) text += "가나다라마바사아자차카타파하 ok\n😀\u00e9";
    const std::string good = dir.write("good.txt", text);
    EXPECT_EQ(EvidenceFiles::readText(good), text);
    // Hangul without a single ASCII byte, then ASCII.
    std::string dense(std::size_t{3} << 20, '\0');
    for (std::size_t i = 0; i + 3 <= dense.size(); i += 3) dense.replace(i, 3, "한");
    dense.resize(dense.size() / 3 * 3);
    dense += "end";
    EXPECT_EQ(EvidenceFiles::readText(dir.write("dense.txt", dense)), dense);
    for (const std::size_t at : {std::size_t{5}, text.size() / 2, text.size() - 1}) {
        std::string bad = text;
        bad.insert(at, "\xff");
        const std::string path = dir.write("bad.txt", bad);
        try {
            EvidenceFiles::readText(path);
            ADD_FAILURE() << "read a file with a bad byte at " << at;
        } catch (const YeltoError& error) {
            EXPECT_EQ(error.message(), "UTF-8 글이 아닌 파일입니다: " + path);
        }
    }
    std::string cutShort = text;
    cutShort.pop_back();  // the last character loses a byte
    EXPECT_THROW(EvidenceFiles::readText(dir.write("short.txt", cutShort)), YeltoError);
}

}  // namespace
}  // namespace yelto
