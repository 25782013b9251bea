#include "egress/attachment_reader.h"

#include <expat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "core/files.h"
#include "core/process.h"
#include "core/utf8.h"
#include "retrieval/gpu_files.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

JSONValue XrayHit::toJSON() const {
    return JSONValue::object({{"kind", kind}, {"location", location}, {"quote", quote}});
}

namespace {

constexpr std::string_view kIncomplete = "검사 불완전";
constexpr std::size_t kBufferCap = 160;
// A buffer also stops growing at this many bytes: combining marks can make one character of any
// length.
constexpr std::size_t kBufferBytes = 4096;
constexpr auto kCommandTimeout = std::chrono::seconds(5);
constexpr auto kMemberBudget = std::chrono::seconds(15);

std::string_view localName(std::string_view qualified) {
    const std::size_t colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::optional<std::string_view> attribute(const char** attributes, std::string_view name) {
    for (std::size_t i = 0; attributes && attributes[i]; i += 2)
        if (name == attributes[i]) return std::string_view(attributes[i + 1]);
    return std::nullopt;
}

bool truthy(std::optional<std::string_view> v) { return v && (*v == "1" || *v == "true"); }

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* parser = static_cast<XML_Parser>(user);
    auto* reader = static_cast<OfficeReader*>(XML_GetUserData(parser));
    if (reader->tooDeep()) {
        XML_StopParser(parser, XML_FALSE);
        return;
    }
    reader->startElement(name, attributes, static_cast<std::size_t>(XML_GetCurrentLineNumber(parser)));
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
    auto* parser = static_cast<XML_Parser>(user);
    static_cast<OfficeReader*>(XML_GetUserData(parser))->endElement(name);
}

void XMLCALL onCharacters(void* user, const XML_Char* data, int length) {
    auto* parser = static_cast<XML_Parser>(user);
    static_cast<OfficeReader*>(XML_GetUserData(parser))
        ->characters(std::string_view(data, static_cast<std::size_t>(length)));
}

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Character data as quote material: each run of XML white space (indentation, line breaks)
// becomes one blank, so a quote is one line of evidence rather than the layout of the part.
std::string squeezed(std::string_view data) {
    std::string out;
    for (std::size_t i = 0; i < data.size() && out.size() <= kBufferBytes; ++i) {
        if (!isXMLSpace(data[i])) {
            out += data[i];
        } else if (out.empty() || out.back() != ' ') {
            out += ' ';
        }
    }
    if (out.size() > kBufferBytes) {
        std::size_t end = kBufferBytes;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
        out.resize(end);
    }
    return out;
}

// The kinds whose element holds a stored value: an empty one stores nothing.
bool isStoredValue(std::string_view kind) { return kind == "작성자" || kind == "마지막 수정자" || kind == "회사"; }

// The member names unzip would take as options or wildcard patterns.
bool unsafeMember(std::string_view name) {
    return name.starts_with("-") || name.find_first_of("*?[]\\") != std::string_view::npos;
}

struct Inspection {
    OfficeReader reader;
    std::string fileName;
    // The file is not one the safe reader accepts (a FIFO, a device, under /proc): no command
    // is started on it.
    bool refused = false;

    void incomplete(std::string_view location, std::string_view reason) {
        reader.add({std::string(kIncomplete), std::string(location), Attachments::cut(reason)});
    }

    // A command's standard output, at most the cap; a failure, a time-out or a full cap is a
    // finding, and whatever the command wrote is still used.
    std::string read(const std::vector<std::string>& argv) {
        if (refused) {
            incomplete(fileName, "읽기 오류 또는 한도 초과");
            return {};
        }
        ProcessOptions options;
        options.timeout = kCommandTimeout;
        options.outputCap = Attachments::kOutputCap;
        try {
            ProcessResult r = Process::run(argv, options);
            if (!r.succeeded() || r.out.size() >= Attachments::kOutputCap)
                incomplete(fileName, "읽기 오류 또는 한도 초과");
            if (r.out.size() > Attachments::kOutputCap) r.out.resize(Attachments::kOutputCap);
            return utf8::sanitize(r.out);
        } catch (const std::exception&) {
            incomplete(fileName, "읽기 오류 또는 한도 초과");
            return {};
        }
    }

    void office(const std::string& path) {
        std::vector<std::string> members;
        const std::string listing = read({"unzip", "-Z1", path});
        std::size_t start = 0;
        while (start < listing.size()) {
            std::size_t end = listing.find_first_of("\r\n", start);
            if (end == std::string::npos) end = listing.size();
            if (end > start) members.push_back(listing.substr(start, end - start));
            start = end + 1;
        }
        const auto began = std::chrono::steady_clock::now();
        // unzip gives every copy of a name at once, so a repeated name is read once.
        std::set<std::string_view> extracted;
        for (const std::string& member : members) {
            if (!member.ends_with(".xml") && !member.ends_with(".rels")) continue;
            if (!extracted.insert(member).second) continue;
            if (std::chrono::steady_clock::now() - began > kMemberBudget ||
                reader.text.size() > Attachments::kOutputCap) {
                incomplete(fileName, "시간 또는 용량 초과");
                break;
            }
            if (unsafeMember(member)) {
                if (member != "[Content_Types].xml") incomplete(fileName, "잘못된 항목 이름");
                continue;
            }
            const std::string xml = read({"unzip", "-p", path, member});
            if (member.find("externalLinks/") != std::string::npos)
                reader.add({"외부 링크", member, Attachments::cut(xml)});
            reader.read(xml, member);
            if (Unicode::toLower(member).find("comments") != std::string::npos) {
                bool seen = false;
                for (const XrayHit& h : reader.hits)
                    if (h.location.starts_with(member)) seen = true;
                if (!seen) reader.add({"주석", member, Attachments::cut(member)});
            }
        }
        if (reader.location.empty()) incomplete(fileName, "검사할 XML 없음");
    }

