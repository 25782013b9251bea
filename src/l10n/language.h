#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace yelto {

// One of the 34 interface languages. Its raw value is the language tag, which names its
// localisation file, is the stored preference and is the locale used for formatting.
class YeltoLanguage {
public:
    enum Case : std::uint8_t {
        en,
        ar,
        ca,
        cs,
        da,
        de,
        el,
        es,
        fi,
        fr,
        he,
        hi,
        hr,
        hu,
        id,
        it,
        ja,
        ko,
        ms,
        nb,
        nl,
        pl,
        ptBR,
        ptPT,
        ro,
        ru,
        sk,
        sv,
        th,
        tr,
        uk,
        vi,
        zhHans,
        zhHant,
    };
    static constexpr std::size_t count = 34;

    constexpr YeltoLanguage(Case value) : value_(value) {}

    constexpr Case value() const { return value_; }
    constexpr std::size_t index() const { return value_; }
    constexpr std::string_view rawValue() const { return kInfo[value_].tag; }
    constexpr std::string_view nativeName() const { return kInfo[value_].nativeName; }
    constexpr bool isRightToLeft() const { return value_ == ar || value_ == he; }

    // The case whose tag equals the text exactly (case-sensitive).
    static constexpr std::optional<YeltoLanguage> fromRawValue(std::string_view tag) {
        for (std::size_t i = 0; i < count; ++i)
            if (kInfo[i].tag == tag) return YeltoLanguage(static_cast<Case>(i));
        return std::nullopt;
    }

    // The case for a tag as found in system settings or the environment: any case, "-" or "_"
    // between subtags, region and script subtags choosing between the Chinese and Portuguese
    // variants, and the old codes no, nn, iw and in.
    static std::optional<YeltoLanguage> fromTag(std::string_view tag);

    // Declaration order.
    static constexpr std::array<YeltoLanguage, count> allCases() {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<YeltoLanguage, count>{YeltoLanguage(static_cast<Case>(I))...};
        }
        (std::make_index_sequence<count>());
    }

    // All cases by native name, collated under the English locale; for a language menu.
    static std::vector<YeltoLanguage> menuOrder();

    friend constexpr bool operator==(YeltoLanguage a, YeltoLanguage b) { return a.value_ == b.value_; }

private:
    struct Info {
        std::string_view tag;
        std::string_view nativeName;
    };
    static constexpr Info kInfo[count] = {
        {"en", "English"},
        {"ar", "العربية"},
        {"ca", "Català"},
        {"cs", "Čeština"},
        {"da", "Dansk"},
        {"de", "Deutsch"},
        {"el", "Ελληνικά"},
        {"es", "Español"},
        {"fi", "Suomi"},
        {"fr", "Français"},
        {"he", "עברית"},
        {"hi", "हिन्दी"},
        {"hr", "Hrvatski"},
        {"hu", "Magyar"},
        {"id", "Bahasa Indonesia"},
        {"it", "Italiano"},
        {"ja", "日本語"},
        {"ko", "한국어"},
        {"ms", "Bahasa Melayu"},
        {"nb", "Norsk bokmål"},
        {"nl", "Nederlands"},
        {"pl", "Polski"},
        {"pt-BR", "Português (Brasil)"},
        {"pt-PT", "Português (Portugal)"},
        {"ro", "Română"},
        {"ru", "Русский"},
        {"sk", "Slovenčina"},
        {"sv", "Svenska"},
        {"th", "ไทย"},
        {"tr", "Türkçe"},
        {"uk", "Українська"},
        {"vi", "Tiếng Việt"},
        {"zh-Hans", "简体中文"},
        {"zh-Hant", "繁體中文"},
    };

    Case value_;
};

}  // namespace yelto

template <>
struct std::hash<yelto::YeltoLanguage> {
    std::size_t operator()(yelto::YeltoLanguage language) const noexcept {
        return std::hash<std::string_view>()(language.rawValue());
    }
};
