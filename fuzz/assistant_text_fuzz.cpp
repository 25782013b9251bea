// The assistant judgement tools on outside text, with a model that answers with the input's
// second half: receipt totals and their confirmation, press names, meeting candidates, the
// failure triage's reading of a reply and the geometry rules over a parsed tree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "evidence/ledger_judge.h"
#include "evidence/live_ear.h"
#include "evidence/ui_report.h"
#include "evidence/verify_loop.h"
#include "fuzz_input.h"

using namespace yelto;

namespace {

// Answers every completion with a fixed reply.
class ReplyBackend final : public GPUBackend {
public:
    explicit ReplyBackend(std::string reply) : reply_(std::move(reply)) {}
    std::vector<std::string> generate(const std::vector<ChatMessage>&, const GenerateOptions&) const override {
        return {reply_};
    }
    std::string see(const std::vector<std::filesystem::path>&, std::string_view, std::int64_t) const override {
        return reply_;
    }
    std::vector<std::vector<float>> embed(const std::vector<std::string>&) const override { return {}; }
    std::vector<double> rerank(std::string_view, const std::vector<std::string>&) const override { return {}; }

private:
    std::string reply_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::allowingYeltoError([&] {
        const std::string input(fuzz::text(data, size));
        const std::size_t half = input.size() / 2;
        const std::string text = input.substr(0, half);
        const ReplyBackend backend(input.substr(half));

        const auto total = EvidenceJudge::ruleTotal(text);
        if (total && total->empty()) fuzz::fail("an empty rule total");
        const EvidenceJudge::Receipt receipt = EvidenceJudge::read(text, backend);
        if (receipt.fromModel && receipt.total.empty()) fuzz::fail("a model total without text");
        if (!receipt.fromModel && receipt.total != total.value_or("")) fuzz::fail("the rule total was not kept");

        for (const std::string& name : AppHandJudge::pressNames(text))
            if (name.empty()) fuzz::fail("an empty press name");

        std::vector<LiveEar::Segment> segments;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || text[i] == '\n') {
                segments.push_back({static_cast<double>(segments.size()), "s", text.substr(start, i - start)});
                start = i + 1;
            }
        const auto candidates = LiveEar::candidates(segments, {"kim"}, {});
        if (candidates.size() > segments.size()) fuzz::fail("more candidates than segments");
        if (LiveEar::run(segments, {"kim"}, {}, 60, backend).size() > candidates.size())
            fuzz::fail("more moments than candidates");

        const FailureTriage::Result triage = FailureTriage::run(text, backend, 8);
        if (triage.causes.size() > 8) fuzz::fail("more causes than the limit");
        for (const FailureCause& cause : triage.causes)
            if (cause.line == "…") fuzz::fail("a separator picked as a cause");

        if (const auto tree = parseJSON(text); tree && tree->arrayValue())
            UIReport::treeDefects(*tree->arrayValue(), UIReport::Viewport{100, 100});
    });
    return 0;
}
