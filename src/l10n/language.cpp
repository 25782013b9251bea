#include "l10n/language.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>

#include "text/unicode.h"

namespace yelto {

std::optional<YeltoLanguage> YeltoLanguage::fromTag(std::string_view tag) {
    std::string text(tag);
    std::replace(text.begin(), text.end(), '_', '-');
    text = Unicode::toLower(text);

    std::vector<std::string_view> pieces;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t dash = rest.find('-');
        std::string_view piece = rest.substr(0, dash);
        if (!piece.empty()) pieces.push_back(piece);
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
    }
    if (pieces.empty()) return std::nullopt;

    const std::string_view first = pieces.front();
    auto anyPiece = [&](std::initializer_list<std::string_view> wanted) {
        return std::any_of(pieces.begin(), pieces.end(), [&](std::string_view piece) {
            return std::find(wanted.begin(), wanted.end(), piece) != wanted.end();
        });
    };
    if (first == "zh") return anyPiece({"hant", "tw", "hk", "mo"}) ? zhHant : zhHans;
    if (first == "pt") return pieces.size() > 1 && pieces.back() == "pt" ? ptPT : ptBR;
    if (first == "no" || first == "nb" || first == "nn") return nb;
    if (first == "iw") return he;
    if (first == "in") return id;
    return fromRawValue(first);
}

std::vector<YeltoLanguage> YeltoLanguage::menuOrder() {
    const auto cases = allCases();
    std::vector<YeltoLanguage> order(cases.begin(), cases.end());

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("en"), status));
    if (U_FAILURE(status) || !collator) {
        // Without ICU's data the names still sort, by code point.
        std::sort(order.begin(), order.end(),
                  [](YeltoLanguage a, YeltoLanguage b) { return a.nativeName() < b.nativeName(); });
        return order;
    }
    std::vector<icu::UnicodeString> names;
    for (YeltoLanguage language : cases) {
        const std::string_view name = language.nativeName();
        names.push_back(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size())));
    }
    std::stable_sort(order.begin(), order.end(), [&](YeltoLanguage a, YeltoLanguage b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(names[a.index()], names[b.index()], compareStatus) == UCOL_LESS;
    });
    return order;
}

}  // namespace yelto