    void pdf(const std::string& path) {
        static const Regex meta("/(Author|Creator)\\b", RegexFlags::CaseInsensitive);
        bool sawMeta = false;
        const std::string strings = read({"strings", path});
        std::size_t start = 0;
        while (start <= strings.size()) {
            std::size_t end = strings.find('\n', start);
            if (end == std::string::npos) end = strings.size();
            const std::string line = strings.substr(start, end - start);
            if (meta.contains(line).value_or(false)) {
                reader.add({"PDF 메타", fileName, Attachments::cut(line)});
                reader.text += line + "\n";
                sawMeta = true;
            }
            start = end + 1;
        }
        if (!sawMeta) compressedMeta(path);
        if (!Process::available("pdftotext")) {
            incomplete(fileName, "메타만 검사");
            return;
        }
        const std::string body = read({"pdftotext", path, "-"});
        if (Unicode::trimWhitespace(body).empty()) incomplete(fileName, "본문 없음");
        reader.text += body;
    }

    // PDFs since 1.5 (Word's among them) keep the document information inside compressed object
    // streams, where strings sees nothing: pdfinfo, from the package of pdftotext, decodes it.
    // It only adds to what strings found, so its absence or failure is no finding.
    void compressedMeta(const std::string& path) {
        if (refused || !Process::available("pdfinfo")) return;
        ProcessOptions options;
        options.timeout = kCommandTimeout;
        options.outputCap = Attachments::kOutputCap;
        ProcessResult r;
        try {
            r = Process::run({"pdfinfo", "-enc", "UTF-8", path}, options);
        } catch (const std::exception&) {
            return;
        }
        if (!r.succeeded()) return;
        const std::string out = utf8::sanitize(r.out);
        std::size_t start = 0;
        while (start < out.size()) {
            std::size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            const std::string_view line = std::string_view(out).substr(start, end - start);
            start = end + 1;
            if (!line.starts_with("Author:") && !line.starts_with("Creator:")) continue;
            const std::size_t colon = line.find(':');
            const std::string_view value = Unicode::trimWhitespace(line.substr(colon + 1));
            if (value.empty()) continue;
            const std::string quote = "/" + std::string(line.substr(0, colon)) + " (" + std::string(value) + ")";
            reader.add({"PDF 메타", fileName, Attachments::cut(quote)});
            reader.text += quote + "\n";
        }
    }

    void plain(const std::filesystem::path& file, const std::string& extension) {
        // Through the text decoder: a CP949 CSV, as Korean Excel saves one, read as U+FFFD would hide
        // every Korean name from the customer check.
        std::optional<std::string> content = GPUFiles::read(file, static_cast<std::int64_t>(Attachments::kOutputCap));
        if (!content) {
            incomplete(fileName, "파일 읽기 실패");
            return;
        }
        if (extension == "xml")
            reader.read(*content, fileName);
        else
            reader.text = std::move(*content);
    }
};

}  // namespace

void OfficeReader::add(XrayHit hit) {
    const bool newKind = kinds_.insert(hit.kind).second;
    if (hits.size() < kMaxFindings) {
        hits.push_back(std::move(hit));
        return;
    }
    if (!findingsCut_) {
        findingsCut_ = true;
        hits.push_back({std::string(kIncomplete), location, "시간 또는 용량 초과"});
    }
    if (newKind) hits.push_back(std::move(hit));
}

void OfficeReader::read(std::string_view xml, std::string_view part) {
    location = std::string(part);
    fields_.clear();
    buffers_.clear();
    filling_.clear();
    bool failed = xml.find("<!DOCTYPE") != std::string_view::npos;
    if (!failed) {
        // No namespace processing: names arrive as written (w:del). Expat never loads external
        // entities itself, and parameter entities stay off.
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetUserData(parser, this);
        XML_UseParserAsHandlerArg(parser);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCharacterDataHandler(parser, onCharacters);
        std::string_view rest = xml;
        constexpr std::size_t kChunk = 1 << 20;
        while (!failed) {
            const std::size_t n = std::min(rest.size(), kChunk);
            const bool last = n == rest.size();
            if (XML_Parse(parser, rest.data(), static_cast<int>(n), last) == XML_STATUS_ERROR) failed = true;
            rest.remove_prefix(n);
            if (last) break;
        }
        XML_ParserFree(parser);
    }
    if (failed) add({std::string(kIncomplete), location, "XML 오류"});
    text += '\n';
}

