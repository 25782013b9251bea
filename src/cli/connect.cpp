#include "cli/connect.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <toml.hpp>

#include "core/ascii.h"
#include "core/engines.h"
#include "core/error.h"
#include "core/files.h"
#include "core/sha256.h"
#include "core/json.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "l10n/l10n.h"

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

std::string_view trimmed(std::string_view text) { return ASCII::trim(text, " \t\r\n\v\f"); }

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

// Earlier versions wrote this comment above an approval key of their own; both go. The tools
// run commands, move files and send requests, so approving them all is the user's choice alone.
constexpr std::string_view kOwnComment =
    "# Yelto 도구는 화면·파일을 읽기만 한다. codex exec도 묻지 않고 부를 수 있게 허용한다.";
constexpr std::string_view kApprovalKey = "default_tools_approval_mode";

bool isOwnComment(std::string_view line) { return trimmed(line) == kOwnComment; }

// The program's table; approval is a value of the approval key the user wrote, kept as it was.
std::vector<std::string> codexTable(std::string_view binary, const std::optional<std::string>& approval) {
    std::vector<std::string> table = {
        "[mcp_servers.yelto]",
        "command = " + tomlBasicString(binary),
        "args = [\"mcp\"]",
    };
    if (approval) table.push_back(std::string(kApprovalKey) + " = " + tomlBasicString(*approval));
    table.push_back("startup_timeout_sec = 30");
    table.push_back("tool_timeout_sec = 180");
    return table;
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

// Reads a dotted key at text[at] ("a", "a . 'b'"): parts separated by dots, spaces and tabs
// allowed around them. Records where each part ends and leaves at after the last part.
std::optional<std::vector<std::string>> readDottedKey(std::string_view text, std::size_t& at,
                                                      std::vector<std::size_t>* partEnds = nullptr) {
    auto skipSpaces = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    };
    std::vector<std::string> key;
    for (;;) {
        skipSpaces();
        auto part = readKeyPart(text, at);
        if (!part) return std::nullopt;
        key.push_back(std::move(*part));
        if (partEnds) partEnds->push_back(at);
        const std::size_t end = at;
        skipSpaces();
        if (at < text.size() && text[at] == '.') {
            ++at;
            continue;
        }
        at = end;
        return key;
    }
}

bool isYeltoKey(const std::vector<std::string>& key) {
    return key.size() >= 2 && key[0] == "mcp_servers" && key[1] == "yelto";
}

// Deeper arrays, inline tables or dotted keys than any configuration needs; the parser
// recurses on them, so they are refused before it sees them.
constexpr std::size_t kMaxTOMLNesting = 100;

// One statement of a TOML document, on whole lines first..last.
struct TOMLStatement {
    enum class Kind { blank, comment, header, keyValue, other };
    Kind kind = Kind::other;
    std::size_t first = 0;
    std::size_t last = 0;
    std::vector<std::string> key;          // the header's key, or the dotted key before "="
    std::size_t keyStart = 0;              // where the key/value's key begins in its first line
    std::vector<std::size_t> keyPartEnds;  // where each of its parts ends in that line
};

struct TOMLScan {
    std::vector<TOMLStatement> statements;
    bool tooDeep = false;
};

