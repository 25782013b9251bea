// KoreanTaskTerms::expand over a 100 KB text of Korean work requests, against the plain table
// walk it stands for (NFC, then one substring search per row), on the same input in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "text/term_expansion.h"
#include "text/unicode.h"

namespace {

std::string requestText(std::size_t bytes) {
    const std::vector<std::string> sentences = {
        "오늘 오후 회의록 요약해서 슬랙 채널에 공유해줘. ",
        "지난주 영수증 사진 정리하고 경비청구 양식에 첨부해 주세요. ",
        "깃허브 풀리퀘스트 코드리뷰 요청이 왔는지 확인해줘. ",
        "Run the migration script, then check the error log. ",
        "데이터베이스 백업이 실패했어요, 로그파일에서 오류 원인을 찾아주세요. ",
        "내일 일정에 면접일정 추가하고 참석자에게 초대장 보내줘. ",
        "이 PDF 문서를 번역하고 핵심만 세 줄로 요약해줘. ",
        "쿠버네티스 파드가 재시작을 반복해, 헬스체크 설정 좀 봐줘. ",
        "엑셀 스프레드시트에서 매출집계 피벗 테이블 만들어줘. ",
        "비밀번호 재설정 메일이 스팸함에 들어갔는지 확인해줘. ",
        "주간보고 초안 작성해서 노션 페이지에 올려줘. ",
        "휴가신청 승인됐는지 확인하고 캘린더에 표시해줘. ",
        "화면 캡처해서 클립보드에 복사해줘. ",
        "배포상태가 이상해요, 롤백하고 인시던트 채널에 알림 보내줘. ",
        "내일 날씨 흐림이면 재택근무로 바꿔줘. ",
        "고객지원 티켓 중 긴급한 것만 골라서 담당자 배정해줘. ",
    };
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) text += sentences[(i * 7) % sentences.size()];
    return text;
}

const std::string& input() {
    static const std::string text = requestText(100 * 1024);
    return text;
}

std::vector<std::string> searchPerRow(std::string_view text) {
    const std::string normal = yelto::Unicode::nfc(text);
    std::vector<std::string> out;
    for (const auto& row : yelto::KoreanTaskTerms::pairs()) {
        if (normal.find(row.trigger) == std::string::npos) continue;
        std::string_view e = row.expansion;
        for (std::size_t space; (space = e.find(' ')) != std::string_view::npos; e.remove_prefix(space + 1)) {
            out.emplace_back(e.substr(0, space));
        }
        out.emplace_back(e);
    }
    return out;
}

void BM_Expand(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(yelto::KoreanTaskTerms::expand(input()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_Expand)->Unit(benchmark::kMicrosecond);

void BM_SearchPerRow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(searchPerRow(input()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_SearchPerRow)->Unit(benchmark::kMicrosecond);

// Console output plus the ratio of each run against the peer.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ours = times_.find("BM_Expand");
        const auto peer = times_.find("BM_SearchPerRow");
        if (ours != times_.end() && peer != times_.end() && ours->second > 0) {
            std::printf("expand is %.1fx faster than a substring search per row\n",
                        peer->second / ours->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (yelto::KoreanTaskTerms::expand(input()) != searchPerRow(input())) {
        std::fprintf(stderr, "expand and the per-row search disagree\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