void OfficeReader::startElement(std::string_view name, const char** attributes, std::size_t line) {
    const std::string_view local = localName(name);
    std::string kind;
    if (local == "sheet") {
        const std::optional<std::string_view> state = attribute(attributes, "state");
        if (state && (*state == "hidden" || *state == "veryHidden"))
            add({"숨은 시트", location,
                            Attachments::cut(std::string(*state) + " " +
                                             std::string(attribute(attributes, "name").value_or("")))});
    } else if (local == "row" || local == "col") {
        if (truthy(attribute(attributes, "hidden"))) {
            std::string quote(attribute(attributes, "r").value_or(attribute(attributes, "min").value_or(local)));
            add({local == "row" ? "숨은 행" : "숨은 열", location, Attachments::cut(quote)});
        }
    } else if (local == "definedName") {
        kind = "정의된 이름";
    } else if (local == "comment" || local == "cm") {
        kind = "주석";
    } else if (local == "ins") {
        kind = "변경 추적 삽입";
    } else if (local == "del") {
        kind = "변경 추적 삭제";
    } else if (local == "vanish") {
        const std::optional<std::string_view> val = attribute(attributes, "w:val");
        if (!val || (*val != "0" && *val != "false" && *val != "off")) kind = "숨은 글";
    } else if (local == "creator") {
        kind = "작성자";
    } else if (local == "lastModifiedBy") {
        kind = "마지막 수정자";
    } else if (local == "Company") {
        kind = "회사";
    }
    for (std::size_t i = 0; attributes && attributes[i]; i += 2) {
        const std::string_view value = attributes[i + 1];
        if (Unicode::graphemeCount(value.substr(0, std::min<std::size_t>(value.size(), 64))) >= 2) {
            text += '\n';
            text += value;
            text += '\n';
        }
    }
    std::string buffer;
    std::size_t characters = 0;
    if (!kind.empty()) {
        buffer = Attachments::cut(squeezed(attribute(attributes, "name").value_or("")), kBufferCap);
        characters = Unicode::graphemeCount(buffer);
        if (characters < kBufferCap && buffer.size() < kBufferBytes) filling_.push_back(fields_.size());
    }
    buffers_.push_back(std::move(buffer));
    fields_.push_back({std::move(kind), line, characters});
}

void OfficeReader::characters(std::string_view data) {
    text += data;
    if (filling_.empty()) return;
    const std::string piece = Attachments::cut(squeezed(data), kBufferCap);
    const std::size_t count = Unicode::graphemeCount(piece);
    std::size_t kept = 0;
    for (const std::size_t i : filling_) {
        std::string& buffer = buffers_[i];
        // No blank at the start of a quote nor two in a row across pieces.
        const bool skipBlank = piece.starts_with(' ') && (buffer.empty() || buffer.back() == ' ');
        buffer += std::string_view(piece).substr(skipBlank ? 1 : 0);
        // Every piece counts, so a run of blank pieces cannot keep a buffer open for ever.
        fields_[i].characters += std::max<std::size_t>(1, count - (skipBlank ? 1 : 0));
        if (fields_[i].characters < kBufferCap && buffer.size() < kBufferBytes) filling_[kept++] = i;
    }
    filling_.resize(kept);
}

void OfficeReader::endElement(std::string_view name) {
    if (fields_.empty()) return;
    Field field = std::move(fields_.back());
    std::string buffer = std::move(buffers_.back());
    fields_.pop_back();
    buffers_.pop_back();
    if (!filling_.empty() && filling_.back() == fields_.size()) filling_.pop_back();
    const std::string_view value = Unicode::trimWhitespace(buffer);
    if (!field.kind.empty() && !(value.empty() && isStoredValue(field.kind)))
        add({field.kind, location + ":" + std::to_string(field.start),
             Attachments::cut(value.empty() ? name : value)});
    if (name == "w:p" || name == "a:p" || name == "si" || name == "row" || name == "c") text += '\n';
}

namespace Attachments {

std::string cut(std::string_view text, std::size_t n) {
    // Every character takes a byte at least: a text of n bytes or fewer needs no segmentation.
    if (text.size() <= n) return std::string(text);
    return std::string(Unicode::graphemePrefix(text, n));
}

OfficeReader inspect(const std::filesystem::path& file) {
    Inspection run;
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    run.fileName = absolute.filename().string();
    const std::string extension = GPUFiles::lowerExtension(absolute.string());
    if (extension == "xlsx" || extension == "docx" || extension == "pptx" || extension == "pdf") {
        try {
            readFileHead(absolute, 1);
        } catch (const FileReadError&) {
            run.refused = true;
        }
    }
    if (extension == "xlsx" || extension == "docx" || extension == "pptx")
        run.office(absolute.string());
    else if (extension == "pdf")
        run.pdf(absolute.string());
    else
        run.plain(absolute, extension);
    return std::move(run.reader);
}

}  // namespace Attachments

}  // namespace yelto
