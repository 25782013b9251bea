#include "readers/export_check_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/random.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {
namespace {

constexpr std::size_t kSessionBytes = std::size_t{64} << 20;

[[noreturn]] void writeFailed(const std::filesystem::path& path, int error) {
    throw YeltoError::failed("검문 기록을 쓸 수 없습니다: " + path.string() + " (" + std::strerror(error) + ")");
}

bool validSession(std::string_view session) {
    if (session.empty()) return false;
    bool ok = true;
    Unicode::forEachCodePoint(session, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp != '-' && !Unicode::isLetter(cp) && !Unicode::isNumber(cp)) ok = false;
    });
    return ok;
}

}  // namespace

std::string ExportSessions::save(const std::filesystem::path& directory, const ExportCheck::RestoreMap& map) {
    return save(directory, map, [] { return "x-" + Random::hexWord("검문 번호를 만들 수 없습니다."); });
}

std::string ExportSessions::save(const std::filesystem::path& directory, const ExportCheck::RestoreMap& map,
                                 const std::function<std::string()>& draw) {
    createPrivateDirectories(directory);
    JSONValue::Object object;
    for (const auto& [placeholder, value] : map) object.emplace(placeholder, value);
    const std::string bytes = writeJSON(JSONValue(std::move(object))).value_or("{}");
    // The map is written whole to a private temp file, then linked to its name: link fails on
    // an existing name, so a colliding number is drawn again instead of replacing an older map.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string session = draw();
        const std::filesystem::path target = directory / (session + ".json");
        const std::filesystem::path temp =
            directory / ("." + session + ".tmp-" + Random::hexWord("검문 번호를 만들 수 없습니다."));
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) writeFailed(temp, errno);
        std::size_t done = 0;
        int error = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            ::unlink(temp.c_str());
            writeFailed(target, error);
        }
        const int linked = ::link(temp.c_str(), target.c_str());
        const int linkError = errno;
        ::unlink(temp.c_str());
        if (linked == 0) {
            if (const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return session;
        }
        if (linkError != EEXIST) writeFailed(target, linkError);
    }
    throw YeltoError::failed("검문 번호를 만들 수 없습니다.");
}

ExportCheck::RestoreMap ExportSessions::load(const std::filesystem::path& directory, std::string_view session) {
    if (!validSession(session)) throw YeltoError::notFound(std::string(kNotFound));
    std::string bytes;
    try {
        bytes = readFileSafely(directory / (std::string(session) + ".json"), kSessionBytes);
    } catch (const FileReadError&) {
        throw YeltoError::notFound(std::string(kNotFound));
    }
    const auto value = parseJSON(bytes);
    if (!value || !value->isObject()) throw YeltoError::notFound(std::string(kNotFound));
    ExportCheck::RestoreMap map;
    for (const auto& [placeholder, hidden] : *value->objectValue()) {
        if (!hidden.isString()) throw YeltoError::notFound(std::string(kNotFound));
        map.emplace(placeholder, *hidden.stringValue());
    }
    return map;
}

ExportCheckTool::ExportCheckTool(std::shared_ptr<const GPUBackend> backend, std::shared_ptr<const NameDetector> names,
                                 const std::filesystem::path& dataDirectory)
    : definition_(ToolManifest::definition("export_check")),
      backend_(std::move(backend)),
      names_(std::move(names)),
      directory_(dataDirectory / "export-check") {}

MCPToolResult ExportCheckTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    if (const auto answer = args.string("restore")) {
        const auto session = args.string("session");
        if (!session) throw YeltoError::notFound(std::string(ExportSessions::kNotFound));
        return MCPToolResult::text(ExportCheck::restore(*answer, ExportSessions::load(directory_, *session)));
    }
    const std::string text = args.textOrFile();
    const std::string purpose = args.string("purpose").value_or("요약");
    const std::vector<std::string> extraNames = args.strings("extra_names").value_or(std::vector<std::string>{});
    const ExportCheck::Checked checked = ExportCheck::run(text, purpose, extraNames, names_.get(), backend_.get());
    const std::string session = ExportSessions::save(directory_, checked.map);
    JSONValue structured = checked.result.json();
    structured["session"] = session;
    std::string reply;
    if (args.wantsJSON()) {
        reply = Output::json(structured);
    } else {
        reply = "검문 " + session + ": " + std::to_string(checked.result.removed.size()) + "개 가림";
        if (checked.result.leaksFixed >= 1) reply += ", 재검사로 " + std::to_string(checked.result.leaksFixed) + "개 더 가림";
        reply += "\n\n" + checked.result.safeText;
    }
    return MCPToolResult::json(std::move(reply), std::move(structured));
}

}  // namespace yelto
