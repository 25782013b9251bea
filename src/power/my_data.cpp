#include "power/my_data.h"

#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/utf8.h"
#include "manifest/tool_defaults.h"
#include "power/power_support.h"
#include "retrieval/gpu_files.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::MyData {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDocumentCharacters = 4000;
constexpr std::size_t kFactCharacters = 200;
constexpr std::size_t kFactsPerItem = 5;
constexpr int kMaxDepth = 7;
constexpr std::string_view kInstruction =
    "자료에서 질문에 답하는 데 필요한 부분을 원문 그대로 짧게(한 줄씩) 복사한다. 바꿔 쓰지 않는다. "
    "관계없으면 "
    "facts는 빈 배열. id는 받은 그대로. 견본: "
    R"({"id":"받은 id","facts":["원문 한 줄"]})";

std::string upperASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string trimmed(std::string_view text) { return std::string(Unicode::trimWhitespace(text)); }

std::string utcDate(double unixSeconds) {
    const auto seconds = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return buffer;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out += to;
        start = at + from.size();
    }
    out.append(text, start);
    return out;
}

// Every "\n" followed by a run of blanks and tabs replaced: the whole run (all) or one (one).
std::string unfold(std::string_view text, std::string_view replacement, bool wholeRun) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
            ++i;
            if (wholeRun)
                while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
            out += replacement;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    std::string symbols;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') symbols += c;
    if (symbols.size() % 4 != 0) return std::nullopt;
    const std::size_t firstPad = symbols.find('=');
    if (firstPad != std::string::npos &&
        (symbols.size() - firstPad > 2 || symbols.find_first_not_of('=', firstPad) != std::string::npos))
        return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : 63;
    };
    std::string out;
    for (std::size_t i = 0; i < symbols.size(); i += 4) {
        std::uint32_t bits = 0;
        int pads = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = symbols[i + j];
            bits <<= 6;
            if (c == '=')
                ++pads;
            else
                bits |= static_cast<std::uint32_t>(value(c));
        }
        out += static_cast<char>((bits >> 16) & 0xFF);
        if (pads < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (pads < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

const Regex& boundaryRegex() {
    static const Regex r(R"((?i)boundary\s*=\s*(?:"[^"]+"|[^;\s]+))");
    return r;
}
const Regex& tagRegex() {
    static const Regex r(R"(<[^>]*>)");
    return r;
}

std::vector<std::string> values(const std::vector<Parser::Header>& pairs,
                                std::initializer_list<std::string_view> names) {
    std::vector<std::string> out;
    for (const auto& [name, value] : pairs) {
        const std::string_view base = std::string_view(name).substr(0, name.find(';'));
        if (std::find(names.begin(), names.end(), base) == names.end()) continue;
        out.push_back(base == "ATTENDEE" ? name + ":" + value : value);
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::vector<Item> readBlocks(const std::string& text, std::string_view extension, const std::string& path) {
    const std::string block = extension == "ics" ? "VEVENT" : "VCARD";
    const std::string begin = "BEGIN:" + block, end = "END:" + block;
    std::vector<Item> items;
    std::size_t at = text.find(begin);
    while (at != std::string::npos) {
        const std::size_t start = at + begin.size();
        const std::size_t next = text.find(begin, start);
        std::string_view piece = std::string_view(text).substr(
            start, next == std::string::npos ? std::string::npos : next - start);
        if (const std::size_t stop = piece.find(end); stop != std::string_view::npos)
            piece = piece.substr(0, stop);
        const std::vector<Parser::Header> pairs = Parser::headers(unfold(piece, "", false));
        Item item;
        const bool event = extension == "ics";
        item.kind = event ? "event" : "contact";
        const std::vector<std::string> titles = values(pairs, {event ? "SUMMARY" : "FN"});
        if (!titles.empty()) item.title = titles.front();
        item.people = event ? values(pairs, {"ATTENDEE"}) : values(pairs, {"EMAIL", "TEL"});
        item.text = joined(event ? values(pairs, {"LOCATION", "DESCRIPTION"}) : values(pairs, {"ORG"}), "\n");
        const std::vector<std::string> starts = values(pairs, {"DTSTART"});
        if (!starts.empty()) item.date = Parser::date(starts.front());
        item.id = path + "#" + std::to_string(items.size() + 1);
        item.source = path;
        items.push_back(std::move(item));
        at = next;
    }
    return items;
}

std::vector<std::string> messages(const std::string& text, bool mailbox) {
    if (!mailbox) return {text};
    std::vector<std::string> out(1);
    std::size_t line = 0;
    while (line < text.size()) {
        const std::size_t end = text.find('\n', line);
        if (end == std::string::npos) {
            out.back().append(text, line);
            break;
        }
        if (std::string_view(text).substr(line).starts_with("From "))
            out.emplace_back();
        else
            out.back().append(text, line, end + 1 - line);
        line = end + 1;
    }
    return out;
}

std::vector<Item> readMail(const std::string& text, bool mailbox, const std::string& path) {
    std::vector<Item> items;
    for (const std::string& message : messages(text, mailbox)) {
        if (Unicode::trimWhitespace(message).empty()) continue;
        const std::size_t blank = message.find("\n\n");
        const std::vector<Parser::Header> pairs = Parser::headers(
            std::string_view(message).substr(0, blank == std::string::npos ? message.size() : blank));
        Item item;
        item.kind = "mail";
        for (const auto& [name, value] : pairs) {
            if (name == "DATE" && !item.date) item.date = Parser::date(value).value_or("");
            if (name == "FROM" || name == "TO") item.people.push_back(value);
        }
        // An unreadable Date header leaves no date (the first DATE pair decides).
        if (item.date && item.date->empty()) item.date.reset();
        for (const auto& [name, value] : pairs)
            if (name == "SUBJECT") {
                item.title = value;
                break;
            }
        item.text = Parser::body(message, 0).second;
        item.id = path + "#" + std::to_string(items.size() + 1);
        item.source = path;
        items.push_back(std::move(item));
    }
    return items;
}

Item readNote(const std::string& text, const fs::path& file, const std::string& path) {
    Item item;
    item.kind = "note";
    item.id = path + "#1";
    item.title = file.stem().string();
    item.text = text;
    item.source = path;
    item.date = Parser::date(file.filename().string());
    if (!item.date) item.date = Parser::date(trimmed(text));
    if (!item.date) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) throw YeltoError::failed("파일 정보를 읽을 수 없습니다: " + path);
        item.date = utcDate(static_cast<double>(st.st_mtim.tv_sec));
    }
    return item;
}

}  // namespace

std::string Item::document() const {
    std::string out = title;
    for (const std::string& person : people) out += "\n" + person;
    out += "\n" + text;
    return out;
}

namespace Parser {

std::vector<Header> headers(std::string_view block) {
    std::vector<Header> out;
    const std::string text = unfold(block, " ", true);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        const std::size_t nameStart = line.find_first_not_of(':');
        if (line.empty() || nameStart == std::string_view::npos) continue;
        const std::size_t colon = line.find(':', nameStart);
        if (colon == std::string_view::npos || colon + 1 >= line.size()) continue;
        const std::string_view rawName = line.substr(nameStart, colon - nameStart);
        const std::size_t semicolon = rawName.find(';');
        std::string name = upperASCII(rawName.substr(0, semicolon));
        if (semicolon != std::string_view::npos) name += rawName.substr(semicolon);
        out.emplace_back(std::move(name), trimmed(line.substr(colon + 1)));
    }
    return out;
}

std::pair<bool, std::string> body(std::string_view entity, int depth) {
    if (depth > kMaxDepth) return {false, ""};
    const std::size_t blank = entity.find("\n\n");
    if (blank == std::string_view::npos) return {false, ""};
    const std::vector<Header> pairs = headers(entity.substr(0, blank));
    std::string text(entity.substr(blank + 2));
    std::string type = "text/plain";
    for (const auto& [name, value] : pairs)
        if (name == "CONTENT-TYPE") {
            type = value;
            break;
        }
    const RegexSubject subject(type);
    if (const RegexFirst boundary = boundaryRegex().findFirst(subject); boundary.match) {
        std::string match = subject.slice(boundary.match->range);
        std::string value = trimmed(match.substr(match.find('=') + 1));
        while (!value.empty() && value.front() == '"') value.erase(0, 1);
        while (!value.empty() && value.back() == '"') value.pop_back();
        const std::string delimiter = "--" + value;
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        for (std::size_t at = text.find(delimiter); at != std::string::npos;
             at = text.find(delimiter, start)) {
            pieces.push_back(std::string_view(text).substr(start, at - start));
            start = at + delimiter.size();
        }
        pieces.push_back(std::string_view(text).substr(start));
        if (pieces.size() < 2) return {false, ""};
        std::optional<std::string> firstText;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            if (pieces[i].starts_with("--")) continue;
            auto [plain, partText] = body(Unicode::trimWhitespace(pieces[i]), depth + 1);
            if (plain && !partText.empty()) return {true, partText};
            if (!firstText && !partText.empty()) firstText = std::move(partText);
        }
        return {false, firstText.value_or("")};
    }
    const std::string lowerType = lowerASCII(type);
    if (!lowerType.starts_with("text/")) return {false, ""};
    for (const auto& [name, value] : pairs)
        if (name == "CONTENT-DISPOSITION" && lowerASCII(value).find("attachment") != std::string::npos)
            return {false, ""};
    for (const auto& [name, value] : pairs)
        if (name == "CONTENT-TRANSFER-ENCODING" && lowerASCII(value) == "base64") {
            if (std::optional<std::string> decoded = decodeBase64(text)) text = utf8::sanitize(*decoded);
            break;
        }
    if (lowerType.starts_with("text/plain")) return {true, text};
    const RegexSubject html(text);
    return {false, tagRegex().replaceAll(html, " ").value_or(text)};
}

