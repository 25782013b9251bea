#include "ocr_screen/ocr_runner.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/output.h"
#include "core/parallel.h"
#include "l10n/l10n.h"
#include "platform/clipboard.h"
#include "platform/compute_devices.h"
#include "platform/image_source.h"
#include "platform/ocr_engine.h"
#include "platform/x11_capture.h"

namespace yelto {

namespace Yelto {
namespace {

// The units a batch with the device `all` spreads its images over.
std::vector<ComputeChoice> batchUnits() {
    std::vector<ComputeChoice> units;
    for (const ComputeChoice unit : ComputeDevices::forOCR())
        if (unit == ComputeChoice::ane || unit == ComputeChoice::gpu) units.push_back(unit);
    if (units.empty()) units.push_back(ComputeChoice::automatic);
    return units;
}

// Every worker starts an engine of its own, which takes about a third of the CPU of reading a
// page this small (a window, a receipt): such pages are read two to a worker, for the time of
// one more such page, where a large page keeps a worker to itself.
constexpr std::int64_t kSmallPagePixels = 500'000;

// The workers for pages of these sizes: one for each large page and one for every two small
// ones, up to the cores.
std::size_t workersFor(const std::vector<std::pair<std::int64_t, std::int64_t>>& sizes) {
    std::size_t large = 0, small = 0;
    for (const auto& [width, height] : sizes) {
        if (width * height <= kSmallPagePixels)
            ++small;
        else
            ++large;
    }
    return std::max<std::size_t>(1, std::min(usableCores(), large + (small + 1) / 2));
}

}  // namespace

std::vector<OCRResult> recognizeBatch(const std::vector<std::string>& paths, const OCROptions& options) {
    // Every file must open and show an image header before any recognition starts.
    std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
    sizes.reserve(paths.size());
    for (const auto& path : paths) sizes.push_back(ImageSource::size(path));

    const std::size_t n = paths.size();
    std::vector<OCROptions> perImage(n, options);
    if (options.device == ComputeChoice::all && n >= 2) {
        const auto units = batchUnits();
        for (std::size_t i = 0; i < n; ++i) perImage[i].device = units[i % units.size()];
    }

    std::vector<OCRResult> results(n);
    if (n == 0) return results;
    auto recognizeOne = [&](std::size_t i) {
        // Decoded only here, so at most one picture per worker is in memory at a time.
        const Picture picture = ImageSource::load(paths[i]);
        results[i] = OCREngine::recognize(picture, paths[i], perImage[i]);
    };
    if (n == 1) {
        recognizeOne(0);
        return results;
    }

    // The largest pages first: the batch ends on small pages, not on one large page read alone
    // while the other workers have none left.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return sizes[a].first * sizes[a].second > sizes[b].first * sizes[b].second;
    });

    const std::size_t workers = workersFor(sizes);
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::size_t failedIndex = n;
    std::exception_ptr failure;
    // After a failure only the pages before it in path order are still read, so the failure
    // reported is the first in path order whichever page failed first.
    const auto wanted = [&](std::size_t i) {
        std::lock_guard lock(failureMutex);
        return i < failedIndex;
    };
    {
        std::vector<std::jthread> pool;
        pool.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            pool.emplace_back([&] {
                for (std::size_t k; (k = next.fetch_add(1)) < n;) {
                    const std::size_t i = order[k];
                    if (!wanted(i)) continue;
                    try {
                        recognizeOne(i);
                    } catch (...) {
                        std::lock_guard lock(failureMutex);
                        if (i < failedIndex) {
                            failedIndex = i;
                            failure = std::current_exception();
                        }
                    }
                }
            });
        }
    }
    if (failure) std::rethrow_exception(failure);
    return results;
}

void savePNG(const Picture& picture, std::string_view path) { ImageSource::savePNG(picture, path); }

CapturedImage captureScreen(const CaptureTarget& target) { return ScreenCapture::capture(target); }

std::vector<OCRResult> runOCR(const OCRCommand& command, const ScreenCapturer& capture) {
    if (const auto* images = std::get_if<OCRInput::Images>(&command.input.value))
        return recognizeBatch(images->paths, command.options);

    if (const auto* screen = std::get_if<OCRInput::Screen>(&command.input.value)) {
        const CapturedImage captured = capture ? capture(screen->target) : captureScreen(screen->target);
        if (command.savePath) savePNG(captured.image, *command.savePath);
        return {OCREngine::recognize(captured.image, captured.label, command.options)};
    }

    const Picture picture = ImageSource::loadClipboard();
    if (command.savePath) savePNG(picture, *command.savePath);
    return {OCREngine::recognize(picture, "clipboard", command.options)};
}

}  // namespace Yelto

namespace OCRCommands {

CommandOutput run(const OCRCommand& command, const Yelto::ScreenCapturer& capture) {
    const std::vector<OCRResult> results = Yelto::runOCR(command, capture);
    std::string text;
    bool anyLine = false;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) text += "\n\n";
        text += results[i].text();
        anyLine = anyLine || !results[i].lines.empty();
    }

    CommandOutput output;
    if (command.json)
        output.out = Output::json(results.size() == 1 ? results.front().toJSON() : toJSON(results));
    else if (!text.empty())
        output.out = text;
    if (command.copy) Clipboard::copy(text);
    if (!anyLine) output.remarks.push_back(L10n::format("cli.ocr.empty", {}, L10n::current()));
    return output;
}

std::string languages() {
    std::string out;
    for (const auto& id : OCREngine::supportedLanguages()) out += (out.empty() ? "" : "\n") + id;
    return out;
}

std::string devices() { return ComputeDevices::describe(); }

}  // namespace OCRCommands

void warmUpOCR() {
    try {
        OCREngine::recognize(Picture::blank(64, 32), "warm-up", OCROptions{});
    } catch (...) {
    }
}

}  // namespace yelto
