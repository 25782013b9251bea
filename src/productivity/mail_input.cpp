// Reading messages: message objects, chat logs, dates, sender names, and mail text (headers,
// MIME multiparts and the parts nested in them, transfer encodings, charsets, encoded words,
// HTML).

#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>

#include "core/ascii.h"
#include "core/base64.h"
#include "core/strings.h"
#include "core/text_decoder.h"
#include "core/utf8.h"
#include "productivity/mail_text.h"
#include "productivity/mail_triage.h"
#include "text/html_blocks.h"

namespace yelto::MailTriage {

using namespace MailText;

namespace {

// The value of the first key present with a string value; "" when none.
std::string firstString(const JSONValue::Object& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const auto it = object.find(key);
        if (it != object.end())
            if (const std::string* s = it->second.stringValue()) return *s;
    }
    return {};
}

// yyyy-MM-ddTHH:mm:ss then Z or ±hh:mm, nothing more.
bool internetDateShape(std::string_view s) {
    if (s.size() != 20 && s.size() != 25) return false;
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !ASCII::isDigit(s[i]) : s[i] != shape[i]) return false;
    if (s.size() == 20) return s[19] == 'Z';
    return (s[19] == '+' || s[19] == '-') && ASCII::isDigit(s[20]) && ASCII::isDigit(s[21]) && s[22] == ':' &&
           ASCII::isDigit(s[23]) && ASCII::isDigit(s[24]);
}

// A trailing comment such as "(KST)" or "(Coordinated Universal Time)" and the white space
// before it removed.
std::string_view withoutZoneName(std::string_view s) {
    if (s.empty() || s.back() != ')') return s;
    const std::size_t open = s.rfind('(');
    if (open == std::string_view::npos || open + 2 > s.size() - 1) return s;
    std::string_view head = s.substr(0, open);
    while (!head.empty()) {
        std::size_t begin = head.size() - 1;
        while (begin > 0 && (static_cast<unsigned char>(head[begin]) & 0xC0) == 0x80) --begin;
        std::size_t next = begin;
        if (!Unicode::isWhitespace(Unicode::decodeNext(head, next))) break;
        head = head.substr(0, begin);
    }
    return head;
}

