#include "context/cache_tools.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "core/schema_check.h"
#include "gpu/gpu_mode.h"
#include "gpu/http_gpu_backend.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "model/cache_verifiers.h"
#include "privacy/secret_scanner.h"
#include "text/bounded_text.h"
#include "text/text_features.h"

namespace yelto {

namespace {

// A namespace names a file, so it stays well inside a file name's 255 bytes with ".json.lock".
constexpr std::size_t kMaxNamespaceBytes = 200;
constexpr std::size_t kMaxFingerprintBytes = 1024;
constexpr std::size_t kMaxSources = 1000;
constexpr std::size_t kMaxSourceBytes = 4096;
// A stored answer read from a file this program did not write is still bounded in the reply.
constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;

double secondsSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void checkSize(const std::optional<std::string>& value, std::string_view name, std::size_t maxBytes,
               std::string_view limit) {
    if (value && value->size() > maxBytes)
        throw YeltoError::usage(Particle::attach(name, "는 ") + std::string(limit) + " 이하여야 합니다.");
}

// The tool gives the default its row states.
std::string readNamespace(const Args& args, std::string_view byDefault) {
    std::optional<std::string> ns = args.string("namespace");
    checkSize(ns, "namespace", kMaxNamespaceBytes, "200바이트");
    return ns ? std::move(*ns) : std::string(byDefault);
}

std::optional<std::string> readFingerprint(const Args& args) {
    std::optional<std::string> fingerprint = args.string("fingerprint");
    checkSize(fingerprint, "fingerprint", kMaxFingerprintBytes, "1KiB");
    return fingerprint;
}

// "%.0f%%" of part out of total, "0%" when total is 0.
std::string share(std::int64_t part, std::int64_t total) {
    if (total == 0) return "0%";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f%%", static_cast<double>(part) * 100 / static_cast<double>(total));
    return buffer;
}

}  // namespace

CacheLookupTool::CacheLookupTool(std::shared_ptr<SemanticCache> cache)
    : definition_(ToolManifest::definition("cache_lookup")), cache_(std::move(cache)) {}

MCPToolResult CacheLookupTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    if (const auto q = arguments.find("question"); q == arguments.end() || q->second.isNull())
        throw YeltoError::usage("question이 필요합니다.");
    SchemaCheck::check(definition_.inputSchema, arguments);
    const std::optional<std::string> question = args.string("question");
    checkSize(question, "question", SemanticCache::kMaxQuestionBytes, "16KiB");
    const std::string ns = readNamespace(args, ToolDefaults::cacheLookup::kNamespace);
    const std::optional<std::string> fingerprint = readFingerprint(args);
    const std::optional<double> threshold = args.number("threshold");

    // Stored questions are masked, so the asked one is compared in the same form.
    CacheLookup result =
        cache_->lookup(SecretScanner::maskGuarded(*question), ns, fingerprint, threshold, secondsSince1970());
    // Entries kept before every text was masked may hold a number in the clear.
    if (result.answer) result.answer = SecretScanner::maskGuarded(*result.answer);
    if (result.matchedQuestion) result.matchedQuestion = SecretScanner::maskGuarded(*result.matchedQuestion);

    if (args.wantsJSON()) {
        JSONValue json = result.record();
        std::string text = Output::json(json);
        return MCPToolResult::json(std::move(text), std::move(json));
    }
    if (result.status == "hit") {
        std::string text = "hit (유사도 " + Output::decimal(result.similarity) +
                           ", 지난 질문: " + result.matchedQuestion.value_or("") + ")\n" + result.answer.value_or("");
        return MCPToolResult::text(BoundedText::boundText(text, kMaxReplyBytes, kMaxReplyBytes));
    }
    if (result.status == "stale")
        return MCPToolResult::text("stale: " + result.reason.value_or("") + " — 새로 묻고 cache_store로 바꿔 넣으세요.");
    return MCPToolResult::text("miss");
}

