// The ledger tools in-process, timed by the caller or by itself.
// Usage: ledger_bench reconcile LEDGER.csv BANK.csv   (the tool's first line, window 5, fee 1000)
//        ledger_bench receipts COUNT                   (receipts per second over generated texts)
//        ledger_bench hostile                          (one hostile 1 MiB line through the parser)

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "ledger/receipt_ledger.h"
#include "ledger/reconcile_tool.h"

using namespace yelto;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Receipts of varied stores, dates, amounts, items and payment lines.
std::vector<std::string> receipts(int count) {
    static const char* const stores[] = {"블루빈 강남점", "소나무분식", "STARBUCKS COFFEE", "GS칼텍스 주유소",
                                         "교보문고 광화문", "카카오T 택시", "그랜드 호텔", "오피스디포"};
    std::vector<std::string> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int amount = 1000 + (i * 37) % 90000;
        std::string text = stores[i % 8];
        text += "\n사업자번호 123-45-" + std::to_string(10000 + i % 90000);
        text += "\n2024." + std::to_string(1 + i % 12) + "." + std::to_string(1 + i % 28) + " " +
                std::to_string(8 + i % 12) + ":" + std::to_string(10 + i % 50);
        text += "\n품명 수량 단가 금액\n상품" + std::to_string(i % 97) + " 2 " + std::to_string(amount / 2) + " " +
                std::to_string(amount / 2 * 2);
        text += "\n합계 " + std::to_string(amount) + "원\n부가세 " + std::to_string(amount / 11);
        text += i % 3 ? "\n신한카드 1234-****-****-" + std::to_string(1000 + i % 9000) : std::string("\n현금");
        text += "\n승인번호 " + std::to_string(10000000 + i);
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "reconcile" && argc == 4) {
            const ReconcileTool tool;
            const MCPToolResult result = tool.call({{"ledger", JSONValue(JSONValue::object({{"path", argv[2]}}))},
                                                    {"bank", JSONValue(JSONValue::object({{"path", argv[3]}}))},
                                                    {"fee_tolerance", JSONValue(1000)}});
            const std::string& text = result.content;
            std::cout << text.substr(0, text.find('\n')) << "\n";
            return 0;
        }
        if (mode == "receipts" && argc == 3) {
            const std::vector<std::string> texts = receipts(std::stoi(argv[2]));
            const auto start = std::chrono::steady_clock::now();
            std::vector<ReceiptLedger::Entry> entries;
            entries.reserve(texts.size());
            for (const std::string& text : texts) entries.push_back(ReceiptLedger::parse(text, std::nullopt, {}, 2024));
            const ReceiptLedger::Report report = ReceiptLedger::ledger(entries);
            const double took = seconds(start);
            std::printf("%zu receipts in %.3f s: %.0f receipts/s, %zu kept\n", texts.size(), took, texts.size() / took,
                        report.entries.size());
            return 0;
        }
        if (mode == "hostile") {
            std::string line;
            while (line.size() < (std::size_t{1} << 20) - 8) line += "jan1 1,";
            const auto start = std::chrono::steady_clock::now();
            const ReceiptLedger::Entry entry = ReceiptLedger::parse(line, std::nullopt, {}, 2024);
            std::printf("hostile %zu-byte line: %.3f s, %zu warnings\n", line.size(), seconds(start),
                        entry.warnings.size());
            return 0;
        }
    } catch (const YeltoError& e) {
        std::cerr << e.message() << "\n";
        return 1;
    }
    std::cerr << "usage: ledger_bench reconcile LEDGER BANK | receipts COUNT | hostile\n";
    return 2;
}
