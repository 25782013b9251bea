#include "text/korean_words.h"

#include <span>

#include "text/unicode.h"

namespace yelto::KoreanWords {

namespace {

// Longer forms first, so 에서는 is taken whole before 는.
constexpr std::string_view kParticles[] = {"에서는", "으로는", "에게는", "에서도", "으로도", "에게서", "에서", "으로",
                                           "에게",   "까지",   "부터",   "처럼",   "보다",   "하고",   "이나", "이며",
                                           "은",     "는",     "이",     "가",     "을",     "를",     "의",   "에",
                                           "로",     "와",     "과",     "도",     "만"};

constexpr std::string_view kEndings[] = {"했는지", "하는지", "하려면", "해주세요", "해줘요", "인지", "인가", "일까",
                                         "하기",   "하는",   "하게",   "하면",     "해서",   "해줘", "할지", "되는",
                                         "되게",   "된",     "한",     "할"};

std::size_t characters(std::string_view text) { return Unicode::graphemeCount(text); }

// The word without one of the forms, when two characters are left.
bool strip(std::string_view& word, std::span<const std::string_view> forms) {
    for (const std::string_view form : forms) {
        if (!word.ends_with(form)) continue;
        const std::string_view rest = word.substr(0, word.size() - form.size());
        if (characters(rest) < 2) continue;
        word = rest;
        return true;
    }
    return false;
}

}  // namespace

bool holdsHangul(std::string_view text) {
    bool found = false;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        found = found || Unicode::isHangulSyllable(cp) || (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F);
    });
    return found;
}

std::string stripParticle(std::string_view word) {
    if (Unicode::isASCII(word) || !holdsHangul(word) || characters(word) < 3) return std::string(word);
    strip(word, kParticles);
    return std::string(word);
}

std::string stem(std::string_view word) {
    if (Unicode::isASCII(word) || !holdsHangul(word) || characters(word) < 3) return std::string(word);
    for (int round = 0; round < 2; ++round)
        if (!strip(word, kEndings) && !strip(word, kParticles)) break;
    return std::string(word);
}

}  // namespace yelto::KoreanWords