CacheStoreTool::CacheStoreTool(std::shared_ptr<SemanticCache> cache)
    : definition_(ToolManifest::definition("cache_store")), cache_(std::move(cache)) {}

MCPToolResult CacheStoreTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> question = args.string("question");
    const std::optional<std::string> answer = args.string("answer");
    if (!question || !answer) throw YeltoError::usage("question과 answer가 필요합니다.");
    checkSize(question, "question", SemanticCache::kMaxQuestionBytes, "16KiB");
    checkSize(answer, "answer", SemanticCache::kMaxAnswerBytes, "64KiB");
    const std::string ns = readNamespace(args, ToolDefaults::cacheStore::kNamespace);
    const std::optional<std::string> fingerprint = readFingerprint(args);
    const std::vector<std::string> sources = args.paths("sources").value_or(std::vector<std::string>{});
    if (sources.size() > kMaxSources) throw YeltoError::usage("sources는 1000개 이하여야 합니다.");
    for (const std::string& path : sources)
        if (path.size() > kMaxSourceBytes) throw YeltoError::usage("sources의 경로는 4096바이트 이하여야 합니다.");
    std::optional<double> ttl;
    if (const std::optional<double> hours = args.number("ttl_hours")) ttl = *hours * 3600;

    // The cache file is kept on disk and its answers go back to any client, so secrets and
    // personal numbers are masked before either text is kept.
    std::string id = cache_->store(SecretScanner::maskGuarded(*question), SecretScanner::maskGuarded(*answer),
                                   ns, fingerprint, sources, ttl, secondsSince1970());
    JSONValue structured = JSONValue::object({{"id", id}});
    return MCPToolResult::json("저장: " + id, std::move(structured));
}

CacheStatsTool::CacheStatsTool(std::shared_ptr<SemanticCache> cache)
    : definition_(ToolManifest::definition("cache_stats")), cache_(std::move(cache)) {}

MCPToolResult CacheStatsTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string ns = readNamespace(args, ToolDefaults::cacheStats::kNamespace);
    if (args.boolean("clear").value_or(false)) {
        cache_->clear(ns);
        return MCPToolResult::text("비웠습니다: " + ns);
    }
    const CacheStats stats = cache_->stats(ns);
    if (args.wantsJSON()) {
        JSONValue json = stats.record();
        std::string text = Output::json(json);
        return MCPToolResult::json(std::move(text), std::move(json));
    }
    const std::int64_t total = stats.hits + stats.misses + stats.stale;
    return MCPToolResult::text("항목 " + std::to_string(stats.entries) + " · 조회 " + std::to_string(total) +
                               " · 적중 " + std::to_string(stats.hits) + " (" + share(stats.hits, total) +
                               ") · 낡음 " + std::to_string(stats.stale) + " (" + share(stats.stale, total) +
                               ") · 아낀 토큰 약 " + std::to_string(stats.tokensSaved));
}

namespace ZovoRedav {

ToolList cacheTools(const DediZivaroz& engines, const Environment& environment) {
    std::shared_ptr<const CacheVerifier> verifier = engines.cacheVerifier;
    if (GPUMode::isOn(engines.dataDirectory, environment)) {
        std::shared_ptr<const GPUBackend> backend = engines.gpu;
        if (!backend) backend = std::make_shared<const HTTPGPUBackend>(HTTPGPUBackend::defaultURL(environment), 900);
        verifier = std::make_shared<const GPUCacheVerifier>(std::move(backend));
    }
    std::shared_ptr<const Embedder> embedder = engines.embedder;
    if (!embedder) embedder = std::make_shared<const HashEmbedder>();
    auto cache = std::make_shared<SemanticCache>(std::move(embedder), engines.dataDirectory, kCacheMaxEntries,
                                                 std::move(verifier));
    return {std::make_shared<CacheLookupTool>(cache), std::make_shared<CacheStoreTool>(cache),
            std::make_shared<CacheStatsTool>(cache)};
}

}  // namespace ZovoRedav

}  // namespace yelto
