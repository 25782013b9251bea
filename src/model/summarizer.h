#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/on_device_model.h"

namespace yelto::Summarizer {

// Characters (grapheme clusters) per chunk, and of joined chunk summaries in the final prompt.
inline constexpr std::size_t kChunkSize = 4500;
// Chunk summaries asked of the model at the same time.
inline constexpr std::size_t kParallelChunks = 4;

// The session instructions: four lines, no final line feed.
const std::string& instructions();

bool isAvailable(const OnDeviceModel& model);
std::string unavailableReason(const OnDeviceModel& model);

// Primes the model with the instructions; does nothing while it is unavailable. Never fails.
void prewarm(const OnDeviceModel& model);

// A short Korean summary in at most maxSentences sentences, focused on goal when given. Long
// texts are summarised chunk by chunk, then the chunk summaries once more. Fails with
// YeltoError::failed when the model is unavailable or any model call fails.
std::string summarize(const OnDeviceModel& model, std::string_view text,
                      const std::optional<std::string>& goal, std::int64_t maxSentences);

// The text cut at line feeds into chunks of at most size characters; never empty.
std::vector<std::string> split(std::string_view text, std::size_t size = kChunkSize);

// The model's answer trimmed of white space at both ends; failures become
// "요약에 실패했습니다: …".
std::string respond(const OnDeviceModel& model, std::string_view prompt);

}  // namespace yelto::Summarizer
