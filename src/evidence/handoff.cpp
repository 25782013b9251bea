#include "evidence/handoff.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/store.h"
#include "tool_kit/mask.h"
#include "evidence/model_reply.h"
#include "logic/logic_support.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto::Handoff {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr std::size_t kMaxNoteFileBytes = std::size_t{64} << 20;
constexpr std::int64_t kPieceCharacters = 6000;
constexpr std::size_t kPiecesSent = 30;
constexpr std::int64_t kExtractTokens = 700;

constexpr std::string_view kExtractPrompt =
    "AI 작업 기록 조각에서 다음 AI가 알아야 할 것만 뽑는다. decisions=확정한 결정, changedFiles=만들거나 "
    "고친 "
    "파일 경로(기록에 나온 그대로), openTasks=아직 안 끝난 일, gotchas=실패·함정·하지 말 것, commands=다시 "
    "쓸 "
    "명령. 각 항목 한 줄. 없으면 빈 배열. JSON만. 견본: "
    "{\"decisions\":[],\"changedFiles\":[],\"openTasks\":[],\"gotchas\":[],\"commands\":[]}";

std::vector<std::string>& list(Note& note, std::string_view field) {
    if (field == "decisions") return note.decisions;
    if (field == "changedFiles") return note.changedFiles;
    if (field == "openTasks") return note.openTasks;
    if (field == "gotchas") return note.gotchas;
    return note.commands;
}

const std::vector<std::string>& list(const Note& note, std::string_view field) {
    return list(const_cast<Note&>(note), field);
}

JSONValue strings(const std::vector<std::string>& lines) {
    JSONValue out = JSONValue::array();
    for (const auto& line : lines) out.push(line);
    return out;
}

std::optional<std::vector<std::string>> readStrings(const JSONValue* value) {
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const JSONValue& element : *value->arrayValue()) {
        if (!element.isString()) return std::nullopt;
        out.push_back(*element.stringValue());
    }
    return out;
}

// The notes a file holds; none when it is not an array of notes.
std::optional<std::vector<Note>> decode(std::string_view bytes) {
    const auto value = parseJSON(bytes);
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<Note> notes;
    for (const JSONValue& element : *value->arrayValue()) {
        auto note = Note::fromFile(element);
        if (!note) return std::nullopt;
        notes.push_back(std::move(*note));
    }
    return notes;
}

std::string section(std::string_view title, const std::vector<std::string>& lines) {
    const std::vector<std::string> kept = dedupe(lines);
    if (kept.empty()) return "";
    std::string out = "\n## " + std::string(title) + "\n";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += "\n";
        out += "- " + kept[i];
    }
    return out + "\n";
}

}  // namespace

JSONValue Note::json() const {
    RecordBuilder record;
    record.optional("ai", ai).field("at", ReferenceDate::seconds(at));
    for (const std::string_view field : fields) record.field(field, strings(list(*this, field)));
    return std::move(record).build();
}

JSONValue Note::fileJSON() const {
    JSONValue out = JSONValue::object();
    out["at"] = isoText(at);
    if (ai) out["ai"] = *ai;
    for (const std::string_view field : fields) out[std::string(field)] = strings(list(*this, field));
    return out;
}

std::optional<Note> Note::fromFile(const JSONValue& value) {
    if (!value.isObject()) return std::nullopt;
    const JSONValue* at = value.get("at");
    if (!at || !at->isString()) return std::nullopt;
    const auto time = parseISODateTime(*at->stringValue());
    // A time the clock cannot hold (its nanoseconds end in 2262) is no note of ours.
    if (!time || time->time_since_epoch() > std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()) ||
        time->time_since_epoch() < std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::min()))
        return std::nullopt;
    Note note;
    note.at = Clock::time_point(std::chrono::duration_cast<Clock::duration>(time->time_since_epoch()));
    if (const JSONValue* ai = value.get("ai"); ai && !ai->isNull()) {
        if (!ai->isString()) return std::nullopt;
        note.ai = *ai->stringValue();
    }
    for (const std::string_view field : fields) {
        auto lines = readStrings(value.get(field));
        if (!lines) return std::nullopt;
        list(note, field) = std::move(*lines);
    }
    return note;
}

std::string isoText(Clock::time_point time) {
    const std::time_t seconds = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::array<char, 32> buffer{};
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer.data(), length);
}

std::string key(std::string_view project) {
    fs::path path(expandTilde(project));
    if (path.is_relative()) path = fs::current_path() / path;
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::array<char, 17> hex{};
    const auto end = std::to_chars(hex.data(), hex.data() + hex.size(), TextFeatures::fnv1a(text), 16).ptr;
    return std::string(hex.data(), end);
}

fs::path noteFile(std::string_view project, const fs::path& dataDirectory) {
    return dataDirectory / "handoff" / (key(project) + ".json");
}

std::vector<Note> load(std::string_view project, const fs::path& dataDirectory) {
    try {
        return decode(readFileSafely(noteFile(project, dataDirectory), kMaxNoteFileBytes))
            .value_or(std::vector<Note>{});
    } catch (const FileReadError&) {
        return {};
    }
}