// The obsolete forms of RFC 5322 that mail still carries, as the patterns read them: a zone
// name (EST, PDT…) as its offset, a two-digit year as 19xx or 20xx (below 50 is 20xx) and a
// three-digit one as 1900 plus it. A date that needs neither comes back unchanged.
std::string withModernFields(std::string_view date) {
    static constexpr std::pair<std::string_view, std::string_view> kZones[] = {
        {"EST", "-0500"}, {"EDT", "-0400"}, {"CST", "-0600"}, {"CDT", "-0500"},
        {"MST", "-0700"}, {"MDT", "-0600"}, {"PST", "-0800"}, {"PDT", "-0700"}};
    std::string out(date);
    for (const auto& [name, offset] : kZones)
        if (out.size() > name.size() && out.ends_with(name) && out[out.size() - name.size() - 1] == ' ') {
            out.replace(out.size() - name.size(), name.size(), offset);
            break;
        }
    // "6 Jan 25 09:00": a word of three letters, then the year's digits, then the time.
    struct Word {
        std::size_t start, size;
    };
    std::vector<Word> words;
    for (std::size_t i = 0; i < out.size();) {
        if (out[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t next = std::min(out.find(' ', i), out.size());
        words.push_back({i, next - i});
        i = next;
    }
    const auto letters = [&](const Word& w) {
        return std::all_of(out.begin() + static_cast<std::ptrdiff_t>(w.start),
                           out.begin() + static_cast<std::ptrdiff_t>(w.start + w.size),
                           [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    };
    for (std::size_t k = 0; k + 2 < words.size(); ++k) {
        const Word year = words[k + 1];
        if (words[k].size != 3 || !letters(words[k]) || (year.size != 2 && year.size != 3)) continue;
        if (out.compare(words[k + 2].start, 1, ":") == 0 ||
            out.find(':', words[k + 2].start) >= words[k + 2].start + words[k + 2].size)
            continue;
        const std::optional<std::int64_t> value = Strings::parseInteger(
            std::string_view(out).substr(year.start, year.size), Strings::Sign::refused);
        if (!value) continue;
        const std::int64_t full =
            year.size == 3 ? 1900 + *value : (*value < 50 ? 2000 + *value : 1900 + *value);
        out.replace(year.start, year.size, std::to_string(full));
        break;
    }
    return out;
}

constexpr std::array<const char*, 6> kDatePatterns = {"EEE, d MMM yyyy HH:mm:ss Z", "d MMM yyyy HH:mm:ss Z",
                                                      "EEE, d MMM yyyy HH:mm Z",    "yyyy-MM-dd HH:mm:ss",
                                                      "yyyy-MM-dd HH:mm",           "yyyy-MM-dd"};

struct DateFormats {
    std::array<std::unique_ptr<icu::SimpleDateFormat>, 6> formats;
    DateFormats() {
        const icu::Locale posix("en_US_POSIX");
        for (std::size_t i = 0; i < kDatePatterns.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(kDatePatterns[i]), posix, status);
            if (U_FAILURE(status)) continue;
            format->setLenient(false);
            formats[i] = std::move(format);
        }
    }
};

std::optional<std::string> base64Bytes(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (!Unicode::isWhitespace(cp)) compact.append(text.substr(offset, length));
    });
    return Base64::decode(compact);
}

// Bytes of a part or an encoded word as text in their declared charset. A missing, unknown or
// US-ASCII label (which legacy senders put on 8-bit text) reads as the file decoder detects.
std::string textInCharset(std::string bytes, std::string_view label) {
    std::string lower = Unicode::toLower(label);
    if (const std::size_t star = lower.find('*'); star != std::string::npos) lower.resize(star);  // RFC 2231 language
    const std::optional<std::string> converter =
        lower == "us-ascii" || lower == "ascii" ? std::nullopt : TextDecoder::converterForLabel(lower);
    if (!converter) return TextDecoder::decode(std::move(bytes)).text;
    if (*converter == "utf-8" && utf8::isValid(bytes)) return bytes;
    return TextDecoder::convert(bytes, converter->c_str());
}

// A base64 body in its charset; false (out untouched) when it is not base64.
bool decodeBase64Text(std::string_view text, std::string& out, std::string_view charset) {
    std::optional<std::string> bytes = base64Bytes(text);
    if (!bytes) return false;
    out = textInCharset(std::move(*bytes), charset);
    return true;
}

// The charset parameter of a Content-Type value or of a part's headers, unquoted; empty when none.
std::string charsetOf(std::string_view headers) {
    static const Regex charset = rule(R"(charset\s*=\s*"?([^";\s]+))");
    const RegexSubject subject(headers);
    const RegexFirst first = charset.findFirst(subject);
    if (!first.match || first.match->groups.empty() || !first.match->groups[0]) return {};
    return subject.slice(*first.match->groups[0]);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "<br\s*/?>", "</p>" or "</div>" (any case) at i: its end, else npos.
std::size_t lineBreakTagEnd(std::string_view s, std::size_t i) {
    using HTMLBlocks::wordAt;
    if (wordAt(s, i, "<br")) {
        std::size_t j = i + 3;
        while (j < s.size()) {
            const std::size_t length = HTMLBlocks::spaceAt(s, j);
            if (length == 0) break;
            j += length;
        }
        if (j < s.size() && s[j] == '/') ++j;
        if (j < s.size() && s[j] == '>') return j + 1;
    }
    if (wordAt(s, i, "</p>")) return i + 4;
    if (wordAt(s, i, "</div>")) return i + 6;
    return std::string_view::npos;
}

// An mbox's "From " line: "From", the sender, then a time and a year ("From a@x Mon Jan  6
// 09:00:00 2025"). A body line of prose that an mbox writer left unescaped ("From time to
// time") has neither, and stays in its message.
bool isMboxSeparator(std::string_view line) {
    if (!startsWith(line, "From ")) return false;
    bool time = false;
    bool year = false;
    for (std::size_t i = 5; i < line.size(); ++i) {
        if (i + 2 < line.size() && line[i] == ':' && ASCII::isDigit(line[i - 1]) &&
            ASCII::isDigit(line[i + 1]) && ASCII::isDigit(line[i + 2]))
            time = true;
        if (i + 4 <= line.size() && line[i - 1] == ' ' && ASCII::isDigit(line[i]) &&
            ASCII::isDigit(line[i + 1]) && ASCII::isDigit(line[i + 2]) && ASCII::isDigit(line[i + 3]) &&
            (i + 4 == line.size() || !ASCII::isDigit(line[i + 4])))
            year = true;
    }
    return time && year;
}

using Headers = std::map<std::string, std::string, std::less<>>;

// A header block: names lower-cased, folded lines joined with one space, a later header of a
// name replacing an earlier one.
Headers readHeaders(std::string_view block) {
    Headers headers;
    std::string lastName;
    for (std::string_view line : Strings::lines(block)) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lastName.empty()) {
            std::string& value = headers[lastName];
            value += ' ';
            value.append(Unicode::trimSpaces(line));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = Unicode::toLower(line.substr(0, colon));
        headers[name] = std::string(Unicode::trimSpaces(line.substr(colon + 1)));
        lastName = std::move(name);
    }
    return headers;
}

const std::string* headerValue(const Headers& headers, std::string_view name) {
    const auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

std::string loweredHeader(const Headers& headers, std::string_view name) {
    const std::string* value = headerValue(headers, name);
    return value ? Unicode::toLower(Unicode::trimSpaces(*value)) : std::string();
}

// The boundary of a multipart Content-Type value, in its own letter case; empty when none.
std::string boundaryOf(std::string_view contentTypeValue) {
    static const Regex boundaryPattern = rule(R"(boundary="?([^";]+))");
    // Searched in the value as written, any case, so the boundary keeps its own letter case.
    const RegexSubject subject(contentTypeValue);
    const RegexFirst first = boundaryPattern.findFirst(subject);
    if (!first.match || first.match->groups.empty() || !first.match->groups[0]) return {};
    // The group itself: a boundary such as "==Boundary_7f3a==" holds the parameter's name.
    const std::string boundary = subject.slice(*first.match->groups[0]);
    std::string_view trimmed = boundary;
    while (!trimmed.empty() && trimmed.front() == '"') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '"') trimmed.remove_suffix(1);
    return std::string(trimmed);
}

// Content sent without a transfer encoding: UTF-8 (ASCII included, and text a client already
// decoded) stays; other bytes, and the escapes of a stateful ISO-2022 charset, read in the
// declared charset.
std::string unencodedText(std::string content, std::string_view charset) {
    const bool escaped = Unicode::toLower(charset).starts_with("iso-2022") && contains(content, "\x1b");
    if (!escaped && utf8::isValid(content)) return content;
    return textInCharset(std::move(content), charset);
}

// An entity's content after its transfer encoding, as text in its charset; broken base64 stays
// as written.
std::string entityText(std::string content, std::string_view encoding, std::string_view charset) {
    if (encoding == "base64") {
        std::string decoded;
        if (decodeBase64Text(content, decoded, charset)) return decoded;
        return unencodedText(std::move(content), charset);
    }
    if (encoding == "quoted-printable") return decodeQP(content, charset);
    return unencodedText(std::move(content), charset);
}

// Parts nested deeper than this are not read: each level scans its own content once more.
constexpr int kMaxPartDepth = 8;

struct ReadableText {
    std::optional<std::string> plain;
    std::optional<std::string> html;
    bool delimited = false;  // a delimiter line was found: the body is parts, not text
};

// The parts of a multipart body at "--boundary" lines, preamble and epilogue left out: the
// first plain text part anywhere, nested multiparts included, else the last HTML part.
// Attachments and enclosed messages are not the message's text.
void readParts(std::string_view body, std::string_view boundary, int depth, ReadableText& found) {
    const std::string delimiter = "--" + std::string(boundary);
    std::vector<std::pair<std::size_t, std::size_t>> delimiters;  // where each starts and ends
    for (std::size_t at = body.find(delimiter); at != std::string_view::npos;
         at = body.find(delimiter, at + 1)) {
        const std::size_t end = at + delimiter.size();
        const bool lineStart = at == 0 || body[at - 1] == '\n';
        const bool lineEnd = end == body.size() || body[end] == '\n' || body[end] == ' ' ||
                             body[end] == '\t' || body.compare(end, 2, "--") == 0;
        if (lineStart && lineEnd && (delimiters.empty() || at >= delimiters.back().second))
            delimiters.emplace_back(at, end);
    }
    found.delimited = found.delimited || !delimiters.empty();
    for (std::size_t k = 0; k < delimiters.size() && !found.plain; ++k) {
        const std::size_t from = delimiters[k].second;
        const std::size_t to = k + 1 < delimiters.size() ? delimiters[k + 1].first : body.size();
        std::string_view piece = body.substr(from, to - from);
        if (startsWith(piece, "--")) break;  // the closing delimiter: what follows is the epilogue
        const std::size_t lineEnd = piece.find('\n');
        if (lineEnd == std::string_view::npos) continue;
        piece.remove_prefix(lineEnd + 1);
        if (k + 1 < delimiters.size() && !piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
        Headers headers;
        std::string_view content;
        if (startsWith(piece, "\n")) {
            content = piece.substr(1);
        } else {
            const std::size_t blank = piece.find("\n\n");
            if (blank == std::string_view::npos) continue;
            headers = readHeaders(piece.substr(0, blank));
            content = piece.substr(blank + 2);
        }
        if (startsWith(loweredHeader(headers, "content-disposition"), "attachment")) continue;
        const std::string* typeValue = headerValue(headers, "content-type");
        const std::string type = typeValue ? Unicode::toLower(*typeValue) : "text/plain";
        if (contains(type, "multipart")) {
            const std::string inner = boundaryOf(*typeValue);
            if (!inner.empty() && depth < kMaxPartDepth) readParts(content, inner, depth + 1, found);
            continue;
        }
        const bool plain = startsWith(type, "text/plain");
        if (!plain && !startsWith(type, "text/html")) continue;
        std::string text = entityText(std::string(trimLineBreaks(content)),
                                      loweredHeader(headers, "content-transfer-encoding"), charsetOf(type));
        if (plain) {
            found.plain = std::move(text);
        } else {
            found.html = stripHTML(text);
        }
    }
}

}  // namespace

std::vector<InboxMessage> messages(const JSONValue::Array& values) {
    std::vector<InboxMessage> out;
    for (std::size_t p = 0; p < values.size(); ++p) {
        const JSONValue::Object* object = values[p].objectValue();
        if (!object) continue;
        InboxMessage m;
        m.body = firstString(*object, {"body", "text", "content", "snippet"});
        if (m.body.empty() && firstString(*object, {"subject"}).empty()) continue;
        m.id = firstString(*object, {"id"});
        if (m.id.empty()) m.id = std::to_string(p + 1);
        m.from = firstString(*object, {"from", "sender", "author"});
        m.to = firstString(*object, {"to"});
        m.subject = firstString(*object, {"subject", "title"});
        m.date = parseDate(firstString(*object, {"date", "time", "timestamp"}));
        m.channel = firstString(*object, {"channel"});
        if (m.channel.empty()) m.channel = "mail";
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<InboxMessage> parseChat(std::string_view text) {
    static const std::array<Regex, 3> patterns = {
        exact(R"(^\[([^\]]{1,30})\]\s*\[([^\]]{1,20})\]\s*(.+)$)"),
        exact(R"(^\d{4}[.년\-/]\s?\d{1,2}[.월\-/]\s?\d{1,2}일?\.?\s*(?:오전|오후)?\s*\d{1,2}:\d{2},\s*([^:]{1,30}?)\s*:\s*(.+)$)"),
        exact(R"(^(?:\[?\d{1,2}:\d{2}\]?\s+)?([^\s:：][^:：]{0,20}?)\s*[:：]\s+(.+)$)")};
    static constexpr std::size_t senderGroup[3] = {0, 0, 0};
    static constexpr std::size_t textGroup[3] = {2, 1, 1};
    std::vector<InboxMessage> out;
    for (std::string_view raw : Strings::lines(text)) {
        const std::string_view line = Unicode::trimSpaces(raw);
        if (line.empty()) continue;
        const RegexSubject subject(line);
        std::optional<std::string> sender;
        std::string said;
        for (std::size_t k = 0; k < patterns.size(); ++k) {
            const RegexFirst first = patterns[k].findFirst(subject);
            if (!first.match) continue;
            const auto& groups = first.match->groups;
            if (groups.size() <= textGroup[k] || !groups[senderGroup[k]] || !groups[textGroup[k]]) break;
            sender = std::string(Unicode::trimSpaces(subject.slice(*groups[senderGroup[k]])));
            said = subject.slice(*groups[textGroup[k]]);
            break;
        }
        if (sender && !startsWith(Unicode::toLower(*sender), "http")) {
            if (!out.empty() && out.back().from == *sender) {
                out.back().body += '\n';
                out.back().body += said;
            } else {
                InboxMessage m;
                m.id = std::to_string(out.size() + 1);
                m.from = std::move(*sender);
                m.body = std::move(said);
                m.channel = "chat";
                out.push_back(std::move(m));
            }
        } else if (!out.empty()) {
            out.back().body += '\n';
            out.back().body += line;
        }
    }
    return out;
}

std::optional<ISOTime::Instant> parseDate(std::string_view text) {
    const std::string_view s = Unicode::trimSpaces(text);
    if (s.empty()) return std::nullopt;
    if (internetDateShape(s))
        if (auto instant = ISOTime::parse(s)) return instant;
    const std::string rest = withModernFields(withoutZoneName(s));
    thread_local DateFormats cache;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(rest.data(), static_cast<int32_t>(rest.size())));
    if (unicode.isEmpty()) return std::nullopt;
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    for (auto& format : cache.formats) {
        if (!format) continue;
        format->setTimeZone(*zone);
        icu::ParsePosition position(0);
        const UDate when = format->parse(unicode, position);
        if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length()) continue;
        const auto millis = static_cast<std::int64_t>(when);
        std::int64_t seconds = millis / 1000;
        std::int64_t rem = millis % 1000;
        if (rem < 0) {
            rem += 1000;
            --seconds;
        }
        return ISOTime::Instant{seconds, static_cast<std::uint32_t>(rem * 1'000'000)};
    }
    return std::nullopt;
}

std::string displayName(std::string_view from) {
    std::string_view s = from.substr(0, from.find('<'));
    auto drop = [](char c) { return c == ' ' || c == '"' || c == '\''; };
    while (!s.empty() && drop(s.front())) s.remove_prefix(1);
    while (!s.empty() && drop(s.back())) s.remove_suffix(1);
    if (s.find('@') == std::string_view::npos) return std::string(s);
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t at = s.find('@', start);
        const std::string_view piece = s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!piece.empty()) return std::string(piece);
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return {};
}

std::vector<InboxMessage> parse(std::string_view text) {
    std::string normalized;
    normalized.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        normalized += text[i];
    }
    const std::string_view n = normalized;
    const std::string_view t = Unicode::trimWhitespace(n);
    if (startsWith(t, "[")) {
        if (auto value = parseJSON(t))
            if (const JSONValue::Array* array = value->arrayValue()) return messages(*array);
    }
    if (startsWith(n, "From ")) {
        std::vector<InboxMessage> out;
        std::string gathered;
        bool any = false;
        auto end = [&] {
            if (!any) return;
            InboxMessage m = parseEML(gathered, out.size());
            // Stray lines with neither headers nor text are no message.
            if (!m.from.empty() || !m.to.empty() || !m.subject.empty() || !m.body.empty())
                out.push_back(std::move(m));
            gathered.clear();
            any = false;
        };
        bool first = true;
        for (std::string_view line : Strings::lines(n)) {
            if (std::exchange(first, false) || isMboxSeparator(line)) {
                end();
                continue;
            }
            if (startsWith(line, ">From ")) line.remove_prefix(1);
            if (any) gathered += '\n';
            gathered.append(line);
            any = true;
        }
        end();
        return out;
    }
    if (looksLikeEML(n)) return {parseEML(n, 0)};
    std::vector<InboxMessage> chat = parseChat(n);
    if (chat.size() >= 2) return chat;
    InboxMessage plain;
    plain.id = "1";
    plain.body = std::string(n);
    plain.channel = "mail";
    return {std::move(plain)};
}

bool isMailFile(std::string_view text) { return startsWith(text, "From ") || looksLikeEML(text); }

bool looksLikeEML(std::string_view text) {
    static const Regex from = exact(R"((?m)^from:\s)");
    static const Regex other = exact(R"((?m)^(subject|date|to):\s)");
    const RegexSubject head(Unicode::toLower(Unicode::graphemePrefix(text, 4000)));
    return found(from, head) && found(other, head);
}

InboxMessage parseEML(std::string_view text, std::size_t index) {
    const std::size_t blank = text.find("\n\n");
    const Headers headers = readHeaders(text.substr(0, blank));
    std::string body(blank == std::string_view::npos ? std::string_view() : text.substr(blank + 2));
    const std::string* contentTypeValue = headerValue(headers, "content-type");
    const std::string contentType = contentTypeValue ? Unicode::toLower(*contentTypeValue) : std::string();
    const std::string charset = charsetOf(contentType);

    const std::string boundary =
        contains(contentType, "multipart") ? boundaryOf(*contentTypeValue) : std::string();
    if (!boundary.empty()) {
        ReadableText found;
        readParts(body, boundary, 1, found);
        // Parts without text (an image, an archive) leave no text; a body that never names its
        // boundary is kept as written.
        if (found.plain || found.html || found.delimited)
            body = std::move(found.plain).value_or(found.html.value_or(""));
    } else if (!contentType.empty() && !startsWith(contentType, "text/") &&
               !contains(contentType, "multipart")) {
        body.clear();  // a lone attachment (an archive, an image) has no text to read
    } else {
        body = entityText(std::move(body), loweredHeader(headers, "content-transfer-encoding"), charset);
    }
    if (contains(contentType, "text/html")) body = stripHTML(body);

    InboxMessage m;
    const std::string* messageID = headerValue(headers, "message-id");
    m.id = messageID ? *messageID : std::to_string(index + 1);
    // Raw 8-bit header text (legal in no standard, sent anyway) is in the sender's charset: the
    // one the message declares, else as the file decoder detects.
    auto decodedHeader = [&](std::string_view name) {
        const std::string* value = headerValue(headers, name);
        if (!value) return std::string();
        return decodeWords(utf8::isValid(*value) ? *value : textInCharset(*value, charset));
    };
    m.from = decodedHeader("from");
    m.to = decodedHeader("to");
    m.subject = decodedHeader("subject");
    m.body = std::string(Unicode::trimWhitespace(body));
    const std::string* date = headerValue(headers, "date");
    m.date = parseDate(date ? std::string_view(*date) : std::string_view());
    m.channel = "mail";
    return m;
}

std::optional<std::string> plainPart(std::string_view body, std::string_view boundary) {
    ReadableText found;
    readParts(body, boundary, 1, found);
    if (found.plain) return found.plain;
    return found.html;
}

std::string decodeQP(std::string_view text, std::string_view charset) {
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        joined += text[i];
    }
    std::string bytes;
    bytes.reserve(joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '=' && i + 2 < joined.size()) {
            const int high = hexValue(joined[i + 1]);
            const int low = hexValue(joined[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        bytes += joined[i];
    }
    return textInCharset(std::move(bytes), charset);
}

std::string decodeWords(std::string_view text) {
    if (!contains(text, "=?")) return std::string(text);
    static const Regex gap = exact(R"(\?=\s+=\?)");
    static const Regex word = exact(R"(=\?([^?]+)\?([BbQq])\?([^?]*)\?=)");
    std::string joined = gap.replaceAll(RegexSubject(text), "?==?").value_or(std::string(text));
    const RegexSubject subject(joined);
    RegexFindOptions options;
    options.utf8Ranges = true;
    const RegexScan scan = word.findAll(subject, options);
    std::string out = joined;
    for (auto it = scan.matches.rbegin(); it != scan.matches.rend(); ++it) {
        if (it->utf8Groups.size() < 3 || !it->utf8Groups[1] || !it->utf8Groups[2] || !it->utf8Range) continue;
        const std::string charset =
            it->utf8Groups[0] ? joined.substr(it->utf8Groups[0]->start, it->utf8Groups[0]->end - it->utf8Groups[0]->start)
                              : std::string();
        const RegexRange letter = *it->utf8Groups[1];
        const RegexRange encoded = *it->utf8Groups[2];
        const std::string_view payload = std::string_view(joined).substr(encoded.start, encoded.end - encoded.start);
        std::string decoded;
        if (joined[letter.start] == 'B' || joined[letter.start] == 'b') {
            if (!decodeBase64Text(payload, decoded, charset)) continue;
        } else {
            std::string q(payload);
            for (char& c : q)
                if (c == '_') c = ' ';
            decoded = decodeQP(q, charset);
        }
        out.replace(it->utf8Range->start, it->utf8Range->end - it->utf8Range->start, decoded);
    }
    return out;
}

std::string stripHTML(std::string_view html) {
    const std::string blockless = HTMLBlocks::withoutScripts(html);
    std::string broken;
    broken.reserve(blockless.size());
    const std::string_view s = blockless;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) {
            broken.append(s.substr(i));
            break;
        }
        broken.append(s.substr(i, lt - i));
        if (const std::size_t end = lineBreakTagEnd(s, lt); end != std::string_view::npos) {
            broken += '\n';
            i = end;
        } else {
            broken += '<';
            i = lt + 1;
        }
    }
    // Any other tag: "<", at least one character, then the first ">".
    std::string out;
    out.reserve(broken.size());
    for (std::size_t i = 0; i < broken.size();) {
        const std::size_t lt = broken.find('<', i);
        const std::size_t gt = lt == std::string::npos ? lt : broken.find('>', lt + 2);
        if (lt == std::string::npos || gt == std::string::npos) {
            out.append(broken, i);
            break;
        }
        out.append(broken, i, lt - i);
        if (broken[lt + 1] == '>') {
            out += "<>";
            i = lt + 2;
            continue;
        }
        i = gt + 1;
    }
    return HTMLBlocks::unescape(out);
}

}  // namespace yelto::MailTriage
