#include "testkit/mock_api_tool.h"

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// The same cap the tools put on a file they read.
constexpr std::size_t kMaxSpecBytes = std::size_t{64} << 20;
constexpr std::size_t kListedRoutes = 20;
constexpr std::size_t kLoggedRequests = 50;

const JSONValue* given(const JSONValue::Object& arguments, std::string_view key) {
    const auto it = arguments.find(key);
    return it == arguments.end() || it->second.isNull() ? nullptr : &it->second;
}

std::shared_ptr<MockHTTPServer> running(const MockRegistry& registry, const Args& args) {
    const auto id = args.string("id");
    std::shared_ptr<MockHTTPServer> server = id ? registry.get(*id) : nullptr;
    if (!server) throw YeltoError::notFound("그 id의 모의 서버가 없습니다.");
    return server;
}

JSONValue readSpecFile(const std::string& path) {
    std::string text;
    try {
        text = readFileSafely(expandTilde(path), kMaxSpecBytes);
    } catch (const FileReadError& error) {
        // "File not found" would mislead for a document that is only too large.
        if (error.reason() == FileReadError::Reason::TooLarge)
            throw YeltoError::usage("파일이 너무 큽니다 (64MiB 초과): " + path);
        throw YeltoError::notFound("파일이 없습니다: " + path);
    }
    JSONParseError error;
    std::optional<JSONValue> value = parseJSON(text, &error);
    if (!value) {
        // Most OpenAPI documents are written in YAML; say so rather than leave a bare position.
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        const bool yaml = first != std::string::npos && text[first] != '{' && text[first] != '[' &&
                          (text.find("openapi:") != std::string::npos || text.find("swagger:") != std::string::npos);
        throw YeltoError::usage("spec_path의 JSON을 읽을 수 없습니다 (" + std::to_string(error.offset) +
                                "바이트): " + error.message + (yaml ? " — YAML 문서는 JSON으로 바꿔 주세요" : ""));
    }
    return std::move(*value);
}

}  // namespace

const std::shared_ptr<MockRegistry>& MockRegistry::shared() {
    static const std::shared_ptr<MockRegistry> registry = std::make_shared<MockRegistry>();
    return registry;
}

std::string MockRegistry::add(std::shared_ptr<MockHTTPServer> server) {
    const std::lock_guard guard(lock_);
    std::string id = "mock" + std::to_string(next_++);
    servers_.emplace(id, std::move(server));
    return id;
}

std::shared_ptr<MockHTTPServer> MockRegistry::get(const std::string& id) const {
    const std::lock_guard guard(lock_);
    const auto it = servers_.find(id);
    return it == servers_.end() ? nullptr : it->second;
}

std::shared_ptr<MockHTTPServer> MockRegistry::remove(const std::string& id) {
    const std::lock_guard guard(lock_);
    const auto it = servers_.find(id);
    if (it == servers_.end()) return nullptr;
    std::shared_ptr<MockHTTPServer> server = std::move(it->second);
    servers_.erase(it);
    return server;
}

std::vector<std::pair<std::string, std::shared_ptr<MockHTTPServer>>> MockRegistry::all() const {
    const std::lock_guard guard(lock_);
    return {servers_.begin(), servers_.end()};
}

MockAPITool::MockAPITool(std::shared_ptr<MockRegistry> registry)
    : definition_(ToolManifest::definition("mock_api")), registry_(std::move(registry)) {}

MCPToolResult MockAPITool::start(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    JSONValue spec;
    if (const JSONValue* value = given(arguments, "spec"))
        spec = *value;
    else if (const JSONValue* routes = given(arguments, "routes"))
        spec = *routes;
    else if (const auto path = args.path("spec_path"))
        spec = readSpecFile(*path);
    else
        throw YeltoError::usage("spec, routes 또는 spec_path가 필요합니다.");
    std::vector<MockRoute> routes = MockRoutes::routes(spec);
    if (routes.empty()) throw YeltoError::usage("경로가 없습니다.");
    const std::int64_t port = args.integer("port").value_or(ToolDefaults::mockApi::kPort);
    if (port < 0 || port > 65535) throw YeltoError::usage("port는 0~65535입니다.");
    // A client generated from the document calls its server's path: the routes answer there too.
    const JSONValue::Object* document = spec.objectValue();
    const std::string base = document && (document->contains("openapi") || document->contains("swagger")) &&
                                     !document->contains("routes")
                                 ? MockRoutes::basePath(spec)
                                 : std::string();
    const auto router = std::make_shared<const MockRouter>(std::move(routes), base);
    const auto server = std::make_shared<MockHTTPServer>(router);
    server->start(static_cast<std::uint16_t>(port));
    const std::string id = registry_->add(server);
    const std::vector<MockRoute>& list = router->routes();
    std::string text = id + " 시작: " + server->url() + " (경로 " + std::to_string(list.size()) + "개)";
    if (!base.empty()) text += "\n  기준 경로 " + base + ": " + server->url() + base + " 아래에서도 답합니다";
    for (std::size_t i = 0; i < list.size() && i < kListedRoutes; ++i)
        text += "\n  " + list[i].method + " " + list[i].path + " → " + std::to_string(list[i].status);
    JSONValue structured =
        JSONValue::object({{"id", id}, {"url", server->url()}, {"routes", static_cast<double>(list.size())}});
    if (!base.empty()) structured["base"] = base;
    return MCPToolResult::json(std::move(text), std::move(structured));
}

MCPToolResult MockAPITool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string action = args.string("action").value_or(std::string(ToolDefaults::mockApi::kAction));
    if (action == "start") return start(arguments);
    if (action == "stop") {
        const auto id = args.string("id");
        // Removed first, so no other call reaches a server that is going.
        const std::shared_ptr<MockHTTPServer> server = id ? registry_->remove(*id) : nullptr;
        if (!server) throw YeltoError::notFound("그 id의 모의 서버가 없습니다.");
        server->stop();
        return MCPToolResult::text(*id + " 멈춤");
    }
    if (action == "list") {
        std::string text;
        for (const auto& [id, server] : registry_->all()) {
            if (!text.empty()) text += '\n';
            text += id + " " + server->url() + " 경로 " + std::to_string(server->router().routes().size()) + "개";
        }
        return MCPToolResult::text(text.empty() ? "돌고 있는 모의 서버 없음" : text);
    }
    if (action == "log") {
        const std::shared_ptr<MockHTTPServer> server = running(*registry_, args);
        const std::vector<MockLogEntry> entries = server->entries();
        std::vector<std::string> lines;
        for (std::size_t i = entries.size() > kLoggedRequests ? entries.size() - kLoggedRequests : 0;
             i < entries.size(); ++i)
            // A client's path may decode to line breaks: each request stays one line of the listing.
            lines.push_back(Unicode::oneLine(entries[i].method + " " + entries[i].path) + " → " +
                            std::to_string(entries[i].status));
        if (lines.empty()) lines.emplace_back("요청 없음");
        const auto hits = server->router().hits();
        const std::vector<MockRoute>& routes = server->router().routes();
        std::string never;
        for (std::size_t i = 0; i < routes.size(); ++i) {
            if (hits.contains(i)) continue;
            if (!never.empty()) never += ", ";
            never += routes[i].method + " " + routes[i].path;
        }
        if (!never.empty()) lines.push_back("한 번도 안 불린 경로: " + never);
        std::string text;
        for (const std::string& line : lines) {
            if (!text.empty()) text += '\n';
            text += line;
        }
        return MCPToolResult::text(std::move(text));
    }
    throw YeltoError::usage("action은 start, stop, list, log 중 하나입니다.");
}

}  // namespace yelto
