#include "platform/camera_source.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "core/error.h"

namespace yelto::Camera {

namespace {

// The V4L2 device numbers present, in order.
std::vector<int> devices() {
    std::vector<int> out;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("video") || name.size() == 5) continue;
        if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
        out.push_back(std::stoi(name.substr(5)));
    }
    std::sort(out.begin(), out.end());
    return out;
}

class V4L2Camera final : public FrameSource {
public:
    explicit V4L2Camera(cv::VideoCapture capture) : capture_(std::move(capture)), reader_([this] { run(); }) {}
    ~V4L2Camera() override {
        stop_ = true;
        reader_.join();
        capture_.release();
    }

    std::shared_ptr<const Picture> latest() const override {
        const std::lock_guard lock(mutex_);
        return latest_;
    }

private:
    void run() {
        cv::Mat frame, rgb;
        while (!stop_) {
            if (!capture_.read(frame) || frame.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (frame.channels() == 3) {
                cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
            } else if (frame.channels() == 1) {
                cv::cvtColor(frame, rgb, cv::COLOR_GRAY2RGB);
            } else {
                continue;
            }
            auto picture = std::make_shared<Picture>();
            picture->width = rgb.cols;
            picture->height = rgb.rows;
            picture->channels = 3;
            picture->pixels.resize(picture->rowBytes() * static_cast<std::size_t>(rgb.rows));
            for (int y = 0; y < rgb.rows; ++y)
                std::copy_n(rgb.ptr<std::uint8_t>(y), picture->rowBytes(), picture->pixels.data() + y * picture->rowBytes());
            const std::lock_guard lock(mutex_);
            latest_ = std::move(picture);
        }
    }

    cv::VideoCapture capture_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Picture> latest_;
    std::atomic<bool> stop_{false};
    std::thread reader_;  // last: starts once the rest is ready
};

}  // namespace

std::unique_ptr<FrameSource> open() {
    const std::vector<int> found = devices();
    if (found.empty()) throw YeltoError::notFound("카메라가 없습니다.");
    for (const int index : found) {
        cv::VideoCapture capture;
        if (!capture.open(index, cv::CAP_V4L2)) continue;
        capture.set(cv::CAP_PROP_FRAME_WIDTH, kWidth);
        capture.set(cv::CAP_PROP_FRAME_HEIGHT, kHeight);
        return std::make_unique<V4L2Camera>(std::move(capture));
    }
    throw YeltoError::failed("카메라를 열 수 없습니다.");
}

}  // namespace yelto::Camera
