#pragma once

// Photos made at test time with PIL (tests/support/photo_fixture.py), HEIC copies by heif-enc,
// and dlib's annotated example faces.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/test_support.h"

namespace yelto::test {

// Writes the photo the recipe describes (see photo_fixture.py) to out; the format follows the extension.
inline void writePhoto(const std::string& out, const JSONValue& recipe) {
    const auto r = runProcess({"/usr/bin/python3", std::string(YELTO_SOURCE_DIR) + "/tests/support/photo_fixture.py",
                               out, *writeJSON(recipe)});
    ASSERT_EQ(r.status, 0) << r.err;
}

// A HEIC copy of a JPEG (its EXIF carried over); skips the test without heif-enc.
inline void writeHEIC(const std::string& jpeg, const std::string& out) {
    if (!std::filesystem::exists("/usr/bin/heif-enc")) GTEST_SKIP() << "heif-enc (libheif-examples) is not installed";
    const auto r = runProcess({"/usr/bin/heif-enc", "-q", "60", jpeg, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
}

inline const std::string kDlibFaces = "/usr/share/doc/libdlib19.1/examples/faces";

struct AnnotatedBox {
    double x = 0, y = 0, width = 0, height = 0;
};
struct AnnotatedPhoto {
    std::string file;
    std::vector<AnnotatedBox> boxes;
};

// The annotated faces of dlib's example photos (testing.xml and training.xml), none when absent.
inline std::vector<AnnotatedPhoto> annotatedFaces() {
    std::vector<AnnotatedPhoto> out;
    for (const char* name : {"testing.xml", "training.xml"}) {
        const std::string path = kDlibFaces + "/" + name;
        if (!std::filesystem::exists(path)) return {};
        const std::string xml = readFile(path);
        std::size_t pos = 0;
        const auto attribute = [](const std::string& tag, const std::string& key) {
            const auto at = tag.find(" " + key + "='");
            if (at == std::string::npos) return std::string();
            const auto start = at + key.size() + 3;
            return tag.substr(start, tag.find('\'', start) - start);
        };
        while ((pos = xml.find('<', pos)) != std::string::npos) {
            const auto end = xml.find('>', pos);
            const std::string tag = xml.substr(pos, end - pos);
            pos = end;
            if (tag.rfind("<image ", 0) == 0) out.push_back({kDlibFaces + "/" + attribute(tag, "file"), {}});
            else if (tag.rfind("<box ", 0) == 0 && !out.empty())
                out.back().boxes.push_back({std::stod(attribute(tag, "left")), std::stod(attribute(tag, "top")),
                                            std::stod(attribute(tag, "width")), std::stod(attribute(tag, "height"))});
        }
    }
    return out;
}

}  // namespace yelto::test
