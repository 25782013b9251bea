#include "cli/connect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "core/utf8.h"

namespace yelto {

namespace fs = std::filesystem;

std::string_view rawValue(AIClient client) {
    switch (client) {
        case AIClient::claude:
            return "claude";
        case AIClient::codex:
            return "codex";
        case AIClient::gemini:
            return "gemini";
    }
    return "claude";
}

std::optional<AIClient> aiClientFromRawValue(std::string_view word) {
    for (AIClient client : {AIClient::claude, AIClient::codex, AIClient::gemini})
        if (rawValue(client) == word) return client;
    return std::nullopt;
}

namespace Connect {

namespace {

// Client configuration files are small; anything far larger is not one.
constexpr std::size_t kMaxConfigBytes = 16 * 1024 * 1024;

bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isLineSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isLineSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isBlank(std::string_view line) { return trimmed(line).empty(); }
bool isComment(std::string_view line) { return trimmed(line).starts_with('#'); }

JSONValue serverEntry(std::string_view binary) {
    return JSONValue::object({{"args", JSONValue::array({"mcp"})}, {"command", std::string(binary)}});
}

std::optional<std::string> prettyJSON(const JSONValue& value) {
    auto text = writeJSON(value, {.pretty = true});
    if (text && !text->ends_with('\n')) *text += '\n';
    return text;
}

std::vector<std::string> codexTable(std::string_view binary) {
    return {
        "[mcp_servers.yelto]",
        "command = " + tomlBasicString(binary),
        "args = [\"mcp\"]",
        "# Yelto 도구는 화면·파일을 읽기만 한다. codex exec도 묻지 않고 부를 수 있게 허용한다.",
        "default_tools_approval_mode = \"approve\"",
        "startup_timeout_sec = 30",
        "tool_timeout_sec = 180",
    };
}

bool isProgramTable(std::string_view trimmedLine) {
    const auto key = tomlHeaderKey(trimmedLine);
    return key && key->size() >= 2 && (*key)[0] == "mcp_servers" && (*key)[1] == "yelto";
}

// Reads one TOML key part at text[at]: a bare key, a "basic" string with escapes, or a
// 'literal' string. Advances at past it.
std::optional<std::string> readKeyPart(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return std::nullopt;
    const char first = text[at];
    if (first == '\'') {
        const std::size_t close = text.find('\'', at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string part(text.substr(at + 1, close - at - 1));
        at = close + 1;
        return part;
    }
    if (first == '"') {
        std::string part;
        for (std::size_t i = at + 1; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '"') {
                at = i + 1;
                return part;
            }
            if ((c < 0x20 && c != '\t') || c == 0x7F) return std::nullopt;
            if (c != '\\') {
                part += static_cast<char>(c);
                continue;
            }
            if (++i >= text.size()) return std::nullopt;
            std::size_t digits = 0;
            switch (text[i]) {
                case 'b':
                    part += '\b';
                    break;
                case 't':
                    part += '\t';
                    break;
                case 'n':
                    part += '\n';
                    break;
                case 'f':
                    part += '\f';
                    break;
                case 'r':
                    part += '\r';
                    break;
                case 'e':
                    part += '\x1B';
                    break;
                case '"':
                    part += '"';
                    break;
                case '\\':
                    part += '\\';
                    break;
                case 'x':
                    digits = 2;
                    break;
                case 'u':
                    digits = 4;
                    break;
                case 'U':
                    digits = 8;
                    break;
                default:
                    return std::nullopt;
            }
            if (digits == 0) continue;
            if (i + digits >= text.size()) return std::nullopt;
            std::uint32_t codePoint = 0;
            for (std::size_t d = 1; d <= digits; ++d) {
                const char h = text[i + d];
                const int value = h >= '0' && h <= '9'   ? h - '0'
                                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                         : -1;
                if (value < 0) return std::nullopt;
                codePoint = codePoint * 16 + static_cast<std::uint32_t>(value);
            }
            if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return std::nullopt;
            utf8::append(part, codePoint);
            i += digits;
        }
        return std::nullopt;
    }
    const std::size_t start = at;
    while (at < text.size()) {
        const char c = text[at];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-'))
            break;
        ++at;
    }
    if (at == start) return std::nullopt;
    return std::string(text.substr(start, at - start));
}

// Copies the bytes to a new file with the given mode, never through a link left at the path.
void writeBackup(const fs::path& path, std::string_view bytes, mode_t mode) {
    auto fail = [&](int error) {
        throw YeltoError::failed("백업 파일을 쓸 수 없습니다: " + path.string() + " (" +
                                 std::system_category().message(error) + ")");
    };
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(errno);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno);
    auto failAndRemove = [&](int error) {
        ::close(fd);
        ::unlink(path.c_str());
        fail(error);
    };
    // fchmod, not the open mode, so the umask cannot narrow or the mode widen it.
    if (::fchmod(fd, mode) != 0) failAndRemove(errno);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            failAndRemove(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) failAndRemove(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        fail(error);
    }
}

}  // namespace

fs::path configPath(AIClient client, const fs::path& home) {
    switch (client) {
        case AIClient::claude:
            return home / ".claude.json";
        case AIClient::codex:
            if (const char* codexHome = std::getenv("CODEX_HOME"); codexHome && *codexHome)
                return fs::path(codexHome) / "config.toml";
            return home / ".codex" / "config.toml";
        case AIClient::gemini:
            return home / ".gemini" / "settings.json";
    }
    return home;
}

fs::path apply(AIClient client, std::string_view binary, const fs::path& home, bool dryRun) {
    if (client == AIClient::claude)
        throw YeltoError::usage("Claude Code는 `claude mcp add` 명령으로 연결합니다.");

    const fs::path file = configPath(client, home);
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;

    std::optional<std::string> existing;
    if (exists) {
        try {
            existing = readFileSafely(file, kMaxConfigBytes);
        } catch (const FileReadError& error) {
            throw YeltoError::failed(error.what());
        }
    }

    std::string merged;
    if (client == AIClient::gemini) {
        merged = mergeJSON(existing, binary);
    } else {
        if (existing && !utf8::isValid(*existing))
            throw YeltoError::failed("파일을 읽을 수 없습니다: " + file.string() +
                                     " (UTF-8 텍스트가 아닙니다)");
        merged = mergeCodexTOML(existing.value_or(""), binary);
    }
    if (dryRun) return file;

    createPrivateDirectories(file.parent_path());
    if (existing) {
        fs::path backup = file;
        backup += backupSuffix;
        writeBackup(backup, *existing, st.st_mode & 0777);
    }
    writeFileAtomically(file, merged);
    return file;
}

std::string mergeJSON(const std::optional<std::string>& existing, std::string_view binary) {
    JSONValue root = JSONValue::object();
    if (existing && !isBlank(*existing)) {
        JSONParseError error;
        auto parsed = parseJSON(*existing, &error);
        const bool container = parsed && (parsed->isObject() || parsed->isArray());
        if (parsed && !container) {
            error.message = "the top-level value is neither an object nor an array";
            error.offset = 0;
        }
        if (!container)
            throw YeltoError::failed("기존 JSON 설정을 해석하지 못했습니다: " + error.message + " (byte " +
                                     std::to_string(error.offset) + ")");
        if (!parsed->isObject())
            throw YeltoError::failed("기존 JSON 설정의 최상위 값이 JSON 객체가 아닙니다.");
        root = std::move(*parsed);
    }

    JSONValue servers = JSONValue::object();
    if (const JSONValue* present = root.get("mcpServers")) {
        if (!present->isObject())
            throw YeltoError::failed("기존 JSON 설정의 mcpServers 항목이 JSON 객체가 아닙니다.");
        servers = *present;
    }
    servers["yelto"] = serverEntry(binary);
    root["mcpServers"] = std::move(servers);

    auto text = prettyJSON(root);
    if (!text) throw YeltoError::failed("JSON 설정을 직렬화하지 못했습니다: 숫자가 NaN 또는 무한대입니다.");
    return std::move(*text);
}

std::string mergeCodexTOML(std::string_view existing, std::string_view binary) {
    const std::vector<std::string> table = codexTable(binary);
    std::vector<std::string> output;
    if (!isBlank(existing)) {
        std::vector<std::string_view> lines;
        for (std::size_t start = 0; start <= existing.size();) {
            const std::size_t end = existing.find('\n', start);
            if (end == std::string_view::npos) {
                if (start < existing.size()) lines.push_back(existing.substr(start));
                break;
            }
            lines.push_back(existing.substr(start, end - start));
            start = end + 1;
        }

        bool inside = false;
        bool written = false;
        // Blank and comment lines of the old table since its last key. Blanks keep the gap
        // before the next table; comments there belong to the next table and are kept.
        std::vector<std::string_view> pending;
        auto flushPending = [&] {
            bool hasComment = false;
            for (std::string_view line : pending) hasComment = hasComment || isComment(line);
            if (!hasComment) {
                if (!pending.empty() && !output.empty() && !isBlank(output.back()))
                    output.insert(output.end(), pending.begin(), pending.end());
            } else {
                std::size_t first = 0;
                if (output.empty() || isBlank(output.back())) {
                    while (isBlank(pending[first])) ++first;
                } else if (!isBlank(pending.front())) {
                    output.emplace_back();
                }
                output.insert(output.end(), pending.begin() + static_cast<std::ptrdiff_t>(first),
                              pending.end());
            }
            pending.clear();
        };

        for (std::string_view line : lines) {
            const std::string_view text = trimmed(line);
            if (text.starts_with('[')) {
                if (isProgramTable(text)) {
                    if (!written) output.insert(output.end(), table.begin(), table.end());
                    written = true;
                    inside = true;
                    pending.clear();
                    continue;
                }
                if (inside) flushPending();
                inside = false;
                output.emplace_back(line);
                continue;
            }
            if (inside) {
                if (text.empty() || text.starts_with('#'))
                    pending.push_back(line);
                else
                    pending.clear();
                continue;
            }
            output.emplace_back(line);
        }
        if (inside) {
            while (!pending.empty() && isBlank(pending.back())) pending.pop_back();
            flushPending();
        }
        if (!written) {
            if (!output.empty() && !isBlank(output.back())) output.emplace_back();
            output.insert(output.end(), table.begin(), table.end());
        }
    } else {
        output = table;
    }

    std::string text;
    for (const std::string& line : output) {
        text += line;
        text += '\n';
    }
    return text;
}

std::string claudeCommand(std::string_view binary) {
    return "claude mcp add --scope user yelto -- " + shellQuoted(binary) + " mcp";
}

std::string mcpJSONSnippet(std::string_view binary) {
    auto text =
        prettyJSON(JSONValue::object({{"mcpServers", JSONValue::object({{"yelto", serverEntry(binary)}})}}));
    if (!text) return "{}";
    if (text->ends_with('\n')) text->pop_back();
    return std::move(*text);
}

std::string tomlBasicString(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::optional<std::vector<std::string>> tomlHeaderKey(std::string_view line) {
    line = trimmed(line);
    const bool arrayTable = line.starts_with("[[");
    std::size_t at = arrayTable ? 2 : 1;
    if (!line.starts_with('[')) return std::nullopt;
    auto skipSpaces = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    };

    std::vector<std::string> key;
    for (;;) {
        skipSpaces();
        auto part = readKeyPart(line, at);
        if (!part) return std::nullopt;
        key.push_back(std::move(*part));
        skipSpaces();
        if (at < line.size() && line[at] == '.') {
            ++at;
            continue;
        }
        break;
    }
    const std::string_view close = arrayTable ? "]]" : "]";
    if (line.substr(at, close.size()) != close) return std::nullopt;
    at += close.size();
    skipSpaces();
    if (at < line.size() && line[at] != '#') return std::nullopt;
    return key;
}

std::string shellQuoted(std::string_view word) {
    bool plain = !word.empty();
    for (const char c : word) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
        plain = plain && allowed;
    }
    if (plain) return std::string(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

}  // namespace Connect

}  // namespace yelto
