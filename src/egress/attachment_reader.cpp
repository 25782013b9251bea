#include "egress/attachment_reader.h"

#include <expat.h>

#include <chrono>
#include <optional>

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
        reader.hits.push_back({std::string(kIncomplete), std::string(location), Attachments::cut(reason)});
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
        for (const std::string& member : members) {
            if (!member.ends_with(".xml") && !member.ends_with(".rels")) continue;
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
                reader.hits.push_back({"외부 링크", member, Attachments::cut(xml)});
            reader.read(xml, member);
            if (Unicode::toLower(member).find("comments") != std::string::npos) {
                bool seen = false;
                for (const XrayHit& h : reader.hits)
                    if (h.location.starts_with(member)) seen = true;
                if (!seen) reader.hits.push_back({"주석", member, Attachments::cut(member)});
            }
        }
        if (reader.location.empty()) incomplete(fileName, "검사할 XML 없음");
    }

    void pdf(const std::string& path) {
        static const Regex meta("/(Author|Creator)\\b", RegexFlags::CaseInsensitive);
        const std::string strings = read({"strings", path});
        std::size_t start = 0;
        while (start <= strings.size()) {
            std::size_t end = strings.find('\n', start);
            if (end == std::string::npos) end = strings.size();
            const std::string line = strings.substr(start, end - start);
            if (meta.contains(line).value_or(false)) {
                reader.hits.push_back({"PDF 메타", fileName, Attachments::cut(line)});
                reader.text += line + "\n";
            }
            start = end + 1;
        }
        if (!Process::available("pdftotext")) {
            incomplete(fileName, "메타만 검사");
            return;
        }
        const std::string body = read({"pdftotext", path, "-"});
        if (Unicode::trimWhitespace(body).empty()) incomplete(fileName, "본문 없음");
        reader.text += body;
    }

    void plain(const std::filesystem::path& file, const std::string& extension) {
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

void OfficeReader::read(std::string_view xml, std::string_view part) {
    location = std::string(part);
    fields_.clear();
    buffers_.clear();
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
    if (failed) hits.push_back({std::string(kIncomplete), location, "XML 오류"});
    text += '\n';
}

void OfficeReader::startElement(std::string_view name, const char** attributes, std::size_t line) {
    const std::string_view local = localName(name);
    std::string kind;
    if (local == "sheet") {
        const std::optional<std::string_view> state = attribute(attributes, "state");
        if (state && (*state == "hidden" || *state == "veryHidden"))
            hits.push_back({"숨은 시트", location,
                            Attachments::cut(std::string(*state) + " " +
                                             std::string(attribute(attributes, "name").value_or("")))});
    } else if (local == "row" || local == "col") {
        if (truthy(attribute(attributes, "hidden"))) {
            std::string quote(attribute(attributes, "r").value_or(attribute(attributes, "min").value_or(local)));
            hits.push_back({local == "row" ? "숨은 행" : "숨은 열", location, Attachments::cut(quote)});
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
    buffers_.push_back(kind.empty() ? std::string() : std::string(attribute(attributes, "name").value_or("")));
    fields_.push_back({std::move(kind), line});
}

void OfficeReader::characters(std::string_view data) {
    text += data;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].kind.empty()) continue;
        std::string& buffer = buffers_[i];
        if (Unicode::graphemeCount(buffer) < kBufferCap) buffer += Attachments::cut(data, kBufferCap);
    }
}

void OfficeReader::endElement(std::string_view name) {
    if (fields_.empty()) return;
    Field field = std::move(fields_.back());
    std::string buffer = std::move(buffers_.back());
    fields_.pop_back();
    buffers_.pop_back();
    if (!field.kind.empty())
        hits.push_back({field.kind, location + ":" + std::to_string(field.start),
                        Attachments::cut(buffer.empty() ? std::string(name) : buffer)});
    if (name == "w:p" || name == "a:p" || name == "si" || name == "row" || name == "c") text += '\n';
}

namespace Attachments {

std::string cut(std::string_view text, std::size_t n) { return std::string(Unicode::graphemePrefix(text, n)); }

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
