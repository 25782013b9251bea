#include "retrieval/gpu_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/error.h"
#include "core/files.h"
#include "core/text_decoder.h"
#include "core/utf8.h"
#include "retrieval/tree_walk.h"
#include "text/unicode.h"

namespace yelto::GPUFiles {

const std::set<std::string, std::less<>>& extensions() {
    static const std::set<std::string, std::less<>> set{"md",  "txt", "swift", "py",   "js",   "ts",
                                                        "go",  "rs",  "java",  "kt",   "c",    "h",
                                                        "cpp", "json", "yaml", "toml", "csv"};
    return set;
}

std::string lowerExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "";
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

namespace {

template <typename Reader>
std::optional<std::string> readHead(const std::filesystem::path& file, std::int64_t limit, Reader reader) {
    const auto characters = static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0));
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t window = std::min(characters, kMax / 4) * 4;
    std::string head;
    try {
        head = reader(file, static_cast<std::size_t>(std::min<std::uint64_t>(
                                window, std::numeric_limits<std::size_t>::max())));
    } catch (...) {
        return std::nullopt;
    }
    // Zero bytes mark a binary file, unless a byte-order mark names UTF-16 or UTF-32.
    std::size_t mark = 0;
    const TextEncoding encoding = TextDecoder::detect(head, &mark);
    const bool wide = mark > 0 && encoding != TextEncoding::UTF8;
    if (!wide && std::memchr(head.data(), 0, head.size())) return std::nullopt;
    if (wide || !utf8::isValid(head)) {
        // A full window may end inside a character of a longer file.
        const bool cut = head.size() >= window;
        DecodedText decoded = cut ? TextDecoder::decodeHead(std::move(head)) : TextDecoder::decode(std::move(head));
        ReadingNotes::report(decoded);
        head = std::move(decoded.text);
    }
    if (head.size() > characters) head.resize(Unicode::graphemePrefix(head, static_cast<std::size_t>(characters)).size());
    return head;
}

}  // namespace

std::optional<std::string> read(const std::filesystem::path& file, std::int64_t limit) {
    return readHead(file, limit, [](const std::filesystem::path& f, std::size_t n) { return readFileHead(f, n); });
}

std::optional<std::string> readWalked(const std::filesystem::path& file, std::int64_t limit) {
    return readHead(file, limit, [](const std::filesystem::path& f, std::size_t n) { return readWalkedFileHead(f, n); });
}

std::vector<std::string> paths(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    try {
        TreeWalk::walk(folder, TreeWalk::OnError::skip, [&](const TreeWalk::Entry& entry) {
            if (entry.name == ".git" || entry.name == ".build" || entry.name == "node_modules") return false;
            if (S_ISREG(entry.attributes.st_mode)) found.push_back(entry.relative);
            return S_ISDIR(entry.attributes.st_mode);
        });
    } catch (const std::system_error& e) {
        if (e.code().value() == ENOTDIR) return {};
        throw YeltoError::notFound("폴더를 열 수 없습니다. " + folder.string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace yelto::GPUFiles