// The index of the last line of the value that starts at lines[line][at]: strings (multi-line
// ones too) are skipped over, brackets and braces counted, comments ignored.
std::size_t valueEnd(const std::vector<std::string_view>& lines, std::size_t line, std::size_t at,
                     bool& tooDeep) {
    enum class Inside { value, basicLines, literalLines } inside = Inside::value;
    std::size_t depth = 0;
    std::size_t dots = 0;
    // A run of three to five quotes closes a multi-line string; the extra ones are content.
    auto closeRun = [](std::string_view text, std::size_t& i, char quote) {
        if (text.substr(i, 3) != std::string(3, quote)) return false;
        i += 2;
        for (int extra = 0; extra < 2 && i + 1 < text.size() && text[i + 1] == quote; ++extra) ++i;
        return true;
    };
    for (; line < lines.size(); ++line, at = 0) {
        const std::string_view text = lines[line];
        for (std::size_t i = at; i < text.size(); ++i) {
            const char c = text[i];
            if (inside == Inside::basicLines) {
                if (c == '\\')
                    ++i;
                else if (closeRun(text, i, '"'))
                    inside = Inside::value;
                continue;
            }
            if (inside == Inside::literalLines) {
                if (closeRun(text, i, '\'')) inside = Inside::value;
                continue;
            }
            if (c == '#') break;
            if (c == '"' || c == '\'') {
                if (text.substr(i, 3) == std::string(3, c)) {
                    inside = c == '"' ? Inside::basicLines : Inside::literalLines;
                    i += 2;
                    continue;
                }
                // A one-line string ends on its line.
                for (++i; i < text.size() && text[i] != c; ++i)
                    if (c == '"' && text[i] == '\\') ++i;
                continue;
            }
            if (c == '.') {
                // The dotted keys of an inline table.
                if (++dots > kMaxTOMLNesting) tooDeep = true;
            } else if (c == ',' || c == '=' || c == '[' || c == ']' || c == '{' || c == '}') {
                dots = 0;
            }
            if (c == '[' || c == '{') {
                if (++depth > kMaxTOMLNesting) tooDeep = true;
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
        }
        if (inside == Inside::value && depth == 0) return line;
    }
    return lines.empty() ? 0 : lines.size() - 1;
}

// Splits a document into statements, so that lines inside multi-line strings and arrays are
// never taken for headers or keys.
TOMLScan scanTOML(const std::vector<std::string_view>& lines) {
    TOMLScan scan;
    for (std::size_t line = 0; line < lines.size();) {
        const std::string_view text = lines[line];
        TOMLStatement statement;
        statement.first = statement.last = line;
        const std::string_view content = trimmed(text);
        if (content.empty()) {
            statement.kind = TOMLStatement::Kind::blank;
        } else if (content.starts_with('#')) {
            statement.kind = TOMLStatement::Kind::comment;
        } else if (content.starts_with('[')) {
            if (auto key = tomlHeaderKey(content)) {
                statement.kind = TOMLStatement::Kind::header;
                statement.key = std::move(*key);
            }
        } else {
            std::size_t at = text.find_first_not_of(" \t");
            statement.keyStart = at;
            auto key = readDottedKey(text, at, &statement.keyPartEnds);
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
            if (key && at < text.size() && text[at] == '=') {
                statement.kind = TOMLStatement::Kind::keyValue;
                statement.key = std::move(*key);
                statement.last = valueEnd(lines, line, at + 1, scan.tooDeep);
            }
        }
        if (statement.key.size() > kMaxTOMLNesting) scan.tooDeep = true;
        line = statement.last + 1;
        scan.statements.push_back(std::move(statement));
    }
    return scan;
}

// Whether every line break is CR LF (new lines then get CR LF too).
bool usesCRLF(std::string_view text) {
    std::size_t breaks = 0;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') return false;
        ++breaks;
    }
    return breaks > 0;
}

// yelto's entry written as key/values under the key the statement used for it
// ("yelto = { … }" inline, or "yelto.command = …" dotted), indented like the statement.
std::vector<std::string> entryAsKeyValues(const TOMLStatement& statement, std::string_view line,
                                          std::size_t contextSize, std::string_view binary,
                                          const std::optional<std::string>& approval) {
    const std::size_t yeltoPart = 1 - contextSize;
    const std::string indent(line.substr(0, statement.keyStart));
    const std::string key(
        line.substr(statement.keyStart, statement.keyPartEnds[yeltoPart] - statement.keyStart));
    const std::vector<std::string> table = codexTable(binary, approval);
    std::vector<std::string> out;
    if (statement.key.size() == yeltoPart + 1) {
        std::string members;
        for (std::size_t i = 1; i < table.size(); ++i) {
            if (table[i].starts_with('#')) {
                out.push_back(indent + table[i]);
                continue;
            }
            members += members.empty() ? "" : ", ";
            members += table[i];
        }
        out.push_back(indent + key + " = { " + members + " }");
        return out;
    }
    for (std::size_t i = 1; i < table.size(); ++i)
        out.push_back(indent + (table[i].starts_with('#') ? table[i] : key + "." + table[i]));
    return out;
}

