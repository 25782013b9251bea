#include "testkit/user_swarm_tool.h"

#include <algorithm>
#include <cmath>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "gpu/host_allow_list.h"
#include "gpu/http_exchange.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace {

const char kSettingsMessage[] = "주소, 사용자 수(1~1000), 반복 횟수와 시드를 확인하세요.";
const char kEndpointsMessage[] = "엔드포인트 배열을 확인하세요.";
const char kTooManyRuns[] = "사용자 수 × 반복 횟수는 100000 이하여야 합니다.";
const char kLiveMessage[] =
    "GET·HEAD·OPTIONS 밖의 요청은 루프백이나 허용 목록(swarm/allow.json)의 호스트에만 보냅니다. 실제 서비스라면 "
    "confirm_live: true를 주세요: ";

bool mayChangeData(std::string_view method) {
    std::string upper(method);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper != "GET" && upper != "HEAD" && upper != "OPTIONS";
}

// A whole JSON number, tested before any conversion to an integer.
bool whole(double x) { return std::isfinite(x) && x == std::trunc(x); }

std::string endpointText(const JSONValue::Object& arguments, const Args& args) {
    if (const auto it = arguments.find("endpoints"); it != arguments.end() && it->second.isArray())
        return *writeJSON(it->second);
    // A string in endpoints is a file path, never JSON text.
    std::optional<std::string> path = args.path("endpoints");
    if (!path) path = args.path("path");
    if (!path) throw YeltoError::usage("엔드포인트 배열이나 파일을 주세요.");
    return Args(JSONValue::Object{{"path", JSONValue(*path)}}).textOrFile();
}

std::vector<SwarmEndpoint> readEndpoints(std::string_view text) {
    const std::optional<JSONValue> value = parseJSON(text);
    const JSONValue::Array* items = value ? value->arrayValue() : nullptr;
    if (!items || items->empty()) throw YeltoError::usage(kEndpointsMessage);
    std::vector<SwarmEndpoint> endpoints;
    endpoints.reserve(items->size());
    for (const JSONValue& item : *items) {
        std::optional<SwarmEndpoint> endpoint = SwarmEndpoint::read(item);
        // A method that is no HTTP token would change the request line ("GET\r\nX: y" adds a header).
        if (!endpoint || endpoint->path.empty() || !UserSwarm::isToken(endpoint->method))
            throw YeltoError::usage(kEndpointsMessage);
        endpoints.push_back(std::move(*endpoint));
    }
    return endpoints;
}

}  // namespace

UserSwarmTool::UserSwarmTool(std::shared_ptr<const SwarmTransport> transport, std::filesystem::path dataDirectory)
    : transport_(std::move(transport)),
      dataDirectory_(std::move(dataDirectory)),
      definition_(ToolManifest::definition("user_swarm")) {}

// Loopback, a host the user allowed, or a live target the call confirms.
void UserSwarmTool::requireMutationTarget(const HTTPExchange::ParsedURL& base, bool confirmed) const {
    if (confirmed) return;
    const std::string host = base.host().value_or("");
    if (HostAllowList::isLoopback(host)) return;
    if (!dataDirectory_.empty() &&
        HostAllowList::allows(HostAllowList::entries(dataDirectory_ / "swarm" / "allow.json"), host))
        return;
    throw YeltoError::usage(kLiveMessage + host);
}

MCPToolResult UserSwarmTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> baseURL = args.string("base_url");
    const std::optional<HTTPExchange::ParsedURL> base = baseURL ? HTTPExchange::ParsedURL::parse(*baseURL) : std::nullopt;
    if (!base) throw YeltoError::usage(kSettingsMessage);
    const double users = args.number("users").value_or(ToolDefaults::userSwarm::kUsers);
    if (!whole(users) || users < 1 || users > 1000) throw YeltoError::usage(kSettingsMessage);
    const double iterations = args.number("iterations").value_or(ToolDefaults::userSwarm::kIterations);
    if (!whole(iterations) || iterations < 1) throw YeltoError::usage(kSettingsMessage);
    // JSON numbers are doubles: a seed above 2^53 arrives as the nearest double and runs as that.
    const double seed = args.number("seed").value_or(1);
    if (!whole(seed) || seed < 0 || seed >= 0x1p64) throw YeltoError::usage(kSettingsMessage);
    if (users * iterations > kMaxRuns) throw YeltoError::usage(kTooManyRuns);
    const bool confirmed = args.boolean("confirm_live").value_or(ToolDefaults::userSwarm::kConfirmLive);

    const std::vector<SwarmEndpoint> endpoints = readEndpoints(endpointText(arguments, args));
    if (std::any_of(endpoints.begin(), endpoints.end(), [](const SwarmEndpoint& e) { return mayChangeData(e.method); }))
        requireMutationTarget(*base, confirmed);
    const SwarmPlan plan = SwarmPlan::generate(endpoints, *baseURL);
    const auto runs = static_cast<std::int64_t>(iterations);
    const SwarmReport report = UserSwarm::run(plan, static_cast<std::int64_t>(users), runs, std::nullopt,
                                              static_cast<std::uint64_t>(seed), *transport_);
    if (args.wantsJSON()) return MCPToolResult::text(Output::json(report.json()));
    return MCPToolResult::text(report.text());
}

}  // namespace yelto
