#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/output_file.h"
#include "core/text_decoder.h"
#include "egress/guard_kit.h"
#include "egress/pii_tools.h"
#include "manifest/tool_defaults.h"
#include "privacy/pseudonym_vault.h"
#include "privacy/redactor.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kScrubSourceBytes = 256u * 1024 * 1024;
constexpr std::size_t kBlindModelCharacters = 12000;

const std::vector<Regex>& removalRules() {
    static const std::vector<Regex> rules = [] {
        std::vector<Regex> r;
        for (const char* p : {
                 "이름|성명|나이(?![가-힣])|생년|출생|성\\s*별|남성|여성|남자|여자|\\b[남여]\\b|(?:만\\s*)?\\d{1,3}\\s*(?:세|살)(?!대)|"
                 "(?:19|20)\\d\\d\\s*년생",
                 "학교|대학|대졸|고졸|학위|학사|석사|박사|학력|졸업|출신|군필|미필|군복무|전역",
                 "가족|부모|아버지|어머니|형제|자매|배우자|자녀|\\b[부모]\\b|\\d+\\s*[남녀]|기혼|미혼|주소|거주|사진",
                 "\\b(?:gender|sex|male|female|age|born|date of birth|dob|photo|address|family|parents?|father|mother|"
                 "spouse|children)\\b",
                 "\\b(?:education|university|college|high\\s+school|degree|bachelor|master(?:'s|\\s+of)|doctorate|[bm]\\.\\s*"
                 "(?:a|s|sc)|[bm](?:a|s|sc)(?=\\s+in\\b|$)|ph\\.?\\s*d|mba)\\b",
             })
            r.emplace_back(p, RegexFlags::CaseInsensitive);
        return r;
    }();
    return rules;
}

const Regex& careerRule() {
    static const Regex regex(
        "경력|근무|재직|자격증?|기사\\b|기능사\\b|기술사\\b|개발|프로젝트|실무|성과|기술|(?<!\\d)\\d{1,2}\\s*년(?!생)|"
        "\\b(?:experience|certified|certifications?|years?)\\b",
        RegexFlags::CaseInsensitive);
    return regex;
}

const Regex& placeholderShape() {
    static const Regex regex("\\[\\[[A-Z_]+_\\d+\\]\\]");
    return regex;
}

constexpr std::string_view kBlindSystem =
    "이력서 블라인드 심사용. 번호 붙은 줄 중 학교 이름·출신 지역·가족 관계·성별·나이·사진을 드러내는 줄 번호만 "
    "고른다. 경력·기술은 남긴다. 견본: {\"remove\":[3,7]}";

// A rule that a limit stopped counts as a match: a line it cannot judge is dropped, not kept.
bool found(const Regex& regex, const RegexSubject& line) { return regex.contains(line).value_or(true); }

bool lineEnd(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines(1);
    Unicode::forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) {
        if (lineEnd(c))
            lines.emplace_back();
        else
            Unicode::appendUTF8(lines.back(), c);
    });
    return lines;
}

std::string hex(std::uint64_t value) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace

namespace PIIScrub {

std::filesystem::path copyPath(const std::filesystem::path& source) {
    const std::string extension = source.extension().string();
    std::filesystem::path out = source;
    out.replace_extension();
    return out.string() + ".scrubbed" + extension;
}

std::string blind(const GuardKit& kit, std::string_view text) {
    const std::vector<std::string> lines = splitLines(text);
    std::set<std::size_t> removed, protectedLines;
    const PIIKindSet revealing{PIIKind::name, PIIKind::address, PIIKind::rrn};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const RegexSubject line(lines[i]);
        bool remove = false;
        for (const Regex& rule : removalRules())
            if (found(rule, line)) {
                remove = true;
                break;
            }
        if (!remove) {
            PIIScanTrace trace;
            PIIScanOptions options;
            options.trace = &trace;
            remove = !PIIScanner::scan(line, {}, revealing, options).empty() || !trace.limitedRules.empty();
        }
        if (!remove && found(careerRule(), line)) {
            protectedLines.insert(i);
            continue;
        }
        if (!remove) remove = Redactor::loneName(lines[i]);
        if (!remove) {
            bool complete = true;
            for (const GuardKit::ExtraHit& hit : GuardKit::extraMatches(line, complete))
                if (hit.kind == "birth") remove = true;
            if (!complete) remove = true;
        }
        if (!remove && kit.engines.names) remove = !kit.engines.names->personNames(lines[i]).empty();
        if (remove) removed.insert(i);
    }

