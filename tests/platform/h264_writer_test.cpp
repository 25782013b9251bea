#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/h264_writer.h"
#include "platform/video_frames.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// Frame times come from the file being copied: ones far out of range (their ticks, or the gap
// between two, past 64 bits) are bounded, so the movie is written with its frames in order or
// refused by name (a gap too long for the container).
TEST(H264MovieWriter, FarOutTimesAreBounded) {
    const struct {
        std::vector<double> times;
        bool written;
    } cases[] = {{{-1e14, 1e14}, false},
                 {{0.0, 1e14}, false},
                 {{1e300, -1e300, 2.0}, true},
                 {{5e13, -5e13, 0.5}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.times.back());
        test::TempDir dir;
        const std::string path = dir.file("far.mov");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        bool written = false;
        try {
            H264MovieWriter::Settings settings;
            settings.width = 16;
            settings.height = 16;
            H264MovieWriter writer(fd, settings);
            const std::vector<std::uint8_t> frame(16 * 16 * 4, 128);
            for (const double seconds : c.times) writer.write(frame.data(), 16, 16, seconds);
            writer.finish();
            written = true;
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
            EXPECT_TRUE(std::string(e.what()).starts_with("영상을 쓰지 못했습니다: ")) << e.what();
        }
        ::close(fd);
        ASSERT_EQ(written, c.written);
        if (!written) continue;
        VideoDecoder decoder(path);
        std::vector<double> times;
        while (const std::optional<BGRAFrame> frame = decoder.next()) times.push_back(frame->time);
        ASSERT_EQ(times.size(), c.times.size());
        for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]);
    }
}

}  // namespace
}  // namespace yelto
