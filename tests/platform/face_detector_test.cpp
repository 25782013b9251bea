#include "platform/face_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "platform/image_source.h"
#include "support/photo_fixtures.h"

namespace yelto {
namespace {

using FaceDetector::Box;
using FaceDetector::Finder;

bool haveModels() {
    const FaceDetector::Models m;
    return std::filesystem::exists(m.landmarks) && std::filesystem::exists(m.profileCascade) &&
           std::filesystem::exists(m.frontalCascade);
}

#define REQUIRE_FIXTURES(photos)                                                                     \
    if ((photos).empty()) GTEST_SKIP() << "dlib's example faces (libdlib-dev docs) are not installed"; \
    if (!haveModels()) GTEST_SKIP() << "libdlib-data or opencv-data is not installed"

Box box(const test::AnnotatedBox& b) { return {b.x, b.y, b.width, b.height}; }

// Annotated faces that some found box overlaps by an IoU above 0.5, each found box used once.
int matched(const std::vector<test::AnnotatedBox>& truth, std::vector<Box> found) {
    int n = 0;
    for (const auto& t : truth) {
        const auto best = std::max_element(found.begin(), found.end(), [&](const Box& a, const Box& b) {
            return FaceDetector::overlap(box(t), a) < FaceDetector::overlap(box(t), b);
        });
        if (best != found.end() && FaceDetector::overlap(box(t), *best) > 0.5) {
            ++n;
            found.erase(best);
        }
    }
    return n;
}

TEST(FaceDetector, FindersOnTheAnnotatedExampleFaces) {
    const auto photos = test::annotatedFaces();
    REQUIRE_FIXTURES(photos);
    int total = 0, hog = 0, frontal = 0, profile = 0, detected = 0;
    for (const auto& photo : photos) {
        const Picture picture = ImageSource::load(photo.file);
        total += static_cast<int>(photo.boxes.size());
        hog += matched(photo.boxes, FaceDetector::find(picture, Finder::hog));
        frontal += matched(photo.boxes, FaceDetector::find(picture, Finder::haarFrontal));
        profile += matched(photo.boxes, FaceDetector::find(picture, Finder::haarProfile));
        std::vector<Box> boxes;
        for (const auto& face : FaceDetector::detect(picture)) {
            boxes.push_back(face.box);
            // No false positives: every face reported lies on an annotated one (IoU of 0.2 or more).
            double best = 0;
            for (const auto& t : photo.boxes) best = std::max(best, FaceDetector::overlap(box(t), face.box));
            EXPECT_GE(best, 0.2) << photo.file << " " << face.box.x << "," << face.box.y << " profile " << face.profile;
        }
        detected += matched(photo.boxes, boxes);
    }
    RecordProperty("hog", hog);
    RecordProperty("haarFrontal", frontal);
    RecordProperty("haarProfile", profile);
    EXPECT_EQ(total, 43);
    EXPECT_EQ(hog, 43);
    EXPECT_GE(frontal, 36);
    // The profile cascade alone, its boxes mapped onto the faces as HOG frames them.
    EXPECT_GE(profile, 28);
    EXPECT_EQ(detected, 43);
}

TEST(FaceDetector, NoFacesOnTheExampleDogs) {
    const std::string dogs = test::kDlibFaces + "/dogs.jpg";
    if (!std::filesystem::exists(dogs)) GTEST_SKIP() << "dlib's example photos (libdlib-dev docs) are not installed";
    if (!haveModels()) GTEST_SKIP() << "libdlib-data or opencv-data is not installed";
    EXPECT_TRUE(FaceDetector::detect(ImageSource::load(dogs)).empty());
    EXPECT_TRUE(FaceDetector::find(ImageSource::load(dogs), Finder::haarProfile).empty());
}

TEST(FaceDetector, ProfileCascadeLooksAtTheMirrorToo) {
    const auto photos = test::annotatedFaces();
    REQUIRE_FIXTURES(photos);
    const Picture picture = ImageSource::load(photos.front().file);
    Picture mirror = picture;
    const std::size_t row = picture.rowBytes();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < picture.channels; ++c)
                mirror.pixels[y * row + x * picture.channels + c] =
                    picture.pixels[y * row + (picture.width - 1 - x) * picture.channels + c];
    const auto found = FaceDetector::find(picture, Finder::haarProfile);
    auto mirrored = FaceDetector::find(mirror, Finder::haarProfile);
    ASSERT_FALSE(found.empty());
    ASSERT_EQ(found.size(), mirrored.size());
    for (Box& b : mirrored) b.x = picture.width - b.x - b.width;
    for (const Box& b : found) {
        const bool seen = std::any_of(mirrored.begin(), mirrored.end(), [&](const Box& m) { return FaceDetector::overlap(b, m) > 0.8; });
        EXPECT_TRUE(seen) << b.x << "," << b.y;
    }
}

// The cascade's boxes come back from OpenCV's threads in no fixed order; which overlapping
// profile face is kept, and the order of all of them, must not depend on it.
TEST(FaceDetector, SameFacesInReadingOrderOnEveryRun) {
    const auto photos = test::annotatedFaces();
    REQUIRE_FIXTURES(photos);
    int profiles = 0;
    for (const auto& photo : photos) {
        const Picture picture = ImageSource::load(photo.file);
        const auto first = FaceDetector::detect(picture);
        for (int run = 0; run < 3; ++run) {
            const auto again = FaceDetector::detect(picture);
            ASSERT_EQ(again.size(), first.size()) << photo.file;
            for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(again[i].box, first[i].box) << photo.file << " #" << i;
        }
        // One face per person: the profile cascade's second box of a HOG face (larger, or a
        // small one inside it) is the same head.
        for (std::size_t i = 0; i < first.size(); ++i)
            for (std::size_t j = i + 1; j < first.size(); ++j)
                EXPECT_LE(FaceDetector::containment(first[i].box, first[j].box), 0.5) << photo.file << " #" << i << " #" << j;
        const FaceDetector::Face* previous = nullptr;
        for (const auto& face : first) {
            if (!face.profile) continue;
            ++profiles;
            if (previous) {
                EXPECT_TRUE(previous->box.y < face.box.y || (previous->box.y == face.box.y && previous->box.x <= face.box.x))
                    << photo.file;
            }
            previous = &face;
        }
    }
    // Every profile box of these frontal photos lies on a face HOG found.
    EXPECT_EQ(profiles, 0);
}

TEST(FaceDetector, EyeOutlinesAreNormalisedToTheBox) {
    const auto photos = test::annotatedFaces();
    REQUIRE_FIXTURES(photos);
    int faces = 0, open = 0;
    for (const auto& photo : photos) {
        for (const auto& face : FaceDetector::detect(ImageSource::load(photo.file))) {
            ASSERT_EQ(face.leftEye.size(), 6u);
            ASSERT_EQ(face.rightEye.size(), 6u);
            for (const auto* eye : {&face.leftEye, &face.rightEye}) {
                double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
                for (const auto& p : *eye) {
                    EXPECT_GT(p.x, -0.2);
                    EXPECT_LT(p.x, 1.2);
                    EXPECT_GT(p.y, -0.2);
                    EXPECT_LT(p.y, 1.2);
                    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
                    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
                }
                if (face.profile) continue;
                ++faces;
                EXPECT_LT(face.leftEye.front().x, face.rightEye.front().x);
                if ((maxY - minY) / (maxX - minX) > 0.12) ++open;
            }
        }
    }
    // The example photos are of people with open eyes: nearly every frontal outline reads open.
    EXPECT_GE(faces, 80);
    EXPECT_GE(open, faces * 9 / 10);
}

TEST(FaceDetector, MissingModelFailsNamingThePackage) {
    FaceDetector::Models landmarks;
    landmarks.landmarks = "/nonexistent/shape_predictor_68_face_landmarks.dat";
    FaceDetector::Models profile;
    profile.profileCascade = "/nonexistent/haarcascade_profileface.xml";
    const Picture picture = Picture::blank(64, 64);
    struct Case {
        FaceDetector::Models models;
        std::string text;
    };
    for (const Case& c : {Case{landmarks, "libdlib-data"}, Case{profile, "opencv-data"}}) {
        try {
            FaceDetector::detect(picture, c.models);
            ADD_FAILURE() << "no error";
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("/nonexistent/"), std::string::npos) << e.what();
        }
    }
}

TEST(FaceDetector, BlankPictureHasNoFaces) {
    if (!haveModels()) GTEST_SKIP() << "libdlib-data or opencv-data is not installed";
    EXPECT_TRUE(FaceDetector::detect(Picture::blank(300, 200)).empty());
    EXPECT_TRUE(FaceDetector::detect(Picture{}).empty());
    EXPECT_DOUBLE_EQ(FaceDetector::overlap({0, 0, 10, 10}, {5, 0, 10, 10}), 50.0 / 150.0);
    EXPECT_EQ(FaceDetector::overlap({0, 0, 10, 10}, {20, 0, 10, 10}), 0);
}

}  // namespace
}  // namespace yelto