std::optional<std::string> date(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    static const Regex leading(R"(^\d{4}-?\d\d-?\d\d)");
    const RegexSubject subject(*text);
    if (const RegexFirst m = leading.findFirst(subject); m.match) {
        const std::string found = subject.slice(m.match->range);
        if (found.size() == 8)
            return found.substr(0, 4) + "-" + found.substr(4, 2) + "-" + found.substr(6, 2);
        return found;
    }
    static constexpr std::array<const char*, 3> patterns = {
        "EEE, d MMM yyyy HH:mm:ss Z", "d MMM yyyy HH:mm:ss Z", "EEE, d MMM yyyy HH:mm Z"};
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text->data(), static_cast<std::int32_t>(text->size())));
    for (const char* pattern : patterns) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat format(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status)) continue;
        format.setLenient(false);
        format.adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
        icu::ParsePosition position(0);
        const UDate parsed = format.parse(input, position);
        if (position.getIndex() == 0 || position.getErrorIndex() >= 0) continue;
        return utcDate(parsed / 1000.0);
    }
    return std::nullopt;
}

namespace {

std::string lowerExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return lowerASCII(extension);
}

}  // namespace

bool supported(const fs::path& file) {
    static const std::set<std::string, std::less<>> extensions = {"ics", "vcf", "eml", "mbox", "md", "txt"};
    return extensions.contains(lowerExtension(file));
}

