// An endpoint list as the load test reads it, an answer body and a base address: the list becomes
// a plan, its paths are filled and its bodies rendered and corrupted from what the answer yields,
// and a short run over a scripted transport walks it. Filled values must decode back to what was
// put in, written bodies must read back as the same JSON, and the run's report must count every
// request it sent.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/output.h"
#include "fuzz_input.h"
#include "testkit/user_swarm.h"

using namespace yelto;

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An escaped value holds letters, marks and digits as they are and "%XX" for every other byte.
void checkEscaped(const std::string& value) {
    const std::optional<std::string> filled = UserSwarm::fill("{v}", {{"v", value}}, true);
    if (!filled) fuzz::fail("a present variable was not filled");
    std::string decoded;
    for (std::size_t i = 0; i < filled->size(); ++i) {
        const auto byte = static_cast<unsigned char>((*filled)[i]);
        if (byte < 0x80 && !((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))) {
            if (byte != '%' || i + 2 >= filled->size() || hexValue((*filled)[i + 1]) < 0 || hexValue((*filled)[i + 2]) < 0)
                fuzz::fail("an escaped value holds a raw separator");
            decoded += static_cast<char>(hexValue((*filled)[i + 1]) * 16 + hexValue((*filled)[i + 2]));
            i += 2;
        } else {
            decoded += static_cast<char>(byte);
        }
    }
    if (decoded != value) fuzz::fail("an escaped value does not decode to itself");
}

void checkBody(const JSONValue& body) {
    for (std::int64_t kind = 0; kind < 6; ++kind) {
        const JSONValue mutated = UserSwarm::mutate(body, kind);
        if (kind == 3 && body.objectValue() && !body.objectValue()->empty() &&
            mutated.objectValue()->size() + 1 != body.objectValue()->size())
            fuzz::fail("kind 3 did not drop one member");
        fuzz::allowingYeltoError([&] {
            const std::string text = UserSwarm::bodyText(mutated);
            const std::optional<JSONValue> back = parseJSON(text);
            if (!back || !(*back == mutated)) fuzz::fail("a written body does not read back");
            if (text.find("\\/") != std::string::npos) fuzz::fail("a written body escapes /");
        });
    }
}

class ScriptedTransport final : public SwarmTransport {
public:
    ScriptedTransport(std::string body, std::uint8_t pick) : body_(std::move(body)), pick_(pick) {}

    std::unique_ptr<SwarmSession> open(std::size_t) const override { return std::make_unique<Session>(*this); }
    std::int64_t sent() const { return sent_.load(); }

private:
    class Session final : public SwarmSession {
    public:
        explicit Session(const ScriptedTransport& owner) : owner_(owner) {}
        void start(std::size_t user, const SwarmRequest& request) override {
            static constexpr long kStatuses[] = {200, 201, 500, 404, 0, 302};
            const std::int64_t n = owner_.sent_.fetch_add(1);
            SwarmCompletion completion;
            completion.user = user;
            const long status = kStatuses[(static_cast<std::size_t>(n) + owner_.pick_) % 6];
            if (status == 0) {
                completion.failed = true;
                completion.failure = "refused";
            } else {
                completion.answer = SwarmAnswer{status, owner_.body_, static_cast<double>(n % 7) * 0.5, false};
            }
            if (request.url.find_first_of(" \r\n\t") != std::string::npos) fuzz::fail("an address went out with a blank");
            queued_.push_back(std::move(completion));
        }
        void wait(std::chrono::milliseconds, std::vector<SwarmCompletion>& done) override {
            for (SwarmCompletion& completion : queued_) done.push_back(std::move(completion));
            queued_.clear();
        }

    private:
        const ScriptedTransport& owner_;
        std::vector<SwarmCompletion> queued_;
    };

    std::string body_;
    std::uint8_t pick_;
    mutable std::atomic<std::int64_t> sent_{0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    const std::vector<std::string> parts = fuzz::pieces(fuzz::text(data + 1, size - 1), '\0');
    const std::optional<JSONValue> list = parseJSON(parts[0]);
    if (!list || !list->arrayValue()) return 0;
    const std::string answer = parts.size() > 1 ? parts[1] : R"({"id":7})";
    const std::string base = parts.size() > 2 ? parts[2] : "http://127.0.0.1:9/api/";

    std::vector<SwarmEndpoint> endpoints;
    for (const JSONValue& item : *list->arrayValue()) {
        std::optional<SwarmEndpoint> endpoint = SwarmEndpoint::read(item);
        if (endpoint && !endpoint->path.empty() && UserSwarm::isToken(endpoint->method))
            endpoints.push_back(std::move(*endpoint));
        if (endpoints.size() == 8) break;
    }
    if (endpoints.empty()) return 0;
    SwarmPlan plan = SwarmPlan::generate(endpoints, base);

    // Variables as the suppliers would take them from the answer.
    const std::optional<JSONValue> answerJSON = parseJSON(answer);
    std::map<std::string, std::string> variables;
    for (const UserStep& step : plan.flows.at(0).steps)
        for (const auto& entry : step.extract)
            if (std::optional<std::string> value = UserSwarm::extract(answerJSON, entry.second))
                variables[entry.first] = std::move(*value);
    checkEscaped(answer);
    for (const auto& entry : variables) checkEscaped(entry.second);
    for (UserStep& step : plan.flows.at(0).steps) {
        (void)UserSwarm::fill(step.path, variables, true);
        (void)UserSwarm::fill(step.path, variables, false);
        if (step.body) {
            checkBody(*step.body);
            if (const std::optional<JSONValue> rendered = UserSwarm::render(*step.body, variables)) checkBody(*rendered);
        }
        step.thinkMs = 0;  // pauses only slow the run down
    }

    const ScriptedTransport transport(answer, pick);
    try {
        const SwarmReport report = UserSwarm::run(plan, 1 + pick % 5, 1 + (pick >> 4) % 2, std::nullopt, pick, transport);
        if (report.totalRequests != transport.sent()) fuzz::fail("the report lost requests");
        (void)report.text();
        (void)Output::json(report.json());
    } catch (const YeltoError& error) {
        if (error.kind() != YeltoError::Kind::Usage) fuzz::fail("a run failed other than on its input");
    }
    return 0;
}
