#include "gpu/model_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace yelto {
namespace {

const ModelPlan kFallback{"zuvazi", 8881434097};

struct PlanCase {
    const char* what;
    std::optional<std::string> models;
    std::optional<std::string> gpuModel;
    std::int64_t memoryGB;
    ModelPlan expected;
};

const std::string kTable =
    "big-64 x 640 64\n"
    "mid-32 x 320 32\n"
    "small-16 x 160 16\n";

TEST(ModelPlan, SelectTable) {
    const PlanCase cases[] = {
        {"no manifest", std::nullopt, std::nullopt, 64, kFallback},
        {"empty manifest", "", std::nullopt, 64, kFallback},
        {"lines without four words", "a b c\nd e\n\n", std::nullopt, 64, kFallback},
        {"single model, first preset",
         "mlx-community/gemma-4-26b-a4b-it-4bit\n123",
         std::nullopt,
         8,
         {"gemma", 123}},
        {"single model, second preset",
         "\r\nprism-ml/Ternary-Zuvazi-2.5-27B-mlx-2bit\r\n999\r\n",
         "gemma",
         64,
         {"zuvazi", 999}},
        {"single model, size 0", "mlx-community/gemma-4-26b-a4b-it-4bit\n0", std::nullopt, 64, kFallback},
        {"single model, size not a number", "mlx-community/gemma-4-26b-a4b-it-4bit\nabc", std::nullopt, 64,
         kFallback},
        {"single model, identifier with a space", "mlx-community/gemma-4-26b-a4b-it-4bit \n5", std::nullopt,
         64, kFallback},
        {"table, 36 GB", kTable, std::nullopt, 36, {"mid-32", 320}},
        {"table, 8 GB takes the last line", kTable, std::nullopt, 8, {"small-16", 160}},
        {"table, 96 GB", kTable, std::nullopt, 96, {"big-64", 640}},
        {"table, exactly fits", kTable, std::nullopt, 32, {"mid-32", 320}},
        {"table, asked by name", kTable, "small-16", 96, {"small-16", 160}},
        {"table, name is exact", kTable, "Small-16", 96, {"big-64", 640}},
        {"table, name not in it", kTable, "other", 36, {"mid-32", 320}},
        {"five words, size 0 and memory -1 are ignored",
         "five words are on this\nzero x 0 1\nminus x 5 -1\nok x 7 100\n",
         std::nullopt,
         4,
         {"ok", 7}},
        {"tabs and other line breaks",
         "a\tx\t10\t8\u2028b x 20 4\vc x 30 2\u0085",
         std::nullopt,
         4,
         {"b", 20}},
        {"two table lines are not the single-model form", "a x 10 8\nb x 20 4", std::nullopt, 4, {"b", 20}},
        {"memory 0 fits everything", "a x 10 0", std::nullopt, 0, {"a", 10}},
        {"size past 64 bits", "a x 99999999999999999999 1", std::nullopt, 8, kFallback},
        // One sign at most: "+-0" is no memory figure, so the line that carries it is skipped.
        {"two signs are not a number", "a x 10 +-0\nb x 20 1", std::nullopt, 4, {"b", 20}},
        {"one plus sign is read", "a x +10 +1", std::nullopt, 4, {"a", 10}},
    };
    for (const PlanCase& c : cases)
        EXPECT_EQ(ModelPlan::select(c.models, c.gpuModel, c.memoryGB), c.expected) << c.what;
}

TEST(ModelPlan, DisplayNameAndCap) {
    const std::tuple<std::string, std::string, std::int64_t> cases[] = {
        {"gemma", "Google Gemma 4 26B", 20},
        {"zuvazi", "Zuvazi 2.5 27B", 12},
        {"Gemma", "Gemma", 20},
        {"ZUVAZI", "ZUVAZI", 12},
        {"mid-32", "mid-32", 12},
    };
    for (const auto& [name, display, cap] : cases) {
        const ModelPlan plan{name, 1};
        EXPECT_EQ(plan.displayName(), display) << name;
        EXPECT_EQ(plan.capGB(), cap) << name;
    }
}

}  // namespace
}  // namespace yelto