std::vector<Item> read(const fs::path& file) {
    if (!supported(file)) return {};
    const std::string extension = lowerExtension(file);
    const std::string path = file.string();
    std::string bytes;
    try {
        bytes = readFileSafely(file, kMaxFileBytes);
    } catch (const FileReadError& error) {
        if (error.reason() == FileReadError::Reason::NotFound) throw YeltoError::notFound(error.what());
        throw YeltoError::failed(error.what());
    }
    if (!utf8::isValid(bytes)) throw YeltoError::failed("UTF-8 텍스트가 아닙니다: " + path);
    const std::string text = replaceAll(std::move(bytes), "\r\n", "\n");
    if (extension == "ics" || extension == "vcf") return readBlocks(text, extension, path);
    if (extension == "eml" || extension == "mbox") return readMail(text, extension == "mbox", path);
    return {readNote(text, file, path)};
}

}  // namespace Parser

namespace {

const Regex& isoDateRegex() {
    static const Regex r(R"(\d{4}-\d\d-\d\d)");
    return r;
}

bool containsFolded(std::string_view haystack, std::string_view needle) {
    return Unicode::foldCase(haystack).find(Unicode::foldCase(needle)) != std::string::npos;
}

struct Match {
    std::string kind, id;
    std::optional<std::string> date;
    std::string source;
    std::vector<std::string> facts;
};

bool hasLineBreak(std::string_view text) { return splitLineBreaks(text, false).size() > 1; }

// The sentences of a text: pieces between line feeds and "!", "?", "。", trimmed.
std::vector<std::string> sentences(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        out.push_back(trimmed(current));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '!' || text[i] == '?') {
            flush();
        } else if (text.substr(i).starts_with("。")) {
            flush();
            i += std::string_view("。").size() - 1;
        } else {
            current += text[i];
        }
    }
    flush();
    return out;
}