// The line-based edit. With keyValuesInPlace, an entry written as key/values is replaced where
// it stands; otherwise it is removed and the table takes the place of yelto's first table
// header, or goes at the end.
std::string editCodexTOML(std::string_view text, const std::vector<std::string_view>& lines,
                          const TOMLScan& scan, std::string_view binary, const std::optional<std::string>& approval,
                          bool keyValuesInPlace) {
    const std::string_view eol = usesCRLF(text) ? "\r" : "";
    std::vector<std::string> output;
    auto emit = [&](std::vector<std::string> newLines) {
        for (std::string& line : newLines) output.push_back(std::move(line) + std::string(eol));
    };

    bool inside = false;
    bool written = false;
    bool previousWasEntryKey = false;
    // The table the walk is in; none after a header it cannot read.
    std::optional<std::vector<std::string>> context = std::vector<std::string>();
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
                output.emplace_back(eol);
            }
            output.insert(output.end(), pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
        }
        pending.clear();
    };

    for (const TOMLStatement& statement : scan.statements) {
        auto keep = [&] {
            for (std::size_t i = statement.first; i <= statement.last; ++i) output.emplace_back(lines[i]);
        };
        const bool headerLike = statement.kind == TOMLStatement::Kind::header ||
                                (statement.kind == TOMLStatement::Kind::other &&
                                 trimmed(lines[statement.first]).starts_with('['));
        if (headerLike) {
            if (statement.kind == TOMLStatement::Kind::header && isYeltoKey(statement.key)) {
                if (!written) emit(codexTable(binary, approval));
                written = true;
                inside = true;
                pending.clear();
                context = statement.key;
                continue;
            }
            if (inside) flushPending();
            inside = false;
            context = statement.kind == TOMLStatement::Kind::header
                          ? std::optional<std::vector<std::string>>(statement.key)
                          : std::nullopt;
            keep();
            continue;
        }
        const bool afterEntryKey = previousWasEntryKey;
        previousWasEntryKey = false;
        if (statement.kind == TOMLStatement::Kind::blank || statement.kind == TOMLStatement::Kind::comment) {
            if (inside)
                pending.push_back(lines[statement.first]);
            else if (!(afterEntryKey && isOwnComment(lines[statement.first])))
                keep();
            continue;
        }
        if (inside) {
            pending.clear();
            continue;
        }
        // Inside a table of yelto's own the walk is `inside`; here the table is the root or one level down.
        if (statement.kind == TOMLStatement::Kind::keyValue && context && context->size() <= 1) {
            std::vector<std::string> full = *context;
            full.insert(full.end(), statement.key.begin(), statement.key.end());
            if (isYeltoKey(full)) {
                // The comment an earlier run wrote with the entry goes with it.
                if (!output.empty() && isOwnComment(output.back())) output.pop_back();
                if (!written && keyValuesInPlace) {
                    emit(entryAsKeyValues(statement, lines[statement.first], context->size(), binary, approval));
                    written = true;
                }
                previousWasEntryKey = true;
                continue;
            }
        }
        keep();
    }
    if (inside) {
        while (!pending.empty() && isBlank(pending.back())) pending.pop_back();
        flushPending();
    }
    if (!written) {
        if (!output.empty() && !isBlank(output.back())) output.emplace_back(eol);
        emit(codexTable(binary, approval));
    }

    std::string result;
    for (const std::string& line : output) {
        result += line;
        result += '\n';
    }
    return result;
}

// --- the parser's check of a Codex edit ---

