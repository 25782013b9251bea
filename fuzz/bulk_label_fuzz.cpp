// Small label and item sets through the labeller. Lines of the input: "L:name" opens a label,
// "D:text" describes the last one, "E:text" adds one of its examples, any other line is an item;
// the first byte picks the mode and the threshold. Every item comes back in order with labels
// from the set and probabilities in [0, 1] (summing to 1 in single-label mode), and the counts
// match the items.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "eval/bulk_labeler.h"
#include "fuzz_input.h"

using namespace yelto;

namespace {

bool unit(double x) { return std::isfinite(x) && x >= 0 && x <= 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool multi = data[0] & 1;
    const double threshold = (data[0] >> 1) / 127.0;
    std::vector<BulkLabelSpec> labels;
    std::vector<BulkLabelItem> items;
    std::size_t examples = 0;
    for (const std::string& line : fuzz::pieces(fuzz::text(data + 1, size - 1), '\n')) {
        if (line.starts_with("L:")) {
            if (labels.size() < 8) labels.push_back({line.substr(2), std::nullopt, {}});
        } else if (line.starts_with("D:") && !labels.empty()) {
            labels.back().description = line.substr(2);
        } else if (line.starts_with("E:") && !labels.empty()) {
            if (examples++ < 40) labels.back().examples.push_back(line.substr(2));
        } else if (items.size() < 64) {
            items.push_back({std::to_string(items.size() + 1), line});
        }
    }
    fuzz::allowingYeltoError([&] {
        const BulkLabelReport report = BulkLabeler::label(labels, items, BulkLabelOptions(multi, threshold), nullptr);
        if (report.items.size() != items.size()) fuzz::fail("items lost or added");
        std::set<std::string> names;
        for (const BulkLabelSpec& l : labels) names.insert(l.name);
        std::map<std::string, std::int64_t> counts;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const BulkLabeledItem& item = report.items[i];
            if (item.id != items[i].id || item.text != items[i].text) fuzz::fail("an item out of order");
            if (!multi && item.labels.size() != 1) fuzz::fail("a single-label answer without exactly one label");
            for (const std::string& name : item.labels) {
                if (!names.contains(name)) fuzz::fail("a label from nowhere");
                ++counts[name];
            }
            if (!unit(item.confidence) || !unit(item.margin)) fuzz::fail("a confidence or margin outside [0, 1]");
            if (item.scores.size() != names.size()) fuzz::fail("a score missing");
            double sum = 0;
            for (const auto& [name, p] : item.scores) {
                if (!unit(p)) fuzz::fail("a probability outside [0, 1]");
                sum += p;
            }
            if (!multi && std::abs(sum - 1) > 1e-3) fuzz::fail("single-label probabilities that do not sum to 1");
        }
        for (const auto& [name, n] : report.labelCounts)
            if (n != (counts.contains(name) ? counts[name] : 0)) fuzz::fail("a label count that does not match");
        if (report.uncertain.size() > 20) fuzz::fail("more than 20 uncertain items");
        if (!unit(report.looAccuracy)) fuzz::fail("a leave-one-out accuracy outside [0, 1]");
        // The range is rounded to four places, the figure is not.
        if (!unit(report.looLow) || !unit(report.looHigh) || report.looLow > report.looAccuracy + 1e-4 ||
            report.looHigh + 1e-4 < report.looAccuracy)
            fuzz::fail("a leave-one-out range that is not around its figure in [0, 1]");
    });
    return 0;
}
