#include "l10n/placeholders.h"

#include <algorithm>

#include "core/ascii.h"

namespace yelto {

namespace {

// Reads the placeholder whose "%" is at text[start]; false when it is not one.
bool readPlaceholder(std::string_view text, std::size_t start, Placeholder& out) {
    std::size_t i = start + 1;
    std::size_t position = 0;
    if (i < text.size() && ASCII::isDigit(text[i]) && text[i] != '0') {
        std::size_t j = i;
        std::size_t number = 0;
        while (j < text.size() && ASCII::isDigit(text[j]) && number < 1000) number = number * 10 + (text[j++] - '0');
        if (j < text.size() && text[j] == '$') {
            position = number;
            i = j + 1;
        }
    }
    if (i >= text.size()) return false;
    if (text[i] == '@') {
        out = {start, i + 1 - start, position, Placeholder::Kind::Text};
        return true;
    }
    std::size_t longs = 0;
    while (longs < 2 && i < text.size() && text[i] == 'l') ++i, ++longs;
    if (i < text.size() && text[i] == 'd') {
        out = {start, i + 1 - start, position, Placeholder::Kind::Integer};
        return true;
    }
    return false;
}

}  // namespace

std::vector<Placeholder> scanPlaceholders(std::string_view text) {
    std::vector<Placeholder> found;
    std::size_t i = 0;
    while ((i = text.find('%', i)) != std::string_view::npos) {
        if (i + 1 < text.size() && text[i + 1] == '%') {
            i += 2;
            continue;
        }
        Placeholder placeholder;
        if (readPlaceholder(text, i, placeholder)) {
            found.push_back(placeholder);
            i += placeholder.length;
        } else {
            ++i;
        }
    }
    return found;
}

std::vector<std::string> placeholderSignature(std::string_view text) {
    std::vector<std::string> spellings;
    for (const Placeholder& placeholder : scanPlaceholders(text))
        spellings.emplace_back(placeholder.spelling(text));
    std::sort(spellings.begin(), spellings.end());
    return spellings;
}

}  // namespace yelto
