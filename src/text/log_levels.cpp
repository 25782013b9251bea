#include "text/log_levels.h"

#include <cstddef>

namespace yelto::LogLevels {

namespace {

bool digit(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

bool isPriority(char c) {
    return c == 'V' || c == 'D' || c == 'I' || c == 'W' || c == 'E' || c == 'F' || c == 'A';
}

// Advances over a run of digits; false when there is none.
bool digits(std::string_view s, std::size_t& i) {
    const std::size_t start = i;
    while (digit(s, i)) ++i;
    return i > start;
}

bool spaces(std::string_view s, std::size_t& i) {
    const std::size_t start = i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i > start;
}

bool literal(std::string_view s, std::size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// "[YYYY-]MM-DD HH:MM:SS[.mmm]" and the blanks after it.
bool stamp(std::string_view s, std::size_t& i) {
    std::size_t k = i;
    if (!digits(s, k) || !literal(s, k, '-') || !digits(s, k)) return false;
    if (literal(s, k, '-') && !digits(s, k)) return false;
    if (!spaces(s, k)) return false;
    if (!digits(s, k) || !literal(s, k, ':') || !digits(s, k) || !literal(s, k, ':') || !digits(s, k)) return false;
    if (literal(s, k, '.') && !digits(s, k)) return false;
    if (!spaces(s, k)) return false;
    i = k;
    return true;
}

// "L/Tag( 1702):" from i: the letter, a tag, the process id in parentheses, a colon.
bool slashForm(std::string_view s, std::size_t i) {
    if (i + 2 >= s.size() || !isPriority(s[i]) || s[i + 1] != '/') return false;
    const std::size_t open = s.find('(', i + 2);
    if (open == std::string_view::npos || open == i + 2) return false;
    // A tag is one word: «A/B testing (100):» is prose.
    if (s.substr(i + 2, open - i - 2).find_first_of(" \t") != std::string_view::npos) return false;
    std::size_t k = open + 1;
    spaces(s, k);
    if (!digits(s, k)) return false;
    return literal(s, k, ')') && literal(s, k, ':');
}

}  // namespace

std::optional<char> logcatPriority(std::string_view line) {
    std::size_t i = 0;
    if (stamp(line, i)) {
        if (slashForm(line, i)) return line[i];
        // threadtime: process and thread ids, the letter, a tag ending in a colon.
        std::size_t k = i;
        if (!digits(line, k) || !spaces(line, k) || !digits(line, k) || !spaces(line, k)) return std::nullopt;
        if (k + 1 >= line.size() || !isPriority(line[k]) || line[k + 1] != ' ') return std::nullopt;
        if (line.find(':', k + 2) == std::string_view::npos) return std::nullopt;
        return line[k];
    }
    if (slashForm(line, 0)) return line[0];
    return std::nullopt;
}

}  // namespace yelto::LogLevels
