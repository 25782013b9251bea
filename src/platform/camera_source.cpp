#include "platform/camera_source.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"

namespace yelto::Camera {

namespace {

std::uint8_t clamped(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void yuyvToRGB(const std::uint8_t* yuyv, std::size_t rowBytes, Picture& picture) {
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = yuyv + static_cast<std::size_t>(y) * rowBytes;
        std::uint8_t* out = picture.pixels.data() + static_cast<std::size_t>(y) * picture.rowBytes();
        for (int x = 0; x + 1 < picture.width; x += 2, in += 4) {
            const int u = in[1] - 128, v = in[3] - 128;
            for (const int luma : {in[0], in[2]}) {
                const int c = 298 * (luma - 16);
                *out++ = clamped((c + 409 * v + 128) >> 8);
                *out++ = clamped((c - 100 * u - 208 * v + 128) >> 8);
                *out++ = clamped((c + 516 * u + 128) >> 8);
            }
        }
    }
}

namespace {

// The V4L2 device nodes present, in number order.
std::vector<std::filesystem::path> devices() {
    std::vector<std::pair<int, std::filesystem::path>> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("video") || name.size() == 5 || name.size() > 9) continue;
        if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
        found.emplace_back(std::stoi(name.substr(5)), it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> out;
    for (auto& entry : found) out.push_back(std::move(entry.second));
    return out;
}

int control(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// One opened capture device streaming YUYV through memory-mapped buffers, read on its own thread.
class V4L2Camera final : public FrameSource {
public:
    struct Buffer {
        void* start = MAP_FAILED;
        std::size_t length = 0;
    };

    V4L2Camera(int fd, v4l2_pix_format format, std::vector<Buffer> buffers)
        : fd_(fd), format_(format), buffers_(std::move(buffers)), reader_([this] { run(); }) {}

    ~V4L2Camera() override {
        stop_ = true;
        reader_.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        control(fd_, VIDIOC_STREAMOFF, &type);
        release(fd_, buffers_);
    }

    static void release(int fd, std::vector<Buffer>& buffers) {
        for (const Buffer& b : buffers)
            if (b.start != MAP_FAILED) ::munmap(b.start, b.length);
        buffers.clear();
        ::close(fd);
    }

    std::shared_ptr<const Picture> latest() const override {
        const std::lock_guard lock(mutex_);
        return latest_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (control(fd_, VIDIOC_DQBUF, &buffer) < 0) {
                if (errno != EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const std::size_t rowBytes = std::max<std::size_t>(format_.bytesperline, format_.width * 2u);
            if (buffer.index < buffers_.size() && buffer.bytesused >= rowBytes * format_.height) {
                auto picture = std::make_shared<Picture>();
                picture->width = static_cast<int>(format_.width);
                picture->height = static_cast<int>(format_.height);
                picture->channels = 3;
                picture->pixels.resize(picture->rowBytes() * format_.height);
                yuyvToRGB(static_cast<const std::uint8_t*>(buffers_[buffer.index].start), rowBytes, *picture);
                const std::lock_guard lock(mutex_);
                latest_ = std::move(picture);
            }
            control(fd_, VIDIOC_QBUF, &buffer);
        }
    }

    int fd_;
    v4l2_pix_format format_;
    std::vector<Buffer> buffers_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Picture> latest_;
    std::atomic<bool> stop_{false};
    std::thread reader_;  // last: starts once the rest is ready
};

// The device streaming 640x480 YUYV, or none when it is no such camera.
std::unique_ptr<FrameSource> start(const std::filesystem::path& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::vector<V4L2Camera::Buffer> buffers;
    const auto fail = [&]() -> std::unique_ptr<FrameSource> {
        V4L2Camera::release(fd, buffers);
        return nullptr;
    };
    v4l2_capability capability{};
    if (control(fd, VIDIOC_QUERYCAP, &capability) < 0) return fail();
    const std::uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return fail();

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = kWidth;
    format.fmt.pix.height = kHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (control(fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV ||
        format.fmt.pix.width < 2 || format.fmt.pix.height < 1)
        return fail();

    v4l2_requestbuffers request{};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (control(fd, VIDIOC_REQBUFS, &request) < 0 || request.count < 1) return fail();
    for (std::uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (control(fd, VIDIOC_QUERYBUF, &buffer) < 0) return fail();
        V4L2Camera::Buffer mapped;
        mapped.length = buffer.length;
        mapped.start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (mapped.start == MAP_FAILED) return fail();
        buffers.push_back(mapped);
        if (control(fd, VIDIOC_QBUF, &buffer) < 0) return fail();
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (control(fd, VIDIOC_STREAMON, &type) < 0) return fail();
    return std::make_unique<V4L2Camera>(fd, format.fmt.pix, std::move(buffers));
}

}  // namespace

std::unique_ptr<FrameSource> open() {
    const std::vector<std::filesystem::path> found = devices();
    if (found.empty()) throw YeltoError::notFound("카메라가 없습니다.");
    for (const std::filesystem::path& device : found)
        if (std::unique_ptr<FrameSource> camera = start(device)) return camera;
    throw YeltoError::failed("카메라를 열 수 없습니다.");
}

}  // namespace yelto::Camera
