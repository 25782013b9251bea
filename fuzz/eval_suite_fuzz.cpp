// A suite and an outputs map (split at a NUL) through the tool's reader and the scorer: bad input
// is a YeltoError, and a report's scores stay within 0..1 in suite order.

#include <cstddef>
#include <cstdint>

#include "core/args.h"
#include "core/error.h"
#include "eval/eval_score_tool.h"
#include "eval/local_judge.h"
#include "fuzz_input.h"
#include "text/text_features.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [suiteText, outputsText] = fuzz::splitAtNUL(fuzz::text(data, size));
    const auto suiteJSON = parseJSON(suiteText);
    const auto outputsJSON = parseJSON(outputsText);
    if (!suiteJSON || !outputsJSON) return 0;
    fuzz::allowingYeltoError([&] {
        const Args args(JSONValue::Object{{"suite_json", *suiteJSON}, {"outputs_json", *outputsJSON}});
        const EvalSuite suite = EvalScoreTool::decodeSuite(args, "suite", "suite_json");
        const EvalOutputs outputs = EvalScoreTool::decodeOutputs(args, "outputs", "outputs_json");
        static const HashEmbedder embedder(16);
        const EvalReport report =
            LocalJudge::score(suite, outputs, KeywordJudge(), &embedder, nullptr, 2, EvalDate{});
        std::size_t next = 0;
        for (const EvalCaseResult& result : report.cases) {
            while (next < suite.cases.size() && suite.cases[next].id != result.id) ++next;
            if (next == suite.cases.size()) fuzz::fail("a result out of suite order");
            if (!(result.score <= 1)) fuzz::fail("a score above 1");
            for (const EvalCheck& check : result.checks)
                if (!(check.score >= 0 && check.score <= 1)) fuzz::fail("a check score outside 0..1");
        }
        (void)LocalJudge::render(report, 20);
        const auto back = EvalCoding::report(EvalCoding::json(report));
        if (!back || *back != report) fuzz::fail("a report that does not read back");
    });
    return 0;
}
