// ko_proofread in-process.
// Usage: proofread_bench generate MEGABYTES FILE   (Korean Markdown: headings, lists, code, tables)
//        proofread_bench check FILE                (the tool's first report line, like a call with "path")
//        proofread_bench planted DIR               (20 sentences with one common mistake each and 20
//                                                   correct ones: how many of each get a correction;
//                                                   writes DIR/planted.txt and DIR/correct.txt, one
//                                                   sentence a line, for a peer)

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "documents/korean_style.h"
#include "documents/korean_style_tool.h"

using namespace yelto;

namespace {

// A fixed pseudo-random walk, so every run checks the same bytes.
struct Walk {
    unsigned long long state = 0x9E3779B97F4A7C15ull;
    unsigned next(unsigned n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((state >> 33) % n);
    }
};

const char* const kSentences[] = {
    "이번 배포에서는 서버 설정을 바꾸고 로그 형식을 정리했습니다.",
    "회의에 있어서 가장 중요한 것은 결정 사항을 기록하는 일입니다.",
    "몇일 뒤에 다시 확인할께요.",
    "이 기능은 사용자가 직접 켤수있다.",
    "보고서가 작성되어졌다.",
    "설치 방법은 아래 목록을 따르면 됩니다.",
    "데이터베이스 연결은 풀을 통해 관리된다.",
    "오류가 나면 로그를 먼저 보고, 설정을 확인하고, 서버를 다시 시작하며, 그래도 안 되면 문의하세요.",
    "금새 끝날 것 같아요.",
    "테스트 결과는 모두 통과했고 성능도 좋아졌다.",
    "캐시를 비우면 첫 요청이 조금 느려질 수 있습니다.",
    "새 버전은 지난주에 배포되었다.",
    "API 문서는 https://example.com/docs/api 에서 볼 수 있습니다.",
    "`config.yaml` 파일의 `timeout` 값을 30초로 늘렸습니다.",
    "이 값은 값은 기본값입니다.",
    "사용자 입력을 검증하는 것이 가능하다.",
};

const char* const kHeadings[] = {"## 개요", "## 설치", "### 설정", "## 변경 사항", "### 알려진 문제", "## 참고"};

const char* const kCode[] = {"```bash", "make build && ./run --port 8080", "echo \"몇일 되요\"", "```"};

std::string generate(std::size_t bytes) {
    Walk walk;
    std::string out = "# 서비스 운영 안내\n\n";
    while (out.size() < bytes) {
        out += kHeadings[walk.next(6)];
        out += "\n\n";
        for (unsigned p = 0, paragraphs = 2 + walk.next(3); p < paragraphs; ++p) {
            for (unsigned s = 0, count = 2 + walk.next(4); s < count; ++s) {
                if (s) out += ' ';
                out += kSentences[walk.next(16)];
            }
            out += "\n\n";
        }
        switch (walk.next(4)) {
            case 0:
                for (unsigned i = 0; i < 3; ++i) out += std::string("- ") + kSentences[walk.next(16)] + "\n";
                out += "\n";
                break;
            case 1:
                for (const char* line : kCode) out += std::string(line) + "\n";
                out += "\n";
                break;
            case 2:
                out += "| 항목 | 값 |\n| --- | --- |\n| 몇일 | 3 |\n\n";
                break;
            default:
                break;
        }
    }
    return out;
}

// One common mistake each, the kinds every Korean spelling guide opens with.
const char* const kPlanted[] = {
    "회의는 몇일 뒤에 열립니다.",     "이 일은 오늘 끝내야 되요.",     "내일까지 제출해야 되야 합니다.",
    "설정이 잘 됬다.",                "곧 연락 드릴께요.",              "그 일은 제가 할께.",
    "그건 제 거에요.",                "설정은 언제든 바꿀수 있습니다.", "이 방법은 좋지 안습니다.",
    "화면을 어떻게 구성할 지 정한다.", "비가 왔기 때문 입니다.",         "다섯가지 방법이 있다.",
    "순서 대로 진행한다.",            "일이 금새 끝났다.",              "왠일로 일찍 왔니?",
    "역활을 나눴다.",                 "일일히 확인했다.",               "오랫만에 만났다.",
    "어의없는 실수였다.",             "웬지 불안하다.",
};

const char* const kCorrect[] = {
    "그렇게 하면 안 됩니다.",     "누구나 할 수 있다.",        "화면을 어떻게 구성할지 정한다.",
    "그건 제 거예요.",            "그 때문에 늦었다.",         "순서대로 진행한다.",
    "다섯 가지 방법이 있다.",     "며칠 뒤에 열립니다.",       "곧 연락 드릴게요.",
    "설정이 잘 됐다.",            "이 방법은 좋지 않습니다.",  "일이 금세 끝났다.",
    "웬일로 일찍 왔니?",          "역할을 나눴다.",            "오랜만에 만났다.",
    "왠지 불안하다.",             "연말께 다시 봅시다.",       "아이를 안습니다.",
    "책임을 지는 사람이다.",      "하는 대로 두세요.",
};

// Sentences that get a spelling or spacing correction.
template <std::size_t N>
std::size_t corrected(const char* const (&sentences)[N], const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::size_t count = 0;
    for (const char* sentence : sentences) {
        out << sentence << "\n";
        const StyleReport report = KoreanStyle::check(sentence, StyleOptions{});
        for (const StyleIssue& issue : report.issues)
            if (issue.kind == "spelling" || issue.kind == "spacing") {
                ++count;
                break;
            }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "generate" && argc == 4) {
            const std::size_t bytes = static_cast<std::size_t>(std::stod(argv[2]) * 1024 * 1024);
            std::ofstream(argv[3], std::ios::binary) << generate(bytes);
            return 0;
        }
        if (mode == "planted" && argc == 3) {
            const std::string dir = argv[2];
            const std::size_t found = corrected(kPlanted, dir + "/planted.txt");
            const std::size_t flagged = corrected(kCorrect, dir + "/correct.txt");
            std::cout << "  ko_proofread: planted mistakes found " << found << "/" << std::size(kPlanted)
                      << ", correct sentences flagged " << flagged << "/" << std::size(kCorrect) << "\n";
            return 0;
        }
        if (mode == "check" && argc == 3) {
            const KoreanStyleTool tool;
            const MCPToolResult result = tool.call({{"path", JSONValue(std::string(argv[2]))}});
            std::cout << result.content.substr(0, result.content.find('\n')) << "\n";
            return result.isError ? 1 : 0;
        }
    } catch (const YeltoError& e) {
        std::cerr << e.message() << "\n";
        return 1;
    }
    std::cerr << "usage: proofread_bench generate MEGABYTES FILE | check FILE | planted DIR\n";
    return 2;
}
