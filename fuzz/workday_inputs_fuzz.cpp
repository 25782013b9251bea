// The readers of the workday tools' outside input: calendar files, interview transcripts,
// project manifests, os-release, commands with secret placeholders and the key-block pass over
// logs. None may crash, and each keeps its shape promises.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tool_kit/mask.h"
#include "fuzz_input.h"
#include "workday/workday_tools.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr const char* manifests[] = {"package.json",   "package-lock.json", "yarn.lock", "requirements.txt",
                                                "pyproject.toml", "Package.swift",     "Package.resolved",
                                                ".nvmrc",         ".python-version",   "Dockerfile"};
    const std::string_view input = fuzz::text(data + 1, size - 1);

    for (const WorkHarvest::Session& s : WorkHarvest::events(input))
        if (s.end <= s.start) fuzz::fail("a calendar event that does not end after it starts");

    const auto utterances = QualCode::utterances({{"d", std::string(input)}});
    for (std::size_t i = 0; i < utterances.size(); ++i)
        if (utterances[i].id != static_cast<std::int64_t>(i) + 1) fuzz::fail("utterance numbers with a gap");

    EnvFacts::configFacts(manifests[data[0] % 10], input);
    EnvFacts::osRelease(input);

    std::vector<std::string> used;
    if (const auto script = SecretRun::secretScript(input, used)) {
        if (used.empty()) fuzz::fail("a command without a placeholder passed");
        if (script->find('>') != std::string::npos) fuzz::fail("a redirection passed");
    }

    const std::string masked = Mask::keyBlockLines(input);
    if (std::count(masked.begin(), masked.end(), '\n') != std::count(input.begin(), input.end(), '\n'))
        fuzz::fail("the key-block pass changed the number of lines");
    return 0;
}