std::optional<toml::value> parseTOML(std::string_view text, std::string* error = nullptr) {
    // A TOML file is UTF-8 by definition, and toml11 reads past its buffer on some invalid
    // sequences inside quoted keys, so such text never reaches the parser.
    if (!utf8::isValid(text)) {
        if (error) *error = "not valid UTF-8";
        return std::nullopt;
    }
    try {
        std::istringstream in{std::string(text)};
        return toml::parse<toml::discard_comments>(in, "config.toml");
    } catch (const toml::exception& failure) {
        if (error) {
            std::string_view what = failure.what();
            what = what.substr(0, what.find('\n'));
            if (what.starts_with("[error] ")) what.remove_prefix(8);
            // "toml::parse_table: …": the parser's function name says nothing to the reader.
            if (const std::size_t colon = what.find(": "); what.starts_with("toml::") && colon != what.npos)
                what.remove_prefix(colon + 2);
            // It may quote a key of the file: a long one is cut, at a character boundary.
            constexpr std::size_t kMaxDetail = 300;
            std::string detail(what);
            if (detail.size() > kMaxDetail) {
                std::size_t cut = kMaxDetail;
                while (cut > 0 && (static_cast<unsigned char>(detail[cut]) & 0xC0) == 0x80) --cut;
                detail = detail.substr(0, cut) + "…";
            }
            *error = "line " + std::to_string(failure.location().line()) + ": " + detail;
        }
    } catch (const std::exception& failure) {
        if (error) *error = failure.what();
    }
    return std::nullopt;
}

// Equal values; a string's quoting and a float's NaN sign are form, not value.
bool sameTOML(const toml::value& a, const toml::value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case toml::value_t::string:
            return a.as_string().str == b.as_string().str;
        case toml::value_t::floating: {
            const double x = a.as_floating();
            const double y = b.as_floating();
            return x == y || (std::isnan(x) && std::isnan(y));
        }
        case toml::value_t::array: {
            const auto& left = a.as_array();
            const auto& right = b.as_array();
            if (left.size() != right.size()) return false;
            for (std::size_t i = 0; i < left.size(); ++i)
                if (!sameTOML(left[i], right[i])) return false;
            return true;
        }
        case toml::value_t::table: {
            const auto& left = a.as_table();
            const auto& right = b.as_table();
            if (left.size() != right.size()) return false;
            for (const auto& [key, value] : left) {
                const auto other = right.find(key);
                if (other == right.end() || !sameTOML(value, other->second)) return false;
            }
            return true;
        }
        default:
            return a == b;
    }
}

const toml::value* codexServers(const toml::value& document) {
    if (!document.is_table()) return nullptr;
    const auto found = document.as_table().find("mcp_servers");
    return found == document.as_table().end() ? nullptr : &found->second;
}

// The document without yelto's entry, and without [mcp_servers] when that leaves it empty.
toml::value withoutYelto(toml::value document) {
    if (!document.is_table()) return document;
    auto& root = document.as_table();
    const auto servers = root.find("mcp_servers");
    if (servers == root.end() || !servers->second.is_table()) return document;
    servers->second.as_table().erase("yelto");
    if (servers->second.as_table().empty()) root.erase(servers);
    return document;
}

toml::value expectedCodexEntry(std::string_view binary, const std::optional<std::string>& approval) {
    toml::table entry;
    entry["command"] = toml::value(std::string(binary));
    entry["args"] = toml::value(toml::array{toml::value("mcp")});
    if (approval) entry[std::string(kApprovalKey)] = toml::value(*approval);
    entry["startup_timeout_sec"] = toml::value(30);
    entry["tool_timeout_sec"] = toml::value(180);
    return toml::value(std::move(entry));
}

// The approval key of yelto's entry when the user wrote it: a string value in a file without the
// comment earlier versions wrote beside their own.
std::optional<std::string> userApproval(const toml::value& document, const std::vector<std::string_view>& lines) {
    const toml::value* servers = codexServers(document);
    if (!servers || !servers->is_table()) return std::nullopt;
    const auto entry = servers->as_table().find("yelto");
    if (entry == servers->as_table().end() || !entry->second.is_table()) return std::nullopt;
    const auto key = entry->second.as_table().find(std::string(kApprovalKey));
    if (key == entry->second.as_table().end() || !key->second.is_string()) return std::nullopt;
    for (std::string_view line : lines)
        if (isOwnComment(line)) return std::nullopt;
    return toml::get<std::string>(key->second);
}

