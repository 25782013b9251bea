#include "egress/pii_tools.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/parallel.h"
#include "core/text_decoder.h"
#include "egress/guard_kit.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "privacy/pii_scanner.h"
#include "privacy/pii_windows.h"
#include "retrieval/gpu_files.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kMapHeadBytes = 1'048'576;
constexpr std::array<std::string_view, 6> kMapExtensions = {"txt", "text", "csv", "md", "json", "eml"};

const Regex& labelledName() {
    static const Regex regex(
        "(?:성명|이름|담당자|고객명|수령인|주문자|신청자|full_?name|name)[\"']?\\s*[:=]\\s*[\"']?([가-힣]{2,4})(?![가-힣])",
        RegexFlags::CaseInsensitive);
    return regex;
}

const Regex& surnameWithContact() {
    static const Regex regex(
        "(?:^|[\\s,(/])([김이박최정강조윤장임한오서신권황안송류전홍고문양손배백허유남심노하곽성차주우구민진나지엄채원천방공현"
        "함변염여추도소석선설마길연위표명기반왕금옥육인맹제모탁][가-힣]{1,2})(?![가-힣])[^\\n]{0,20}?(?:01[016789][- .]?\\d{3,4}"
        "[- .]?\\d{4}|[\\w.+-]+@[\\w.-]+\\.\\w+)",
        RegexFlags::CaseInsensitive);
    return regex;
}

int count(const PIIScan::Counts& counts, const std::string& kind) {
    auto it = counts.find(kind);
    return it == counts.end() ? 0 : it->second;
}

}  // namespace

namespace PIIScan {

bool overlaps(RegexRange a, RegexRange b) {
    return a.start < a.end && b.start < b.end && a.start < b.end && b.start < a.end;
}

bool overlapsAny(const std::vector<PIIMatch>& sorted, RegexRange range) {
    // Scanner matches do not overlap each other, so those sorted by start also end in order.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), range.start,
                               [](const PIIMatch& m, std::size_t start) { return m.range.end <= start; });
    return it != sorted.end() && overlaps(it->range, range);
}

std::string kindWord(const PIIMatch& match) {
    if (match.kind == PIIKind::rrn) {
        int seen = 0;
        for (char c : match.value) {
            if (c < '0' || c > '9') continue;
            if (++seen == 7) return c >= '5' && c <= '8' ? "foreign" : "rrn";
        }
        return "rrn";
    }
    return std::string(rawValue(match.kind));
}

std::vector<GuardKit::WindowedRegex> fallbackNamePatterns() {
    return {{&labelledName(), PIIWindows::labelledName},
            {&surnameWithContact(), PIIWindows::surnameWithContact}};
}

FileCounts countText(std::string_view text, const NameDetector* names) {
    FileCounts out;
    // Only the names' byte offsets need the map back to UTF-8; without it the text takes a third
    // of the memory.
    const RegexSubject subject(text, names ? Unicode::UTF16Offsets::kept : Unicode::UTF16Offsets::none);
    // One walk finds the windows of the scanner's rules and of every pattern below.
    PIIWindows::Wanted wanted;
    wanted.fill(true);
    const PIIWindows::Windows windows = PIIWindows::find(subject.units(), wanted);
    PIIScanTrace trace;
    PIIScanOptions options;
    options.trace = &trace;
    options.windows = &windows;
    std::vector<PIIMatch> matches = PIIScanner::scan(subject, {}, std::nullopt, options);
    if (!trace.limitedRules.empty()) out.complete = false;
    std::sort(matches.begin(), matches.end(),
              [](const PIIMatch& a, const PIIMatch& b) { return a.range.start < b.range.start; });

    for (const PIIMatch& m : matches) {
        if (m.kind == PIIKind::card && !GuardKit::luhn(m.value)) continue;
        ++out.counts[kindWord(m)];
    }
    // Hits come rule by rule, so one kind's count is looked up once per run of its hits.
    const char* lastKind = nullptr;
    int* slot = nullptr;
    GuardKit::forEachExtraHit(subject, out.complete, windows, false,
                              [&](const char* kind, RegexRange range, const std::string&) {
                                  if (overlapsAny(matches, range)) return;
                                  if (kind != lastKind) {
                                      slot = &out.counts[kind];
                                      lastKind = kind;
                                  }
                                  ++*slot;
                              });
    if (names) {
        for (const TextRange& r : names->personNames(text)) {
            const RegexRange units{subject.text().utf16Offset(std::min(r.start, text.size())),
                                   subject.text().utf16Offset(std::min(r.end, text.size()))};
            if (!overlapsAny(matches, units)) ++out.counts["name"];
        }
    }
    if (!out.counts.count("name")) {
        for (const GuardKit::WindowedRegex& fallback : fallbackNamePatterns()) {
            const RegexScan found = fallback.regex->findInWindows(subject, windows[fallback.windows],
                                                                  {.groups = false, .maxMatches = 1});
            if (!found.matches.empty()) {
                ++out.counts["name"];
                break;
            }
            // A pattern stopped by a limit before any match proves nothing.
            if (!found.complete()) out.complete = false;
        }
    }
    return out;
}

