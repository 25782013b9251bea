// The document tools in-process.
// Usage: documents_bench contracts DIR          (writes before.txt and after.txt: 2,000 clauses)
//        documents_bench compare BEFORE AFTER [json]   (doc_compare's summary line, or its whole report)
//        documents_bench conflicts LINES        (facts per second over two generated documents)

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "documents/doc_compare_tool.h"
#include "documents/doc_conflicts.h"
#include "text/text_features.h"

using namespace yelto;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string clause(int n, int body, bool changed) {
    static const char* const titles[] = {"목적", "대금", "기간", "비밀유지", "손해배상", "해지", "납품", "검수"};
    std::string text = "제" + std::to_string(n) + "조(" + titles[body % 8] + ") ";
    text += "갑은 을에게 제" + std::to_string(body) + "항의 용역 대금 " + std::to_string(100000 + body * 1000) +
            "원을 " + std::to_string(30 + body % 60) + "일 이내에 지급하여야 한다.";
    text += changed ? " 다만 을은 지급 기한을 연장할 수 없다." : " 지급 방법은 별도로 정한다.";
    text += "\n① 갑은 품목 " + std::to_string(body) + "의 검수를 마친 뒤 통지한다.";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "contracts" && argc == 3) {
            std::ofstream before(std::string(argv[2]) + "/before.txt");
            std::ofstream after(std::string(argv[2]) + "/after.txt");
            // 5 % of the bodies change; one clause is inserted early, so every later one renumbers.
            for (int i = 1; i <= 2000; ++i) before << clause(i, i, false) << "\n";
            int n = 1;
            for (int i = 1; i <= 2000; ++i) {
                if (i == 3) after << "제" << n++ << "조(신설) 을은 분기마다 보고서를 제출한다.\n";
                after << clause(n++, i, i % 20 == 0) << "\n";
            }
            return 0;
        }
        if (mode == "compare" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "json"))) {
            const DocCompareTool tool(std::make_shared<HashEmbedder>(256));
            JSONValue::Object arguments{{"before_path", JSONValue(argv[2])}, {"after_path", JSONValue(argv[3])}};
            if (argc == 5) arguments["format"] = JSONValue("json");
            const MCPToolResult result = tool.call(arguments);
            // The whole JSON report when asked, to check that a change keeps every result.
            std::cout << (argc == 5 ? result.content : result.content.substr(0, result.content.find('\n'))) << "\n";
            return 0;
        }
        if (mode == "conflicts" && argc == 3) {
            const int lines = std::stoi(argv[2]);
            std::vector<DocConflicts::Document> documents(2);
            documents[0].name = "A";
            documents[1].name = "B";
            for (int i = 0; i < lines; ++i) {
                const std::string item = "품목" + std::to_string(i % 500);
                documents[0].text += item + " 납품 기한은 2025년 " + std::to_string(1 + i % 12) + "월 " +
                                     std::to_string(1 + i % 28) + "일까지입니다. 담당자는 김민수입니다.\n";
                // Every hundredth line of B contradicts A.
                documents[1].text += item + " 납품 기한은 2025년 " + std::to_string(1 + i % 12) + "월 " +
                                     std::to_string(1 + (i % 100 == 0 ? (i + 3) : i) % 28) +
                                     "일까지입니다. 참가비는 " + std::to_string(i % 7 + 1) + "만원입니다.\n";
            }
            const auto start = std::chrono::steady_clock::now();
            const DocConflicts::Report report = DocConflicts::audit(documents, 0);
            const double took = seconds(start);
            std::printf("facts %zu conflicts %zu seconds %.3f facts/s %.0f\n", report.facts.size(),
                        report.conflicts.size(), took, static_cast<double>(report.facts.size()) / took);
            return 0;
        }
    } catch (const YeltoError& e) {
        std::cerr << e.message() << "\n";
        return 1;
    }
    std::cerr << "usage: documents_bench contracts DIR | compare BEFORE AFTER [json] | conflicts LINES\n";
    return 2;
}
