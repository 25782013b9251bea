// bulk_label in-process, as a call with "labels" and a CSV "path".
// Usage: label_bench LABELS.json ITEMS.csv TRUTH.txt
//   LABELS.json holds the "labels" argument; TRUTH.txt one true label per item, in item order.
// Prints the accuracy of the answers against the truth and the run's own loo_accuracy, then the
// tool's first report line.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "eval/bulk_label_tool.h"

using namespace yelto;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: label_bench LABELS.json ITEMS.csv TRUTH.txt\n";
        return 2;
    }
    try {
        std::stringstream labelsText;
        labelsText << std::ifstream(argv[1]).rdbuf();
        const std::optional<JSONValue> labels = parseJSON(labelsText.str());
        if (!labels) throw YeltoError::usage("LABELS.json is not JSON");
        std::vector<std::string> truth;
        std::ifstream truthFile(argv[3]);
        for (std::string line; std::getline(truthFile, line);) truth.push_back(line);

        const BulkLabelTool tool(nullptr);
        const MCPToolResult result = tool.call({{"labels", *labels}, {"path", JSONValue(std::string(argv[2]))}});
        if (result.isError || !result.structured) {
            std::cerr << result.content << "\n";
            return 1;
        }
        const JSONValue::Array& items = *result.structured->get("items")->arrayValue();
        std::size_t right = 0;
        for (std::size_t i = 0; i < items.size() && i < truth.size(); ++i)
            if (*items[i].get("labels")->arrayValue()->at(0).stringValue() == truth[i]) ++right;
        const JSONValue* looValue = result.structured->get("loo_accuracy");
        const double* loo = looValue ? looValue->numberValue() : nullptr;
        const auto number = [&](const char* key) {
            const JSONValue* v = result.structured->get(key);
            const double* d = v ? v->numberValue() : nullptr;
            return d ? *d : -1.0;
        };
        std::printf("accuracy %.4f (%zu items), loo_accuracy %.4f (%.4f-%.4f)\n%s\n",
                    static_cast<double>(right) / static_cast<double>(truth.size()), items.size(), loo ? *loo : -1.0,
                    number("loo_low"), number("loo_high"),
                    result.content.substr(0, result.content.find('\n')).c_str());
        return 0;
    } catch (const YeltoError& e) {
        std::cerr << e.message() << "\n";
        return 1;
    }
}
