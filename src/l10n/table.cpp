#include "l10n/table.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "l10n/table_data.h"
#include "l10n/table_source.h"

namespace yelto {

struct L10nTable::Storage {
    std::string strings;  // keys and texts
    std::vector<Piece> keys;
    std::array<std::vector<Piece>, YeltoLanguage::count> texts;

    Piece add(std::string_view text) {
        const Piece added{static_cast<std::uint32_t>(strings.size()),
                          static_cast<std::uint32_t>(text.size())};
        strings += text;
        return added;
    }
};

const L10nTable& L10nTable::builtIn() {
    static const L10nTable table = [] {
        L10nTable built;
        built.strings_ = L10nTableData::strings;
        built.keys_ = L10nTableData::keys;
        built.texts_ = L10nTableData::texts;
        return built;
    }();
    return table;
}

L10nTable L10nTable::fromSources(const std::map<std::string, std::string, std::less<>>& filesByTag) {
    std::array<std::vector<L10nSource::Entry>, YeltoLanguage::count> parsed;
    std::array<bool, YeltoLanguage::count> present{};
    for (const auto& [tag, content] : filesByTag) {
        const auto language = YeltoLanguage::fromRawValue(tag);
        if (!language) throw L10nSource::Error(tag + ".tsv: not the tag of an interface language");
        parsed[language->index()] = L10nSource::parse(content, tag + ".tsv");
        present[language->index()] = true;
    }
    const auto& english = parsed[YeltoLanguage(YeltoLanguage::en).index()];
    std::string problems;
    for (YeltoLanguage language : YeltoLanguage::allCases()) {
        if (language == YeltoLanguage::en) continue;
        for (const std::string& problem : L10nSource::compareWithEnglish(
                 english, parsed[language.index()], std::string(language.rawValue()) + ".tsv"))
            problems += (problems.empty() ? "" : "\n") + problem;
    }
    if (!problems.empty()) throw L10nSource::Error(problems);

    auto storage = std::make_shared<Storage>();
    for (const auto& entry : english) storage->keys.push_back(storage->add(entry.key));
    for (YeltoLanguage language : YeltoLanguage::allCases()) {
        if (!present[language.index()]) continue;
        auto& texts = storage->texts[language.index()];
        texts.assign(english.size(), Piece{});
        for (const auto& entry : parsed[language.index()]) {
            const auto at =
                std::lower_bound(english.begin(), english.end(), entry.key,
                                 [](const auto& e, const std::string& key) { return e.key < key; });
            texts[at - english.begin()] = storage->add(entry.text);
        }
    }

    L10nTable table;
    table.strings_ = storage->strings;
    table.keys_ = storage->keys;
    for (std::size_t i = 0; i < YeltoLanguage::count; ++i) table.texts_[i] = storage->texts[i];
    table.storage_ = std::move(storage);
    return table;
}

std::vector<std::string_view> L10nTable::keys() const {
    std::vector<std::string_view> keys;
    keys.reserve(keys_.size());
    for (const Piece key : keys_) keys.push_back(piece(key));
    return keys;
}

std::optional<std::size_t> L10nTable::find(std::string_view key) const {
    const auto at =
        std::lower_bound(keys_.begin(), keys_.end(), key,
                         [this](Piece entry, std::string_view wanted) { return piece(entry) < wanted; });
    if (at == keys_.end() || piece(*at) != key) return std::nullopt;
    return static_cast<std::size_t>(at - keys_.begin());
}

std::optional<std::string_view> L10nTable::text(std::string_view key, YeltoLanguage language) const {
    const auto index = find(key);
    if (!index) return std::nullopt;
    const auto texts = texts_[language.index()];
    if (*index >= texts.size() || texts[*index].size == 0) return std::nullopt;
    return piece(texts[*index]);
}

}  // namespace yelto
