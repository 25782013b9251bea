#include "readers/big_eye.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "core/error.h"
#include "core/files.h"
#include "core/utf8.h"
#include "text/unicode.h"

namespace yelto::BigEye {
namespace fs = std::filesystem;
namespace {

// Cache files hold one reading; anything larger is not ours.
constexpr std::size_t kMaxCacheBytes = std::size_t{16} << 20;

constexpr std::uint64_t kOffset = 14695981039346656037ull;
constexpr std::uint64_t kPrime = 1099511628211ull;

std::uint64_t fnvAdd(std::uint64_t hash, std::string_view bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * kPrime;
    return hash;
}

std::string hex(std::uint64_t value) {
    char out[17];
    const auto r = std::to_chars(out, out + sizeof out, value, 16);
    return std::string(out, r.ptr);
}

struct Span {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

std::vector<Span> spans(std::int64_t length, std::int64_t limit, std::int64_t overlap) {
    if (limit >= length) return {{0, length}};
    const auto count = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(length - overlap) / static_cast<double>(limit - overlap)));
    const std::int64_t step = (length - limit) / std::max<std::int64_t>(count - 1, 1);
    std::vector<Span> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) out.push_back({std::min(length - limit, step * i), limit});
    return out;
}

// Removes the tile files a reading made and their folder once it is empty.
class TileFiles {
public:
    ~TileFiles() {
        std::error_code error;
        std::vector<fs::path> folders;
        for (const fs::path& p : paths_) {
            fs::remove(p, error);
            const fs::path parent = p.parent_path();
            if (parent.filename().string().rfind("yelto-tiles-", 0) == 0 &&
                std::find(folders.begin(), folders.end(), parent) == folders.end())
                folders.push_back(parent);
        }
        for (const fs::path& f : folders) fs::remove(f, error);  // only when empty
    }
    std::vector<fs::path> paths_;
};

std::string trimmed(std::string_view text) { return std::string(Unicode::trimWhitespace(text)); }

}  // namespace

JSONValue Result::json() const {
    return JSONValue(JSONValue::Object{
        {"text", text}, {"tiles", static_cast<double>(tiles)}, {"cached", cached}, {"fingerprint", fingerprint}});
}

const std::map<std::string, std::string, std::less<>>& modes() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"describe",
         "화면을 위에서 아래로 읽어 구조(창·탭·메뉴·버튼·입력칸·표·본문)를 글로 옮긴다. 보이는 글자는 그대로 옮긴다. "
         "클릭할 수 있는 요소는 [버튼: 이름]처럼 표시한다."},
        {"text", "보이는 글자를 빠짐없이 읽는 순서대로 그대로 옮긴다. 표는 마크다운 표로 쓴다."},
        {"answer", "질문에 그림만 근거로 답한다. 근거가 된 글자를 따옴표로 인용한다. 그림에 없으면 '화면에 없음'이라고 쓴다."},
        {"errors",
         "화면의 오류·경고·실패 표시, 깨진 배치, 잘린 글자, 겹친 요소를 찾아 목록으로 쓴다. 없으면 '문제 없음'이라고 "
         "쓴다."},
    };
    return table;
}

std::vector<PixelRect> tiles(std::int64_t width, std::int64_t height, std::int64_t limit, std::int64_t overlap) {
    if (limit >= std::max(width, height) || limit < 1) return {{0, 0, width, height}};
    if (overlap >= limit || overlap < 0) overlap = 0;
    const auto rows = spans(height, limit, overlap);
    const auto columns = spans(width, limit, overlap);
    std::vector<PixelRect> out;
    out.reserve(rows.size() * columns.size());
    for (const Span& r : rows)
        for (const Span& c : columns) out.push_back({c.start, r.start, c.length, r.length});
    return out;
}

std::string stableHash(std::string_view bytes) { return hex(fnvAdd(kOffset, bytes)); }

std::string fileFingerprint(std::string_view path) {
    try {
        StreamedFile file(expandTilde(path));
        std::uint64_t hash = kOffset;
        std::string buffer(std::size_t{1} << 16, '\0');
        while (const std::size_t n = file.read(buffer.data(), buffer.size()))
            hash = fnvAdd(hash, std::string_view(buffer.data(), n));
        return hex(hash);
    } catch (const FileReadError&) {
        return std::string(path);
    }
}

Result read(std::string_view path, std::string_view mode, const std::optional<std::string>& question,
            const ImageTiler* tiler, const std::optional<fs::path>& cacheDirectory, const GPUBackend& backend) {
    const auto& table = modes();
    const auto found = table.find(mode);
    std::string prompt = found != table.end() ? found->second : table.at("describe");
    if (question) prompt += "\n질문: " + *question;

    std::string fingerprint;
    bool fingerprinted = false;
    if (tiler) {
        try {
            fingerprint = tiler->fingerprint(fs::path(path));
            fingerprinted = true;
        } catch (const std::exception&) {
        }
    }
    if (!fingerprinted) fingerprint = fileFingerprint(path);

    const std::string key = stableHash(fingerprint + "|" + std::string(mode) + "|" + question.value_or(""));
    std::optional<fs::path> cacheFile;
    if (cacheDirectory) cacheFile = *cacheDirectory / ("bigeye-" + key + ".txt");
    if (cacheFile) {
        try {
            std::string bytes = readFileSafely(*cacheFile, kMaxCacheBytes);
            return {utf8::sanitize(bytes), 0, true, fingerprint};
        } catch (const FileReadError&) {
        }
    }

    TileFiles tileFiles;
    std::vector<fs::path> images{fs::path(path)};
    if (tiler) {
        std::optional<ImageSize> size;
        try {
            size = tiler->size(fs::path(path));
        } catch (const std::exception&) {
        }
        if (size && std::max(size->width, size->height) > kTileLimit) {
            const auto rects = tiles(size->width, size->height, kTileLimit, kTileOverlap);
            if (rects.size() >= 2) {
                tileFiles.paths_ = tiler->crop(fs::path(path), rects);
                images = tileFiles.paths_;
            }
        }
    }

    std::string text;
    if (images.size() == 1) {
        text = trimmed(backend.see(images, prompt, 2048));
    } else {
        std::vector<std::string> parts;
        const std::string tilePrompt = prompt + "\n이 그림은 큰 화면의 한 조각이다.";
        for (std::size_t i = 0; i < images.size(); ++i) {
            const std::string reply = backend.see({images[i]}, tilePrompt, 1536);
            parts.push_back("[조각 " + std::to_string(i + 1) + "/" + std::to_string(images.size()) + "]\n" + reply);
        }
        std::string joined;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) joined += "\n\n";
            joined += parts[i];
        }
        text = trimmed(backend.complete(
            {ChatMessage::system("너는 큰 화면을 조각으로 읽은 결과를 하나로 합치는 편집자다. 겹친 부분의 중복을 지우고 "
                                 "위→아래, 왼→오른 순서로 합친다."),
             ChatMessage::user("작업: " + prompt + "\n\n" + joined)},
            GenerateOptions("big", 3000, 0, 1, false)));
    }

    if (cacheFile) {
        try {
            createPrivateDirectories(*cacheDirectory);
            writeFileAtomically(*cacheFile, text, {.mode = 0600});
        } catch (const std::exception&) {
        }
    }
    return {std::move(text), static_cast<std::int64_t>(images.size()), false, std::move(fingerprint)};
}

}  // namespace yelto::BigEye
