#include "gpu/host_allow_list.h"

#include <exception>
#include <optional>

#include "core/files.h"
#include "core/json.h"
#include "gpu/http_exchange.h"

namespace yelto::HostAllowList {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

bool isLoopback(std::string_view host) {
    const std::string h = lowered(host);
    return h == "localhost" || h == "127.0.0.1" || h == "::1" || h == "[::1]";
}

std::vector<std::string> entries(const std::filesystem::path& file) {
    std::string text;
    try {
        text = readFileSafely(file, std::size_t{1} << 20);
    } catch (const std::exception&) {
        return {};
    }
    const std::optional<JSONValue> value = parseJSON(text);
    if (!value) return {};
    const JSONValue* list = &*value;
    if (value->isObject()) list = value->get("domains");
    if (!list || !list->arrayValue()) return {};
    std::vector<std::string> out;
    for (const JSONValue& entry : *list->arrayValue())
        if (const std::string* s = entry.stringValue()) out.push_back(*s);
    return out;
}

bool allows(const std::vector<std::string>& entries, std::string_view host) {
    const std::string wanted = lowered(host);
    for (std::string entry : entries) {
        const bool wildcard = entry.starts_with("*.");
        if (wildcard) entry.erase(0, 2);
        // The entry read as a URL's host, so it is compared in the form the parser stores.
        const auto parsed = HTTPExchange::ParsedURL::parse("https://" + entry);
        const std::optional<std::string> allowed = parsed ? parsed->host() : std::nullopt;
        if (!allowed || allowed->empty()) continue;
        const std::string domain = lowered(*allowed);
        if (wildcard ? wanted.ends_with("." + domain) : wanted == domain) return true;
    }
    return false;
}

}  // namespace yelto::HostAllowList
