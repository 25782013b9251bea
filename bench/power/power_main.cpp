// power_bench profile FILE | sql SQL FILE... | logs FILE QUESTION: one tool body, its text on stdout.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "power/big_data.h"
#include "../support/no_model_backend.h"

int main(int argc, char** argv) {
    using namespace yelto;
    if (argc < 3) {
        std::cerr << "usage: power_bench profile FILE | sql SQL FILE... | logs FILE QUESTION\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "yelto-power-bench";
    try {
        MCPToolResult result;
        if (mode == "profile") {
            result = BigData::profile(Args(*JSONValue::object({{"path", argv[2]}}).objectValue()), data);
        } else if (mode == "sql") {
            JSONValue::Array paths;
            for (int i = 3; i < argc; ++i) paths.emplace_back(argv[i]);
            result = BigData::sql(
                Args(*JSONValue::object({{"sql", argv[2]}, {"paths", JSONValue(std::move(paths))}, {"maxRows", 100000}})
                          .objectValue()),
                data);
        } else if (mode == "logs" && argc >= 4) {
            result = BigData::logs(
                Args(*JSONValue::object({{"path", argv[2]}, {"question", argv[3]}, {"maxLines", 100000000}}).objectValue()),
                bench::NoModelBackend());
        } else {
            std::cerr << "unknown mode\n";
            return 2;
        }
        std::cout << result.content << "\n";
    } catch (const YeltoError& e) {
        std::cerr << e.message() << "\n";
        return 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    return 0;
}
