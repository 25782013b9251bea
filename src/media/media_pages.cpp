#include "media/media_pages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/process.h"
#include "core/random.h"
#include "ocr/reading_order.h"
#include "platform/image_source.h"
#include "platform/ocr_engine.h"
#include "text/unicode.h"

namespace yelto::Media {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kOwnTextFloor = 20;
constexpr std::chrono::milliseconds kInfoTimeout{60'000};
constexpr std::chrono::milliseconds kTextTimeout{300'000};
constexpr std::chrono::milliseconds kRenderTimeout{600'000};

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A fresh "yelto-pages-XXXXXXXX" folder (0700); another name when one is taken.
fs::path pageFolder() {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (error) throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + error.message());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string id = Random::hexWord("임시 폴더를 만들 수 없습니다.");
        for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const fs::path folder = temp / ("yelto-pages-" + id);
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        if (errno != EEXIST) throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + std::string(std::strerror(errno)));
    }
    throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + temp.string());
}

ProcessResult poppler(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      std::size_t cap = 16u << 20) {
    ProcessOptions options;
    options.timeout = timeout;
    options.outputCap = cap;
    try {
        return Process::run(argv, options);
    } catch (const ProcessStartError&) {
        throw YeltoError::failed(argv[0] + "을(를) 실행할 수 없습니다. poppler-utils를 설치하세요.");
    }
}

std::string recognisedRows(const Picture& picture, std::string_view source) {
    return ReadingOrder::rows(OCREngine::recognize(picture, source, OCROptions{}).lines);
}

// One PDF's pages in order until the list holds maxPages.
class PDFPages {
public:
    PDFPages(std::string_view given, std::int64_t maxPages, double dpi, std::optional<fs::path>& folder,
             std::vector<DocExtract::Page>& out)
        : given_(given), maxPages_(maxPages), dpi_(dpi), folder_(folder), out_(out) {
        const fs::path expanded = expandTilde(given);
        std::error_code error;
        const fs::path absolute = fs::absolute(expanded, error);
        // Absolute, so a name starting with "-" cannot pass for an option.
        file_ = (error ? expanded : absolute).string();
    }

    void run() {
        try {
            StreamedFile check(file_);
        } catch (const FileReadError&) {
            throw unopened();
        }
        std::int64_t next = 1;
        std::int64_t count = 1;
        bool first = true;
        while (first || (remaining() > 0 && next <= count)) {
            const std::int64_t last = next + std::max<std::int64_t>(remaining(), 1) - 1;
            const ProcessResult info = poppler(
                {"pdfinfo", "-f", std::to_string(next), "-l", std::to_string(last), "-box", file_}, kInfoTimeout);
            if (!info.succeeded()) throw unopened();
            const PDFInfo parsed = parsePDFInfo(info.out);
            if (first) count = parsed.pages;
            first = false;
            if (remaining() <= 0 || count <= 0) return;
            take(parsed, next, std::min(last, count));
            next = last + 1;
        }
    }

private:
    std::int64_t remaining() const { return maxPages_ - static_cast<std::int64_t>(out_.size()); }
    YeltoError unopened() const { return YeltoError::failed("PDF를 열 수 없습니다: " + given_); }

    // Renders and reads the pages from..to that can be rendered, as long as the list has room.
    void take(const PDFInfo& info, std::int64_t from, std::int64_t to) {
        const double scale = dpi_ / 72;
        std::vector<std::int64_t> wanted;
        for (const PDFPageBox& box : info.boxes) {
            if (box.page < from || box.page > to) continue;
            const double w = box.width * scale;
            const double h = box.height * scale;
            if (!std::isfinite(w) || !std::isfinite(h) || std::floor(w) < 1 || std::floor(h) < 1 ||
                std::floor(w) * std::floor(h) > maxRenderPixels) {
                continue;
            }
            if (wanted.empty() || wanted.back() != box.page) wanted.push_back(box.page);
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        if (static_cast<std::int64_t>(wanted.size()) > remaining()) wanted.resize(static_cast<std::size_t>(remaining()));
        if (wanted.empty()) return;
        if (!folder_) folder_ = pageFolder();
        const std::map<std::int64_t, fs::path> renders = render(wanted);
        const std::vector<std::string> texts = ownTexts(wanted.front(), wanted.back());
        for (const std::int64_t page : wanted) {
            const auto found = renders.find(page);
            if (found == renders.end() || remaining() <= 0) continue;
            const fs::path file = *folder_ / ("p" + std::to_string(out_.size()) + ".png");
            std::error_code error;
            fs::rename(found->second, file, error);
            if (error) continue;
            const auto index = static_cast<std::size_t>(page - wanted.front());
            std::string text = index < texts.size() ? texts[index] : std::string();
            if (Unicode::graphemeCount(Unicode::trimWhitespace(text)) < kOwnTextFloor)
                text = recognisedRows(ImageSource::load(file.string()), given_);
            out_.push_back({given_ + "#" + std::to_string(page), file.string(), std::move(text)});
        }
        // Renders of pages that did not fit the list are not handed out.
        for (const auto& [page, path] : renders) {
            std::error_code error;
            fs::remove(path, error);
        }
    }

    // pdftoppm over each run of consecutive pages; the files it wrote by page number.
    std::map<std::int64_t, fs::path> render(const std::vector<std::int64_t>& wanted) {
        std::map<std::int64_t, fs::path> files;
        const std::string prefix = (*folder_ / "render").string();
        for (std::size_t i = 0; i < wanted.size();) {
            std::size_t j = i;
            while (j + 1 < wanted.size() && wanted[j + 1] == wanted[j] + 1) ++j;
            // A failed or killed run leaves what it wrote; the pages it did not write are skipped.
            poppler({"pdftoppm", "-r", Output::decimal(dpi_), "-png", "-f", std::to_string(wanted[i]), "-l",
                     std::to_string(wanted[j]), file_, prefix},
                    kRenderTimeout);
            i = j + 1;
        }
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(*folder_, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("render-", 0) != 0 || name.size() < 12 || name.substr(name.size() - 4) != ".png") continue;
            const auto page = number<std::int64_t>(std::string_view(name).substr(7, name.size() - 11));
            if (page && std::binary_search(wanted.begin(), wanted.end(), *page)) files[*page] = entry.path();
        }
        return files;
    }

