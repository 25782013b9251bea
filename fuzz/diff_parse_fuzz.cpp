// Commit drafting from a pasted diff: the first byte picks the language and whether a hint is
// given; the diff follows. The hand scanner of declarations must agree with its pattern on
// every changed line, and the JSON form must read back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "code/commit_draft_tool.h"
#include "code/commit_writer.h"
#include "core/json.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view diff = fuzz::text(data + 1, size - 1);
    const std::string language = (data[0] & 1) ? "en" : "ko";
    const std::optional<std::string> hint = (data[0] & 2) ? std::optional<std::string>("힌트") : std::nullopt;

    const CommitDraft draft = CommitWriter::draft(diff, language, hint);
    for (const DiffFile& file : draft.files) {
        if (file.contexts.size() > 5) fuzz::fail("more than five contexts");
        for (const std::string& name : file.newSymbols)
            for (const std::string& removed : file.removedSymbols)
                if (name == removed) fuzz::fail("a name both new and removed");
    }
    if (!parseJSON(CommitDraftTool::json(draft))) fuzz::fail("the draft's JSON does not read back");

    for (std::size_t start = 0; start < diff.size();) {
        const std::size_t end = std::min(diff.find('\n', start), diff.size());
        const std::string_view line = diff.substr(start, end - start);
        start = end + 1;
        if (line.empty() || (line[0] != '+' && line[0] != '-')) continue;
        const std::string_view body = line.substr(1);
        const RegexSubject subject(body);
        const RegexFirst first = CommitWriter::symbolPattern().findFirst(subject);
        std::optional<std::string> viaPattern;
        if (first.match && first.match->groups[0]) viaPattern = subject.slice(*first.match->groups[0]);
        if (first.status == RegexStatus::Complete && CommitWriter::declaredName(body) != viaPattern)
            fuzz::fail("the declaration scanner and its pattern disagree");
    }
    return 0;
}
