#include "ocr/recognition_languages.h"

#include <unicode/uloc.h>

#include <array>

namespace yelto::RecognitionLanguages {
namespace {

struct Entry {
    std::string_view language;  // ISO 639-1
    std::string_view script;    // empty: any script of the language
    std::string_view data;      // the recogniser's data name
    std::string_view locale;    // what maximalIdentifier starts from
};

// The languages whose data Debian packages as tesseract-ocr-<name>.
constexpr std::array kTable{
    Entry{"en", "", "eng", "en"},          Entry{"ko", "", "kor", "ko"},
    Entry{"ja", "", "jpn", "ja"},          Entry{"zh", "Hans", "chi_sim", "zh-Hans"},
    Entry{"zh", "Hant", "chi_tra", "zh-Hant"}, Entry{"de", "", "deu", "de"},
    Entry{"fr", "", "fra", "fr"},          Entry{"es", "", "spa", "es"},
    Entry{"it", "", "ita", "it"},          Entry{"pt", "", "por", "pt"},
    Entry{"nl", "", "nld", "nl"},          Entry{"sv", "", "swe", "sv"},
    Entry{"da", "", "dan", "da"},          Entry{"nb", "", "nor", "nb"},
    Entry{"fi", "", "fin", "fi"},          Entry{"pl", "", "pol", "pl"},
    Entry{"cs", "", "ces", "cs"},          Entry{"hu", "", "hun", "hu"},
    Entry{"ro", "", "ron", "ro"},          Entry{"el", "", "ell", "el"},
    Entry{"tr", "", "tur", "tr"},          Entry{"ru", "", "rus", "ru"},
    Entry{"uk", "", "ukr", "uk"},          Entry{"ar", "", "ara", "ar"},
    Entry{"he", "", "heb", "he"},          Entry{"hi", "", "hin", "hi"},
    Entry{"th", "", "tha", "th"},          Entry{"vi", "", "vie", "vi"},
    Entry{"id", "", "ind", "id"},          Entry{"ms", "", "msa", "ms"},
};

// language, script and region of the identifier with the likely subtags added ("ko-KR" gives
// ko, Kore, KR); none when ICU cannot read it.
struct Maximal {
    std::string language, script, region;
};

std::optional<Maximal> maximize(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > 100) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    char id[ULOC_FULLNAME_CAPACITY];
    const std::string tag(identifier);
    uloc_forLanguageTag(tag.c_str(), id, sizeof id, nullptr, &status);
    if (U_FAILURE(status) || id[0] == '\0') return std::nullopt;
    char full[ULOC_FULLNAME_CAPACITY];
    uloc_addLikelySubtags(id, full, sizeof full, &status);
    if (U_FAILURE(status)) return std::nullopt;
    char language[ULOC_LANG_CAPACITY], script[ULOC_SCRIPT_CAPACITY], region[ULOC_COUNTRY_CAPACITY];
    uloc_getLanguage(full, language, sizeof language, &status);
    uloc_getScript(full, script, sizeof script, &status);
    uloc_getCountry(full, region, sizeof region, &status);
    if (U_FAILURE(status) || language[0] == '\0') return std::nullopt;
    return Maximal{language, script, region};
}

}  // namespace

std::optional<std::string> dataName(std::string_view identifier) {
    const auto m = maximize(identifier);
    if (!m) return std::nullopt;
    // ICU names Norwegian Bokmål "nb"; plain "no" maximises to nb as well.
    for (const auto& e : kTable)
        if (e.language == m->language && (e.script.empty() || e.script == m->script)) return std::string(e.data);
    return std::nullopt;
}

std::optional<std::string> maximalIdentifier(std::string_view data) {
    for (const auto& e : kTable) {
        if (e.data != data) continue;
        const auto m = maximize(e.locale);
        if (!m) return std::nullopt;
        std::string out = m->language;
        if (!m->script.empty()) out += "-" + m->script;
        if (!m->region.empty()) out += "-" + m->region;
        return out;
    }
    return std::nullopt;
}

}  // namespace yelto::RecognitionLanguages
