#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_set>

#include "core/base64.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/strings.h"
#include "tool_kit/jail.h"
#include "tool_kit/mask.h"
#include "tool_kit/shell.h"
#include "tool_kit/text_helpers.h"
#include "power/power_support.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "workday/workday_tools.h"

extern char** environ;

namespace yelto::SecretRun {

namespace {

constexpr std::string_view kExposure = "비밀 노출 위험 또는 잘못된 명령";

bool validName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string lastComponent(std::string_view word) {
    const std::size_t slash = word.rfind('/');
    return lowerASCII(slash == std::string_view::npos ? word : word.substr(slash + 1));
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t start, std::size_t length) {
        if (Unicode::isWhitespace(cp)) {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            current.append(text.substr(start, length));
        }
    });
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

bool startsWithWhitespace(std::string_view text) {
    if (text.empty()) return false;
    std::size_t pos = 0;
    return Unicode::isWhitespace(Unicode::decodeNext(text, pos));
}

std::string percentEncoded(std::string_view value, const auto& keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    Unicode::forEachCodePoint(value, [&](char32_t cp, std::size_t start, std::size_t length) {
        if (keep(cp)) {
            out.append(value.substr(start, length));
            return;
        }
        for (std::size_t i = start; i < start + length; ++i) {
            const auto byte = static_cast<unsigned char>(value[i]);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    });
    return out;
}

bool isLineBreak(char32_t cp) {
    return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

MCPToolResult answer(std::string_view reason, const std::vector<std::string>& used, std::int32_t exitCode,
                     std::string out, std::string err, std::string_view warning = {}) {
    JSONValue::Array names;
    for (const std::string& n : used) names.emplace_back(n);
    JSONValue value = JSONValue::object({{"exitCode", exitCode},
                                         {"stdout", std::move(out)},
                                         {"stderr", std::move(err)},
                                         {"used", JSONValue(std::move(names))},
                                         {"rejected", used.empty()},
                                         {"reason", std::string(reason)}});
    if (!warning.empty()) value["warning"] = std::string(warning);
    std::string text = Output::json(value);
    return MCPToolResult::json(std::move(text), std::move(value));
}

MCPToolResult refuse(std::string_view reason) { return answer(reason, {}, -1, "", ""); }

// A model writes the command, so it runs in the jail, with a network of its own only when the
// call asks for one, the working folder the only writable one and none of the program's other
// variables (tokens and keys of other services included): the secrets it asked for are all it
// gets. With the jail turned off in the settings it runs over the program's environment, the
// other secrets blanked.
ShellResult runCommand(const std::string& script, const std::optional<std::filesystem::path>& cwd,
                       std::int64_t timeout, const Shell::Environment& environment,
                       const std::filesystem::path& dataDirectory, bool network) {
    const Jail::Settings settings = Jail::settings(dataDirectory);
    if (!settings.jailed) return Shell::run(script, cwd, static_cast<double>(timeout), environment, 400'000);
    const ScratchDir scratch = makeScratchDir();
    Jail::Options jail = Jail::workingIn(scratch.path(), std::filesystem::absolute(cwd.value_or(std::filesystem::current_path())),
                                         settings, dataDirectory);
    jail.network = network;
    for (const auto& [name, value] : environment)
        if (name.starts_with("YELTO_S_") && !value.empty()) jail.environment[name] = value;
    return Jail::run(script, jail, static_cast<double>(timeout), 400'000);
}

// A prefix that names only an interpreter or a shell (python3, node -e, sh -c, bash, perl): the
// command after it is a program the model wrote, which can print the value in a form no mask
// foresees.
bool bareInterpreter(std::string_view prefix) {
    static const std::set<std::string> interpreters = {
        "sh",   "bash", "zsh",  "dash", "ksh", "fish", "python", "python2", "python3", "pypy3", "node", "nodejs",
        "deno", "bun",  "perl", "ruby", "php", "lua",  "tclsh",  "awk",     "gawk",    "jq",    "pwsh", "osascript"};
    const std::vector<std::string> prefixWords = words(prefix);
    if (prefixWords.empty()) return false;
    std::string first = lastComponent(prefixWords[0]);
    // python3.11, pypy3.10: the version does not change what the interpreter runs.
    if (const std::size_t dot = first.find('.'); dot != std::string::npos && first.starts_with("py"))
        first.erase(dot);
    if (!interpreters.contains(first)) return false;
    return std::all_of(prefixWords.begin() + 1, prefixWords.end(), [](const std::string& w) { return w.starts_with('-'); });
}

std::optional<std::string> secretValue(const std::string& name, const SecretStore& store) {
    if (const char* value = std::getenv(("YELTO_SECRET_" + Unicode::toUpper(name)).c_str())) return std::string(value);
    return store.lookup(name);
}

}  // namespace

std::optional<std::string> SecretServiceStore::lookup(const std::string& name) const {
    // By argv, so the name never meets a shell; any failure (no tool, no bus, locked) is no value.
    const ShellResult r = Shell::exec({"/usr/bin/secret-tool", "lookup", "service", "yelto", "account", name},
                                      std::nullopt, 300, std::nullopt, 400'000);
    if (!r.ok()) return std::nullopt;
    std::string value = r.stdout;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

std::optional<std::string> secretScript(std::string_view command, std::vector<std::string>& used) {
    static constexpr std::string_view open = "{{secret:";
    std::string out;
    char quote = 0;
    std::size_t pos = 0;
    while (pos < command.size()) {
        if (command.substr(pos).starts_with(open)) {
            const std::size_t close = command.find("}}", pos + open.size());
            if (close == std::string_view::npos) return std::nullopt;
            const std::string name(command.substr(pos + open.size(), close - pos - open.size()));
            if (!validName(name)) return std::nullopt;
            if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
            if (quote) out += quote;
            out += "\"$YELTO_S_" + name + "\"";
            if (quote) out += quote;
            pos = close + 2;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = Unicode::decodeNext(command, pos);
        const std::string_view character = command.substr(start, pos - start);
        if (isLineBreak(cp) || cp == 0 || cp == '>') return std::nullopt;
        if (!quote && std::string_view(";&|<()#").find(static_cast<char>(cp)) != std::string_view::npos && cp < 0x80)
            return std::nullopt;
        if (quote != '\'' && (cp == '$' || cp == '`')) return std::nullopt;
        if (cp == '\\' && quote != '\'') {
            if (pos >= command.size()) return std::nullopt;
            const std::size_t next = pos;
            if (isLineBreak(Unicode::decodeNext(command, pos))) return std::nullopt;
            out += character;
            out += command.substr(next, pos - next);
            continue;
        }
        if (cp == '\'' || cp == '"') {
            if (!quote) quote = static_cast<char>(cp);
            else if (quote == static_cast<char>(cp)) quote = 0;
        }
        out += character;
    }
    if (quote || used.empty()) return std::nullopt;
    return out;
}

std::vector<std::string> maskingForms(std::string_view value) {
    auto unreserved = [](char32_t cp) {
        return (cp < 0x80 && ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9'))) ||
               cp == '-' || cp == '.' || cp == '_' || cp == '~';
    };
    auto alphanumeric = [&](char32_t cp) {
        return unreserved(cp) || Unicode::isLetter(cp) || Unicode::isMark(cp) || Unicode::isNumber(cp);
    };
    auto subDelim = [](char32_t cp) { return cp < 0x80 && std::string_view("!$&'()*+,;=").find(static_cast<char>(cp)) != std::string_view::npos; };
    auto query = [&](char32_t cp) { return unreserved(cp) || subDelim(cp) || cp == ':' || cp == '@' || cp == '/' || cp == '?'; };
    auto path = [&](char32_t cp) { return unreserved(cp) || subDelim(cp) || cp == ':' || cp == '@' || cp == '/'; };
    const std::string form3 = percentEncoded(value, alphanumeric);
    const std::vector<std::string> all = {std::string(value),
                                          Base64::encode(value),
                                          form3,
                                          Strings::replaceAll(form3, "%20", "+"),
                                          Strings::replaceAll(form3, "%2F", "/"),
                                          percentEncoded(value, query),
                                          percentEncoded(value, path)};
    std::vector<std::string> out;
    for (const std::string& f : all)
        if (!f.empty() && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    return out;
}

namespace {

constexpr std::size_t kMinDerivedForm = 8;

std::string hexForm(std::string_view bytes, const char* digits, std::string_view before = {}) {
    std::string out;
    out.reserve(bytes.size() * (2 + before.size()));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += before;
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// The unpadded encoding of bytes in an alphabet of 2^width characters (base64: 6, base32: 5),
// the most significant bits first.
std::string packedBits(std::string_view bytes, const char* alphabet, int width) {
    const unsigned mask = (1u << width) - 1;
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (const char c : bytes) {
        acc = (acc << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= width) {
            bits -= width;
            out += alphabet[(acc >> bits) & mask];
        }
    }
    if (bits > 0) out += alphabet[(acc << (width - bits)) & mask];
    return out;
}

// The characters of the value's base64 that no neighbouring byte changes, when the value starts
// `offset` bytes (0, 1 or 2) into a group of three: what any encoding of a text holding the value
// at that place contains.
std::string base64Core(std::string_view value, std::size_t offset, const char* alphabet) {
    const std::string shifted = std::string(offset, '\0') + std::string(value);
    std::string encoded = packedBits(shifted, alphabet, 6);
    static constexpr std::size_t lead[] = {0, 2, 3};
    if (shifted.size() % 3 != 0 && !encoded.empty()) encoded.pop_back();
    return encoded.size() > lead[offset] ? encoded.substr(lead[offset]) : std::string();
}

std::string base32(std::string_view bytes, bool padded, bool lower) {
    std::string out =
        packedBits(bytes, lower ? "abcdefghijklmnopqrstuvwxyz234567" : "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 5);
    if (padded)
        while (out.size() % 8 != 0) out += '=';
    return out;
}

// The value inside a JSON string: quotes, backslashes and control characters escaped, and "/"
// too when the writer escapes it.
std::string jsonEscaped(std::string_view value, bool slash) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || (slash && c == '/')) {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Each character of the value written as an escape: prefix, its code point (UTF-16 units for
// "\\u", as JavaScript and JSON write characters past U+FFFF) in hex or decimal, suffix.
std::string escapedForm(std::string_view value, std::string_view prefix, std::string_view suffix, bool decimal,
                        bool upper, bool units) {
    std::string out;
    const auto put = [&](std::uint32_t n) {
        char buffer[16];
        if (decimal)
            std::snprintf(buffer, sizeof buffer, "%u", n);
        else
            std::snprintf(buffer, sizeof buffer, upper ? (units ? "%04X" : "%X") : (units ? "%04x" : "%x"), n);
        out += prefix;
        out += buffer;
        out += suffix;
    };
    Unicode::forEachCodePoint(value, [&](char32_t cp, std::size_t, std::size_t) {
        if (units && cp > 0xFFFF) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(static_cast<std::uint32_t>(cp));
        }
    });
    return out;
}

// The value with its ASCII letters, digits and signs in their full-width forms (Ａ for A).
std::string fullWidth(std::string_view value) {
    std::string out;
    Unicode::forEachCodePoint(value, [&](char32_t cp, std::size_t start, std::size_t length) {
        if (cp > 0x20 && cp < 0x7F)
            Unicode::appendUTF8(out, cp + 0xFEE0);
        else
            out.append(value.substr(start, length));
    });
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isSpaceOrPunctuation(char c) {
    return isSpace(c) || (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// A text without the characters `out` drops, and where each kept byte stood.
struct Squeezed {
    std::string text;
    std::vector<std::size_t> origin;
};

Squeezed squeeze(std::string_view text, bool (*out)(char)) {
    Squeezed s;
    s.text.reserve(text.size());
    s.origin.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (out(text[i])) continue;
        s.text += text[i];
        s.origin.push_back(i);
    }
    return s;
}

// Replaced spans of a text: start -> (end, label). `taken` marks the bytes already in one.
struct Spans {
    explicit Spans(std::size_t size) : taken(size, false) {}
    // Takes [start, end), widened to whole UTF-8 characters, unless it overlaps a span taken.
    bool take(std::string_view text, std::size_t start, std::size_t end, const std::string* label) {
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        const auto from = taken.begin() + static_cast<std::ptrdiff_t>(start);
        const auto to = taken.begin() + static_cast<std::ptrdiff_t>(end);
        if (std::any_of(from, to, [](bool t) { return t; })) return false;
        std::fill(from, to, true);
        byStart[start] = {end, label};
        return true;
    }
    std::string apply(std::string_view text) const {
        std::string out;
        out.reserve(text.size());
        std::size_t at = 0;
        for (const auto& [start, span] : byStart) {
            out.append(text.substr(at, start - at));
            out += *span.second;
            at = span.first;
        }
        out.append(text.substr(at));
        return out;
    }
    std::vector<bool> taken;
    std::map<std::size_t, std::pair<std::size_t, const std::string*>> byStart;
};

// Marks every occurrence of each form in the text, both read without the characters `out` drops;
// forms left with fewer than `shortest` characters are not looked for.
void markForms(std::string_view text, const std::vector<std::pair<std::string, std::string>>& forms,
               bool (*out)(char), std::size_t shortest, Spans& spans) {
    const Squeezed squeezed = squeeze(text, out);
    for (const auto& [form, label] : forms) {
        const std::string key = squeeze(form, out).text;
        if (key.empty() || key.size() < shortest) continue;
        for (std::size_t at = squeezed.text.find(key); at != std::string::npos; at = squeezed.text.find(key, at + 1)) {
            const std::size_t start = squeezed.origin[at];
            const std::size_t end = squeezed.origin[at + key.size() - 1] + 1;
            if (spans.take(text, start, end, &label)) at += key.size() - 1;
        }
    }
}

}  // namespace

std::vector<std::string> derivedForms(std::string_view value) {
    static constexpr const char* kStandard =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr const char* kURLSafe =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::vector<std::string> all = {hexForm(value, "0123456789abcdef"),
                                    hexForm(value, "0123456789ABCDEF"),
                                    hexForm(value, "0123456789ABCDEF", "%"),
                                    hexForm(value, "0123456789abcdef", "%"),
                                    base32(value, true, false),
                                    base32(value, false, false),
                                    base32(value, true, true),
                                    base32(value, false, true),
                                    jsonEscaped(value, false),
                                    jsonEscaped(value, true)};
    for (std::size_t offset = 0; offset < 3; ++offset)
        for (const char* alphabet : {kStandard, kURLSafe}) all.push_back(base64Core(value, offset, alphabet));
    // Trivial rewrites of the text: case changes and rot13 touch ASCII letters only, and a value is
    // reversed only when it is ASCII, so every form stays valid UTF-8.
    if (Unicode::isASCII(value)) all.emplace_back(value.rbegin(), value.rend());
    std::string lower(value), upper(value), swapped(value), rot13(value);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool capital = c >= 'A' && c <= 'Z';
        if (!capital && !(c >= 'a' && c <= 'z')) continue;
        const char base = capital ? 'A' : 'a';
        lower[i] = static_cast<char>(capital ? c + 32 : c);
        upper[i] = static_cast<char>(capital ? c : c - 32);
        swapped[i] = static_cast<char>(capital ? c + 32 : c - 32);
        rot13[i] = static_cast<char>(base + (c - base + 13) % 26);
    }
    all.push_back(std::move(lower));
    all.push_back(std::move(upper));
    all.push_back(std::move(swapped));
    all.push_back(std::move(rot13));
    // Escapes of every character, as string literals and markup write them; like hex, only for a
    // value of at least as many bytes as its plain hex needs to be looked for.
    if (value.size() * 2 >= kMinDerivedForm) {
        for (const bool upperHex : {false, true}) {
            all.push_back(escapedForm(value, "\\u", "", false, upperHex, true));
            all.push_back(hexForm(value, upperHex ? "0123456789ABCDEF" : "0123456789abcdef", "\\x"));
            all.push_back(escapedForm(value, "&#x", ";", false, upperHex, false));
        }
        all.push_back(escapedForm(value, "&#", ";", true, false, false));
    }
    all.push_back(fullWidth(value));
    std::string urlSafe = Base64::encode(value);
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    all.push_back(std::move(urlSafe));
    std::vector<std::string> out;
    const std::vector<std::string> plain = maskingForms(value);
    for (std::string& f : all)
        if (f.size() - static_cast<std::size_t>(std::count(f.begin(), f.end(), '=')) >= kMinDerivedForm &&
            std::find(out.begin(), out.end(), f) == out.end() &&
            std::find(plain.begin(), plain.end(), f) == plain.end())
            out.push_back(std::move(f));
    return out;
}

std::string maskForms(std::string_view text, const std::vector<std::pair<std::string, std::string>>& forms) {
    // Matching runs over the text without spaces and line breaks, so a value wrapped or spaced
    // out by the command is found too; then, for forms that keep enough letters and digits, also
    // without ASCII punctuation, so one spelled out with commas or dashes dropped is found. The
    // span replaced is the original one, breaks included.
    Spans spans(text.size());
    markForms(text, forms, isSpace, 1, spans);
    markForms(text, forms, isSpaceOrPunctuation, kMinDerivedForm, spans);
    return spans.apply(text);
}

namespace {

// The shortest run of a value's letters and digits that counts as part of it: half of them,
// between 8 and 16.
std::size_t partLength(std::string_view value) {
    const std::size_t letters = squeeze(value, isSpaceOrPunctuation).text.size();
    return std::clamp<std::size_t>((letters + 1) / 2, kMinDerivedForm, 16);
}

}  // namespace

std::string maskParts(std::string_view text, std::string_view value, const std::string& label) {
    const std::string skeleton = squeeze(value, isSpaceOrPunctuation).text;
    const std::size_t k = partLength(value);
    if (skeleton.size() <= k) return std::string(text);
    std::unordered_set<std::string_view> windows;
    for (std::size_t i = 0; i + k <= skeleton.size(); ++i) windows.insert(std::string_view(skeleton).substr(i, k));
    const Squeezed squeezed = squeeze(text, isSpaceOrPunctuation);
    std::vector<bool> marked(squeezed.text.size(), false);
    for (std::size_t i = 0; i + k <= squeezed.text.size(); ++i)
        if (windows.contains(std::string_view(squeezed.text).substr(i, k)))
            std::fill(marked.begin() + static_cast<std::ptrdiff_t>(i), marked.begin() + static_cast<std::ptrdiff_t>(i + k),
                      true);
    Spans spans(text.size());
    for (std::size_t i = 0; i < marked.size();) {
        if (!marked[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < marked.size() && marked[j]) ++j;
        spans.take(text, squeezed.origin[i], squeezed.origin[j - 1] + 1, &label);
        i = j;
    }
    return spans.apply(text);
}

MCPToolResult run(const GuardKit& kit, const Args& args, const SecretStore& store) {
    const std::string command(Unicode::trimWhitespace(powerString(args, "command")));
    const std::shared_ptr<const GuardOperation> agentCheck = kit.agentCheck();
    const MCPToolResult checked = agentCheck->call(JSONValue::Object{{"command", command}});
    const JSONValue* verdict = checked.structured ? checked.structured->get("verdict") : nullptr;
    if (!verdict || !verdict->stringValue() || (*verdict->stringValue() != "allow" && *verdict->stringValue() != "warn"))
        return refuse("위험 명령");

    std::vector<std::string> used;
    const std::optional<std::string> script = secretScript(command, used);
    if (!script || command.find("YELTO_S") != std::string::npos) return refuse(kExposure);
    const std::vector<std::string> commandWords = words(command);
    static const Regex firstWordShape("^[a-zA-Z0-9_./+-]+$");
    static const std::set<std::string> refusedWords = {"echo",    "printf",  "cat",     "env", "printenv", "set",
                                                       "eval",    "exec",    "command", "builtin", "tee"};
    if (commandWords.empty() || !firstWordShape.matchesWhole(RegexSubject(commandWords[0])).value_or(false) ||
        refusedWords.contains(lastComponent(commandWords[0])))
        return refuse(kExposure);

    std::optional<JSONValue> allow;
    try {
        allow = parseJSON(readFileSafely(kit.engines.dataDirectory / "secret" / "allow.json", 16u << 20));
    } catch (const std::exception&) {
    }
    const std::string first = lastComponent(commandWords[0]);
    const bool shell = first == "sh" || first == "bash" || first == "zsh" || first == "dash";
    std::string warning;
    for (const std::string& name : used) {
        const JSONValue* prefixes = allow ? allow->get(name) : nullptr;
        bool matched = false;
        // The bare interpreter that let the command through, when no prefix naming a program did.
        std::optional<std::string_view> interpreter;
        if (prefixes && prefixes->isArray())
            for (const JSONValue& p : *prefixes->arrayValue()) {
                if (!p.stringValue()) continue;
                const std::string_view prefix = Unicode::trimWhitespace(*p.stringValue());
                if (prefix.empty()) continue;
                if (shell) {
                    const std::vector<std::string> prefixWords = words(prefix);
                    if (prefixWords.empty() || prefixWords[0] != commandWords[0]) continue;
                }
                if (!std::string_view(command).starts_with(prefix)) continue;
                if (command.size() != prefix.size() && !startsWithWhitespace(std::string_view(command).substr(prefix.size())))
                    continue;
                const bool bare = bareInterpreter(prefix);
                if (bare && !matched) interpreter = prefix;
                if (!bare) interpreter.reset();
                matched = true;
                if (!bare) break;
            }
        if (!matched) return refuse("허용되지 않은 명령");
        if (interpreter && warning.empty())
            warning = "허용 목록의 접두 \"" + std::string(*interpreter) +
                      "\"는 해석기·셸뿐이라 그 뒤의 명령은 비밀 값을 가릴 수 없는 형태로 드러낼 수 있습니다. "
                      "비밀을 쓰는 프로그램만 허용하세요.";
    }

    Shell::Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name.starts_with("YELTO_SECRET_") || name.starts_with("YELTO_S_")) environment[std::string(name)] = "";
    }
    std::vector<std::pair<std::string, std::string>> forms;
    std::vector<std::pair<std::string, std::string>> values;
    for (const std::string& name : used) {
        const std::optional<std::string> value = secretValue(name, store);
        if (!value || value->empty()) return refuse("비밀 없음");
        environment["YELTO_S_" + name] = *value;
        values.emplace_back(*value, "[비밀:" + name + "]");
        for (std::string& form : maskingForms(*value)) forms.emplace_back(std::move(form), "[비밀:" + name + "]");
        for (std::string& form : derivedForms(*value))
            forms.emplace_back(std::move(form), "[비밀:" + name + "]");
    }
    std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) {
        return Unicode::graphemeCount(a.first) > Unicode::graphemeCount(b.first);
    });

    std::optional<std::filesystem::path> cwd;
    if (const std::optional<std::string> folder = args.string("cwd")) cwd = VidazoZido::expand(*folder);
    const std::int64_t timeout = powerLimit(args, "timeout", 60);
    const ShellResult result =
        runCommand(*script, cwd, timeout, environment, kit.engines.dataDirectory, args.boolean("network").value_or(false));
    auto clean = [&](std::string text) {
        text = maskForms(text, forms);
        for (const auto& [value, label] : values) text = maskParts(text, value, label);
        return std::string(Unicode::graphemePrefix(Mask::secrets(text).text, 4000));
    };
    return answer(result.timedOut ? "시간 초과" : "", used, result.exitCode, clean(result.stdout), clean(result.stderr),
                  warning);
}

}  // namespace yelto::SecretRun