MCPToolResult run(const GPUBackend& backend, const Args& args) {
    const std::string question = powerString(args, "question");
    const auto maxItems = static_cast<std::size_t>(powerLimit(args, "maxItems", 20));
    const bool reveal = args.boolean("reveal").value_or(ToolDefaults::mydataAsk::kReveal);
    const std::optional<std::string> since = args.string("since");

    std::vector<std::string> dates = powerMatches(question, R"(\d{4}-\d\d-\d\d)");
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    static constexpr std::pair<std::string_view, int> kDayWords[] = {{"오늘", 0}, {"어제", -1}, {"내일", 1}};
    for (const auto& [word, days] : kDayWords)
        if (question.find(word) != std::string::npos) dates.push_back(utcDate(now + days * 86400.0));
    std::sort(dates.begin(), dates.end());

    static const std::set<std::string, std::less<>> stopWords = {
        "일정",   "메일", "연락처", "전화번호", "이메일", "메모", "알려줘",
        "찾아줘", "오늘", "어제",   "내일",     "언제",   "어디"};
    static const Regex particle(R"((에게|부터|까지|님의|님|의|와|과|이|가|은|는|을|를|에)$)");
    const RegexSubject questionSubject(question);
    const std::string withoutDates = isoDateRegex().replaceAll(questionSubject, " ").value_or(question);
    std::vector<std::string> terms;
    for (const std::string& run : powerMatches(withoutDates, R"([\p{L}\d]+)")) {
        const RegexSubject runSubject(run);
        const std::string word = particle.replaceAll(runSubject, "").value_or(run);
        if (!word.empty() && !stopWords.contains(word)) terms.push_back(word);
    }

    std::vector<fs::path> files;
    for (const std::string& source : args.paths("sources").value_or(std::vector<std::string>{})) {
        const std::string expanded = expandTilde(source);
        const fs::path path(expanded);
        std::error_code error;
        if (fs::is_directory(path, error) || expanded.ends_with("/")) {
            for (const std::string& relative : GPUFiles::paths(path)) files.push_back(path / relative);
        } else {
            files.push_back(path);
        }
    }
    // The items of all files are held at once: their total is bounded before any is parsed.
    std::uintmax_t held = 0;
    for (const fs::path& file : files) {
        std::error_code error;
        const std::uintmax_t size = Parser::supported(file) ? fs::file_size(file, error) : 0;
        if (!error) held += size;
    }
    if (held > kMaxHeldBytes) throw YeltoError::usage("자료가 너무 많습니다: 한 번에 128MiB까지 읽습니다.");
    std::vector<Item> items;
    for (const fs::path& file : files)
        for (Item& item : Parser::read(file)) items.push_back(std::move(item));

    static constexpr std::pair<std::string_view, std::string_view> kKindWords[] = {
        {"event", "일정"}, {"mail", "메일"}, {"note", "메모"}, {"contact", "연락처"}};
    const bool openEnded = !dates.empty() && question.find("부터") != std::string::npos && dates.size() == 1;
    std::vector<const Item*> selected;
    for (const Item& item : items) {
        if (since && item.date.value_or("") < *since) continue;
        if (!dates.empty()) {
            if (!item.date || *item.date < dates.front()) continue;
            if (!openEnded && *item.date > dates.back()) continue;
        }
        if (!terms.empty()) {
            const std::string folded = Unicode::foldCase(item.document());
            if (std::none_of(terms.begin(), terms.end(), [&](const std::string& term) {
                    return folded.find(Unicode::foldCase(term)) != std::string::npos;
                }))
                continue;
        } else if (!since && dates.empty()) {
            bool named = false;
            for (const auto& [kind, word] : kKindWords)
                if (item.kind == kind && question.find(word) != std::string::npos) named = true;
            if (!named) continue;
        }
        selected.push_back(&item);
    }

    std::vector<std::string> personWords;
    for (const std::string& term : terms) {
        const bool person = std::any_of(selected.begin(), selected.end(), [&](const Item* item) {
            if (item->kind == "contact" && containsFolded(item->title, term)) return true;
            return std::any_of(item->people.begin(), item->people.end(),
                               [&](const std::string& name) { return containsFolded(name, term); });
        });
        if (person) personWords.push_back(term);
    }
    if (!personWords.empty())
        std::erase_if(selected, [&](const Item* item) {
            return std::none_of(personWords.begin(), personWords.end(), [&](const std::string& word) {
                return containsFolded(item->document(), word);
            });
        });

    std::vector<std::string> documents;
    for (const Item* item : selected) {
        const std::string document = reveal ? item->document() : powerPrivate(item->document());
        documents.emplace_back(Unicode::graphemePrefix(document, kDocumentCharacters));
    }
    const std::vector<std::size_t> ranked = powerRank(backend, question, documents, maxItems);

    std::vector<Match> matches;
    for (std::size_t position : ranked) {
        const Item& item = *selected[position];
        const std::string& document = documents[position];
        const std::optional<JSONValue> reply = powerJSON(
            backend, kInstruction, "질문: " + question + "\nid=" + item.id + "\n자료:\n" + document);
        const JSONValue* factsValue = reply && reply->isObject() ? reply->get("facts") : nullptr;
        const JSONValue* idValue = reply && reply->isObject() ? reply->get("id") : nullptr;
        std::vector<std::string> facts;
        if (factsValue && factsValue->isArray() && idValue && idValue->isString() &&
            *idValue->stringValue() == item.id) {
            for (const JSONValue& fact : *factsValue->arrayValue()) {
                if (!fact.isString()) continue;
                const std::string& text = *fact.stringValue();
                if (Unicode::trimWhitespace(text).empty() || Unicode::graphemeCount(text) > kFactCharacters ||
                    hasLineBreak(text) || document.find(text) == std::string::npos)
                    continue;
                facts.push_back(text);
            }
        } else {
            if (!item.title.empty()) facts.push_back(item.title);
            if (item.kind == "contact") {
                facts.insert(facts.end(), item.people.begin(), item.people.end());
            } else {
                std::size_t taken = 0;
                for (const std::string& sentence : sentences(item.text)) {
                    if (taken == 2) break;
                    if (std::any_of(terms.begin(), terms.end(), [&](const std::string& term) {
                            return containsFolded(sentence, term);
                        })) {
                        facts.push_back(sentence);
                        ++taken;
                    }
                }
            }
        }
        if (facts.empty()) continue;
        if (facts.size() > kFactsPerItem) facts.resize(kFactsPerItem);
        for (std::string& fact : facts) {
            if (!reveal) fact = powerPrivate(fact);
            fact = std::string(Unicode::graphemePrefix(fact, kFactCharacters));
        }
        matches.push_back(Match{item.kind, reveal ? item.id : powerPrivate(item.id), item.date,
                                reveal ? item.source : powerPrivate(item.source), std::move(facts)});
    }

    JSONValue::Array list;
    for (const Match& match : matches) {
        RecordBuilder record;
        record.field("kind", match.kind).field("id", match.id);
        record.optional("date", match.date);
        record.field("source", match.source)
            .field("facts", JSONValue(JSONValue::Array(match.facts.begin(), match.facts.end())));
        list.push_back(std::move(record).build());
    }
    const JSONValue value = JSONValue::object({{"items", JSONValue(std::move(list))}});
    if (args.wantsJSON()) return MCPToolResult::json(Output::json(value), value);
    std::string text = "관련 항목 " + std::to_string(matches.size()) + "개\n";
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (i > 0) text += '\n';
        const Match& match = matches[i];
        text += match.source + " " + match.date.value_or("") + " · " + joined(match.facts, " / ");
    }
    return MCPToolResult::json(std::move(text), value);
}

}  // namespace

std::shared_ptr<const MCPTool> tool(std::shared_ptr<const GPUBackend> backend) {
    return std::make_shared<PowerTool>("mydata_ask", [backend](const Args& args) { return run(*backend, args); });
}

}  // namespace yelto::MyData