// Whether the edit parses, holds exactly the program's entry and leaves every other key as it was.
bool acceptedCodexEdit(std::string_view edited, const toml::value& othersBefore, const toml::value& entry) {
    // A TOML file is UTF-8; the parser does not insist on it, the client's may.
    if (!utf8::isValid(edited)) return false;
    const auto after = parseTOML(edited);
    if (!after) return false;
    const toml::value* servers = codexServers(*after);
    if (!servers || !servers->is_table()) return false;
    const auto found = servers->as_table().find("yelto");
    if (found == servers->as_table().end() || !sameTOML(found->second, entry)) return false;
    return sameTOML(withoutYelto(*after), othersBefore);
}

// --- the same check of a Gemini merge ---

JSONValue withoutGeminiEntry(JSONValue document) {
    JSONValue::Object* root = document.objectValue();
    if (!root) return document;
    const auto servers = root->find("mcpServers");
    if (servers == root->end() || !servers->second.isObject()) return document;
    servers->second.objectValue()->erase("yelto");
    if (servers->second.objectValue()->empty()) root->erase(servers);
    return document;
}

std::string refusalText(EditRefused::Reason reason, std::string_view file, std::string_view binary,
                        std::string_view detail) {
    switch (reason) {
        case EditRefused::Reason::invalidTOML:
            return L10n::t("cli.connect.invalidTOML", {file, detail});
        case EditRefused::Reason::codexEntry:
            return L10n::t("cli.connect.codexByHand", {file, tomlBasicString(binary)});
        case EditRefused::Reason::geminiEntry:
            break;
    }
    const auto quoted = writeJSON(JSONValue(binary));
    return L10n::t("cli.connect.geminiByHand", {file, quoted.value_or("\"" + std::string(binary) + "\"")});
}

// The existing file merged with the program's entry, a refusal naming the file by its path.
std::string mergedFile(AIClient client, const fs::path& file, const std::optional<std::string>& existing,
                       std::string_view binary) {
    try {
        if (client == AIClient::gemini) return mergeJSON(existing, binary);
        if (existing && !utf8::isValid(*existing))
            throw YeltoError::failed("파일을 읽을 수 없습니다: " + file.string() +
                                     " (UTF-8 텍스트가 아닙니다)");
        return mergeCodexTOML(existing.value_or(""), binary);
    } catch (const EditRefused& refusal) {
        throw YeltoError::failed(refusal.messageFor(file.string()));
    }
}

// The file's bytes and mode, or none when there is no file.
std::optional<std::string> readConfig(const fs::path& file, unsigned& mode) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    mode = st.st_mode & 0777;
    try {
        return readFileSafely(file, kMaxConfigBytes);
    } catch (const FileReadError& error) {
        throw YeltoError::failed(error.what());
    }
}
}  // namespace

EditRefused::EditRefused(Reason reason, std::string binary, std::string detail)
    : YeltoError(Kind::Failed,
                 refusalText(reason, reason == Reason::geminiEntry ? "settings.json" : "config.toml", binary,
                             detail)),
      reason_(reason),
      binary_(std::move(binary)),
      detail_(std::move(detail)) {}

std::string EditRefused::messageFor(std::string_view file) const {
    return refusalText(reason_, file, binary_, detail_);
}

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