    std::string numbered;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) numbered += '\n';
        numbered += std::to_string(i) + " " + lines[i];
    }
    const JSONValue answer = kit.ask(kBlindSystem, Unicode::graphemePrefix(numbered, kBlindModelCharacters));
    const JSONValue* remove = answer.get("remove");
    if (remove && remove->arrayValue()) {
        for (const JSONValue& item : *remove->arrayValue()) {
            const double* n = item.numberValue();
            if (!n || *n != static_cast<double>(static_cast<long long>(*n)) || *n < 0 ||
                *n >= static_cast<double>(lines.size()))
                continue;
            const auto index = static_cast<std::size_t>(*n);
            if (!protectedLines.count(index)) removed.insert(index);
        }
    }

    std::string out;
    bool first = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (removed.count(i)) continue;
        if (!first) out += '\n';
        out += lines[i];
        first = false;
    }
    return out;
}

MCPToolResult scrub(const GuardKit& kit, const Args& args) {
    const std::string pathText = args.needed("path");
    const std::string mode = args.needed("mode");
    if (mode != "pseudonym" && mode != "mask") throw YeltoError::usage("mode 오류");
    if (pathText.find('\0') != std::string::npos) throw YeltoError::usage("파일 읽기 실패");
    const std::filesystem::path source = std::filesystem::absolute(expandTilde(pathText)).lexically_normal();
    const std::filesystem::path copy = copyPath(source);

    DecodedText reading;
    try {
        reading = TextDecoder::decode(readFileSafely(source, kScrubSourceBytes));
    } catch (const FileReadError& e) {
        throw YeltoError::failed("파일 읽기 실패");
    }
    // A CP949 or UTF-16 text (as Korean Windows tools save one) is read as its text and the copy
    // is written in UTF-8; bytes that decode in no encoding leave the file unread.
    if (reading.replaced > 0) throw YeltoError::failed("파일 읽기 실패");
    ReadingNotes::report(reading);
    const std::string original = std::move(reading.text);
    OutputRequest copyPlace;
    copyPlace.inputs = {source};
    copyPlace.base = source.parent_path();
    copyPlace.defaultName = copy.filename().string();
    copyPlace.overwrite = overwriteAllowed(args, ToolDefaults::piiScrub::kOverwrite);
    const OutputFile copyFile = OutputFile::place(copyPlace);
    const bool resume = args.boolean("resume").value_or(false);
    const std::string working = resume ? blind(kit, original) : original;

    PseudonymVault vault(86400);
    std::vector<PIIMatch> matches = PIIScanner::scan(working);
    std::vector<std::string> extraNames;
    for (const GuardKit::ExtraHit& hit : GuardKit::extraMatches(working)) {
        bool blocked = false;
        for (const PIIMatch& m : matches) {
            if (!PIIScan::overlaps(m.range, hit.range)) continue;
            const bool innerName = hit.kind == "name" && m.kind == PIIKind::name &&
                                   m.range.end - m.range.start < hit.range.end - hit.range.start &&
                                   m.range.start >= hit.range.start && m.range.end <= hit.range.end;
            if (!innerName) {
                blocked = true;
                break;
            }
        }
        if (!blocked) extraNames.push_back(hit.value);
    }
    const PseudonymizeResult result =
        vault.pseudonymize(working, std::nullopt, extraNames, std::nullopt, kit.engines.names.get());

    std::string copyText = result.text;
    std::optional<std::filesystem::path> table;
    if (mode == "mask") {
        std::optional<std::string> masked = placeholderShape().replaceAll(RegexSubject(copyText), "***");
        if (!masked) throw YeltoError::failed("가림 처리 실패");
        copyText = std::move(*masked);
    } else {
        JSONValue::Object restore;
        for (const PseudonymSummary& p : result.pseudonyms) {
            if (original.find(p.placeholder) != std::string::npos)
                throw YeltoError::usage("원문에 같은 가명이 있습니다.");
            restore.emplace(p.placeholder, vault.restore(p.placeholder, result.session).text);
        }
        const std::filesystem::path folder = kit.engines.dataDirectory / "pii";
        createPrivateDirectories(folder);
        const std::optional<std::string> bytes = writeJSON(JSONValue(std::move(restore)), {false, true});
        if (!bytes) throw YeltoError::failed("복원표 생성 실패");
        table = folder / (hex(TextFeatures::fnv1a(source.string())) + result.session + ".json");
        OutputRequest tablePlace;
        tablePlace.base = folder;
        tablePlace.defaultName = table->filename().string();
        tablePlace.privateFile = true;
        try {
            OutputFile::place(tablePlace).write(*bytes);
        } catch (const YeltoError&) {
            throw YeltoError::usage("복원표 생성 실패");
        }
    }
    try {
        copyFile.write(copyText);
    } catch (...) {
        if (table) ::unlink(table->c_str());
        throw;
    }

    JSONValue::Object fields{{"path", copy.string()}, {"replaced", result.replaced}};
    if (table) fields.emplace("restore_path", table->string());
    JSONValue structured(std::move(fields));
    std::string text;
    if (args.wantsJSON()) {
        text = Output::json(structured);
    } else {
        text = "사본 " + copy.string() + " · " + std::to_string(result.replaced) + "건 처리";
        if (table) text += "\n복원표 " + table->string();
    }
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace PIIScrub

}  // namespace yelto