    // The pages' own texts from..to, one per page (pdftotext ends each page with a form feed);
    // none when pdftotext fails.
    std::vector<std::string> ownTexts(std::int64_t from, std::int64_t to) {
        const ProcessResult text = poppler(
            {"pdftotext", "-f", std::to_string(from), "-l", std::to_string(to), "-enc", "UTF-8", file_, "-"},
            kTextTimeout, std::size_t{64} << 20);
        std::vector<std::string> pages;
        if (!text.succeeded()) return pages;
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.out.size(); ++i) {
            if (text.out[i] != '\f') continue;
            pages.push_back(text.out.substr(start, i - start));
            start = i + 1;
        }
        return pages;
    }

    std::string given_;
    std::string file_;
    std::int64_t maxPages_;
    double dpi_;
    std::optional<fs::path>& folder_;
    std::vector<DocExtract::Page>& out_;
};

bool isPDF(std::string_view expanded) {
    if (expanded.size() < 4) return false;
    std::string tail(expanded.substr(expanded.size() - 4));
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".pdf";
}

}  // namespace

PDFInfo parsePDFInfo(std::string_view output) {
    PDFInfo info;
    std::size_t begin = std::string_view::npos;
    for (std::size_t at = 0; at < output.size();) {
        std::size_t end = output.find('\n', at);
        if (end == std::string_view::npos) end = output.size();
        if (output.substr(at, 6) == "Pages:") begin = at;
        at = end + 1;
    }
    if (begin == std::string_view::npos) return info;
    for (std::size_t at = begin; at < output.size();) {
        std::size_t end = output.find('\n', at);
        if (end == std::string_view::npos) end = output.size();
        const auto w = words(output.substr(at, end - at));
        at = end + 1;
        if (w.size() == 2 && w[0] == "Pages:") {
            info.pages = number<std::int64_t>(w[1]).value_or(0);
            continue;
        }
        if (w.size() < 3 || w[0] != "Page") continue;
        const auto page = number<std::int64_t>(w[1]);
        if (!page || *page < 1) continue;
        if (w[2] == "MediaBox:" && w.size() == 7) {
            const auto x1 = number<double>(w[3]);
            const auto y1 = number<double>(w[4]);
            const auto x2 = number<double>(w[5]);
            const auto y2 = number<double>(w[6]);
            if (!x1 || !y1 || !x2 || !y2) continue;
            info.boxes.push_back({*page, std::fabs(*x2 - *x1), std::fabs(*y2 - *y1)});
        }
    }
    return info;
}

std::vector<DocExtract::Page> pages(const std::vector<std::string>& paths, std::int64_t maxPages, double dpi) {
    std::optional<fs::path> folder;
    return pages(paths, maxPages, dpi, folder);
}

std::vector<DocExtract::Page> pages(const std::vector<std::string>& paths, std::int64_t maxPages, double dpi,
                                    std::optional<fs::path>& folder) {
    std::vector<DocExtract::Page> out;
    for (const std::string& path : paths) {
        const std::string expanded = expandTilde(path);
        if (isPDF(expanded)) {
            PDFPages(path, maxPages, dpi, folder, out).run();
            continue;
        }
        if (static_cast<std::int64_t>(out.size()) >= maxPages) continue;
        const Picture picture = ImageSource::load(path);
        out.push_back({path, expanded, recognisedRows(picture, expanded)});
    }
    return out;
}

}  // namespace yelto::Media
