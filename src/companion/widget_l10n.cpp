#include "companion/widget_l10n.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/json.h"
#include "l10n/l10n.h"

namespace yelto::WidgetL10n {

extern const std::string_view embeddedTexts;

Table decodeTable(std::string_view json) {
    const std::optional<JSONValue> value = parseJSON(json);
    if (!value || !value->objectValue()) return {};
    Table result;
    for (const auto& [key, languages] : *value->objectValue()) {
        if (!languages.objectValue()) return {};
        auto& texts = result[key];
        for (const auto& [code, text] : *languages.objectValue()) {
            if (!text.stringValue()) return {};
            texts[code] = *text.stringValue();
        }
    }
    return result;
}

const Table& table() {
    static const Table decoded = decodeTable(embeddedTexts);
    return decoded;
}

namespace {

std::string mapped(std::string_view tag) {
    std::string normal(tag);
    std::replace(normal.begin(), normal.end(), '_', '-');
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= normal.size()) {
        const std::size_t dash = std::min(normal.find('-', start), normal.size());
        if (dash > start) pieces.push_back(normal.substr(start, dash - start));
        start = dash + 1;
    }
    if (pieces.empty()) return "";
    std::string language = pieces.front();
    for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::set<std::string, std::less<>> subtags;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::string piece = pieces[i];
        for (char& c : piece) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        subtags.insert(std::move(piece));
    }
    if (language == "zh") {
        for (const char* traditional : {"HANT", "TW", "HK", "MO"})
            if (subtags.contains(traditional)) return "zh-Hant";
        return "zh-Hans";
    }
    if (language == "pt") return subtags.contains("PT") ? "pt-PT" : "pt-BR";
    if (language == "no" || language == "nn" || language == "nb") return "nb";
    if (language == "iw") return "he";
    if (language == "in") return "id";
    return language;
}

}  // namespace

std::string systemLanguage(std::span<const std::string> preferred) {
    const auto brand = table().find("widget.brand");
    if (brand == table().end()) return "en";
    for (const std::string& tag : preferred) {
        const std::string code = mapped(tag);
        if (!code.empty() && brand->second.contains(code)) return code;
    }
    return "en";
}

std::string systemLanguage() {
    const std::vector<std::string> preferred = L10n::preferredLanguages();
    return systemLanguage(preferred);
}

std::string text(std::string_view key, const std::optional<std::string>& language) {
    const auto entry = table().find(key);
    if (entry == table().end()) return std::string(key);
    const std::string code = language ? *language : systemLanguage();
    if (const auto found = entry->second.find(code); found != entry->second.end()) return found->second;
    if (const auto english = entry->second.find("en"); english != entry->second.end()) return english->second;
    return std::string(key);
}

}  // namespace yelto::WidgetL10n
