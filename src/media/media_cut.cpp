#include "media/media_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "core/output.h"
#include "core/process.h"
#include "core/scope_exit.h"

namespace yelto::Media {

namespace {

// The last non-blank line of a tool's error output, for the message.
std::string lastLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    const std::size_t cut = text.rfind('\n');
    return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

std::string seconds(double value) { return Output::fixed(value, 6); }

}  // namespace

MovieInfo probeMovie(const std::filesystem::path& source) {
    std::error_code error;
    if (!std::filesystem::exists(source, error)) throw YeltoError::notFound("파일이 없습니다: " + source.string());
    const std::string unreadable = "영상을 열 수 없습니다: " + source.string();
    // A FIFO or device would hold ffprobe (and every decoder after it) at open.
    try {
        const StreamedFile check(source);
    } catch (const FileReadError&) {
        throw YeltoError::failed(unreadable);
    }
    ProcessOptions options;
    options.timeout = std::chrono::seconds(30);
    options.outputCap = 4u << 20;
    ProcessResult result;
    try {
        result = Process::run({"ffprobe", "-v", "error", "-protocol_whitelist", "file,pipe", "-show_entries",
                               "format=duration:stream=codec_type", "-of", "json", "file:" + source.string()},
                              options);
    } catch (const ProcessStartError&) {
        throw YeltoError::failed("ffprobe를 실행할 수 없습니다.");
    }
    if (!result.succeeded()) throw YeltoError::failed(unreadable + " (" + lastLine(result.err) + ")");
    MovieInfo info;
    const JSONValue report = parseJSON(result.out).value_or(JSONValue());
    if (const JSONValue* streams = report.get("streams"); streams && streams->isArray()) {
        for (const JSONValue& stream : *streams->arrayValue()) {
            const JSONValue* kind = stream.get("codec_type");
            const std::string* name = kind ? kind->stringValue() : nullptr;
            if (!name) continue;
            info.hasVideo = info.hasVideo || *name == "video";
            info.hasAudio = info.hasAudio || *name == "audio";
        }
    }
    const JSONValue* format = report.get("format");
    const JSONValue* duration = format ? format->get("duration") : nullptr;
    const std::string* text = duration ? duration->stringValue() : nullptr;
    char* end = nullptr;
    const double value = text ? std::strtod(text->c_str(), &end) : NAN;
    if (!text || end == text->c_str() || !std::isfinite(value) || value < 0 || (!info.hasVideo && !info.hasAudio))
        throw YeltoError::failed(unreadable + " (길이를 알 수 없습니다)");
    info.duration = value;
    return info;
}

std::string fileURL(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const unsigned char c : path.string()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string cutFilter(const std::vector<std::pair<double, double>>& ranges, const MovieInfo& info) {
    std::string graph;
    std::string joined;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const std::string bounds = "start=" + seconds(ranges[i].first) + ":end=" + seconds(ranges[i].second);
        const std::string n = std::to_string(i);
        if (info.hasVideo) {
            graph += "[0:v]trim=" + bounds + ",setpts=PTS-STARTPTS[v" + n + "];\n";
            joined += "[v" + n + "]";
        }
        if (info.hasAudio) {
            graph += "[0:a]atrim=" + bounds + ",asetpts=PTS-STARTPTS[a" + n + "];\n";
            joined += "[a" + n + "]";
        }
    }
    graph += joined + "concat=n=" + std::to_string(ranges.size()) + ":v=" + (info.hasVideo ? "1" : "0") +
             ":a=" + (info.hasAudio ? "1" : "0") + (info.hasVideo ? "[v]" : "") + (info.hasAudio ? "[a]" : "") + "\n";
    return graph;
}

namespace {

// ffmpeg writes the cut to fresh, an existing file of this call's own.
void runCut(const std::filesystem::path& source, const MovieInfo& info,
            const std::vector<std::pair<double, double>>& ranges, const std::filesystem::path& fresh, bool mp4) {
    const ScratchDir scratch = makeScratchDir();
    const std::filesystem::path script = scratch.path() / "cut.filter";
    writeFileAtomically(script, cutFilter(ranges, info));

    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-protocol_whitelist",
                                     "file,pipe", "-i", "file:" + source.string(), "-filter_complex_script",
                                     script.string()};
    if (info.hasVideo) argv.insert(argv.end(), {"-map", "[v]", "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p"});
    if (info.hasAudio) argv.insert(argv.end(), {"-map", "[a]", "-c:a", "aac", "-b:a", "192k"});
    argv.insert(argv.end(), {"-movflags", "+faststart", "-f", mp4 ? "mp4" : "mov", "-y", "file:" + fresh.string()});

    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(60'000 + static_cast<long long>(std::min(info.duration, 1e6) * 10'000));
    options.outputCap = 1u << 20;
    options.dropPastCap = true;
    ProcessResult result;
    try {
        result = Process::run(argv, options);
    } catch (const ProcessStartError&) {
        throw YeltoError::failed("ffmpeg를 실행할 수 없습니다.");
    }
    if (!result.succeeded())
        throw YeltoError::failed("영상을 내보내지 못했습니다: " +
                                 (result.timedOut ? std::string("시간 초과") : lastLine(result.err)));
}

bool mp4Extension(const std::filesystem::path& output) {
    std::string extension = output.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "mp4";
}

}  // namespace

void exportCut(const std::filesystem::path& source, const MovieInfo& info,
               const std::vector<std::pair<double, double>>& ranges, const std::filesystem::path& output) {
    struct stat target {};
    if (::stat(output.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode)) throw YeltoError::usage("저장 경로가 폴더입니다: " + output.string());
        struct stat original {};
        if (::stat(source.c_str(), &original) == 0 && original.st_dev == target.st_dev &&
            original.st_ino == target.st_ino)
            throw YeltoError::usage(std::string(kSameAsInput));
    }
    if (ranges.empty()) throw YeltoError::usage("남길 구간이 없어 영상을 만들 수 없습니다.");

    std::string pattern = (output.parent_path() / ("." + output.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw YeltoError::failed("영상을 저장할 수 없습니다: " + output.string() + " (" + std::strerror(errno) + ")");
    ::fchmod(fd, 0644);
    ::close(fd);
    const std::filesystem::path temporary = pattern;
    bool placed = false;
    const ScopeExit cleanup([&] {
        if (!placed) ::unlink(temporary.c_str());
    });
    runCut(source, info, ranges, temporary, mp4Extension(output));
    std::error_code error;
    std::filesystem::rename(temporary, output, error);
    if (error) throw YeltoError::failed("영상을 저장할 수 없습니다: " + output.string() + " (" + error.message() + ")");
    placed = true;
}

void exportCut(const std::filesystem::path& source, const MovieInfo& info,
               const std::vector<std::pair<double, double>>& ranges, const OutputFile& output) {
    if (ranges.empty()) throw YeltoError::usage("남길 구간이 없어 영상을 만들 수 없습니다.");
    output.writeVia([&](const std::filesystem::path& fresh) {
        runCut(source, info, ranges, fresh, mp4Extension(output.path()));
    });
}

}  // namespace yelto::Media
