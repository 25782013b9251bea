// power_bench profile FILE | sql SQL FILE... | logs FILE QUESTION: one tool body, its text on stdout.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "power/big_data.h"

namespace {

// The model is off: every call fails, so the tools take their rule-based paths.
class NoModel final : public yelto::GPUBackend {
public:
    std::vector<std::string> generate(const std::vector<yelto::ChatMessage>&, const yelto::GenerateOptions&) const override {
        throw yelto::YeltoError::failed("off");
    }
    std::string see(const std::vector<std::filesystem::path>&, std::string_view, std::int64_t) const override {
        throw yelto::YeltoError::failed("off");
    }
    std::vector<std::vector<float>> embed(const std::vector<std::string>&) const override {
        throw yelto::YeltoError::failed("off");
    }
    std::vector<double> rerank(std::string_view, const std::vector<std::string>&) const override {
        throw yelto::YeltoError::failed("off");
    }
};

}  // namespace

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
                NoModel());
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
