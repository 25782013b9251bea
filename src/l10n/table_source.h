#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// A localisation file, data/<tag>.tsv: UTF-8, one "KEY<TAB>TEXT" line per key, keys in
// ascending byte order; in TEXT "\n" is a line break, "\t" a tab and "\\" a backslash.
namespace L10nSource {

struct Entry {
    std::string key;
    std::string text;  // unescaped
    std::size_t line = 0;
};

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The entries of one file. Throws Error naming the file and line of the first malformed line,
// out-of-order or duplicate key.
std::vector<Entry> parse(std::string_view content, std::string_view fileName);

// Every way a language's entries disagree with English: keys English lacks, and texts whose
// placeholders are not those of the English text. Empty when they agree.
std::vector<std::string> compareWithEnglish(const std::vector<Entry>& english,
                                            const std::vector<Entry>& language, std::string_view fileName);

}  // namespace L10nSource

}  // namespace yelto
