// ko_proofread in-process.
// Usage: proofread_bench generate MEGABYTES FILE   (Korean Markdown: headings, lists, code, tables)
//        proofread_bench check FILE                (the tool's first report line, like a call with "path")

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/error.h"
#include "core/json.h"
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

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "generate" && argc == 4) {
            const std::size_t bytes = static_cast<std::size_t>(std::stod(argv[2]) * 1024 * 1024);
            std::ofstream(argv[3], std::ios::binary) << generate(bytes);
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
    std::cerr << "usage: proofread_bench generate MEGABYTES FILE | check FILE\n";
    return 2;
}