Registration apply(AIClient client, std::string_view binary, const fs::path& home, bool dryRun) {
    if (client == AIClient::claude)
        throw YeltoError::usage("Claude Code는 `claude mcp add` 명령으로 연결합니다.");

    const fs::path file = configPath(client, home);
    unsigned mode = 0600;
    if (dryRun) {
        mergedFile(client, file, readConfig(file, mode), binary);
        return {file, false};
    }

    createPrivateDirectories(file.parent_path());
    // The lock lives in the data directory: a lock file beside the client's file would be left
    // there, and removing it would let a later run lock a file an earlier one still waits on.
    const fs::path locks = DediZivaroz::defaultDataDirectory() / "locks";
    createPrivateDirectories(locks);
    const FileLock lock(locks / ("connect-" + SHA256::hexPrefix(fs::absolute(file).string(), 16) + ".lock"));
    const std::optional<std::string> existing = readConfig(file, mode);
    const std::string merged = mergedFile(client, file, existing, binary);
    if (existing) {
        fs::path backup = file;
        backup += backupSuffix;
        // A link at the backup path is replaced, never followed.
        writeFileAtomically(backup, *existing, {.mode = mode, .followSymlink = false});
    }
    writeFileAtomically(file, merged);
    return {file, existing.has_value()};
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
    const JSONValue othersBefore = withoutGeminiEntry(root);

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

    // The written text, read back, must hold the entry and everything else as it was.
    // The reader turns bytes that are not UTF-8 into U+FFFD, so such text would change unseen.
    const auto after = parseJSON(*text);
    const JSONValue* entry = after ? after->get("mcpServers") : nullptr;
    entry = entry ? entry->get("yelto") : nullptr;
    const JSONValue* command = entry ? entry->get("command") : nullptr;
    const bool sameCommand = command && command->stringValue() && *command->stringValue() == binary;
    if (!sameCommand || *entry != serverEntry(binary) || withoutGeminiEntry(*after) != othersBefore ||
        !utf8::isValid(*text) || (existing && !utf8::isValid(*existing)))
        throw EditRefused(EditRefused::Reason::geminiEntry, std::string(binary));
    return std::move(*text);
}

std::string mergeCodexTOML(std::string_view existing, std::string_view binary) {
    if (isBlank(existing)) {
        std::string text;
        for (const std::string& line : codexTable(binary, std::nullopt)) text += line + "\n";
        return text;
    }
    // The parser skips a byte-order mark; the edit keeps it in front.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const std::string_view mark = existing.starts_with(kByteOrderMark) ? kByteOrderMark : std::string_view();
    const std::string_view body = existing.substr(mark.size());

    const std::vector<std::string_view> lines =
        Strings::lines(body, {Strings::LineBreaks::feed, Strings::LinePieces::lines});
    const TOMLScan scan = scanTOML(lines);
    if (scan.tooDeep)
        throw EditRefused(EditRefused::Reason::invalidTOML, std::string(binary),
                          "nested more than " + std::to_string(kMaxTOMLNesting) + " levels deep");
    std::string error;
    const auto before = parseTOML(existing, &error);
    if (!before) throw EditRefused(EditRefused::Reason::invalidTOML, std::string(binary), error);
    if (const toml::value* servers = codexServers(*before); servers && !servers->is_table())
        throw EditRefused(EditRefused::Reason::codexEntry, std::string(binary));

    const toml::value othersBefore = withoutYelto(*before);
    const std::optional<std::string> approval = userApproval(*before, lines);
    const toml::value entry = expectedCodexEntry(binary, approval);
    std::string firstTry;
    for (const bool keyValuesInPlace : {true, false}) {
        std::string edited =
            std::string(mark) + editCodexTOML(body, lines, scan, binary, approval, keyValuesInPlace);
        if (!keyValuesInPlace && edited == firstTry) break;
        if (acceptedCodexEdit(edited, othersBefore, entry)) return edited;
        firstTry = std::move(edited);
    }
    throw EditRefused(EditRefused::Reason::codexEntry, std::string(binary));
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
    if (!line.starts_with('[')) return std::nullopt;
    const bool arrayTable = line.starts_with("[[");
    std::size_t at = arrayTable ? 2 : 1;
    auto key = readDottedKey(line, at);
    if (!key) return std::nullopt;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::string_view close = arrayTable ? "]]" : "]";
    if (line.substr(at, close.size()) != close) return std::nullopt;
    at += close.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at < line.size() && line[at] != '#') return std::nullopt;
    return key;
}


}  // namespace Connect

}  // namespace yelto