void save(const Note& note, std::string_view project, const fs::path& dataDirectory) {
    const fs::path file = noteFile(project, dataDirectory);
    createPrivateDirectories(file.parent_path());
    const FileLock lock(fs::path(file).concat(".lock"));
    std::vector<Note> notes;
    try {
        const std::string bytes = readFileSafely(file, kMaxNoteFileBytes);
        if (auto decoded = decode(bytes))
            notes = std::move(*decoded);
        else
            moveAside(file);
    } catch (const FileReadError& error) {
        if (error.reason() != FileReadError::Reason::NotFound)
            throw YeltoError::failed("인수인계 기록을 읽을 수 없어 저장하지 않았습니다: " + file.string() +
                                     " (" + error.what() + ")");
    }
    notes.push_back(note);
    if (notes.size() > kNotesKept) notes.erase(notes.begin(), notes.end() - kNotesKept);
    JSONValue array = JSONValue::array();
    for (const Note& kept : notes) array.push(kept.fileJSON());
    writeFileAtomically(file, *writeJSON(array, {.pretty = true, .escapeSlash = true}));
}

std::vector<std::string> dedupe(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    std::vector<std::set<std::string>> keptWords;
    for (const std::string& line : lines) {
        const std::string_view trimmed = Unicode::trimWhitespace(line);
        if (trimmed.empty()) continue;
        std::set<std::string> words = Overlap::words(trimmed);
        bool duplicate = false;
        for (std::size_t i = 0; i < kept.size() && !duplicate; ++i) {
            if (kept[i] == trimmed || Unicode::nfcEqual(kept[i], trimmed)) {
                duplicate = true;
                break;
            }
            if (words.empty() || keptWords[i].empty()) continue;
            std::size_t shared = 0;
            for (const auto& word : words) shared += keptWords[i].count(word);
            const std::size_t together = words.size() + keptWords[i].size() - shared;
            duplicate = static_cast<double>(shared) / static_cast<double>(together) >= 0.8;
        }
        if (duplicate) continue;
        kept.emplace_back(trimmed);
        keptWords.push_back(std::move(words));
    }
    return kept;
}

std::vector<std::string> chunks(std::string_view text, std::int64_t size) {
    std::vector<std::string> pieces;
    std::string current;
    std::int64_t length = 0;  // characters of current; CR LF counts as one
    for (std::size_t start = 0;;) {
        const std::size_t nl = text.find('\n', start);
        const std::string_view line =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        const auto lineLength = static_cast<std::int64_t>(Unicode::graphemeCount(line));
        if (!current.empty() && length + lineLength > size) {
            pieces.push_back(std::move(current));
            current.clear();
            length = 0;
        }
        current.append(line).push_back('\n');
        length += lineLength + (line.ends_with('\r') ? 0 : 1);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    if (!Unicode::trimWhitespace(current).empty()) pieces.push_back(std::move(current));
    return pieces;
}

Note extract(std::string_view transcript, std::optional<std::string> ai, const GPUBackend& backend) {
    std::vector<std::string> pieces = chunks(transcript, kPieceCharacters);
    if (pieces.size() > kPiecesSent) pieces.erase(pieces.begin(), pieces.end() - kPiecesSent);
    Note found;
    for (const std::string& piece : pieces) {
        const std::string reply = EvidenceModel::ask(
            backend, {ChatMessage::system(std::string(kExtractPrompt)), ChatMessage::user(piece)},
            kExtractTokens);
        const auto value = EvidenceModel::read(reply);
        if (!value || !value->isObject()) continue;
        for (const std::string_view field : fields) {
            const JSONValue* items = value->get(field);
            if (!items || !items->isArray()) continue;
            for (const JSONValue& item : *items->arrayValue())
                if (item.isString()) list(found, field).push_back(*item.stringValue());
        }
    }
    const auto verbatim = [&](std::vector<std::string> lines) {
        std::erase_if(
            lines, [&](const std::string& line) { return transcript.find(line) == std::string_view::npos; });
        return lines;
    };
    Note note;
    note.at = Clock::now();
    note.ai = std::move(ai);
    note.decisions = dedupe(found.decisions);
    note.changedFiles = verbatim(dedupe(found.changedFiles));
    note.openTasks = dedupe(found.openTasks);
    note.gotchas = dedupe(found.gotchas);
    note.commands = verbatim(dedupe(found.commands));
    return note;
}

std::string sheet(std::string_view project, const fs::path& dataDirectory, std::int64_t budget) {
    const std::vector<Note> notes = load(project, dataDirectory);
    if (notes.empty()) return "인수인계 기록 없음";
    const Note& latest = notes.back();
    std::string out = "# 인수인계 (" + std::to_string(notes.size()) + "회 기록, 최신 " + isoText(latest.at) +
                      (latest.ai ? ", " + *latest.ai : "") + ")\n";
    const auto all = [&](std::string_view field) {
        std::vector<std::string> lines;
        for (const Note& note : notes) {
            const auto& more = list(note, field);
            lines.insert(lines.end(), more.begin(), more.end());
        }
        return lines;
    };
    out += section("남은 일", latest.openTasks);
    out += section("주의", all("gotchas"));
    out += section("결정", all("decisions"));
    out += section("바뀐 파일", all("changedFiles"));
    out += section("명령", all("commands"));
    if (static_cast<std::int64_t>(Unicode::graphemeCount(out)) > budget)
        out = EvidenceModel::prefix(out, budget) + "\n…(예산 초과로 자름)";
    return out;
}

}  // namespace yelto::Handoff