std::string grade(const Counts& counts) {
    for (const char* high : {"rrn", "foreign", "card", "account"})
        if (count(counts, high) > 0) return "상";
    const int contacts = count(counts, "phone") + count(counts, "email");
    if (contacts >= 10) return "중";
    if (count(counts, "name") > 0 && contacts >= 1) return "중";
    return "하";
}

}  // namespace PIIScan

namespace {

// A file's head as text: a file in another encoding the text decoder recognises, such as a CP949
// CSV that Korean Excel saves, is converted, so its Hangul names and addresses are seen; a note
// says so. A character cut at the end of the head is left out.
std::string headText(std::string bytes) {
    DecodedText reading = TextDecoder::decodeHead(std::move(bytes));
    if (reading.encoding != TextEncoding::UTF8) ReadingNotes::report(reading);
    return std::move(reading.text);
}

MCPToolResult mapPII(const GuardKit& kit, const Args& args) {
    const std::string folderText = args.needed("folder");
    if (folderText.find('\0') != std::string::npos) throw YeltoError::usage("folder 범위를 확인하세요.");
    const std::filesystem::path folder = expandTilde(folderText);
    const std::int64_t maxFiles = args.integer("maxFiles", ToolDefaults::piiMap::kMaxFiles, 1);

    std::vector<std::string> kept;
    for (std::string& path : GPUFiles::paths(folder)) {
        const std::string extension = GPUFiles::lowerExtension(path);
        if (std::find(kMapExtensions.begin(), kMapExtensions.end(), extension) != kMapExtensions.end())
            kept.push_back(std::move(path));
    }
    const std::size_t limit = static_cast<std::size_t>(maxFiles);
    const std::size_t truncated = kept.size() > limit ? kept.size() - limit : 0;
    if (kept.size() > limit) kept.resize(limit);

    std::map<std::string, std::vector<std::string>> files = {{"상", {}}, {"중", {}}, {"하", {}}};
    PIIScan::Counts totals;
    std::vector<std::string> skipped;
    // Files are scanned apart and taken in path order, so a read failure names the first.
    struct Scanned {
        std::optional<PIIScan::FileCounts> found;
        std::exception_ptr failure;
    };
    std::vector<Scanned> scanned(kept.size());
    ReadingNotes* const notes = ReadingNotes::current();
    inParallel(kept.size(), workersFor(kept.size(), 16), [&](std::size_t, std::size_t i) {
        const ReadingNotes::Scope scope(notes);
        try {
            scanned[i].found = PIIScan::countText(headText(readFileHead(folder / kept[i], kMapHeadBytes)),
                                                  kit.engines.names.get());
        } catch (const FileReadError& e) {
            if (e.reason() == FileReadError::Reason::IOError) scanned[i].failure = std::make_exception_ptr(YeltoError::failed(e.what()));
        }
    });
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (scanned[i].failure) std::rethrow_exception(scanned[i].failure);
        const std::optional<PIIScan::FileCounts>& found = scanned[i].found;
        // A scan cut short by the regex limits proves nothing about the file.
        if (!found || !found->complete) {
            skipped.push_back(kept[i]);
            continue;
        }
        files[PIIScan::grade(found->counts)].push_back(kept[i]);
        for (const auto& [kind, n] : found->counts) totals[kind] += n;
    }

    JSONValue::Object fileObject;
    for (const auto& [grade, paths] : files) {
        JSONValue::Array list;
        for (const std::string& p : paths) list.emplace_back(p);
        fileObject.emplace(grade, std::move(list));
    }
    JSONValue::Object totalObject;
    for (const auto& [kind, n] : totals) totalObject.emplace(kind, n);
    JSONValue::Array skippedList;
    for (const std::string& p : skipped) skippedList.emplace_back(p);
    JSONValue structured = JSONValue::object({{"truncated", truncated},
                                              {"files", std::move(fileObject)},
                                              {"totals", std::move(totalObject)},
                                              {"skipped", std::move(skippedList)}});
    if (args.wantsJSON()) {
        std::string json = Output::json(structured);
        return MCPToolResult::json(std::move(json), std::move(structured));
    }

    std::string text;
    for (const char* g : {"상", "중", "하"}) {
        text += std::string(g) + " · ";
        const std::vector<std::string>& paths = files[g];
        // A file name may hold a line break, which would read as a grade line of its own.
        for (std::size_t i = 0; i < paths.size(); ++i) text += (i ? ", " : "") + Unicode::oneLine(paths[i]);
        text += "\n";
    }
    bool first = true;
    for (const auto& [kind, n] : totals) {
        text += (first ? "" : ", ") + kind + " " + std::to_string(n);
        first = false;
    }
    text += "\n읽기 실패 " + std::to_string(skipped.size()) + " · 한도 초과 " + std::to_string(truncated);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace

GuardOperations GuardKit::piiTools() const {
    const GuardKit kit = *this;
    return {
        std::make_shared<const GuardOperation>(ToolManifest::definition("pii_map"),
                                               [kit](const Args& args) { return mapPII(kit, args); }),
        std::make_shared<const GuardOperation>(ToolManifest::definition("pii_scrub"),
                                               [kit](const Args& args) { return PIIScrub::scrub(kit, args); }),
    };
}

}  // namespace yelto
