#include "model/summarizer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "core/cancellation.h"
#include "core/error.h"
#include "core/utf8.h"
#include "text/unicode.h"

namespace yelto::Summarizer {

namespace {

std::string goalLine(const std::optional<std::string>& goal) { return goal ? "목표: " + *goal + "\n" : ""; }

std::string describe(const std::exception& error) {
    if (const auto* yelto = dynamic_cast<const YeltoError*>(&error)) return yelto->message();
    return error.what();
}

// Runs work(i) for every i below count on at most limit threads (the caller's among them) and
// stops handing out work after the first failure, which is rethrown once all threads are done.
template <class Work>
void parallelFor(std::size_t count, std::size_t limit, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorLock;

    auto drain = [&] {
        while (!failed.load()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                work(i);
            } catch (...) {
                std::lock_guard lock(errorLock);
                if (!firstError) firstError = std::current_exception();
                failed = true;
            }
        }
    };

    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(count, limit);
    // Helpers work for the caller's tool call, so its cancellation reaches their requests too.
    const CancellationToken* token = CancellationToken::current();
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back([&drain, token] {
                const CancellationScope scope(token);
                drain();
            });
        } catch (const std::system_error&) {
            break;  // no thread to spare: the threads already running share the work
        }
    }
    drain();
    for (auto& helper : helpers) helper.join();
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace

const std::string& instructions() {
    static const std::string text =
        "너는 개발자의 컴퓨터에서 도는 요약기다. 다른 AI가 원문 대신 네 요약을 읽는다.\n"
        "한국어로 짧게 쓴다. 오류 메시지, 파일 경로, 줄 번호, 명령, 숫자는 원문 그대로 옮긴다.\n"
        "추측하지 않는다. 원문에 없는 원인은 쓰지 않는다.\n"
        "\"볼트\"는 옵시디언 노트 앱의 볼트다.";
    return text;
}

bool isAvailable(const OnDeviceModel& model) { return model.availability().available; }

std::string unavailableReason(const OnDeviceModel& model) { return model.availability().reason; }

void prewarm(const OnDeviceModel& model) {
    try {
        if (isAvailable(model)) model.prewarm(instructions());
    } catch (...) {
        // Prewarming only saves time on the first summary.
    }
}

std::vector<std::string> split(std::string_view text, std::size_t size) {
    const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(text);
    const std::size_t clusters = bounds.size() - 1;
    auto isLineFeed = [&](std::size_t c) {
        return bounds[c + 1] - bounds[c] == 1 && text[bounds[c]] == '\n';
    };
    auto slice = [&](std::size_t from, std::size_t to) {
        return text.substr(bounds[from], bounds[to] - bounds[from]);
    };

    std::vector<std::string> chunks;
    std::string current;
    std::size_t currentLength = 0;

    auto addPiece = [&](std::size_t from, std::size_t to) {
        std::size_t length = to - from;
        if (!current.empty() && currentLength + length + 1 > size) {
            chunks.push_back(std::move(current));
            current.clear();
            currentLength = 0;
        }
        if (length > size) {
            while (length > size) {
                chunks.emplace_back(slice(from, from + size));
                from += size;
                length -= size;
            }
            current = slice(from, to);
            currentLength = length;
        } else if (!current.empty()) {
            current += '\n';
            current += slice(from, to);
            currentLength += 1 + length;
        } else {
            current = slice(from, to);
            currentLength = length;
        }
    };

    std::size_t pieceStart = 0;
    for (std::size_t c = 0; c < clusters; ++c) {
        if (!isLineFeed(c)) continue;
        addPiece(pieceStart, c);
        pieceStart = c + 1;
    }
    addPiece(pieceStart, clusters);

    if (!current.empty()) chunks.push_back(std::move(current));
    if (chunks.empty()) chunks.emplace_back();
    return chunks;
}

std::string respond(const OnDeviceModel& model, std::string_view prompt) {
    try {
        return utf8::sanitize(Unicode::trimWhitespace(model.respond(instructions(), prompt)));
    } catch (const std::exception& error) {
        throw YeltoError::failed("요약에 실패했습니다: " + describe(error));
    }
}

std::string summarize(const OnDeviceModel& model, std::string_view text,
                      const std::optional<std::string>& goal, std::int64_t maxSentences) {
    const ModelAvailability availability = model.availability();
    if (!availability.available) throw YeltoError::failed(modelUnavailableMessage(availability.reason));

    const std::vector<std::string> chunks = split(text, kChunkSize);
    const std::string goalText = goalLine(goal);
    const std::string sentences = std::to_string(maxSentences);

    if (chunks.size() == 1)
        return respond(model,
                       goalText + "다음 글을 " + sentences + "문장 안으로 요약해.\n---\n" + chunks.front());

    const std::string total = std::to_string(chunks.size());
    std::vector<std::string> summaries(chunks.size());
    parallelFor(chunks.size(), kParallelChunks, [&](std::size_t i) {
        summaries[i] = respond(model, goalText + "다음은 긴 글의 " + std::to_string(i + 1) + "/" + total +
                                          "번째 조각이다. 핵심만 2문장 안으로 요약해.\n---\n" + chunks[i]);
    });

    std::string joined;
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += "[" + std::to_string(i + 1) + "] " + summaries[i];
    }
    return respond(model, goalText + "다음은 긴 글의 조각별 요약이다. 전체를 " + sentences +
                              "문장 안으로 합쳐 요약해.\n---\n" +
                              std::string(Unicode::graphemePrefix(joined, kChunkSize)));
}

}  // namespace yelto::Summarizer
