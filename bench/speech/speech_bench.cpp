// The speech engines on 3-hour inputs and ten times that. With "--file PATH" it instead parses
// and renders one subtitle file (format by its extension) and prints the best of five in
// seconds, for bench/speech/run.sh to set beside python3-srt.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "speech/live_subtitle.h"
#include "speech/subtitle_kit.h"
#include "speech/talk_coach.h"
#include "speech/video_cut.h"

namespace yelto {
namespace {

// Words of a talk: 6 per 3.6 s, a filler now and then, a sentence end every tenth word.
std::vector<SubtitleWord> talkWords(std::size_t count) {
    static const char* texts[] = {"오늘은", "발표를", "음", "시작하겠습니다.", "this", "is", "a", "test", "그냥", "좋아요"};
    std::vector<SubtitleWord> out;
    for (std::size_t i = 0; i < count; ++i) {
        const double start = static_cast<double>(i) * 0.36;
        out.push_back({texts[i % 10] + std::string(i % 10 == 9 ? "." : ""), start, start + 0.3});
    }
    return out;
}

std::vector<SubtitleCue> cues(std::size_t count) {
    std::vector<SubtitleCue> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({static_cast<std::int64_t>(i + 1), i * 2.0, i * 2.0 + 1.5, {"안녕하세요 여러분", "second line " + std::to_string(i)}});
    return out;
}

void parseRender(benchmark::State& state, SubtitleKit::Format format) {
    const std::string text = SubtitleKit::render(cues(static_cast<std::size_t>(state.range(0))), format);
    for (auto _ : state) benchmark::DoNotOptimize(SubtitleKit::render(SubtitleKit::parse(text), format));
}
void BM_SRTParseRender(benchmark::State& state) { parseRender(state, SubtitleKit::Format::srt); }
void BM_VTTParseRender(benchmark::State& state) { parseRender(state, SubtitleKit::Format::vtt); }
BENCHMARK(BM_SRTParseRender)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VTTParseRender)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SubtitleBuild(benchmark::State& state) {
    const std::vector<SubtitleWord> words = talkWords(static_cast<std::size_t>(state.range(0)));
    const std::vector<TranscriptSegment> segments = {{0, words.back().end, "", words}};
    for (auto _ : state) benchmark::DoNotOptimize(SubtitleKit::build(segments, SubtitleOptions{}));
}
BENCHMARK(BM_SubtitleBuild)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_LiveReplay(benchmark::State& state) {
    // Growing hypotheses of six words, final every sixth result.
    std::vector<PartialResult> results;
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    std::string hypothesis;
    for (std::size_t i = 0; i < count; ++i) {
        hypothesis += (hypothesis.empty() ? "" : " ") + std::string(i % 3 ? "word" : "낱말") + std::to_string(i % 7);
        const bool final = i % 6 == 5;
        results.push_back({static_cast<double>(i) * 0.3, hypothesis, final});
        if (final) hypothesis.clear();
    }
    for (auto _ : state) benchmark::DoNotOptimize(LiveSubtitler::replay(results));
}
BENCHMARK(BM_LiveReplay)->Arg(36000)->Arg(360000)->Unit(benchmark::kMillisecond);

void BM_TalkReview(benchmark::State& state) {
    const std::vector<SubtitleWord> words = talkWords(static_cast<std::size_t>(state.range(0)));
    TalkOptions options;
    options.slideTimes = {600, 1200, 1800};
    for (auto _ : state) benchmark::DoNotOptimize(TalkCoach::review(words, options));
}
BENCHMARK(BM_TalkReview)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_VideoCutPlan(benchmark::State& state) {
    const std::vector<SubtitleWord> words = talkWords(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const CutPlan plan = VideoCut::plan(words, std::nullopt);
        benchmark::DoNotOptimize(VideoCut::edl(plan, "YELTO CUT", "AX", 30));
    }
}
BENCHMARK(BM_VideoCutPlan)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);

int parseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const SubtitleKit::Format format = path.ends_with(".vtt") ? SubtitleKit::Format::vtt : SubtitleKit::Format::srt;
    double best = 1e9;
    std::size_t size = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        size = SubtitleKit::render(SubtitleKit::parse(text), format).size();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.4f %zu\n", best, size);
    return 0;
}

}  // namespace
}  // namespace yelto

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--file") return yelto::parseFile(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
