#include "model/gpu_tools.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "core/args.h"
#include "core/utf8.h"
#include "gpu/gpu_mode.h"
#include "gpu/http_gpu_backend.h"
#include "model/mymodel.h"

namespace yelto {

namespace {

constexpr std::size_t kProbeBytes = 600;
constexpr long kProbeTimeoutMs = 2000;

// The base URL with "health" appended as one path component; nothing when it does not parse.
std::optional<std::string> healthURL(const std::string& base) {
    CURLU* url = curl_url();
    if (!url) return std::nullopt;
    std::optional<std::string> out;
    char* raw = nullptr;
    if (curl_url_set(url, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        std::string path;
        if (curl_url_get(url, CURLUPART_PATH, &raw, 0) == CURLUE_OK && raw) path = raw;
        curl_free(raw);
        raw = nullptr;
        if (path.empty() || path.back() != '/') path += '/';
        path += "health";
        if (curl_url_set(url, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK &&
            curl_url_get(url, CURLUPART_URL, &raw, 0) == CURLUE_OK && raw)
            out = raw;
        curl_free(raw);
    }
    curl_url_cleanup(url);
    return out;
}

// Loopback hosts always go direct; the user's own no_proxy list is kept beside them, since the
// option replaces what libcurl would read from the environment.
std::string noProxyList() {
    std::string out = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"})
        if (const char* extra = std::getenv(name); extra && *extra) {
            out += ',';
            out += extra;
            break;
        }
    return out;
}

struct Probe {
    std::string body;
    bool full = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* probe = static_cast<Probe*>(user);
    const std::size_t bytes = size * count;
    probe->body.append(data, std::min(bytes, kProbeBytes - probe->body.size()));
    if (probe->body.size() < kProbeBytes) return bytes;
    probe->full = true;
    return 0;  // enough read: libcurl ends the transfer with a write error
}

class EasyHandle {
public:
    EasyHandle() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        handle_ = curl_easy_init();
    }
    ~EasyHandle() {
        if (handle_) curl_easy_cleanup(handle_);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    CURL* get() const { return handle_; }

private:
    CURL* handle_ = nullptr;
};

}  // namespace

GPUModeTool::GPUModeTool(std::filesystem::path dataDirectory)
    : definition_{"gpu_mode",
                  "Yelto GPU ON 옵션을 보거나 바꾼다. GPU ON이면 30B급 언어 모델·시각 모델·리랭커 "
                  "기능(gpu_delegate, "
                  "patch_tournament 등 19개)이 열린다. 바꾼 뒤 Yelto를 다시 시작해야 도구 목록이 바뀐다.",
                  schema({{"set", prop("string", "on 또는 off. 없으면 상태만 본다", {"on", "off"})}})},
      dataDirectory_(std::move(dataDirectory)) {}

std::optional<std::string> GPUModeTool::probe(const std::string& baseURL) {
    const std::optional<std::string> url = healthURL(baseURL);
    const EasyHandle handle;
    CURL* curl = handle.get();
    if (!url || !curl) return std::nullopt;
    const std::string noProxy = noProxyList();
    Probe probe;
    curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kProbeTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "yelto");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &probe);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && probe.full)) return std::nullopt;
    return utf8::sanitize(probe.body);
}

MCPToolResult GPUModeTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    if (const std::optional<std::string> set = args.string("set")) GPUMode::set(*set == "on", dataDirectory_);
    const bool on = GPUMode::isOn(dataDirectory_);
    const std::string engine = probe(HTTPGPUBackend::defaultURL()).value_or("꺼짐");
    return MCPToolResult("GPU ON: " + std::string(on ? "켜짐" : "꺼짐") + "\nGPU 엔진: " + engine,
                         JSONValue::object({{"on", on}, {"engine", engine}}), false);
}

namespace GPUTools {

namespace {

std::shared_ptr<const MCPTool> myModel(const Inputs& in) {
    return std::make_shared<MyModelTool>(in.backend, in.engines.dataDirectory);
}

constexpr Row kRows[] = {
    {"gpu_delegate"},
    {"patch_tournament"},
    {"export_check"},
    {"doc_extract_text"},
    {"deep_index"},
    {"deep_search"},
    {"meeting_dissect_text"},
    {"big_eye"},
    {"review_swarm"},
    {"long_digest"},
    {"best_of_n"},
    {"video_ask"},
    {"deep_research"},
    {"mymodel", myModel},
    {"eval_bench"},
    {"timemachine_search"},
    {"timemachine_digest"},
    {"test_factory"},
    {"cloud_triage"},
};

}  // namespace

std::span<const Row> rows() { return kRows; }

ToolList largeModelTools(std::shared_ptr<const GPUBackend> backend, const DediZivaroz& engines,
                         std::shared_ptr<const ImageTiler> tiler) {
    if (!backend) return {};
    const Inputs inputs{backend, std::make_shared<GPUEmbedder>(backend), engines, std::move(tiler)};
    ToolList tools;
    for (const Row& row : kRows)
        if (row.factory) tools.push_back(row.factory(inputs));
    return tools;
}

const std::set<std::string, std::less<>>& replacedOnPlatform() {
    static const std::set<std::string, std::less<>> none;
    return none;
}

}  // namespace GPUTools

}  // namespace yelto
