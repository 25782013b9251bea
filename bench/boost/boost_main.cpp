// boost_bench verify DIR N    VerifyLoop::run of `cat DIR/out.log; cat DIR/err.log >&2; exit 1` N times
// boost_bench triage DIR N    the failure result's own work over the same two logs N times: masking,
//                             error lines, the rule extractor and clipping, without the shell run
// boost_bench parts DIR N     the same work stage by stage, each N times (the stages to stderr)
// Each prints the mean wall seconds per run; the model is down throughout.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/error.h"
#include "tool_kit/failure_cause.h"
#include "tool_kit/mask.h"
#include "evidence/verify_loop.h"

using namespace yelto;

namespace {

// A model server that is not running.
class DownBackend final : public GPUBackend {
public:
    std::vector<std::string> generate(const std::vector<ChatMessage>&, const GenerateOptions&) const override {
        throw YeltoError::failed("down");
    }
    std::string see(const std::vector<std::filesystem::path>&, std::string_view, std::int64_t) const override {
        throw YeltoError::failed("down");
    }
    std::vector<std::vector<float>> embed(const std::vector<std::string>&) const override {
        throw YeltoError::failed("down");
    }
    std::vector<double> rerank(std::string_view, const std::vector<std::string>&) const override {
        throw YeltoError::failed("down");
    }
};

template <class F>
double meanSeconds(int n, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: boost_bench verify|triage|parts DIR N\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string dir = argv[2];
    const int n = std::atoi(argv[3]);
    const DownBackend backend;
    std::size_t causes = 0;
    double s = 0;
    if (mode == "verify") {
        const std::string command = "cat '" + dir + "/out.log'; cat '" + dir + "/err.log' >&2; exit 1";
        s = meanSeconds(n, [&] {
            causes = VerifyLoop::run(dir, command, std::nullopt, 1, 60, backend).causes.size();
        });
    } else if (mode == "triage") {
        const std::string out = slurp(dir + "/out.log"), err = slurp(dir + "/err.log");
        const std::string log = out + "\n" + err;
        s = meanSeconds(n, [&] {
            const std::string masked = Mask::secrets(log).text;
            const FailureTriage::Result triage = FailureTriage::runMasked(masked, backend, 8);
            causes = FailureCause::extract(masked, 1, dir, 8).size() + triage.causes.size();
        });
    } else if (mode == "parts") {
        const std::string log = slurp(dir + "/out.log") + "\n" + slurp(dir + "/err.log");
        std::string masked;
        const double mask = meanSeconds(n, [&] { masked = Mask::secrets(log).text; });
        const double triage =
            meanSeconds(n, [&] { causes = FailureTriage::runMasked(masked, backend, 8).causes.size(); });
        const double rules = meanSeconds(n, [&] { causes = FailureCause::extract(masked, 1, dir, 8).size(); });
        std::fprintf(stderr, "masking %.6f  error lines and clipping %.6f  rule extractor %.6f\n", mask, triage, rules);
        s = mask + triage + rules;
    } else {
        return 2;
    }
    std::printf("%.6f\n", s);
    std::fprintf(stderr, "%zu causes\n", causes);
    return 0;
}
