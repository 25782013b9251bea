#include "l10n/table_source.h"

#include <algorithm>

#include "core/utf8.h"
#include "l10n/placeholders.h"

namespace yelto::L10nSource {

namespace {

[[noreturn]] void fail(std::string_view fileName, std::size_t line, std::string_view reason) {
    throw Error(std::string(fileName) + ":" + std::to_string(line) + ": " + std::string(reason));
}

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isWordChar(char c) { return isLower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Dot-separated words, each starting with a lower-case letter or digit ("cli.usage.needsValue",
// "feature.photo_to_3d.title").
bool isValidKey(std::string_view key) {
    if (key.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key.find('.', start);
        const std::string_view word = key.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (word.empty() || !(isLower(word[0]) || (word[0] >= '0' && word[0] <= '9'))) return false;
        if (!std::all_of(word.begin(), word.end(), isWordChar)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::string unescape(std::string_view raw, std::string_view fileName, std::size_t line) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '\t') fail(fileName, line, "a second tab; write a tab inside a text as \\t");
        if (c < 0x20 || c == 0x7F) fail(fileName, line, "a control character in the text");
        if (c != '\\') {
            text.push_back(raw[i]);
            continue;
        }
        if (i + 1 == raw.size()) fail(fileName, line, "a lone backslash at the end; write \\\\");
        switch (raw[++i]) {
            case 'n':
                text.push_back('\n');
                break;
            case 't':
                text.push_back('\t');
                break;
            case '\\':
                text.push_back('\\');
                break;
            default:
                fail(fileName, line, std::string("unknown escape \\") + raw[i] + "; use \\n, \\t or \\\\");
        }
    }
    return text;
}

}  // namespace

std::vector<Entry> parse(std::string_view content, std::string_view fileName) {
    if (content.starts_with("\xEF\xBB\xBF"))
        fail(fileName, 1, "a byte-order mark; save the file as UTF-8 without one");
    std::vector<Entry> entries;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        ++lineNumber;
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        const std::string_view line = content.substr(start, end - start);
        start = end + 1;

        if (line.empty()) fail(fileName, lineNumber, "an empty line");
        if (!utf8::isValid(line)) fail(fileName, lineNumber, "not valid UTF-8");
        if (line.find('\r') != std::string_view::npos)
            fail(fileName, lineNumber, "a carriage return; lines end with a line feed alone");
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) fail(fileName, lineNumber, "no tab between key and text");
        const std::string_view key = line.substr(0, tab);
        if (!isValidKey(key)) fail(fileName, lineNumber, "not a key: \"" + std::string(key) + "\"");
        std::string text = unescape(line.substr(tab + 1), fileName, lineNumber);
        if (text.empty()) fail(fileName, lineNumber, "an empty text; leave the key out instead");

        if (!entries.empty()) {
            const std::string& previous = entries.back().key;
            if (key == previous) fail(fileName, lineNumber, "duplicate key \"" + std::string(key) + "\"");
            if (key < std::string_view(previous))
                fail(fileName, lineNumber,
                     "key \"" + std::string(key) + "\" must come before \"" + previous + "\" (byte order)");
        }
        entries.push_back({std::string(key), std::move(text), lineNumber});
    }
    return entries;
}

std::vector<std::string> compareWithEnglish(const std::vector<Entry>& english,
                                            const std::vector<Entry>& language, std::string_view fileName) {
    auto join = [](const std::vector<std::string>& spellings) {
        std::string joined;
        for (const std::string& s : spellings) joined += (joined.empty() ? "" : " ") + s;
        return joined.empty() ? std::string("none") : joined;
    };
    std::vector<std::string> problems;
    auto reference = english.begin();
    for (const Entry& entry : language) {
        reference = std::lower_bound(reference, english.end(), entry.key,
                                     [](const Entry& e, const std::string& key) { return e.key < key; });
        const std::string where = std::string(fileName) + ":" + std::to_string(entry.line) + ": ";
        if (reference == english.end() || reference->key != entry.key) {
            problems.push_back(where + "key \"" + entry.key + "\" is not in en.tsv");
            continue;
        }
        const auto expected = placeholderSignature(reference->text);
        const auto actual = placeholderSignature(entry.text);
        if (expected != actual)
            problems.push_back(where + "placeholders of \"" + entry.key + "\" are " + join(actual) +
                               ", English has " + join(expected));
    }
    return problems;
}

}  // namespace yelto::L10nSource
